// The OpusHead parser over well-formed, inconsistent and cut-off headers.
#include "decoding/OpusHead.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// A header: magic, version, channels, pre-skip 312, 44100 Hz, gain -256, family, then the table.
QByteArray head(int version, int channels, int family, const QByteArray& table = {})
{
    QByteArray bytes = "OpusHead";
    bytes += char(version);
    bytes += char(channels);
    bytes += QByteArray::fromHex("3801"
                                 "44ac0000"
                                 "00ff");
    bytes += char(family);
    return bytes + table;
}

std::optional<OpusHead> parse(const QByteArray& bytes)
{
    return OpusHead::parse(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
}

TEST(OpusHeadTest, ReadsTheFieldsOfBothFamilies)
{
    const auto stereo = parse(head(1, 2, 0));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->version, 1);
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_EQ(stereo->preskip, 312);
    EXPECT_EQ(stereo->inputSampleRate, 44100u);
    EXPECT_EQ(stereo->gain, -256);
    EXPECT_EQ(stereo->nbStreams, 1);
    EXPECT_EQ(stereo->nbCoupled, 1);

    // 5.1: four streams, two coupled, map 0 4 1 2 3 5.
    const auto surround = parse(head(1, 6, 1,
                                     QByteArray::fromHex("0402"
                                                         "000401020305")));
    ASSERT_TRUE(surround);
    EXPECT_EQ(surround->channelMapping, 1);
    EXPECT_EQ(surround->nbStreams, 4);
    EXPECT_EQ(surround->nbCoupled, 2);
    EXPECT_EQ(surround->streamMap[1], 4);
    EXPECT_EQ(surround->streamMap[5], 5);
}

TEST(OpusHeadTest, RefusesWhatCannotBeDecoded)
{
    const QByteArray cases[] = {
        QByteArray("OpusTags") + head(1, 2, 0).mid(8),
        head(16, 2, 0), // unknown major version
        head(1, 0, 0), // no channels
        head(1, 3, 0), // family 0 holds at most two
        head(1, 2, 1,
             QByteArray::fromHex("0001"
                                 "0000")), // no streams
        head(1, 2, 1,
             QByteArray::fromHex("0102"
                                 "0000")), // more coupled than streams
        head(1, 2, 1,
             QByteArray::fromHex("0100"
                                 "0001")), // map names a stream that is not there
        head(1, 2, 1,
             QByteArray::fromHex("0100"
                                 "00")), // table cut short
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(parse(bytes)) << bytes.toHex().constData();
    EXPECT_TRUE(parse(head(1, 2, 1,
                           QByteArray::fromHex("0100"
                                               "00ff")))); // 255 is a silent channel
}

TEST(OpusHeadTest, EveryCutOffPrefixIsRefused)
{
    const QByteArray whole = head(1, 8, 1,
                                  QByteArray::fromHex("0503"
                                                      "0006010203040507"));
    ASSERT_TRUE(parse(whole));
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(parse(whole.left(size))) << size;
    EXPECT_FALSE(OpusHead::parse(nullptr, 0));
}

} // namespace
