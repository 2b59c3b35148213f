// Ogg Vorbis decoding, checked against `oggdec -b 16`.
#include "decoding/OggVorbisDecoder.h"
#include "DecoderPull.h"
#include "TestSupport.h"
#include "XiphFixtures.h"

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Raw output: oggdec reorders more than two channels when it writes WAV.
QByteArray referencePCM(const QString& path)
{
    const QString raw = referenceOutputPath(path, ".raw");
    runTool("oggdec", {"-Q", "-R", "-b", "16", "-o", raw, path});
    // There is no header to strip from raw output: the file's bytes are the samples themselves.
    return readFile(raw);
}

QString encodeVorbis(const QString& dir, int rate, int channels, double seconds = 1.0)
{
    const QString path = dir + QString("/v%1x%2.ogg").arg(rate).arg(channels);
    runTool("oggenc", {"-Q", "-q", "2", "-o", path, makeToneWav(dir, "in.wav", rate, channels, 16, seconds)});
    return path;
}

// A layout is expected either as a tag or as a list of labels. With 1 to 6 channels the tag is
// set, its low 16 bits being the channel count, and `labels` is empty. With 7 and 8 channels the
// tag is 0, and `labels` gives one entry per channel in the order delivered.
struct VorbisCase {
    int rate;
    int channels;
    std::uint32_t layoutTag;
    std::vector<std::uint32_t> labels;
};

class OggVorbisDecodeTest : public ::testing::TestWithParam<VorbisCase> { };

// Unlike the Speex test, this one allows no offset and no padding: the output must equal oggdec's
// from the first byte to the last.
TEST_P(OggVorbisDecodeTest, MatchesReferenceDecoder)
{
    const VorbisCase& c = GetParam();
    const QString path = encodeVorbis(makeTempDir(), c.rate, c.channels);
    OggVorbisDecoder decoder(path);
    EXPECT_STREQ(decoder.className(), "OggVorbisDecoder");
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    expectDecodeFormat(format, c.rate, c.channels, 16);

    const AudioChannelLayout* layout = decoder.channelLayout();
    EXPECT_EQ(layout->mChannelLayoutTag, c.layoutTag);
    // Must hold before the loop, since this count says how many descriptions may be read. For the
    // tagged layouts it is 0 and the loop does nothing.
    ASSERT_EQ(layout->mNumberChannelDescriptions, c.labels.size());
    for (std::size_t i = 0; i < c.labels.size(); ++i)
        EXPECT_EQ(layout->mChannelDescriptions[i].mChannelLabel, c.labels[i]);

    const QByteArray pcm = pullAllPCM(decoder);
    const QByteArray reference = referencePCM(path);
    ASSERT_FALSE(reference.isEmpty());
    EXPECT_EQ(pcm.size(), reference.size());
    // Compared as a plain condition, so a mismatch doesn't print the whole PCM; the size check
    // before it shows the numbers.
    EXPECT_TRUE(pcm == reference);
    // The length announced must be exact. In stereo a frame is 4 bytes, so the 176400 bytes of one
    // second at 44100 Hz are 44100 frames.
    EXPECT_EQ(decoder.totalFrames(), pcm.size() / format.mBytesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Channels, OggVorbisDecodeTest,
                         ::testing::Values(VorbisCase{44100, 1, 0x640001, {}}, VorbisCase{44100, 2, 0x650002, {}},
                                           VorbisCase{22050, 3, 0x720003, {}}, VorbisCase{48000, 4, 0x6C0004, {}},
                                           VorbisCase{32000, 5, 0x770005, {}}, VorbisCase{44100, 6, 0x7B0006, {}},
                                           VorbisCase{44100, 7, 0, {1, 3, 2, 5, 6, 9, 4}},
                                           VorbisCase{48000, 8, 0, {1, 3, 2, 5, 6, 33, 34, 4}}),
                         [](const ::testing::TestParamInfo<VorbisCase>& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels)
                                 + "ch";
                         });

// One frame of 4 bytes is requested and the rest of the fill is counted in pcmBuffer. The second
// of stereo sound decodes to far more than 32768 bytes, so the end of the stream is not what stops
// the fill.
TEST(OggVorbisDecoderTest, FillStopsWhenTheSpaceLeftIsNoLargerThanTheLastRead)
{
    OggVorbisDecoder decoder(encodeVorbis(makeTempDir(), 44100, 2));
    std::vector<char> chunk(4);
    AudioBufferList list;
    list.mBuffers[0] = {0, 4, chunk.data()};
    ASSERT_EQ(decoder.readAudio(&list, 1), 1u);
    // libvorbisfile returns at most one decoded block per call (far below the 32768 bytes).
    const std::uint32_t held = decoder.pcmBuffer().bytesAvailable() + 4;
    // The stopping point depends on the size of the decoded blocks, so only a range is required:
    // more than half the buffer, and never beyond it.
    EXPECT_GT(held, 32768u / 2);
    EXPECT_LE(held, 32768u);
}

TEST(OggVorbisDecoderTest, RealFilesOfOtherProgramsMatchTheReferenceDecoder)
{
    SKIP_WITHOUT_EXTERNAL_FIXTURES();
    for (const char* name : {"empty.ogg", "empty_vorbis.oga", "test.ogg", "multiplex.ogg"}) {
        SCOPED_TRACE(name);
        OggVorbisDecoder decoder(externalFixture(name));
        EXPECT_TRUE(pullAllPCM(decoder) == referencePCM(externalFixture(name)));
    }
    // Its header page fails the checksum, so no Vorbis stream begins where it should.
    EXPECT_EQ(failureOf([] { OggVorbisDecoder decoder(externalFixture("lowercase-fields.ogg")); }),
              "Failed ov_test.  Not a vaild Ogg Vorbis file.");
}

TEST(OggVorbisDecoderTest, BadInputRaisesTheReason)
{
    const QString dir = makeTempDir();
    const QString good = encodeVorbis(dir, 44100, 2, 2.0);
    const QByteArray bytes = readFile(good);
    const QList<qsizetype> pages = oggPageOffsets(bytes);
    // Guards `pages[3]` and the middle page used below.
    ASSERT_GT(pages.size(), 6);

    QByteArray corrupt = bytes;
    // The checksum is not recomputed, so the altered page fails it and is lost to the decoder.
    corrupt[pages[pages.size() / 2] + 40] = char(corrupt[pages[pages.size() / 2] + 40] ^ 0xFF);
    writeFile(dir + "/corrupt.ogg", corrupt);
    writeFile(dir + "/empty.ogg", {});
    // `pages[3]` is the offset where the fourth page begins, so exactly three whole pages are
    // kept. A stream that ends on a page boundary must decode without an error.
    writeFile(dir + "/headers-only.ogg", bytes.left(pages[3]));
    // A well-formed Ogg stream of another codec, so the refusal must come from the codec check and
    // not from the page format.
    runTool("speexenc", {"--quiet", makeToneWav(dir, "speech.wav", 8000, 1, 16, 0.2), dir + "/speex.ogg"});

    const struct {
        QString file;
        std::string reason;
    } cases[] = {
        {"missing.ogg", "Opening Input File Failed: No such file or directory."},
        {"empty.ogg", "Failed ov_test.  Not a vaild Ogg Vorbis file."},
        {"speex.ogg", "Failed ov_test.  Not a vaild Ogg Vorbis file."},
        {"corrupt.ogg", ""}, // decodes on after the hole, and reports it (below)
        {"headers-only.ogg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The decode is part of what is tested: `corrupt.ogg` must get past its hole without
        // raising, not merely open.
        EXPECT_EQ(failureOf([&] {
                      OggVorbisDecoder decoder(dir + "/" + c.file);
                      pullAllPCM(decoder);
                  }),
                  c.reason);
    }

    // A damaged page is a hole: decoding goes on after it, and says so.
    OggVorbisDecoder damaged(dir + "/corrupt.ogg");
    EXPECT_GT(pullAllPCM(damaged).size(), 0);
    // One altered page counts as one lost part. The count is read after the pull above, because
    // the hole is met only when decoding reaches it.
    EXPECT_EQ(damaged.damage().lostParts, 1);
    EXPECT_EQ(damaged.damage().problem, "hole in data");
}

} // namespace
