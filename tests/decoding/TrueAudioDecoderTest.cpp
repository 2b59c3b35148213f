// The TrueAudio decoder against FFmpeg's decode, bit for bit, in the file's
// own bit depth; its per-call size and its failures.
#include "decoding/TrueAudioDecoder.h"
#include "DecoderPull.h"
#include "DecodingFixtures.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// FFmpeg's raw format names carry a byte order only when a sample has more than one byte: 16 gives
// "s16le" and 24 gives "s24le", while 8 bits is plain "s8" with no suffix.
QString rawFormat(unsigned bits)
{
    return bits == 8 ? QStringLiteral("s8") : QStringLiteral("s%1le").arg(bits);
}

class TrueAudioDecoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "sox or ffmpeg missing";
    }

    static QString makeTrueAudio(const QString& name, int bits, int channels)
    {
        // One directory, made on the first call and shared by later ones, so a name used twice
        // replaces the earlier files.
        static const QString dir = makeTempDir();
        const QString wav = dir + "/" + name + ".wav", tta = dir + "/" + name + ".tta";
        QStringList args = {"-n", "-r",    "44100", "-b", QString::number(bits), "-c", QString::number(channels),
                            wav,  "synth", "0.5"};
        // Even channels get a sine of 440 * (c + 1) Hz and odd ones noise: with six channels,
        // tones of 440, 1320 and 2200 Hz on 0, 2 and 4. Swapped or mixed channels therefore show
        // up in the comparison.
        for (int c = 0; c < channels; ++c)
            args += c % 2 ? QStringList{"whitenoise"} : QStringList{"sine", QString::number(440 * (c + 1))};
        args += {"vol", "0.9"};
        EXPECT_EQ(makeFixture("sox", args).exitCode, 0);
        EXPECT_EQ(makeFixture("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "tta", tta}).exitCode, 0);
        return tta;
    }
};

TEST_F(TrueAudioDecoderTest, MatchesFFmpeg)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    struct Case {
        const char* name;
        QString path;
        unsigned bits, channels;
    } cases[] = {
        {"8-bit mono", makeTrueAudio("u8", 8, 1), 8, 1},
        {"16-bit stereo", makeTrueAudio("s16", 16, 2), 16, 2},
        {"24-bit stereo", makeTrueAudio("s24", 24, 2), 24, 2},
        {"16-bit 6 channels", makeTrueAudio("six", 16, 6), 16, 6},
        {"real: empty", externalFixture("empty.tta"), 16, 2},
        {"real: tagged", externalFixture("tagged.tta"), 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrueAudioDecoder decoder(c.path);
        expectDecodeFormat(decoder, 44100, c.channels, c.bits);
        const QByteArray pcm = pullAll(decoder);
        EXPECT_EQ(pcm.size() / qsizetype(decoder.decodeFormat().mBytesPerFrame), decoder.totalFrames());
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both whole buffers on
        // a mismatch.
        EXPECT_TRUE(pcm == referencePCM(c.path, rawFormat(c.bits))) << "PCM differs from FFmpeg's";
    }
}

TEST_F(TrueAudioDecoderTest, FramesPerCall)
{
    // 16-bit stereo: 5120 frames (20480 bytes) per call.
    TrueAudioDecoder decoder(makeTrueAudio("call", 16, 2));
    // Pulling a single frame makes the decoder fill its buffer once. What stays there is that
    // call's output less the 4 bytes taken: 20480 - 4 = 20476.
    ASSERT_EQ(pullFrames(decoder, 1), 1u);
    EXPECT_EQ(decoder.pcmBuffer().bytesAvailable(), 20480u - 4);
}

TEST_F(TrueAudioDecoderTest, Failures)
{
    const QString dir = makeTempDir();
    const QString missing = dir + "/missing.tta";
    // Cleared first, so that the exact comparison below sees only the lines of this attempt.
    clearLog();
    EXPECT_THROW(TrueAudioDecoder{missing}, DecoderCreationFailed);
    EXPECT_EQ(logLines(), QStringList{"tta_open_read failed to open file: " + missing});

    const QByteArray good = readFile(makeTrueAudio("failures", 16, 2));
    // Nothing at all, bytes of no known form, and a real file that breaks off after 10 bytes: each
    // has to fail at the same step, with the same log line.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(4096, 'x'), good.left(10)}) {
        const QString path = dir + "/bad.tta";
        writeFile(path, bytes);
        clearLog();
        EXPECT_THROW(TrueAudioDecoder{path}, DecoderCreationFailed);
        EXPECT_EQ(logLines(), QStringList{"TTA Decoder init_get_info failed"});
    }

    // Cut in the middle of the audio: what decodes is delivered, or the
    // decoder's exception is raised; it never hangs.
    const QString cut = dir + "/cut.tta";
    writeFile(cut, good.left(good.size() * 2 / 3));
    TrueAudioDecoder decoder(cut);
    try {
        // A 16-bit stereo frame is 4 bytes, so this counts frames. Strictly fewer than the stated
        // total must arrive, since a third of the file is gone.
        EXPECT_LT(pullAll(decoder).size() / 4, decoder.totalFrames());
    } catch (const BrisolaException& e) {
        EXPECT_EQ(e.reason(), "TTA Decoder process_stream Error");
        EXPECT_EQ(e.name(), "TTAException");
    }
}

} // namespace
