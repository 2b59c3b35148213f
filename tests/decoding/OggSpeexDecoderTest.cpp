// Ogg Speex decoding, checked against speexdec.
#include "decoding/OggSpeexDecoder.h"
#include "DecoderPull.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brisola::test;

namespace {

// The tone is written with one channel whatever `channels` says. For stereo, sox then writes over
// the same WAV before speexenc runs, so the input path already placed in `args` names the
// two-channel file by the time it is read.
QString encodeSpeex(const QString& dir, const QString& name, int rate, int channels, const QStringList& options = {},
                    double seconds = 1.0)
{
    const QString path = dir + "/" + name;
    QStringList args{"--quiet"};
    args << options;
    if (channels == 2)
        args << "--stereo";
    args << makeToneWav(dir, name + ".wav", rate, 1, 16, seconds) << path;
    if (channels == 2) {
        // Noise on the left, a tone on the right.
        runTool("sox",
                {"-n", "-r", QString::number(rate), "-b", "16", "-c", "2", dir + "/" + name + ".wav", "synth",
                 QString::number(seconds), "whitenoise", "sine", "440", "vol", "0.5"});
    }
    runTool("speexenc", args);
    return path;
}

// speexdec chooses its output format by the file name, so the `.wav` ending is needed for a file
// that readWavData can take the samples from.
QByteArray referencePCM(const QString& path)
{
    const QString wav = referenceOutputPath(path, ".ref.wav");
    runTool("speexdec", {"--quiet", path, wav});
    return readWavData(wav);
}

// Where our output lines up with speexdec's: the number of leading bytes
// (start-up samples speexdec trims in some modes) or -1 within `limit`.
qsizetype alignmentWith(const QByteArray& pcm, const QByteArray& reference, qsizetype step, qsizetype limit)
{
    // `step` is the size of one frame in bytes (2 for mono, 4 for stereo), so a match can't begin
    // inside a sample or swap the channels. `mid` clips at the end of the data, so a tail that is
    // too short compares unequal. An empty reference would match at 0, hence the callers assert
    // that it is not empty first.
    for (qsizetype skip = 0; skip <= limit; skip += step)
        if (pcm.mid(skip, reference.size()) == reference)
            return skip;
    return -1;
}

// `frameSize` counts samples: 160, 320 and 640 are each 20 ms at their rate. `framesPerPacket` has
// to agree with the `--nframes` given in `options`, or with 1 where the option is absent.
struct SpeexCase {
    int rate;
    QStringList options;
    int frameSize;
    int framesPerPacket;
};

class OggSpeexDecodeTest : public ::testing::TestWithParam<SpeexCase> { };

TEST_P(OggSpeexDecodeTest, MonoMatchesReferenceDecoderAfterTheLookahead)
{
    const SpeexCase& c = GetParam();
    // Three seconds are enough for the buffer check below even at the lowest rate: 3 * 8000
    // samples of 2 bytes make 48000 bytes, more than the 32768 that one fill may hold.
    const QString path = encodeSpeex(makeTempDir(), "in.spx", c.rate, 1, c.options, 3.0);
    OggSpeexDecoder decoder(path);
    EXPECT_STREQ(decoder.className(), "OggSpeexDecoder");
    expectDecodeFormat(decoder.decodeFormat(), c.rate, 1, 16);
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, 0x640001u);
    EXPECT_EQ(decoder.nframes(), c.framesPerPacket);
    EXPECT_EQ(decoder.totalFrames(), lastGranule(readFile(path)));

    // One call takes as many whole packets as fit in the 32768 bytes.
    std::vector<char> chunk(2);
    AudioBufferList list;
    // Room for a single 16-bit mono frame, so that nearly all of what the first call decodes stays
    // in pcmBuffer and can be counted.
    list.mBuffers[0] = {0, 2, chunk.data()};
    ASSERT_EQ(decoder.readAudio(&list, 1), 1u);
    const std::uint32_t packetBytes = std::uint32_t(c.frameSize * c.framesPerPacket * 2);
    // The 2 bytes already handed out are added back. At 8000 Hz a packet is 160 * 1 * 2 = 320
    // bytes and 102 of them fit, which makes 32640; in the other two modes a packet is 1280 bytes
    // and 25 fit, which makes 32000.
    EXPECT_EQ(decoder.pcmBuffer().bytesAvailable() + 2, 32768 / packetBytes * packetBytes);

    // The frame taken above goes back in front, otherwise every offset found against the reference
    // would be one sample short.
    const QByteArray pcm = QByteArray(chunk.data(), 2) + pullAllPCM(decoder);
    const QByteArray reference = referencePCM(path);
    ASSERT_FALSE(reference.isEmpty());
    // speexdec trims the start-up samples in some modes; we deliver them.
    const qsizetype skip = alignmentWith(pcm, reference, 2, 2 * c.frameSize);
    // The search went up to one mono frame (320 bytes at 8000 Hz). A result of -1 has to stop the
    // test here, because `skip` enters the size arithmetic below.
    ASSERT_GE(skip, 0) << "no alignment with the reference output";
    // Beyond the reference only the padding of the last packet remains.
    EXPECT_LT(pcm.size() - skip - reference.size(), 2 * c.frameSize * c.framesPerPacket);
}

INSTANTIATE_TEST_SUITE_P(Modes, OggSpeexDecodeTest,
                         ::testing::Values(SpeexCase{8000, {"-n"}, 160, 1},
                                           SpeexCase{16000, {"-w", "--nframes", "2"}, 320, 2},
                                           SpeexCase{32000, {"-u"}, 640, 1}),
                         [](const ::testing::TestParamInfo<SpeexCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must be unique: the second case becomes
                             // `16000Hz_2FramesPerPacket`.
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.framesPerPacket)
                                 + "FramesPerPacket";
                         });

// The 16-bit samples of one channel of interleaved stereo.
QList<qint16> channelOf(const QByteArray& pcm, int channel)
{
    QList<qint16> samples;
    // A stereo frame is 4 bytes: channel 0 reads at 0, 4, 8 and channel 1 at 2, 6, 10. A sample
    // cut off at the end is left out.
    for (qsizetype at = 2 * channel; at + 2 <= pcm.size(); at += 4)
        samples << qFromLittleEndian<qint16>(pcm.constData() + at);
    return samples;
}

TEST(OggSpeexDecoderTest, StereoDecodesTwoDistinctChannels)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    const QString path = encodeSpeex(makeTempDir(), "stereo.spx", 16000, 2, {"-w"});
    OggSpeexDecoder decoder(path);
    expectDecodeFormat(decoder.decodeFormat(), 16000, 2, 16);
    EXPECT_EQ(decoder.channelLayout()->mChannelLayoutTag, 0x650002u);
    const QByteArray pcm = pullAllPCM(decoder);
    const QList<qint16> left = channelOf(pcm, 0);
    const QList<qint16> right = channelOf(pcm, 1);
    // The loop indexes both lists by the length of the left one, so unequal lengths must end the
    // test.
    ASSERT_EQ(left.size(), right.size());
    qint64 difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference += std::abs(left[i] - right[i]);
    // This is the mean absolute difference per frame. Two equal channels would give 0, so a
    // decoder that merely copied mono to both sides fails here.
    EXPECT_GT(difference / left.size(), 1000);

    // With the in-band stereo information taken, both channels are speexdec's.
    for (const QString& file : {path, externalFixture("empty.spx")}) {
        SCOPED_TRACE(file.toStdString());
        OggSpeexDecoder stereo(file);
        EXPECT_EQ(stereo.decodeFormat().mChannelsPerFrame, 2u);
        const QByteArray reference = referencePCM(file);
        ASSERT_FALSE(reference.isEmpty());
        // Steps of 4 bytes keep left and right in place; the search covers up to 640 stereo
        // frames.
        EXPECT_GE(alignmentWith(pullAllPCM(stereo), reference, 4, 4 * 640), 0);
    }
}

TEST(OggSpeexDecoderTest, BadInputRaisesTheReason)
{
    const QString dir = makeTempDir();
    const QString good = encodeSpeex(dir, "good.spx", 8000, 1, {"-n"}, 10.0);
    const QByteArray bytes = readFile(good);
    const QList<qsizetype> pages = oggPageOffsets(bytes);
    // Guards the uses of `pages[2]` and of the middle page below; the ten seconds of sound are
    // there to give the file enough pages.
    ASSERT_GT(pages.size(), 4);

    // The header packet starts after the first page's 27 bytes and one lacing value.
    const auto withHeaderField = [&](int offset, qint32 value) {
        // Each call starts from the intact file, so a case differs from it in one header field
        // only.
        QByteArray changed = bytes;
        qToLittleEndian(value, changed.data() + 28 + offset);
        // The page checksum covers the packet too. Left stale, it would make the page a damaged
        // one, and the changed field would not be what is tested.
        fixOggChecksum(changed, 0);
        return changed;
    };
    QByteArray corrupt = bytes;
    // Inverts one byte and leaves the checksum as it was, so this page no longer matches it and
    // turns into the hole expected below.
    corrupt[pages[pages.size() / 2] + 40] = char(corrupt[pages[pages.size() / 2] + 40] ^ 0xFF);
    const struct {
        QString file;
        QByteArray content;
        std::string reason;
    } cases[] = {
        {"missing.spx", {}, "Unable to open the input file (No such file or directory)."},
        {"empty.spx", "", "The file does not appear to be an Ogg bitstream."},
        {"text.spx", QByteArray("no pages here ").repeated(40), "The file does not appear to be an Ogg bitstream."},
        {"truncated.spx", bytes.left(bytes.size() / 2), ""}, // damaged: reported, below
        {"corrupt.spx", corrupt, ""},
        {"mode3.spx", withHeaderField(40, 3), "Cannot read Speex header."},
        {"version2.spx", withHeaderField(28, 2),
         "This file was encoded with Speex bit-stream version 2, which I don't know how to decode"},
        {"bitstream.spx", withHeaderField(44, 9), "The file was encoded with a different version of Speex."},
        {"frames.spx", withHeaderField(64, 5000), "Speex Header Announces 5000 Frames Per Packet."},
        {"negative-frames.spx", withHeaderField(64, -3), "Speex Header Announces -3 Frames Per Packet."},
        {"headers-only.spx", bytes.left(pages[2]), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A null array means that no file is written, which is how `missing.spx` stays missing.
        // The `""` of `empty.spx` is empty but not null, so that file is created with no bytes.
        if (!c.content.isNull())
            writeFile(dir + "/" + c.file, c.content);
        // Construction and the full decode run inside the same call; an empty reason means that
        // neither raised anything.
        EXPECT_EQ(failureOf([&] {
                      OggSpeexDecoder decoder(dir + "/" + c.file);
                      pullAllPCM(decoder);
                  }),
                  c.reason);
    }

    // Damage is decoded past and reported; a stream of whole pages that
    // lacks its end-of-stream flag is complete (as speexdec takes it).
    const struct {
        const char* file;
        const char* problem; // empty: no damage
    } damaged[] = {
        {"truncated.spx", "cut off inside a page"},
        {"corrupt.spx", "hole in data"},
        {"headers-only.spx", ""},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.file);
        OggSpeexDecoder decoder(dir + "/" + c.file);
        // Reads the files the loop above wrote, so it has to come after it. The whole stream is
        // pulled before `damage()` is looked at, because a fault in the middle is met only while
        // decoding.
        pullAllPCM(decoder);
        EXPECT_EQ(decoder.damage().problem, QString::fromLatin1(c.problem));
        EXPECT_EQ(decoder.damage().isDamaged(), *c.problem != 0);
    }

    // Vorbis in Ogg is not Speex.
    runTool("oggenc", {"-Q", "-o", dir + "/vorbis.ogg", makeToneWav(dir, "v.wav", 44100, 1, 16, 0.2)});
    EXPECT_EQ(failureOf([&] { OggSpeexDecoder decoder(dir + "/vorbis.ogg"); }), "Cannot read Speex header.");
}

TEST(OggSpeexDecoderTest, HeaderAnnouncingMoreChannelsDecodesAsTheLibraryReadsIt)
{
    // libspeex reads a channel count above 2 as 2; what is delivered is stereo.
    const QString dir = makeTempDir();
    QByteArray bytes = readFile(encodeSpeex(dir, "in.spx", 8000, 1, {"-n"}));
    // 28 bytes lead to the header packet as above, and the channel count lies 48 bytes into it.
    // The audio itself remains the mono encoding.
    qToLittleEndian(qint32(5), bytes.data() + 28 + 48);
    fixOggChecksum(bytes, 0);
    writeFile(dir + "/five.spx", bytes);
    OggSpeexDecoder decoder(dir + "/five.spx");
    EXPECT_EQ(decoder.decodeFormat().mChannelsPerFrame, 2u);
    EXPECT_GT(pullAllPCM(decoder).size(), 0);
}

} // namespace
