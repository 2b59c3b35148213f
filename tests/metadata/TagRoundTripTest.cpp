/*
 * Checks that the tag mappings of AudioMetadata survive a trip through a real MP3. One test writes
 * a full record with writeTags, opens the file again through readBack and compares the result with
 * the record, getter by getter. The other fills tags that already hold a year and a comment from a
 * record that has neither, and looks at the tags in memory without saving them. Each test works on
 * its own copy of the tone MP3, so neither sees tags left by the other.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// What one tag kind gives back when the written file is read with the mappings.
AudioMetadataPtr readBack(const QString& mp3, int kind)
{
    // The false skips reading the audio properties, since only the tags matter here.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    auto m = std::make_shared<AudioMetadata>();
    if (kind == kID3v2)
        AudioMetadata::addInfoFromID3v2Tag(file.ID3v2Tag(false), m.get());
    else if (kind == kAPE)
        AudioMetadata::addInfoFromAPETag(file.APETag(false), m.get());
    else
        AudioMetadata::addInfoFromID3v1Tag(file.ID3v1Tag(false), m.get());
    return m;
}

// Pairs each getter with a name, so that one loop can compare two records and a failure still says
// which field differed.
const std::pair<const char*, OptionalText (AudioMetadata::*)() const> kTexts[] = {
    {"trackTitle", &AudioMetadata::trackTitle},
    {"trackArtist", &AudioMetadata::trackArtist},
    {"albumTitle", &AudioMetadata::albumTitle},
    {"trackGenre", &AudioMetadata::trackGenre},
    {"grouping", &AudioMetadata::grouping},
    {"trackComposer", &AudioMetadata::trackComposer},
    {"trackCopyright", &AudioMetadata::trackCopyright},
    {"lyrics", &AudioMetadata::lyrics},
    {"key", &AudioMetadata::key},
    {"ISRC", &AudioMetadata::ISRC},
    {"albumArtist", &AudioMetadata::albumArtist},
};
const std::pair<const char*, OptionalNumber (AudioMetadata::*)() const> kNumbers[] = {
    {"trackYear", &AudioMetadata::trackYear},
    {"trackNumber", &AudioMetadata::trackNumber},
    {"totalTracks", &AudioMetadata::totalTracks},
    {"discNumber", &AudioMetadata::discNumber},
    {"discTotal", &AudioMetadata::discTotal},
    {"bpm", &AudioMetadata::bpm},
    {"partOfACompilation", &AudioMetadata::partOfACompilation},
};

TEST(TagRoundTripTest, AllThreeTagsInOneFileReadBackAsWritten)
{
    const auto written = fullRecord();
    const QString mp3 = makeToneMp3();
    // Setting 2 makes writeTags choose version 3 and encoding 1. The encoder and comment go in as
    // arguments because the writers do not take them from the record.
    writeTags(mp3, *written, kID3v2 | kID3v1 | kAPE, 2, QString("encoder"), QString("comment"));

    for (const int kind : {kID3v2, kAPE}) {
        SCOPED_TRACE(kind);
        const auto m = readBack(mp3, kind);
        for (const auto& [name, get] : kTexts)
            EXPECT_EQ(((*m).*get)(), ((*written).*get)()) << name;
        for (const auto& [name, get] : kNumbers)
            EXPECT_EQ(((*m).*get)(), ((*written).*get)()) << name;
        // This is the argument given to writeTags; the record's own comment has a different text,
        // so a mix-up would show.
        EXPECT_EQ(m->trackComment(), "comment");
        EXPECT_EQ(m->sourceEncodedWith(), "encoder");
        // Stops the test before the lines below dereference a null artwork.
        ASSERT_TRUE(m->albumArtwork());
        EXPECT_EQ(m->albumArtwork()->md5(), written->albumArtwork()->md5());
        EXPECT_EQ(m->albumArtwork()->mimeType(), "image/png");
    }
    // ID3v1 is held to fewer fields: it has short fixed-size fields and no room for most of the
    // record, and the Greek title lies outside Latin-1.
    const auto v1 = readBack(mp3, kID3v1);
    EXPECT_EQ(v1->trackArtist(), written->trackArtist());
    EXPECT_EQ(v1->trackYear(), 2004);
    EXPECT_EQ(v1->trackNumber(), 3);
}

TEST(TagRoundTripTest, WithoutYearOrCommentNoTagKeepsThem)
{
    const QString mp3 = makeToneMp3();
    {
        AudioMetadata old;
        old.setTrackYear(1990);
        old.setTrackTitle(QString("t"));
        writeTags(mp3, old, kID3v2 | kID3v1 | kAPE, 1, std::nullopt, QString("old comment"));
    }
    // The encode operation strips first; the writers on their own clear year and comment too.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // Only the title is set, so year and comment are absent rather than empty.
    AudioMetadata m;
    m.setTrackTitle(QString("t"));
    m.fillOutID3v2Tag(file.ID3v2Tag(true), 4, 3, std::nullopt, std::nullopt);
    m.fillOutID3v1Tag(file.ID3v1Tag(true), std::nullopt);
    m.fillOutAPETag(file.APETag(true), std::nullopt, std::nullopt);
    // The casts give the three pointers one common type, which the braced list needs for its
    // element type to be deduced.
    for (TagLib::Tag* tag : {static_cast<TagLib::Tag*>(file.ID3v2Tag()), static_cast<TagLib::Tag*>(file.ID3v1Tag()),
                             static_cast<TagLib::Tag*>(file.APETag())}) {
        EXPECT_EQ(tag->year(), 0u);
        EXPECT_TRUE(tag->comment().isEmpty());
        EXPECT_EQ(tag->title(), "t");
    }
    // An empty comment() could also come from a COMM frame with empty text, so the frame itself
    // must be gone.
    EXPECT_TRUE(file.ID3v2Tag()->frameList("COMM").isEmpty());
}

} // namespace
