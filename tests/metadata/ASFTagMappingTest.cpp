/*
 * Checks how the attributes of an ASF tag, the kind found in WMA files, become fields of an
 * AudioMetadata record. The first three tests fill a tag in memory, pass it to addInfoFromASFTag
 * and read the record back. They cover the plain mapping, the different value types and the
 * priority between attributes, and a damaged picture. The last test has ffmpeg tag a real file,
 * then runs the mapping over whatever external WMA files are available.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/asfattribute.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

using TagLib::String;
using TagLib::ASF::Attribute;

TEST(ASFTagMappingTest, EveryAttributeFeedsItsField)
{
    TagLib::ASF::Tag tag;
    tag.setAlbum("Al");
    tag.setArtist("Ar");
    tag.setGenre("Ge");
    tag.setYear(2004);
    tag.setComment("Co");
    tag.setTitle(String("Tï", String::UTF8));
    tag.setTrack(3);
    // ASF attributes carry a type. This total is a 32-bit number, while the tempo below is text;
    // the mapping has to read both as numbers.
    tag.setAttribute("WM/TrackTotal", Attribute(12u));
    tag.setAttribute("WM/BeatsPerMinute", Attribute(String("128")));
    tag.setAttribute("WM/InitialKey", Attribute(String("Am")));
    tag.setAttribute("WM/ISRC", Attribute(String("X1")));
    tag.setAttribute("WM/Composer", Attribute(String("Cm")));
    tag.setAttribute("Copyright", Attribute(String("(c)")));
    tag.setAttribute("WM/Lyrics", Attribute(String("Ly")));
    tag.setAttribute("WM/AlbumArtist", Attribute(String("AA")));
    tag.setAttribute("WM/ContentGroupDescription", Attribute(String("Gr")));
    tag.setAttribute("WM/IsCompilation", Attribute(true));
    tag.setAttribute("WM/EncodedBy", Attribute(String("Enc")));
    // One attribute feeds two fields: "2/3" gives disc number 2 and disc total 3.
    tag.setAttribute("WM/PartOfSet", Attribute(String("2/3")));
    const QByteArray png = pngImage(3, 3);
    TagLib::ASF::Picture picture;
    picture.setPicture(TagLib::ByteVector(png.constData(), uint(png.size())));
    // Wrong on purpose, to show that the MIME type stored in the tag is not taken over.
    picture.setMimeType("image/x-from-tag");
    picture.setType(TagLib::ASF::Picture::BackCover);
    picture.setDescription(String("Bäck", String::UTF8));
    tag.setAttribute("WM/Picture", Attribute(picture));

    AudioMetadata m;
    AudioMetadata::addInfoFromASFTag(&tag, &m);
    EXPECT_EQ(m.albumTitle(), "Al");
    EXPECT_EQ(m.trackArtist(), "Ar");
    EXPECT_EQ(m.trackGenre(), "Ge");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackComment(), "Co");
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tï"));
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.bpm(), 128);
    EXPECT_EQ(m.key(), "Am");
    EXPECT_EQ(m.ISRC(), "X1");
    EXPECT_EQ(m.trackComposer(), "Cm");
    EXPECT_EQ(m.trackCopyright(), "(c)");
    EXPECT_EQ(m.lyrics(), "Ly");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.grouping(), "Gr");
    // The boolean attribute ends up in a number field, so true becomes 1.
    EXPECT_EQ(m.partOfACompilation(), 1);
    EXPECT_EQ(m.sourceEncodedWith(), "Enc");
    EXPECT_EQ(m.discNumber(), 2);
    EXPECT_EQ(m.discTotal(), 3);
    const AlbumArtworkPtr artwork = m.albumArtwork();
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->data(), png);
    // TagLib's BackCover has the value 4, and the record keeps that number.
    EXPECT_EQ(artwork->artworkType(), 4);
    EXPECT_EQ(artwork->mimeType(), "image/png") << "from the data, not the tag";
    EXPECT_EQ(artwork->comments(), QStringLiteral("Bäck"));
}

// Each row sets one or two attributes and reads a single getter. The same number may arrive as
// text or as a boolean, 16-bit, 32-bit or 64-bit value, and all have to come out alike.
TEST(ASFTagMappingTest, NumericAttributesPartOfSetAndOldBPM)
{
    const struct {
        const char* what;
        // The attribute objects are stored by value, so a row keeps their exact types. The cast to
        // unsigned short in the 16-bit row is needed because C++ has no literal of that type.
        std::vector<std::pair<const char*, Attribute>> attributes;
        OptionalNumber (AudioMetadata::*field)() const;
        // False has to give 0 and not a missing value. Text is read up to the first character that
        // is no digit, so "4x" gives 4. With both tempo attributes present, WM/BeatsPerMinute wins
        // with 100 over the 99 in WM/BPM.
        OptionalNumber expected;
    } cases[] = {
        {"part of set with total", {{"WM/PartOfSet", Attribute(String("2/3"))}}, &AudioMetadata::discTotal, 3},
        {"part of set and a 32-bit disc total",
         {{"WM/PartOfSet", Attribute(String("2"))}, {"WM/DiscTotal", Attribute(3u)}},
         &AudioMetadata::discTotal,
         3},
        {"the disc number then",
         {{"WM/PartOfSet", Attribute(String("2"))}, {"WM/DiscTotal", Attribute(3u)}},
         &AudioMetadata::discNumber,
         2},
        {"disc total text",
         {{"WM/PartOfSet", Attribute(String("2"))}, {"WM/DiscTotal", Attribute(String("4x"))}},
         &AudioMetadata::discTotal,
         4},
        {"WM/BPM when WM/BeatsPerMinute is missing", {{"WM/BPM", Attribute(String("99"))}}, &AudioMetadata::bpm, 99},
        {"WM/BeatsPerMinute first",
         {{"WM/BPM", Attribute(String("99"))}, {"WM/BeatsPerMinute", Attribute(100u)}},
         &AudioMetadata::bpm,
         100},
        {"16-bit number", {{"WM/TrackTotal", Attribute((unsigned short)7)}}, &AudioMetadata::totalTracks, 7},
        {"64-bit number", {{"WM/TrackTotal", Attribute(8ull)}}, &AudioMetadata::totalTracks, 8},
        {"compilation false", {{"WM/IsCompilation", Attribute(false)}}, &AudioMetadata::partOfACompilation, 0},
        {"compilation as a number", {{"WM/IsCompilation", Attribute(1u)}}, &AudioMetadata::partOfACompilation, 1},
    };
    for (const auto& c : cases) {
        TagLib::ASF::Tag tag;
        // setAttribute replaces what stood under the name, so a row can give each name only once.
        for (const auto& [name, attribute] : c.attributes)
            tag.setAttribute(name, attribute);
        AudioMetadata m;
        AudioMetadata::addInfoFromASFTag(&tag, &m);
        EXPECT_EQ((m.*c.field)(), c.expected) << c.what;
    }
}

// The attribute has the right name but holds raw bytes that form no picture structure. The mapping
// has to check the parsed picture before making an artwork of it.
TEST(ASFTagMappingTest, InvalidPictureGivesNoArtwork)
{
    TagLib::ASF::Tag tag;
    tag.setAttribute("WM/Picture", Attribute(TagLib::ByteVector("garbage")));
    AudioMetadata m;
    AudioMetadata::addInfoFromASFTag(&tag, &m);
    EXPECT_FALSE(m.albumArtwork());
}

TEST(ASFTagMappingTest, FileTaggedByFFmpegAndFilesOfOtherPrograms)
{
    const QString wma = makeTempDir() + "/tagged.wma";
    // The year is passed under its ASF name, the other fields under ffmpeg's general names, which
    // ffmpeg translates when it writes the file. The test thus sees attributes that TagLib did not
    // write itself.
    const auto made = makeFixture("ffmpeg", {"-v",        "error",
                                             "-i",        toneWav(),
                                             "-c:a",      "wmav2",
                                             "-metadata", "title=Tïtle",
                                             "-metadata", "artist=Artist",
                                             "-metadata", "album=Album",
                                             "-metadata", "WM/Year=2004",
                                             "-metadata", "track=5",
                                             "-metadata", "composer=Composer",
                                             "-metadata", "copyright=(c) 2004 Label",
                                             wma});
    // Without the file nothing below makes sense, so the test stops here and shows ffmpeg's error
    // output.
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    // The file object owns the tag that tag() returns, so it has to stay alive during the mapping.
    TagLib::ASF::File file(QFile::encodeName(wma).constData());
    ASSERT_TRUE(file.isValid());
    AudioMetadata m;
    AudioMetadata::addInfoFromASFTag(file.tag(), &m);
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tïtle"));
    EXPECT_EQ(m.trackArtist(), "Artist");
    EXPECT_EQ(m.albumTitle(), "Album");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackNumber(), 5);
    EXPECT_EQ(m.trackComposer(), "Composer");
    EXPECT_EQ(m.trackCopyright(), "(c) 2004 Label");

    // The external files are optional. Without them the test ends here as passed, having checked
    // the ffmpeg file.
    if (!haveExternalFixtures())
        return;
    // An empty name gives the folder of the external files itself.
    const QDir external(externalFixture(QString()));
    for (const QString& name : external.entryList({"*.wma"}, QDir::Files)) {
        TagLib::ASF::File other(QFile::encodeName(external.filePath(name)).constData());
        AudioMetadata o;
        // Nothing is compared, as the content of these files is not known here; the mapping only
        // has to get through them. For a file TagLib finds invalid it is given a null tag, which
        // it has to accept.
        AudioMetadata::addInfoFromASFTag(other.isValid() ? other.tag() : nullptr, &o);
    }
}

} // namespace
