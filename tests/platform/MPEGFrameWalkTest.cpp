/*
 * Checks the arithmetic of frame lengths and the two ways of finding the audio in a file that
 * build on it. MPEGFrameWalk steps from frame to frame, counts them and digests their bytes, so
 * tags and junk around them must not change its result. MPEGAudioSpan gives the offset and length
 * of the audio between the tags. The tests put known frames from frames() between made-up tags and
 * compare the results with what went in.
 */
#include "platform/MPEGFrameWalk.h"
#include "platform/MPEGAudioSpan.h"
#include "platform/MPEGFrameHeader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>

#include <cstdint>

using namespace brisola::test;

namespace {

struct LengthCase {
    const char* name;
    QByteArray header;
    int bitrate;
    int sampleRate;
    int frameLength;
};

class MPEGFrameLengthTest : public testing::TestWithParam<LengthCase> { };

TEST_P(MPEGFrameLengthTest, StatesBitrateSampleRateAndFrameLength)
{
    const LengthCase& c = GetParam();
    const auto header = MPEGFrameHeader::parse(c.header);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->bitrate(), c.bitrate);
    EXPECT_EQ(header->sampleRate(), c.sampleRate);
    EXPECT_EQ(header->frameLength(), c.frameLength);
}

// Layer 3 of MPEG-1 and layer 2 take 144 * bitrate / sample rate, rounded down, plus one byte of
// padding: 144 * 128000 / 44100 = 417, padded 418. Layer 3 of MPEG-2 and 2.5 has half the samples,
// so 72 * 64000 / 22050 = 208. Layer 1 counts in slots of 4 bytes: 12 * 448000 / 44100 = 121,
// padded 122, times 4 = 488. Free format states no bitrate, so its length is 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, MPEGFrameLengthTest,
    testing::Values(LengthCase{"mpeg1_layer3_128k", bytes({0xFF, 0xFB, 0x90, 0x00}), 128000, 44100, 417},
                    LengthCase{"mpeg1_layer3_128k_padded", bytes({0xFF, 0xFB, 0x92, 0x00}), 128000, 44100, 418},
                    LengthCase{"mpeg1_layer3_320k_48k", bytes({0xFF, 0xFB, 0xE4, 0x00}), 320000, 48000, 960},
                    LengthCase{"mpeg1_layer2_384k_32k", bytes({0xFF, 0xFD, 0xE8, 0x00}), 384000, 32000, 1728},
                    LengthCase{"mpeg1_layer1_448k_padded", bytes({0xFF, 0xFF, 0xE2, 0x00}), 448000, 44100, 488},
                    LengthCase{"mpeg2_layer3_64k_22k", bytes({0xFF, 0xF3, 0x80, 0xC0}), 64000, 22050, 208},
                    LengthCase{"mpeg25_layer3_8k_8k", bytes({0xFF, 0xE3, 0x18, 0xC0}), 8000, 8000, 72},
                    LengthCase{"free_format", bytes({0xFF, 0xFB, 0x00, 0x00}), 0, 44100, 0}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Frames of MPEG-1 layer 3 at 128 kbit/s and 44.1 kHz, each with its number
// in its payload, so that two walks of different frames differ.
QByteArray frames(int count, int first = 0)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i) {
        // 4 header bytes and 413 of payload make the 417 bytes that the header implies; with
        // another size the next frame would not be where a walk looks for it.
        QByteArray frame = bytes({0xFF, 0xFB, 0x90, 0x00}) + QByteArray(413, char(0x11));
        // The mask keeps the byte below 0x80, so it cannot look like the 0xFF of a sync. Numbers
        // repeat after 128 frames.
        frame[8] = char(i & 0x7f);
        out += frame;
    }
    return out;
}

TEST(MPEGFrameWalk, CountsTheFramesOfARun)
{
    const MPEGFrameWalk walk = MPEGFrameWalk::ofBytes(frames(117));
    EXPECT_EQ(walk.frameCount, 117);
    EXPECT_EQ(walk.audioBytes, 117 * 417);
    EXPECT_EQ(walk.digest, QCryptographicHash::hash(frames(117), QCryptographicHash::Sha256));
}

TEST(MPEGFrameWalk, SkipsTagsAndJunkAroundAndBetweenRuns)
{
    // A header-like pattern in a tag is no frame unless a frame follows it.
    const QByteArray lone = QByteArray("ID3 tag text ") + bytes({0xFF, 0xFB, 0x90, 0x00}) + QByteArray(600, 'x');
    // In lone the header stands at byte 13, so the next one would be at 13 + 417 = 430, which is
    // still among the x's. The last frame before the junk does count, though no frame follows it:
    // 10 + 5 = 15.
    const QByteArray file = lone + frames(10) + QByteArray("junk") + frames(5, 10) + QByteArray("APETAGEX....");
    const MPEGFrameWalk walk = MPEGFrameWalk::ofBytes(file);
    EXPECT_EQ(walk.frameCount, 15);
    // The second run carries on the numbering at 10, so both runs joined equal frames(15), and the
    // digest must leave out the junk between them.
    EXPECT_EQ(walk.digest, QCryptographicHash::hash(frames(15), QCryptographicHash::Sha256));
    // A frame cut short at the end is not counted.
    EXPECT_EQ(MPEGFrameWalk::ofBytes(frames(3) + frames(1).left(200)).frameCount, 3);
    EXPECT_EQ(MPEGFrameWalk::ofBytes(QByteArray()).frameCount, 0);
}

TEST(MPEGFrameWalk, TellsOtherFramesApart)
{
    EXPECT_EQ(MPEGFrameWalk::ofBytes(frames(20)), MPEGFrameWalk::ofBytes(QByteArray("ID3....") + frames(20) + "TAG"));
    // Numbers 0 to 19 against 1 to 20: count and size are equal, so the digest has to tell them
    // apart.
    EXPECT_FALSE(MPEGFrameWalk::ofBytes(frames(20)) == MPEGFrameWalk::ofBytes(frames(20, 1)));
}

TEST(MPEGFrameWalk, ReadsAFileInPiecesAsAWhole)
{
    // More than the one mebibyte read at a time, with runs across the pieces.
    const QByteArray file = QByteArray(1000, 'x') + frames(3000) + QByteArray(5, 'y') + frames(40);
    // The first run alone has 3000 * 417 = 1251000 bytes, more than the 1048576 of a mebibyte, so
    // a frame cut by the end of a piece has to be carried over to the next.
    const QString path = makeTempDir() + "/walk.mp3";
    writeFile(path, file);
    const auto walk = MPEGFrameWalk::ofFile(path);
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(*walk, MPEGFrameWalk::ofBytes(file));
    EXPECT_EQ(walk->frameCount, 3040);
    EXPECT_FALSE(MPEGFrameWalk::ofFile(path + ".missing").has_value());
}

// ---- the span between the tags ----------------------------------------------

QByteArray littleEndian(std::uint32_t value)
{
    return bytes({int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff), int(value >> 24)});
}

QByteArray apeItems()
{
    const QByteArray value(20000, 'c');
    // Size of the value, item flags, key, a zero byte that ends the key, then the value: 4 + 4 + 7
    // + 1 + 20000 = 20016 bytes.
    return littleEndian(std::uint32_t(value.size())) + littleEndian(0) + "Comment" + '\0' + value;
}

QByteArray apeBlock(std::uint32_t size, std::uint32_t flags)
{
    // Header and footer share this layout of 8 + 4 * 4 + 8 = 32 bytes and differ in their flags.
    return "APETAGEX" + littleEndian(2000) + littleEndian(size) + littleEndian(1) + littleEndian(flags)
        + QByteArray(8, '\0');
}

// An APE tag of one 20 KB item: header written or not, flags as given.
QByteArray apeTag(bool withHeader, std::uint32_t headerFlags, std::uint32_t footerFlags)
{
    // The size field covers the items and the footer but not the header, even where one is
    // written: 20016 + 32 = 20048.
    const std::uint32_t size = std::uint32_t(apeItems().size() + 32);
    return (withHeader ? apeBlock(size, headerFlags) : QByteArray()) + apeItems() + apeBlock(size, footerFlags);
}

QByteArray id3v1Tag()
{
    return "TAG" + QByteArray(125, 'v');
}

struct SpanCase {
    const char* name;
    QByteArray tail;
};

class MPEGAudioSpanTest : public testing::TestWithParam<SpanCase> { };

TEST_P(MPEGAudioSpanTest, EndsWhereTheFramesEnd)
{
    const QByteArray audio = frames(117);
    // A tag header of 10 bytes that states 20 more, so the audio starts at byte 30.
    const QByteArray id3v2 = "ID3" + bytes({3, 0, 0, 0, 0, 0, 20}) + QByteArray(20, '\0');
    const QString path = makeTempDir() + "/span.mp3";
    writeFile(path, id3v2 + audio + GetParam().tail);
    const auto span = MPEGAudioSpan::ofFile(path);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->offset, id3v2.size());
    EXPECT_EQ(span->length, audio.size());
}

// The top bit of the footer's flags says that the tag has a header. Some rows set it wrongly on
// purpose: the end of the audio has to come out right whatever the flag says, and with tags
// stacked in either order.
INSTANTIATE_TEST_SUITE_P(Tails, MPEGAudioSpanTest,
                         testing::Values(SpanCase{"none", {}}, SpanCase{"id3v1", id3v1Tag()},
                                         SpanCase{"ape_footer_only", apeTag(false, 0, 0)},
                                         SpanCase{"ape_header_flagged", apeTag(true, 0xa0000000, 0x80000000)},
                                         // The header is there, the footer does not say so.
                                         SpanCase{"ape_header_not_flagged", apeTag(true, 0xa0000000, 0)},
                                         // The footer says there is a header that is not there.
                                         SpanCase{"ape_header_flagged_missing", apeTag(false, 0, 0x80000000)},
                                         // What a tagger leaves when it removes a tag but its header.
                                         SpanCase{"ape_header_left_behind", apeBlock(20048, 0xa0000000)},
                                         SpanCase{"ape_then_id3v1", apeTag(true, 0xa0000000, 0) + id3v1Tag()},
                                         SpanCase{"id3v1_then_ape", id3v1Tag() + apeTag(true, 0xa0000000, 0x80000000)},
                                         SpanCase{"two_ape_tags_and_id3v1",
                                                  apeTag(false, 0, 0) + apeTag(true, 0xa0000000, 0) + id3v1Tag()}),
                         [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

} // namespace
