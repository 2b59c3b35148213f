/*
 * Checks how AudioMetadata::addInfoFromMP4Tag copies the items of a TagLib MP4 tag into a metadata
 * record. The first tests build tags in memory, so they need neither a file nor an encoder and can
 * set each atom exactly. The later ones take the tag from a file made by ffmpeg and from external
 * fixtures, which shows that the atoms real programs write reach the same fields.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

using TagLib::String;

// Builds a tag item, not an expected value. The encoding is named because TagLib would otherwise
// take the bytes for Latin-1 and garble a text such as "Tï".
TagLib::MP4::Item text(const char* value)
{
    return TagLib::MP4::Item(TagLib::StringList(String(value, String::UTF8)));
}

String atom(const char* name)
{
    return String(name, String::Latin1);
}

TEST(MP4TagMappingTest, EveryAtomFeedsItsField)
{
    TagLib::MP4::Tag tag;
    tag.setItem(atom("\251alb"), text("Al"));
    tag.setItem(atom("\251ART"), text("Ar"));
    tag.setItem(atom("\251gen"), text("Ge"));
    // A full date goes in, and the record is expected to keep the year, 2004.
    tag.setItem(atom("\251day"), text("2004-05-01"));
    tag.setItem(atom("\251cmt"), text("Co"));
    tag.setItem(atom("\251nam"), text("Tï"));
    // Number and total share one item as a pair of integers, unlike the "3/12" texts of other tag
    // formats.
    tag.setItem(atom("trkn"), TagLib::MP4::Item(3, 12));
    tag.setItem(atom("disk"), TagLib::MP4::Item(1, 2));
    tag.setItem(atom("\251wrt"), text("Cm"));
    tag.setItem(atom("cprt"), text("(c)"));
    tag.setItem(atom("aART"), text("AA"));
    tag.setItem(atom("\251grp"), text("Gr"));
    // An item can hold several strings. Two are given so that the joining shows: "La" and "la"
    // become "La; la".
    TagLib::StringList lyrics;
    lyrics.append("La");
    lyrics.append("la");
    tag.setItem(atom("\251lyr"), TagLib::MP4::Item(lyrics));
    tag.setItem(atom("tmpo"), TagLib::MP4::Item(128));
    // Atoms without a name of their own are stored under "----", a domain and a free name, joined
    // by colons.
    tag.setItem(atom("----:com.apple.iTunes:KEY"), text("first"));
    tag.setItem(atom("----:com.apple.iTunes:initialkey"), text("second"));
    tag.setItem(atom("----:com.apple.iTunes:ISRC"), text("X1"));
    // The item is a boolean, while the record holds a number, so true is expected back as 1.
    tag.setItem(atom("cpil"), TagLib::MP4::Item(true));
    tag.setItem(atom("\251too"), text("Lavf"));
    // The sides differ, 3 by 2, so that swapped dimensions would be noticed after the conversion.
    const QByteArray bmp = encodedImage(3, 2, "BMP");
    TagLib::MP4::CoverArtList covers;
    // The length is passed along because image data contains zero bytes, at which a plain C string
    // would end.
    covers.append(
        TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::BMP, TagLib::ByteVector(bmp.constData(), uint(bmp.size()))));
    tag.setItem(atom("covr"), TagLib::MP4::Item(covers));

    AudioMetadata m;
    AudioMetadata::addInfoFromMP4Tag(&tag, &m);
    EXPECT_EQ(m.albumTitle(), "Al");
    EXPECT_EQ(m.trackArtist(), "Ar");
    EXPECT_EQ(m.trackGenre(), "Ge");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackComment(), "Co");
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tï"));
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 1);
    EXPECT_EQ(m.discTotal(), 2);
    EXPECT_EQ(m.trackComposer(), "Cm");
    EXPECT_EQ(m.trackCopyright(), "(c)");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.grouping(), "Gr");
    EXPECT_EQ(m.lyrics(), "La; la");
    EXPECT_EQ(m.bpm(), 128);
    EXPECT_EQ(m.key(), "second"); // both are tried; the second wins
    EXPECT_EQ(m.ISRC(), "X1");
    EXPECT_EQ(m.partOfACompilation(), 1);
    EXPECT_EQ(m.sourceEncodedWith(), "Lavf");
    const AlbumArtworkPtr artwork = m.albumArtwork();
    // Stops the test here if there is no artwork, since the lines below dereference it.
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->artworkType(), 3);
    EXPECT_EQ(artwork->mimeType(), "image/png"); // converted, so that every player shows it
    // Decoding strictly as PNG proves that the data was converted too, not just the MIME type.
    EXPECT_EQ(QImage::fromData(artwork->data(), "PNG").size(), QSize(3, 2));
}

TEST(MP4TagMappingTest, PairsLowerCaseArtistAndZeroes)
{
    // A zero in a pair means that the value is missing: (4, 0) gives track 4 and no total, (0, 9)
    // gives a total of 9 and no track. The optional fields let a case demand a missing value,
    // which a plain 0 could not express.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, TagLib::MP4::Item>> items;
        OptionalNumber number;
        OptionalNumber total;
        OptionalText artist;
    } cases[] = {
        {"track without total", {{"trkn", TagLib::MP4::Item(4, 0)}}, 4, std::nullopt, std::nullopt},
        {"total without track", {{"trkn", TagLib::MP4::Item(0, 9)}}, std::nullopt, 9, std::nullopt},
        {"lower-case artist atom", {{"\251art", text("low")}}, std::nullopt, std::nullopt, "low"},
        {"upper-case artist first",
         {{"\251art", text("low")}, {"\251ART", text("up")}},
         std::nullopt,
         std::nullopt,
         "up"},
    };
    for (const auto& c : cases) {
        // Tag and record are new for each case, so no item or field of one case can leak into the
        // next.
        TagLib::MP4::Tag tag;
        for (const auto& [name, item] : c.items)
            tag.setItem(atom(name), item);
        AudioMetadata m;
        AudioMetadata::addInfoFromMP4Tag(&tag, &m);
        EXPECT_EQ(m.trackNumber(), c.number) << c.what;
        EXPECT_EQ(m.totalTracks(), c.total) << c.what;
        EXPECT_EQ(m.trackArtist(), c.artist) << c.what;
    }
}

TEST(MP4TagMappingTest, FileTaggedByFFmpeg)
{
    // The picture is copied into the file without being encoded again, which is why its bytes can
    // be compared one to one at the end.
    const QByteArray png = pngImage(4, 4);
    const QString dir = makeTempDir();
    writeFile(dir + "/cover.png", png);
    const QString m4a = dir + "/tagged.m4a";
    // The two -map options take the sound from the first input and the picture from the second.
    // The attached_pic disposition marks the picture as a cover instead of a video track.
    const auto made = makeFixture("ffmpeg",
                                  {"-v",
                                   "error",
                                   "-i",
                                   toneWav(),
                                   "-i",
                                   dir + "/cover.png",
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-c:a",
                                   "aac",
                                   "-c:v",
                                   "copy",
                                   "-disposition:v",
                                   "attached_pic",
                                   "-metadata",
                                   "title=Tïtle",
                                   "-metadata",
                                   "artist=Artist",
                                   "-metadata",
                                   "album=Album",
                                   "-metadata",
                                   "date=2004",
                                   "-metadata",
                                   "track=3/12",
                                   "-metadata",
                                   "disc=1/2",
                                   "-metadata",
                                   "composer=Composer",
                                   "-metadata",
                                   "album_artist=AA",
                                   "-metadata",
                                   "compilation=1",
                                   m4a});
    // The error output of ffmpeg is shown on failure, as the exit code alone would not tell what
    // went wrong.
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    // The file owns the tag that file.tag() returns, so it has to live until the tag has been
    // read.
    TagLib::MP4::File file(QFile::encodeName(m4a).constData());
    ASSERT_TRUE(file.isValid());
    AudioMetadata m;
    AudioMetadata::addInfoFromMP4Tag(file.tag(), &m);
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tïtle"));
    EXPECT_EQ(m.trackArtist(), "Artist");
    EXPECT_EQ(m.albumTitle(), "Album");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 1);
    EXPECT_EQ(m.discTotal(), 2);
    EXPECT_EQ(m.trackComposer(), "Composer");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.partOfACompilation(), 1);
    // The text has to exist before it is dereferenced in the next line. Just its prefix is
    // compared, because the encoder's version follows it.
    ASSERT_TRUE(m.sourceEncodedWith());
    EXPECT_TRUE(m.sourceEncodedWith()->startsWith("Lavf"));
    ASSERT_TRUE(m.albumArtwork());
    EXPECT_EQ(m.albumArtwork()->data(), png);
    EXPECT_EQ(m.albumArtwork()->mimeType(), "image/png");
}

TEST(MP4TagMappingTest, FilesOfOtherPrograms)
{
    if (!haveExternalFixtures())
        GTEST_SKIP() << "no external fixtures";
    const QDir external(externalFixture(QString()));
    // The loop expects nothing of the records: it passes when every file gets through the mapping.
    // A file that TagLib rejects is passed on as a null tag, so that path is exercised as well.
    for (const QString& name : external.entryList({"*.m4a", "*.mp4", "*.m4v", "*.3g2"}, QDir::Files)) {
        TagLib::MP4::File file(QFile::encodeName(external.filePath(name)).constData());
        AudioMetadata m;
        AudioMetadata::addInfoFromMP4Tag(file.isValid() ? file.tag() : nullptr, &m);
    }
    TagLib::MP4::File tagged(QFile::encodeName(externalFixture("has-tags.m4a")).constData());
    ASSERT_TRUE(tagged.isValid());
    AudioMetadata m;
    AudioMetadata::addInfoFromMP4Tag(tagged.tag(), &m);
    // The expected artist comes from TagLib's own reading of the file. to8Bit(true) gives UTF-8,
    // which fromStdString requires.
    EXPECT_EQ(m.trackArtist(), QString::fromStdString(tagged.tag()->artist().to8Bit(true)));
}

} // namespace
