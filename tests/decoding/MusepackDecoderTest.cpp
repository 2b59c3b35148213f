// The Musepack decoder against mpcdec's 16-bit output, its float-to-16-bit
// rule, frame-sized room, and damaged files.
#include "decoding/MusepackDecoder.h"
#include "DecoderPull.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Makes short Musepack files with sox and mpcenc, decodes them with MusepackDecoder and compares
// the samples with what mpcdec writes for the same file. Other tests check the float conversion on
// its own, a ring buffer one byte too full for another frame, and files that are missing,
// malformed or cut. The fixture checks for the three tools before every test, so even the
// conversion test, which runs none of them, is skipped when one is missing.
class MusepackDecoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox") || !haveTool("mpcenc") || !haveTool("mpcdec"))
            GTEST_SKIP() << "sox, mpcenc or mpcdec missing";
    }

    static QString makeMusepack(const QString& name, int rate, int channels)
    {
        // Created on the first call and shared by later ones in the process, so a repeated name
        // overwrites the earlier file.
        static const QString dir = makeTempDir();
        const QString wav = dir + "/" + name + ".wav", mpc = dir + "/" + name + ".mpc";
        QStringList args = {
            "-n",   "-r", QString::number(rate), "-b", "16", "-c", QString::number(channels), wav, "synth", "0.5",
            "sine", "440"};
        // sox gives the second synth type to the second channel: sine left, noise right, so
        // swapped channels would show.
        if (channels == 2)
            args += "whitenoise";
        args += {"vol", "0.9"};
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value;
        // after a failure the path is still returned.
        EXPECT_EQ(makeFixture("sox", args).exitCode, 0);
        EXPECT_EQ(makeFixture("mpcenc", {"--silent", "--overwrite", wav, mpc}).exitCode, 0);
        return mpc;
    }
};

TEST_F(MusepackDecoderTest, MatchesMpcdecWithinOne)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    struct Case {
        const char* name;
        QString path;
        double rate;
        unsigned channels;
    } cases[] = {
        {"44.1 kHz stereo", makeMusepack("stereo", 44100, 2), 44100, 2},
        {"48 kHz mono", makeMusepack("mono", 48000, 1), 48000, 1},
        {"real: click", externalFixture("click.mpc"), 44100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusepackDecoder decoder(c.path);
        expectDecodeFormat(decoder, c.rate, c.channels, 16);
        const auto ours = samplesFromPCM(pullAll(decoder), 16);

        const auto reference = run("mpcdec", {"-r", c.path, "-"});
        ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
        const auto theirs = samplesFromPCM(reference.out, 16);
        // Must stop the test on a mismatch, since the loop below indexes both arrays by the size
        // of ours.
        ASSERT_EQ(ours.size(), theirs.size());
        // The samples are interleaved: 44100 of them in stereo are 22050 frames.
        EXPECT_EQ(std::int64_t(ours.size() / c.channels), decoder.totalFrames());
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_LE(std::abs(ours[i] - theirs[i]), 1) << i;
    }
}

TEST_F(MusepackDecoderTest, SixteenBitRule)
{
    // Scales by 32768, drops the fraction towards zero and clips: 1.0 gives 32768, clipped to
    // 32767; -0.00002 gives about -0.66, hence 0 and not -1.
    const std::pair<float, std::int16_t> cases[] = {{1.0f, 32767},   {-1.0f, -32768}, {0.99999f, 32767},
                                                    {0.5f, 16384},   {-0.00002f, 0},  {2.5f, 32767},
                                                    {-3.0f, -32768}, {1.5e-5f, 0},    {-0.5f, -16384}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(MusepackDecoder::sampleFromFloat(value), expected) << value;
}

TEST_F(MusepackDecoderTest, NeedsRoomForAFrame)
{
    MusepackDecoder decoder(makeMusepack("room", 44100, 2));
    // Fill the ring buffer until less than one frame (4608 bytes) is free:
    // the next pull decodes nothing.
    ASSERT_EQ(pullFrames(decoder, 1), 1u);
    RingBuffer& ring = decoder.pcmBuffer();
    ring.exposeBufferForWriting();
    // Only marks bytes as filled, leaving 4607 free; their content doesn't matter here.
    ring.wroteBytes(ring.freeSpaceAvailable() - 4607);
    const std::uint32_t before = ring.bytesAvailable();
    // Asks for one frame more than is buffered, at 4 bytes a frame; getting only the buffered ones
    // shows that nothing was decoded.
    EXPECT_EQ(pullFrames(decoder, before / 4 + 1), before / 4);
}

TEST_F(MusepackDecoderTest, DamagedFilesRaise)
{
    const QString dir = makeTempDir();
    const QByteArray good = readFile(makeMusepack("damaged", 44100, 2));
    struct Case {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"missing", dir + "/missing.mpc", "Could Not Initialize MCP Reader."},
        {"empty", dir + "/empty.mpc", "Could Not Create MPC Demuxer."},
        {"not Musepack", dir + "/text.mpc", "Could Not Create MPC Demuxer."},
        {"stream header only", dir + "/header.mpc", "Could Not Create MPC Demuxer."},
    };
    // missing.mpc is deliberately never written.
    writeFile(dir + "/empty.mpc", {});
    writeFile(dir + "/text.mpc", QByteArray(4096, 'x'));
    writeFile(dir + "/header.mpc", good.left(12));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MusepackDecoder decoder(c.path);
            ADD_FAILURE() << "opened";
        } catch (const BrisolaException& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }

    // A stream cut short ends early, without hanging.
    writeFile(dir + "/cut.mpc", good.left(good.size() / 2));
    MusepackDecoder cut(dir + "/cut.mpc");
    const QByteArray pcm = pullAll(cut);
    EXPECT_LT(pcm.size() / 4, cut.totalFrames());
}

} // namespace
