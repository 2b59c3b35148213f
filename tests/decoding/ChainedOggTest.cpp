// Chained Ogg files (links one after the other, each a stream of its own):
// every link is decoded in order, in the first link's format, whatever the
// others' channels and rate, and none is cut short or left out.
#include "DecoderPull.h"
#include "decoding/QBDecoder.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace brisola::test;

namespace {

struct Link {
    int rate;
    int channels;
    double seconds;
};

struct ChainCase {
    const char* name;
    const char* tool; // "oggenc", "opusenc" or "speexenc"
    std::vector<Link> links;
    const char* decoder;
};

TEST(ChainedOgg, EveryLinkIsDecodedInTheFirstLinksFormat)
{
    const ChainCase table[] = {
        {"Vorbis, equal links", "oggenc", {{44100, 2, 1.0}, {44100, 2, 1.5}}, "OggVorbisDecoder"},
        {"Vorbis, a mono 22 kHz link between stereo ones",
         "oggenc",
         {{44100, 2, 1.0}, {22050, 1, 1.5}, {44100, 2, 0.5}},
         "OggVorbisDecoder"},
        {"Vorbis, a stereo link after a mono one", "oggenc", {{22050, 1, 1.0}, {48000, 2, 1.0}}, "OggVorbisDecoder"},
        {"Opus, equal links", "opusenc", {{48000, 2, 1.0}, {48000, 2, 1.5}}, "OggOpusDecoder"},
        {"Opus, a mono 22 kHz link between stereo ones",
         "opusenc",
         {{44100, 2, 1.0}, {22050, 1, 1.5}, {44100, 2, 0.5}},
         "OggOpusDecoder"},
        {"Speex, equal links", "speexenc", {{16000, 1, 1.0}, {16000, 1, 1.5}}, "OggSpeexDecoder"},
        {"Speex, a stereo 8 kHz link between wideband mono ones",
         "speexenc",
         {{16000, 1, 1.0}, {8000, 2, 1.0}, {16000, 1, 0.5}},
         "OggSpeexDecoder"},
    };
    for (const ChainCase& c : table) {
        SCOPED_TRACE(c.name);
        if (!haveTool(c.tool))
            GTEST_SKIP() << "needs " << c.tool;
        const QString dir = makeTempDir();
        QByteArray chained;
        double expectedFrames = 0;
        const int firstRate = c.links.front().rate;
        int serial = 100;
        for (const Link& link : c.links) {
            const QString wav = makeToneWav(dir, QStringLiteral("link%1.wav").arg(serial), link.rate, link.channels, 16,
                                            link.seconds, true);
            const QString encoded = dir + QStringLiteral("/link%1.ogg").arg(serial);
            const QByteArray tool(c.tool);
            const QStringList args = tool == "oggenc"
                ? QStringList{"-Q", "-s", QString::number(serial), "-o", encoded, wav}
                : tool == "opusenc" ? QStringList{"--quiet", "--serial", QString::number(serial), wav, encoded}
                                    : QStringList{"--quiet", wav, encoded};
            ASSERT_TRUE(runTool(c.tool, args));
            QByteArray bytes = readFile(encoded);
            if (tool == "speexenc") {
                // speexenc takes its serial number from the clock: each link gets one of its own.
                for (const qsizetype page : oggPageOffsets(bytes)) {
                    qToLittleEndian(qint32(serial), bytes.data() + page + 14);
                    fixOggChecksum(bytes, page);
                }
            }
            chained += bytes;
            expectedFrames += link.seconds * firstRate;
            ++serial;
        }
        const QByteArray tool(c.tool);
        const QString path = dir + "/chained." + (tool == "oggenc" ? "ogg" : tool == "opusenc" ? "opus" : "spx");
        writeFile(path, chained);

        const auto decoder = QBDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->className(), c.decoder);
        const AudioStreamBasicDescription format = decoder->decodeFormat();
        EXPECT_EQ(format.mChannelsPerFrame, std::uint32_t(c.links.front().channels));
        EXPECT_EQ(format.mSampleRate, double(firstRate));
        const QByteArray pcm = pullAllPCM(*decoder);
        // Speex delivers whole frames: a link may end up to a frame (20 ms) long.
        const double slack = tool == "speexenc" ? 0.021 * firstRate : 4.0;
        EXPECT_NEAR(double(pcm.size() / qsizetype(format.mBytesPerFrame)), expectedFrames,
                    slack * double(c.links.size()));
        EXPECT_FALSE(decoder->damage().isDamaged()) << decoder->damage().description(firstRate).toStdString();
    }
}

} // namespace

namespace {

struct MixedLink {
    const char* tool; // "oggenc", "opusenc", "speexenc" or "flac"
    int rate;
    int channels;
    double seconds;
};

// One link made by its tool from a tone, its serial number set to serial
// on every page (speexenc takes its own from the clock).
QByteArray mixedLink(const QString& dir, const MixedLink& link, int serial)
{
    const QString wav =
        makeToneWav(dir, QStringLiteral("mixed%1.wav").arg(serial), link.rate, link.channels, 16, link.seconds, true);
    const QString encoded = dir + QStringLiteral("/mixed%1.ogg").arg(serial);
    const QByteArray tool(link.tool);
    const QStringList args = tool == "oggenc" ? QStringList{"-Q", "-o", encoded, wav}
        : tool == "opusenc"                   ? QStringList{"--quiet", wav, encoded}
        : tool == "flac"                      ? QStringList{"-s", "-f", "--ogg", wav, "-o", encoded}
                                              : QStringList{"--quiet", wav, encoded};
    EXPECT_TRUE(runTool(link.tool, args));
    QByteArray bytes = readFile(encoded);
    for (const qsizetype page : oggPageOffsets(bytes)) {
        qToLittleEndian(qint32(serial), bytes.data() + page + 14);
        fixOggChecksum(bytes, page);
    }
    return bytes;
}

} // namespace

// Links of different codecs one after the other, and links that share a
// serial number (as `cat` of speexenc's files of the same second gives):
// every link is decoded, in order, in the first link's format.
TEST(ChainedOgg, LinksOfOtherCodecsAndLinksOfOneSerialAreAllDecoded)
{
    struct Case {
        const char* name;
        std::vector<MixedLink> links;
        bool oneSerial;
    };
    const Case table[] = {
        {"Vorbis then Opus", {{"oggenc", 44100, 2, 0.5}, {"opusenc", 48000, 2, 0.5}}, false},
        {"Speex then Vorbis", {{"speexenc", 16000, 1, 0.72}, {"oggenc", 44100, 2, 0.3}}, false},
        {"Opus then FLAC then Speex",
         {{"opusenc", 48000, 1, 0.4}, {"flac", 44100, 2, 0.4}, {"speexenc", 8000, 1, 0.4}},
         false},
        {"Speex links of one serial number", {{"speexenc", 16000, 1, 0.72}, {"speexenc", 16000, 1, 0.72}}, true},
        {"Vorbis links of one serial number", {{"oggenc", 44100, 2, 0.5}, {"oggenc", 22050, 1, 0.5}}, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        bool tools = true;
        for (const MixedLink& link : c.links)
            tools = tools && haveTool(link.tool);
        if (!tools)
            GTEST_SKIP() << "needs the Xiph encoders";
        const QString dir = makeTempDir();
        QByteArray chained;
        double expectedFrames = 0;
        double slack = 0;
        const int firstRate = c.links.front().rate;
        int serial = 300;
        for (const MixedLink& link : c.links) {
            chained += mixedLink(dir, link, c.oneSerial ? 300 : serial++);
            expectedFrames += link.seconds * firstRate;
            // Speex delivers whole frames of 20 ms.
            slack += QByteArray(link.tool) == "speexenc" ? 0.021 * firstRate : 8.0;
        }
        const QString path = dir + "/chained.ogg";
        writeFile(path, chained);

        const auto decoder = QBDecoder::decoderWithFilename(path);
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->className(), "OggChainDecoder");
        const AudioStreamBasicDescription format = decoder->decodeFormat();
        EXPECT_EQ(format.mChannelsPerFrame, std::uint32_t(c.links.front().channels));
        EXPECT_EQ(format.mSampleRate, double(firstRate));
        const QByteArray pcm = pullAllPCM(*decoder);
        EXPECT_NEAR(double(pcm.size() / qsizetype(format.mBytesPerFrame)), expectedFrames, slack);
        EXPECT_FALSE(decoder->damage().isDamaged()) << decoder->damage().description(firstRate).toStdString();
    }
}

// A mono link after a stereo one is heard on both channels at its own
// level, not 3 dB down.
TEST(ChainedOgg, AMonoLinkIsSpreadToBothChannelsAtItsOwnLevel)
{
    if (!haveTool("oggenc") || !haveTool("sox"))
        GTEST_SKIP() << "needs oggenc and sox";
    const QString dir = makeTempDir();
    const QString stereo = dir + "/stereo.wav";
    const QString mono = dir + "/mono.wav";
    ASSERT_TRUE(runTool(
        "sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", "0.5", "sine", "440", "vol", "0.5"}));
    ASSERT_TRUE(runTool(
        "sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "0.5", "sine", "440", "vol", "0.5"}));
    ASSERT_TRUE(runTool("oggenc", {"-Q", "-s", "1", "-o", dir + "/stereo.ogg", stereo}));
    ASSERT_TRUE(runTool("oggenc", {"-Q", "-s", "2", "-o", dir + "/mono.ogg", mono}));
    const QString path = dir + "/chained.ogg";
    writeFile(path, readFile(dir + "/stereo.ogg") + readFile(dir + "/mono.ogg"));

    const auto decoder = QBDecoder::decoderWithFilename(path);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->decodeFormat().mChannelsPerFrame, 2u);
    const QByteArray pcm = pullAllPCM(*decoder);
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    ASSERT_GT(frames, 40000);
    // The RMS of each channel over the middle of the mono link: a sine of
    // amplitude 0.5 has 0.354.
    for (int channel = 0; channel < 2; ++channel) {
        double sum = 0;
        qsizetype count = 0;
        for (qsizetype i = 22050 + 4410; i < 44100 - 4410 && i < frames; ++i, ++count)
            sum += std::pow(qFromLittleEndian(samples[2 * i + channel]) / 32768.0, 2);
        EXPECT_NEAR(std::sqrt(sum / double(count)), 0.354, 0.02) << "channel " << channel;
    }
}
