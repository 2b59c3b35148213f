// FLAC and Ogg FLAC decoding, checked bit for bit against `flac -d`.
#include "decoding/FLACDecoder.h"
#include "DecoderPull.h"
#include "decoding/OggFLACDecoder.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace brisola::test;

namespace {

// Construction opens the file, so for unreadable input the exception leaves from here and no
// pointer is returned.
std::unique_ptr<QBDecoder> makeFLACDecoder(const QString& path, bool ogg)
{
    if (ogg)
        return std::make_unique<OggFLACDecoder>(path);
    return std::make_unique<FLACDecoder>(path);
}

// The same switch serves encoding and reference decoding, so both runs of flac agree on the
// container.
QStringList container(bool ogg)
{
    return ogg ? QStringList{"--ogg"} : QStringList{};
}

// The reference decoding: signed little-endian raw samples.
QByteArray referencePCM(const QString& flacPath, bool ogg)
{
    const QString raw = referenceOutputPath(flacPath, ".raw");
    // Raw output has no header, so its bytes can be compared with the decoder's PCM from the first
    // one on.
    runTool("flac",
            QStringList{"-d", "-s", "-f"} + container(ogg)
                + QStringList{"--force-raw-format", "--endian=little", "--sign=signed", "-o", raw, flacPath});
    return readFile(raw);
}

// One row of the parameter table. In the rows below, the low 16 bits of layoutTag equal the
// channel count up to six channels, while seven and eight channels share 0xFFFF0000.
struct FLACCase {
    int bits;
    int channels;
    int rate;
    std::uint32_t layoutTag;
};

class FLACDecodeTest : public ::testing::TestWithParam<std::tuple<FLACCase, bool>> { };

TEST_P(FLACDecodeTest, MatchesReferenceDecoderBitForBit)
{
    const auto [c, ogg] = GetParam();
    const QString dir = makeTempDir();
    const QString wav = makeToneWav(dir, "in.wav", c.rate, c.channels, c.bits);
    const QString path = dir + (ogg ? "/in.oga" : "/in.flac");
    ASSERT_TRUE(
        runTool("flac", QStringList{"-s", "-f", "--channel-map=none"} + container(ogg) + QStringList{"-o", path, wav}));

    auto decoder = makeFLACDecoder(path, ogg);
    EXPECT_STREQ(decoder->className(), ogg ? "OggFLACDecoder" : "FLACDecoder");
    const AudioStreamBasicDescription format = decoder->decodeFormat();
    expectDecodeFormat(format, c.rate, c.channels, c.bits);
    EXPECT_EQ(decoder->channelLayout()->mChannelLayoutTag, c.layoutTag);

    const QByteArray pcm = pullAllPCM(*decoder);
    const QByteArray reference = referencePCM(path, ogg);
    // Two empty arrays would compare equal, so an empty reference has to stop the test before the
    // comparison.
    ASSERT_FALSE(reference.isEmpty());
    // Checked apart from the content because a size mismatch prints both numbers, while the
    // comparison below only reports false.
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_TRUE(pcm == reference);
    // The byte count is turned into frames: with 24 bits and 6 channels a frame has 18 bytes.
    // After the full pull the position must equal that same total.
    EXPECT_EQ(decoder->totalFrames(), pcm.size() / format.mBytesPerFrame);
    EXPECT_EQ(decoder->currentFrame(), decoder->totalFrames());
}

// Combine pairs each of the 11 rows with both containers, which gives 22 tests.
INSTANTIATE_TEST_SUITE_P(
    DepthsAndChannels, FLACDecodeTest,
    ::testing::Combine(::testing::Values(FLACCase{16, 1, 44100, 0x640001}, FLACCase{16, 2, 44100, 0x650002},
                                         FLACCase{24, 2, 96000, 0x650002}, FLACCase{8, 2, 22050, 0x650002},
                                         FLACCase{32, 2, 48000, 0x650002}, FLACCase{16, 3, 32000, 0x710003},
                                         FLACCase{24, 4, 44100, 0x6C0004}, FLACCase{16, 5, 44100, 0x750005},
                                         FLACCase{24, 6, 48000, 0x790006}, FLACCase{16, 7, 44100, 0xFFFF0000},
                                         FLACCase{24, 8, 44100, 0xFFFF0000}),
                       ::testing::Bool()),
    [](const auto& info) {
        // GoogleTest needs a unique name of letters, digits and underscores for each parameter,
        // such as OggFLAC_24bit_6ch_48000Hz. A new row must therefore differ from the others in
        // depth, channels or rate.
        const FLACCase& c = std::get<0>(info.param);
        return std::string(std::get<1>(info.param) ? "OggFLAC_" : "FLAC_") + std::to_string(c.bits) + "bit_"
            + std::to_string(c.channels) + "ch_" + std::to_string(c.rate) + "Hz";
    });

// A small read still makes the decoder take in a whole FLAC block. With 4608 frames of 6 channels
// at 3 bytes each, that block is 4608 * 18 = 82944 bytes, more than the 32768 the buffer is
// expected to start from.
TEST(FLACDecoderTest, BlockLargerThanTheRingBufferGrowsItInsideTheFirstWrite)
{
    const QString dir = makeTempDir();
    const QString wav = makeToneWav(dir, "in.wav", 48000, 6, 24, 0.5);
    const QString path = dir + "/in.flac";
    ASSERT_TRUE(runTool("flac", {"-s", "-f", "--channel-map=none", "-b", "4608", "-o", path, wav}));

    FLACDecoder decoder(path);
    // Room for 16 frames of 18 bytes, 288 bytes in all, so the request is far smaller than one
    // block.
    std::vector<char> chunk(18 * 16);
    AudioBufferList list;
    list.mBuffers[0] = {0, std::uint32_t(chunk.size()), chunk.data()};
    EXPECT_EQ(decoder.readAudio(&list, 16), 16u);
    // The expected size is the old capacity plus the whole block, 115712 bytes, not just enough to
    // hold the block.
    EXPECT_EQ(decoder.pcmBuffer().size(), 32768u + 82944u);
}

TEST(FLACDecoderTest, UnsupportedBitDepthOpensThenRaisesOnTheFirstRead)
{
    const QString dir = makeTempDir();
    for (int bits : {12, 20}) {
        const QString path = dir + QString("/in%1.flac").arg(bits);
        ASSERT_TRUE(
            runTool("flac", {"-s", "-f", "-o", path, makeValidBitsWav(dir, QString("in%1.wav").arg(bits), bits)}));
        for (bool ogg : {false, true}) {
            const QString file = ogg ? path + ".oga" : path;
            if (ogg) {
                ASSERT_TRUE(runTool("flac", {"-s", "-f", "--ogg", "-o", file, makeValidBitsWav(dir, "o.wav", bits)}));
            }
            auto decoder = makeFLACDecoder(file, ogg);
            EXPECT_EQ(decoder->decodeFormat().mBitsPerChannel, std::uint32_t(bits));
            // Integer division drops the odd bits: 12 bits give 1 byte and 20 bits give 2. Neither
            // is zero, and the decoder is expected to open; the error belongs to the first read.
            EXPECT_EQ(decoder->decodeFormat().mBytesPerFrame, std::uint32_t(bits / 8));
            // Kept as a lambda because the same decoder object is pulled twice below.
            const auto read = [&] { pullAllPCM(*decoder); };
            const std::string expected =
                QString("IllegalInputException: FLAC Does Not Support %1 Bit Files").arg(bits).toStdString();
            EXPECT_EQ(failureOf(read), expected);
            // Asked again, the decoder raises the same instead of spinning in libFLAC's aborted state.
            EXPECT_EQ(failureOf(read), expected);
        }
    }
}

TEST(FLACDecoderTest, StatedTotalOfZeroSamplesStillDecodesToTheEnd)
{
    const QString dir = makeTempDir();
    const QString path = dir + "/in.flac";
    ASSERT_TRUE(runTool("flac", {"-s", "-f", "-o", path, makeToneWav(dir, "in.wav", 44100, 2, 16, 0.5)}));
    // Has to run before the header is patched, since the patched bytes are written back to the
    // same path.
    const QByteArray reference = referencePCM(path, false);
    // The 36-bit total of the stream information block: low half of byte 21, bytes 22 to 25.
    QByteArray bytes = readFile(path);
    // The upper half of byte 21 belongs to the bit depth and must survive, so only its low 4 bits
    // are cleared; with the 32 bits of the next four bytes that makes 36.
    bytes[21] = char(bytes[21] & 0xF0);
    bytes.replace(22, 4, QByteArray(4, '\0'));
    writeFile(path, bytes);

    FLACDecoder decoder(path);
    // A total of 0 means the length is unknown in FLAC, so the decoder must not take it as the
    // point to stop at.
    EXPECT_EQ(decoder.totalFrames(), 0);
    EXPECT_TRUE(pullAllPCM(decoder) == reference);
}

TEST(FLACDecoderTest, RealFilesOfOtherProgramsMatchTheReferenceDecoder)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    for (const char* name :
         {"no-tags.flac", "mpeg-sync-flac.flac", "silence-44-s.flac", "sinewave.flac", "multiple-vc.flac"}) {
        SCOPED_TRACE(name);
        const QString path = externalFixture(name);
        FLACDecoder decoder(path);
        const QByteArray reference = referencePCM(path, false);
        EXPECT_TRUE(pullAllPCM(decoder) == reference);
    }
    OggFLACDecoder oggDecoder(externalFixture("empty_flac.oga"));
    EXPECT_TRUE(pullAllPCM(oggDecoder) == referencePCM(externalFixture("empty_flac.oga"), true));
}

TEST(FLACDecoderTest, UnreadableInputYieldsNoDecoderWithTheLoggedReason)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/empty.flac", {});
    writeFile(dir + "/text.flac", QByteArray("this is not a FLAC stream at all, only words").repeated(50));
    // A stream information block that states 4 bits per sample (bits 103 to 107).
    ASSERT_TRUE(runTool("flac", {"-s", "-f", "-o", dir + "/four.flac", makeToneWav(dir, "in.wav", 8000, 1, 16, 0.1)}));
    QByteArray four = readFile(dir + "/four.flac");
    // The depth is stored minus one in 5 bits, so 4 becomes 3, or 00011. Its top bit is the lowest
    // bit of byte 20 and the other four, 0011, are the upper half of byte 21, hence 0x30. The low
    // half of byte 21 is part of the sample total and stays.
    four[20] = char(four[20] & 0xFE);
    four[21] = char((four[21] & 0x0F) | 0x30);
    writeFile(dir + "/four.flac", four);
    const auto noMetadata = [&](const QString& name) {
        return ("FLAC Stream Decoder Failed To Process Metadata For File: " + dir + name).toStdString();
    };
    // Each row fails at its own stage: a missing file when libFLAC is initialised, empty or
    // foreign content while metadata is read, and the 4-bit file afterwards, since 4 / 8 is 0
    // bytes.
    struct Case {
        QString path;
        bool ogg;
        std::string logLine;
    } cases[] = {
        {dir + "/missing.flac", false,
         ("Initialization of FLAC Decoder Failed For File: " + dir + "/missing.flac Error: 4").toStdString()},
        {dir + "/missing.oga", true,
         ("Initialization of FLAC Decoder Failed For File: " + dir + "/missing.oga Error: 4").toStdString()},
        {dir + "/empty.flac", false, noMetadata("/empty.flac")},
        {dir + "/text.flac", false, noMetadata("/text.flac")},
        {dir + "/empty.flac", true, noMetadata("/empty.flac")},
        {dir + "/four.flac", false, "Failed To Determine mBytesPerFrame."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(failureOf([&] { makeFLACDecoder(c.path, c.ogg); }), "<DecoderCreationFailed>");
        // Only the newest line is compared, so the decoder's reason must be the last thing it
        // logs.
        EXPECT_EQ(lastLogLine(), c.logLine);
    }
}

TEST(FLACDecoderTest, TruncatedOrDamagedStreamsDecodeWhatIsLeft)
{
    const QString dir = makeTempDir();
    for (bool ogg : {false, true}) {
        const QString path = dir + (ogg ? "/in.oga" : "/in.flac");
        ASSERT_TRUE(runTool("flac",
                            QStringList{"-s", "-f"} + container(ogg)
                                + QStringList{"-o", path, makeToneWav(dir, "in.wav", 44100, 2, 16)}));
        const QByteArray whole = readFile(path);
        // Both variants are built in memory from the intact file, because each round of the loop
        // below overwrites the same path.
        QByteArray damaged = whole;
        for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 64; ++i)
            damaged[i] = char(damaged[i] ^ 0x5A);
        // libFLAC stands silence in for a frame that fails its check.
        const struct {
            // One second of 16-bit stereo at 44100 Hz is 44100 * 4 = 176400 bytes. The truncated
            // half must give something but less than that, while the damaged file must keep its
            // full length.
            QByteArray bytes;
            qsizetype minimum, maximum;
        } inputs[] = {{whole.left(whole.size() / 2), 1, 44100 * 4 - 1}, {damaged, 44100 * 4, 44100 * 4}};
        for (const auto& input : inputs) {
            writeFile(path, input.bytes);
            auto decoder = makeFLACDecoder(path, ogg);
            const QByteArray pcm = pullAllPCM(*decoder);
            // A fault in the stream must still lead to the end-of-file state, or a caller that
            // pulls until then would go on asking.
            EXPECT_TRUE(decoder->isEndOfFile());
            EXPECT_GE(pcm.size(), input.minimum);
            EXPECT_LE(pcm.size(), input.maximum);
        }
    }
}

} // namespace
