// Ogg Opus decoding, checked against opusdec at the header's input rate.
#include "decoding/OggOpusDecoder.h"
#include "DecoderPull.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace brisola::test;

namespace {

// Tones only, so that the two decoders' resamplers and dithers differ by noise alone.
QString encodeOpus(const QString& dir, const QString& name, int rate, int channels, double seconds = 1.0,
                   const QStringList& options = {})
{
    const QString path = dir + "/" + name;
    runTool("opusenc",
            QStringList{"--quiet"} + options
                + QStringList{makeToneWav(dir, name + ".wav", rate, channels, 16, seconds, true), path});
    return path;
}

// Raw output: opusdec reorders more than two channels when it writes WAV.
QByteArray referencePCM(const QString& path, int rate, bool dither = true)
{
    const QString raw = referenceOutputPath(path, dither ? ".ref.raw" : ".plain.raw");
    QStringList args{"--quiet", "--rate", QString::number(rate)};
    if (!dither)
        args << "--no-dither";
    runTool("opusdec", args + QStringList{path, raw});
    return readFile(raw);
}

// The OpusHead packet begins after the first page's 27 bytes and one lacing value.
constexpr int kHeadOffset = 28;

int preskipOf(const QByteArray& bytes)
{
    return qFromLittleEndian<quint16>(bytes.constData() + kHeadOffset + 10);
}

// Frames the decoder must deliver: the last granule less the pre-skip, at the output rate.
qint64 expectedFrames(const QByteArray& bytes, int rate)
{
    return (lastGranule(bytes) - preskipOf(bytes)) * rate / 48000;
}

struct Difference {
    double rms = 0;
    int peak = 0;
};

Difference differenceOf(const QByteArray& a, const QByteArray& b)
{
    Difference d;
    const qsizetype samples = std::min(a.size(), b.size()) / 2;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const int delta =
            qFromLittleEndian<qint16>(a.constData() + 2 * i) - qFromLittleEndian<qint16>(b.constData() + 2 * i);
        sum += double(delta) * delta;
        d.peak = std::max(d.peak, std::abs(delta));
    }
    d.rms = samples ? std::sqrt(sum / double(samples)) : 0;
    return d;
}

// Our output and opusdec's differ from opusdec's undithered output by dither
// noise of the same size. The last frames are left out: there the two drains
// of the resampler part ways by a few samples.
void expectWithinDitherNoise(const QString& path, int rate, int channels, const QByteArray& pcm)
{
    const QByteArray reference = referencePCM(path, rate);
    const QByteArray plain = referencePCM(path, rate, false);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(reference.size(), pcm.size());
    const qsizetype body = pcm.size() - 16 * 2 * channels;
    const Difference ours = differenceOf(pcm.left(body), plain.left(body));
    const Difference theirs = differenceOf(reference.left(body), plain.left(body));
    EXPECT_LE(ours.rms, theirs.rms * 1.1 + 0.1);
    EXPECT_LE(ours.peak, theirs.peak * 2 + 2);
}

struct OpusCase {
    int rate;
    int channels;
    std::uint32_t layoutTag;
    QStringList options = {};
};

class OggOpusDecodeTest : public ::testing::TestWithParam<OpusCase> { };

TEST_P(OggOpusDecodeTest, LengthRateAndSamplesMatchTheReferenceDecoder)
{
    const OpusCase& c = GetParam();
    const QString path = encodeOpus(makeTempDir(), "in.opus", c.rate, c.channels, 1.0, c.options);
    const QByteArray bytes = readFile(path);
    OggOpusDecoder decoder(path);
    EXPECT_STREQ(decoder.className(), "OggOpusDecoder");
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    expectDecodeFormat(format, c.rate, c.channels, 16);
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, c.layoutTag);

    const QByteArray pcm = pullAllPCM(decoder);
    const qint64 frames = pcm.size() / format.mBytesPerFrame;
    EXPECT_EQ(frames, expectedFrames(bytes, c.rate));
    EXPECT_EQ(decoder.totalFrames(), frames);

    expectWithinDitherNoise(path, c.rate, c.channels, pcm);
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, OggOpusDecodeTest,
                         ::testing::Values(OpusCase{48000, 1, 0x640001}, OpusCase{44100, 2, 0x650002},
                                           OpusCase{22050, 2, 0x650002}, OpusCase{8000, 1, 0x640001},
                                           // 60 ms packets: three rounds of the resampler's 1024 frames each
                                           OpusCase{44100, 2, 0x650002, {"--framesize", "60"}},
                                           OpusCase{48000, 6, 0x7B0006}, OpusCase{44100, 8, 0}),
                         [](const ::testing::TestParamInfo<OpusCase>& info) {
                             const OpusCase& c = info.param;
                             return std::to_string(c.rate) + "Hz_" + std::to_string(c.channels) + "ch"
                                 + (c.options.isEmpty() ? "" : "_60ms");
                         });

// The file with the OpusHead field at `offset` (16 or 32 bits) changed and its page checksum redone.
template <typename T>
QByteArray withHeadField(QByteArray bytes, int offset, T value)
{
    qToLittleEndian(value, bytes.data() + kHeadOffset + offset);
    fixOggChecksum(bytes, 0);
    return bytes;
}

TEST(OggOpusDecoderTest, RatesOutsideTheRangeDecodeAt48kHz)
{
    const QString dir = makeTempDir();
    const QByteArray bytes = readFile(encodeOpus(dir, "in.opus", 44100, 2));
    for (quint32 rate : {0u, 96000u, 4000u}) {
        SCOPED_TRACE(rate);
        writeFile(dir + "/rate.opus", withHeadField(bytes, 12, rate));
        OggOpusDecoder decoder(dir + "/rate.opus");
        EXPECT_EQ(decoder.decodeFormat().mSampleRate, 48000);
        EXPECT_EQ(pullAllPCM(decoder).size() / 4, expectedFrames(bytes, 48000));
    }
}

TEST(OggOpusDecoderTest, DigitalSilenceComesOutAsExactZeros)
{
    // A mono stream whose one channel is mapped to 255, the silent channel:
    // the first page is rebuilt with a family-1 header.
    const QString dir = makeTempDir();
    const QByteArray bytes = readFile(encodeOpus(dir, "in.opus", 48000, 1));
    QByteArray newHead = bytes.mid(kHeadOffset, 19) + QByteArray::fromHex("0100ff");
    newHead[18] = 1;
    QByteArray page = bytes.left(26) + char(1) + char(newHead.size()) + newHead;
    const QList<qsizetype> pages = oggPageOffsets(bytes);
    fixOggChecksum(page, 0);
    writeFile(dir + "/silent.opus", page + bytes.mid(pages[1]));

    OggOpusDecoder decoder(dir + "/silent.opus");
    const QByteArray pcm = pullAllPCM(decoder);
    EXPECT_EQ(pcm.size() / 2, expectedFrames(bytes, 48000));
    EXPECT_EQ(pcm.count('\0'), pcm.size());
}

TEST(OggOpusDecoderTest, RealFileMatchesTheReferenceDecoder)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const QString path = externalFixture("correctness_gain_silent_output.opus");
    OggOpusDecoder decoder(path);
    const QByteArray pcm = pullAllPCM(decoder);
    const int rate = int(decoder.decodeFormat().mSampleRate);
    EXPECT_EQ(pcm.size() / decoder.decodeFormat().mBytesPerFrame, expectedFrames(readFile(path), rate));
    expectWithinDitherNoise(path, rate, int(decoder.decodeFormat().mChannelsPerFrame), pcm);
}

TEST(OggOpusDecoderTest, BadInputRaisesTheReasonOrEndsWhereTheStreamBreaks)
{
    const QString dir = makeTempDir();
    // Pages of 50 ms, so that a cut or a damaged page leaves some behind.
    const QByteArray bytes = readFile(encodeOpus(dir, "good.opus", 48000, 1, 2.0, {"--max-delay", "50"}));
    const QList<qsizetype> pages = oggPageOffsets(bytes);
    ASSERT_GT(pages.size(), 4);
    const qint64 whole = expectedFrames(bytes, 48000);

    QByteArray corrupt = bytes;
    corrupt[pages[pages.size() / 2] + 40] = char(corrupt[pages[pages.size() / 2] + 40] ^ 0xFF);
    QByteArray headersOnly = bytes.left(pages[2]);
    headersOnly[pages[1] + 5] = char(headersOnly[pages[1] + 5] | 0x04); // the tags page ends the stream
    fixOggChecksum(headersOnly, pages[1]);
    runTool("oggenc", {"-Q", "-o", dir + "/vorbis.ogg", makeToneWav(dir, "v.wav", 44100, 1, 16, 0.2)});

    const QByteArray mapped = withHeadField(bytes, 18, quint8(1)); // family 1 without its table
    const struct {
        QString file;
        QByteArray content;
        std::string reason;
        qint64 minimumFrames, maximumFrames;
    } cases[] = {
        {"missing.opus", {}, "Unable to open the input file (No such file or directory).", 0, 0},
        {"empty.opus", "", "Opus Proces Header Failed.", 0, 0},
        {"vorbis.ogg", {}, "Opus Proces Header Failed.", 0, 0},
        {"no-channels.opus", withHeadField(bytes, 9, quint8(0)), "Opus Proces Header Failed.", 0, 0},
        {"three-in-family-0.opus", withHeadField(bytes, 9, quint8(3)), "Opus Proces Header Failed.", 0, 0},
        {"family-1-short.opus", mapped, "Opus Proces Header Failed.", 0, 0},
        {"truncated.opus", bytes.left(bytes.size() / 2), "", 1, whole - 1},
        {"corrupt.opus", corrupt, "", 1, whole - 1},
        {"headers-only.opus", headersOnly, "", 0, 0},
        {"first-page-only.opus", bytes.left(pages[1]), "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (!c.content.isNull())
            writeFile(dir + "/" + c.file, c.content);
        qint64 frames = -1;
        EXPECT_EQ(failureOf([&] {
                      OggOpusDecoder decoder(dir + "/" + c.file);
                      frames = pullAllPCM(decoder).size() / 2;
                  }),
                  c.reason);
        if (c.reason.empty()) {
            EXPECT_GE(frames, c.minimumFrames);
            EXPECT_LE(frames, c.maximumFrames);
        }
    }
}

} // namespace
