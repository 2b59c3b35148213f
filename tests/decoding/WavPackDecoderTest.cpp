// The WavPack decoder against wvunpack: bit for bit at every bit depth, with
// many channels, hybrid files with and without their correction file, DSD
// content and real files of other programs.
#include "decoding/WavPackDecoder.h"
#include "DecoderPull.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>

#include <bit>
#include <cmath>

using namespace brisola::test;

namespace {

class WavPackDecoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test needs all three: sox makes the WAV, wavpack packs it, and wvunpack supplies
        // the PCM to compare with.
        if (!haveTool("sox") || !haveTool("wavpack") || !haveTool("wvunpack"))
            GTEST_SKIP() << "sox, wavpack or wvunpack missing";
    }

    // A WAV of a tone and noise on alternate channels, packed with wavpack and
    // the given options.
    static QString makeWavPack(const QString& name, const QStringList& soxFormat, int channels,
                               const QStringList& wavpackOptions = {})
    {
        // Shared by all calls, so each fixture needs its own name. With "-c" wavpack also writes
        // the correction file here, beside the .wv.
        static const QString dir = makeTempDir();
        const QString wav = dir + "/" + name + ".wav", wv = dir + "/" + name + ".wv";
        QStringList args = {"-n", "-r", "44100", "-c", QString::number(channels)};
        args += soxFormat;
        args += {wav, "synth", "0.3"};
        for (int c = 0; c < channels; ++c)
            args += c % 2 ? QStringList{"whitenoise"} : QStringList{"sine", QString::number(440 * (c + 1))};
        args += {"vol", "0.9"};
        EXPECT_EQ(makeFixture("sox", args).exitCode, 0);
        EXPECT_EQ(
            makeFixture("wavpack", QStringList{"-q", "-y"} + wavpackOptions + QStringList{wav, "-o", wv}).exitCode, 0);
        return wv;
    }

    // wvunpack's raw little-endian output, in the form our decoder delivers it:
    // 8-bit samples signed, floats as rounded 32-bit integers.
    static QByteArray reference(const QString& path, const QStringList& options, unsigned bits, bool isFloat)
    {
        // "-r" leaves out the WAV header, which would shift every sample against the decoder's
        // output, and "-o -" sends the samples to standard output, where run collects them.
        const auto result = run("wvunpack", QStringList{"-q", "-r"} + options + QStringList{path, "-o", "-"});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QByteArray pcm = result.out;
        // Flipping the top bit turns unsigned into signed samples: the midpoint 0x80 becomes 0,
        // 0xFF becomes 127 and 0x00 becomes -128.
        if (bits == 8)
            for (char& c : pcm)
                c = char(c ^ 0x80);
        // A float and its integer are both 4 bytes, so the buffer is converted in place, each
        // sample's bits being read as a float first.
        if (isFloat) {
            auto* samples = reinterpret_cast<std::int32_t*>(pcm.data());
            for (qsizetype i = 0; i < pcm.size() / 4; ++i) {
                // 0.5 becomes 1073741824 and -1.0 becomes -2147483648, but 1.0 gives 2147483648,
                // one more than fits. The clamp has to come before the cast, since converting a
                // double outside the integer's range is undefined. A double holds both limits
                // exactly; a float could not hold 2147483647.
                const double scaled = std::nearbyint(double(std::bit_cast<float>(samples[i])) * 2147483648.0);
                samples[i] = std::int32_t(std::clamp(scaled, -2147483648.0, 2147483647.0));
            }
        }
        return pcm;
    }
};

TEST_F(WavPackDecoderTest, MatchesWvunpack)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    struct Case {
        const char* name;
        QString path;
        QStringList wvunpackOptions;
        unsigned bits, channels;
        bool isFloat;
    } cases[] = {
        {"8-bit mono", makeWavPack("u8", {"-b", "8"}, 1), {}, 8, 1, false},
        {"16-bit stereo", makeWavPack("s16", {"-b", "16"}, 2), {}, 16, 2, false},
        {"24-bit stereo", makeWavPack("s24", {"-b", "24"}, 2), {}, 24, 2, false},
        {"32-bit stereo", makeWavPack("s32", {"-b", "32", "-e", "signed-integer"}, 2), {}, 32, 2, false},
        {"16-bit 6 channels", makeWavPack("six", {"-b", "16"}, 6), {}, 16, 6, false},
        {"32-bit float stereo", makeWavPack("float", {"-b", "32", "-e", "floating-point"}, 2), {}, 32, 2, true},
        {"hybrid with correction file", makeWavPack("hybrid", {"-b", "16"}, 2, {"-b3", "-c"}), {}, 16, 2, false},
        {"real: four channels", externalFixture("four_channels.wv"), {}, 16, 4, false},
        {"real: tagged", externalFixture("tagged.wv"), {}, 16, 2, false},
        {"real: click", externalFixture("click.wv"), {}, 16, 2, false},
        {"real: length not in the header", externalFixture("no_length.wv"), {}, 16, 2, false},
        {"real: 1000 Hz", externalFixture("non_standard_rate.wv"), {}, 16, 2, false},
        {"real: DSD as PCM", externalFixture("dsd_stereo.wv"), {"--raw-pcm"}, 24, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavPackDecoder decoder(c.path);
        expectDecodeFormat(decoder, 0, c.channels, c.bits);
        const QByteArray pcm = pullAll(decoder);
        // This also holds the decoder to a correct total for the file whose header gives no
        // length.
        EXPECT_EQ(pcm.size() / qsizetype(decoder.decodeFormat().mBytesPerFrame), decoder.totalFrames());
        EXPECT_TRUE(pcm == reference(c.path, c.wvunpackOptions, c.bits, c.isFloat)) << "PCM differs from wvunpack's";
    }
}

TEST_F(WavPackDecoderTest, HybridWithoutCorrectionFileIsLossy)
{
    // "-b3" packs lossily at about three bits per sample and "-c" puts the rest into the
    // correction file; together the two files restore the original.
    const QString path = makeWavPack("lossy", {"-b", "16"}, 2, {"-b3", "-c"});
    WavPackDecoder lossless(path);
    // Decoded to the end before the correction file is removed, because the decoder may read from
    // that file until its last sample.
    const QByteArray withCorrection = pullAll(lossless);
    // The correction file's name is the .wv path with a c added, built on a copy so that path
    // still names the .wv file. If removal fails the test stops, as the second decode would then
    // not be lossy.
    ASSERT_TRUE(QFile::remove(QString(path).append('c')));
    WavPackDecoder lossy(path);
    const QByteArray withoutCorrection = pullAll(lossy);
    // wvunpack runs after the removal, so it too has only the lossy part to work from.
    EXPECT_TRUE(withoutCorrection == reference(path, {}, 16, false));
    EXPECT_FALSE(withoutCorrection == withCorrection);
}

TEST_F(WavPackDecoderTest, AtMost1024SamplesPerCall)
{
    // The limit of 1024 counts the samples of all channels together, and a call delivers whole
    // frames: 1024 / 2 = 512 for stereo, and 1024 / 6 = 170 for six channels, with the remainder
    // dropped.
    struct Case {
        QString path;
        std::uint32_t framesPerCall;
    } cases[] = {{makeWavPack("call24", {"-b", "24"}, 2), 512}, {makeWavPack("call6", {"-b", "16"}, 6), 170}};
    for (const Case& c : cases) {
        WavPackDecoder decoder(c.path);
        const std::uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
        ASSERT_EQ(pullFrames(decoder, 1), 1u);
        // One frame has been pulled, so one call's output less that frame remains: 511 frames for
        // stereo and 169 for six channels.
        EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), (c.framesPerCall - 1) * bytesPerFrame);
    }
}

TEST_F(WavPackDecoderTest, BrokenHeaderRaises)
{
    const QString dir = makeTempDir();
    // Its first 20 bytes, used below, end inside WavPack's 32-byte block header, so the file
    // starts like a real one but has no complete block.
    const QByteArray good = readFile(makeWavPack("broken", {"-b", "16"}, 2));
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty", {}}, {"not WavPack", QByteArray(200, 'x')}, {"header only", good.left(20)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + c.name + ".wv";
        writeFile(path, c.bytes);
        try {
            WavPackDecoder decoder(path);
            // Reached only if the constructor did not throw; without it a decoder that accepts the
            // broken file would pass.
            ADD_FAILURE() << "opened";
        } catch (const BrisolaException& e) {
            // Only the fixed start and the final full stop are checked, so the text between them
            // may differ from case to case.
            EXPECT_TRUE(e.reason().startsWith("can't open file: ")) << e.reason().toStdString();
            EXPECT_TRUE(e.reason().endsWith(".")) << e.reason().toStdString();
        }
    }
}

} // namespace
