/*
 * Checks that ID3v1 fields reach an AudioMetadata record, from a file tagged by lame and from a
 * tag built in memory, and that they fill gaps without replacing an artist set earlier.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

TEST(ID3v1TagMappingTest, FileTaggedByLame)
{
    const QString mp3 = makeTempDir() + "/v1.mp3";
    const auto made = makeFixture("lame",
                                  {"--quiet", "--id3v1-only", "--tt", "Title", "--ta", "Artist", "--tl", "Album",
                                   "--ty", "1999", "--tn", "7", "--tc", "Comment", "--tg", "Jazz", toneWav(), mp3});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    // The false skips reading the audio properties, as only the tag matters here. The tag belongs
    // to the file object, which has to outlive the mapping call.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    AudioMetadata m;
    AudioMetadata::addInfoFromID3v1Tag(file.ID3v1Tag(false), &m);
    EXPECT_EQ(m.trackTitle(), "Title");
    EXPECT_EQ(m.trackArtist(), "Artist");
    EXPECT_EQ(m.albumTitle(), "Album");
    EXPECT_EQ(m.trackYear(), 1999);
    EXPECT_EQ(m.trackNumber(), 7);
    EXPECT_EQ(m.trackComment(), "Comment");
    EXPECT_EQ(m.trackGenre(), "Jazz");
}

TEST(ID3v1TagMappingTest, EmptyAndZeroFieldsAreLeftToOthers)
{
    // ID3v1 cannot tell an empty field from a missing one, so empty texts and zero numbers have to
    // leave the record's optional fields unset.
    TagLib::ID3v1::Tag tag;
    tag.setArtist("Artist");
    AudioMetadata m;
    m.setTrackArtist(QString("Earlier"));
    AudioMetadata::addInfoFromID3v1Tag(&tag, &m);
    EXPECT_EQ(m.trackArtist(), "Earlier");
    EXPECT_FALSE(m.trackTitle());
    EXPECT_FALSE(m.trackComment());
    EXPECT_FALSE(m.trackGenre());
    EXPECT_FALSE(m.trackYear());
    EXPECT_FALSE(m.trackNumber());
}

} // namespace
