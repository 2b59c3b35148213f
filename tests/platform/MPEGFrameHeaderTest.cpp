/*
 * Feeds MPEGFrameHeader with hand-made bytes and compares what it reads from them. A table of
 * four-byte headers goes through parse(), which has to give the version, layer, channel mode and
 * marker offset, or no value for a broken header. The later tests build whole frames with
 * frameWith() and hand them to bitrateModeOfFrame(), which has to find the marker at the offset
 * that the table states for the same header.
 */
#include "platform/MPEGFrameHeader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace brisola::test;

namespace {

// The name becomes the end of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct HeaderCase {
    const char* name;
    QByteArray header;
    const char* format; // null: not a valid header
    const char* channelMode;
    // Counted from the first byte of the frame, 4 header bytes plus the side information: 4 + 32 =
    // 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono, 4 + 9 = 13 for MPEG-2 mono.
    int xingOffset;
};

class MPEGFrameHeaderTest : public testing::TestWithParam<HeaderCase> { };

TEST_P(MPEGFrameHeaderTest, ParsesVersionLayerModeAndXingOffset)
{
    const HeaderCase& c = GetParam();
    const auto header = MPEGFrameHeader::parse(c.header);
    if (!c.format) {
        EXPECT_FALSE(header.has_value());
        return;
    }
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->formatName(), QString::fromLatin1(c.format));
    EXPECT_EQ(header->channelModeName(), QString::fromLatin1(c.channelMode));
    EXPECT_EQ(header->xingHeaderOffset(), c.xingOffset);
}

// In the second byte 0xFB is 111 11 01 1: sync, MPEG-1, layer 3, no CRC. 0xEB has the reserved
// version 01 and 0xF9 the reserved layer 00. In the third byte 0xF0 holds the forbidden bitrate
// index 15 and 0x9C the reserved sample rate index 3.
INSTANTIATE_TEST_SUITE_P(
    Headers, MPEGFrameHeaderTest,
    testing::Values(
        HeaderCase{"mpeg1_layer3_stereo", bytes({0xFF, 0xFB, 0x90, 0x00}), "MPEG Version 1 Audio Layer 3", "Stereo",
                   36},
        HeaderCase{"mpeg1_layer3_joint", bytes({0xFF, 0xFB, 0x90, 0x40}), "MPEG Version 1 Audio Layer 3",
                   "Joint Stereo", 36},
        HeaderCase{"mpeg1_layer3_dual", bytes({0xFF, 0xFB, 0x90, 0x80}), "MPEG Version 1 Audio Layer 3", "Dual Mono",
                   36},
        HeaderCase{"mpeg1_layer3_mono", bytes({0xFF, 0xFB, 0x90, 0xC0}), "MPEG Version 1 Audio Layer 3", "Mono", 21},
        HeaderCase{"mpeg1_layer2", bytes({0xFF, 0xFD, 0x90, 0x00}), "MPEG Version 1 Audio Layer 2", "Stereo", 36},
        HeaderCase{"mpeg1_layer1", bytes({0xFF, 0xFF, 0x90, 0x00}), "MPEG Version 1 Audio Layer 1", "Stereo", 36},
        HeaderCase{"mpeg2_stereo", bytes({0xFF, 0xF3, 0x90, 0x00}), "MPEG Version 2 Audio Layer 3", "Stereo", 21},
        HeaderCase{"mpeg2_mono", bytes({0xFF, 0xF3, 0x90, 0xC0}), "MPEG Version 2 Audio Layer 3", "Mono", 13},
        HeaderCase{"mpeg25_mono", bytes({0xFF, 0xE3, 0x90, 0xC0}), "MPEG Version 2.5 Audio Layer 3", "Mono", 13},
        HeaderCase{"reserved_version", bytes({0xFF, 0xEB, 0x90, 0x00}), nullptr, nullptr, 0},
        HeaderCase{"reserved_layer", bytes({0xFF, 0xF9, 0x90, 0x00}), nullptr, nullptr, 0},
        HeaderCase{"bad_bitrate", bytes({0xFF, 0xFB, 0xF0, 0x00}), nullptr, nullptr, 0},
        HeaderCase{"bad_sample_rate", bytes({0xFF, 0xFB, 0x9C, 0x00}), nullptr, nullptr, 0},
        HeaderCase{"no_sync", bytes({0x49, 0x44, 0x33, 0x03}), nullptr, nullptr, 0},
        HeaderCase{"too_short", bytes({0xFF, 0xFB, 0x90}), nullptr, nullptr, 0},
        HeaderCase{"empty", QByteArray(), nullptr, nullptr, 0}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// The marker overwrites filler bytes, so the frame keeps its size as long as offset +
// marker.size() fits in it.
QByteArray frameWith(const QByteArray& header, int offset, const QByteArray& marker, int size = 200)
{
    QByteArray frame = header + QByteArray(size - header.size(), '\0');
    frame.replace(offset, marker.size(), marker);
    return frame;
}

TEST(MPEGFrameHeaderBitrateMode, XingIsVBRAndInfoIsCBRAtTheOffsetOfTheirMode)
{
    const QByteArray stereo = bytes({0xFF, 0xFB, 0x90, 0x00});
    const QByteArray mono = bytes({0xFF, 0xFB, 0x90, 0xC0});
    EXPECT_EQ(MPEGFrameHeader::bitrateModeOfFrame(frameWith(stereo, 36, "Xing")), QStringLiteral("VBR"));
    EXPECT_EQ(MPEGFrameHeader::bitrateModeOfFrame(frameWith(stereo, 36, "Info")), QStringLiteral("CBR"));
    EXPECT_EQ(MPEGFrameHeader::bitrateModeOfFrame(frameWith(mono, 21, "Xing")), QStringLiteral("VBR"));
    // At the other mode's offset the marker is not the Xing header.
    EXPECT_FALSE(MPEGFrameHeader::bitrateModeOfFrame(frameWith(stereo, 21, "Xing")).has_value());
    EXPECT_FALSE(MPEGFrameHeader::bitrateModeOfFrame(frameWith(stereo, 36, "LAME")).has_value());
}

TEST(MPEGFrameHeaderBitrateMode, ShortOrBrokenFramesGiveNone)
{
    const QByteArray frame = frameWith(bytes({0xFF, 0xFB, 0x90, 0x00}), 36, "Xing");
    // The marker fills bytes 36 to 39: sizes below 4 cut the header, 4 to 36 hold nothing of the
    // marker, 38 and 39 cut it.
    for (int size : {0, 3, 4, 20, 36, 38, 39})
        EXPECT_FALSE(MPEGFrameHeader::bitrateModeOfFrame(QByteArrayView(frame).first(size)).has_value()) << size;
    EXPECT_TRUE(MPEGFrameHeader::bitrateModeOfFrame(QByteArrayView(frame).first(40)).has_value());
    // The marker is whole and in place here, but the bitrate index 15 makes the header invalid.
    EXPECT_FALSE(
        MPEGFrameHeader::bitrateModeOfFrame(frameWith(bytes({0xFF, 0xFB, 0xF0, 0x00}), 36, "Xing")).has_value());
}

} // namespace
