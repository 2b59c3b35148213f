/*
 * Checks how ID3v2 frames become fields of an AudioMetadata record. Small helpers build frames in
 * memory and hand them to a tag, which the mapping then reads into a fresh or prefilled record.
 * Other tests read files tagged by lame, damaged tags made from raw bytes, and external fixtures
 * when they are present. Where several mappings fill one record their order matters, because some
 * fields keep an earlier value and others overwrite it.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brisola::test;

namespace {

using TagLib::String;

// TagLib takes a plain char pointer as Latin-1 by default, which would turn each non-ASCII letter
// of these UTF-8 literals into several wrong ones.
String utf8(const char* text)
{
    return String(text, String::UTF8);
}

// The tag takes ownership in addFrame, so the pointer is released to it; keeping it in the
// unique_ptr would delete the frame twice. The same holds for the other helpers.
void addText(TagLib::ID3v2::Tag* tag, const char* id, const char* text)
{
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id), String::UTF8);
    frame->setText(utf8(text));
    tag->addFrame(frame.release());
}

// The description is always set, even when empty, because the mapping chooses the comment by it.
void addComment(TagLib::ID3v2::Tag* tag, const char* description, const char* text)
{
    auto frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(String::UTF8);
    frame->setDescription(utf8(description));
    frame->setText(utf8(text));
    tag->addFrame(frame.release());
}

// The type is the ID3v2 picture type number, such as 3 for the front cover and 4 for the back
// cover. The data is passed with its size, so zero bytes inside an image survive and an empty
// array gives a frame without picture data.
void addPicture(TagLib::ID3v2::Tag* tag, const QByteArray& data, int type, const char* mime, const char* description)
{
    auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    frame->setPicture(TagLib::ByteVector(data.constData(), uint(data.size())));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
    frame->setMimeType(mime);
    frame->setDescription(utf8(description));
    tag->addFrame(frame.release());
}

TEST(ID3v2TagMappingTest, EveryFrameFeedsItsField)
{
    TagLib::ID3v2::Tag tag;
    addText(&tag, "TALB", "Al");
    addText(&tag, "TPE1", "Ar");
    addText(&tag, "TCON", "Ge");
    // Only the year of a full date is kept: 2004-05-01 gives 2004.
    addText(&tag, "TDRC", "2004-05-01");
    addText(&tag, "TIT2", "Tïtle Καλημέρα");
    addComment(&tag, "", "Co");
    addText(&tag, "TCOM", "Cm");
    addText(&tag, "TCOP", "(c)");
    addText(&tag, "TENC", "Enc");
    // The record holds whole beats, so the fraction is dropped and 120.5 gives 120.
    addText(&tag, "TBPM", "120.5");
    addText(&tag, "TKEY", "Am");
    addText(&tag, "TSRC", "X1");
    addText(&tag, "TCMP", "1");
    auto lyrics = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(String::UTF8);
    lyrics->setText("Ly");
    tag.addFrame(lyrics.release());
    addText(&tag, "TPE2", "AA");
    // One frame feeds two fields, split at the slash: 3/12 gives track 3 of 12. TPOS works the
    // same way for discs.
    addText(&tag, "TRCK", "3/12");
    addText(&tag, "TPOS", "1/2");
    addText(&tag, "TIT1", "Gr");
    const QByteArray png = pngImage(6, 5);
    // The MIME type is wrong on purpose, so that the check below can tell whether it came from the
    // tag or from the image data.
    addPicture(&tag, png, 4, "image/x-from-tag", "Bäck");

    AudioMetadata m;
    AudioMetadata::addInfoFromID3v2Tag(&tag, &m);
    EXPECT_EQ(m.albumTitle(), "Al");
    EXPECT_EQ(m.trackArtist(), "Ar");
    EXPECT_EQ(m.trackGenre(), "Ge");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tïtle Καλημέρα"));
    EXPECT_EQ(m.trackComment(), "Co");
    EXPECT_EQ(m.trackComposer(), "Cm");
    EXPECT_EQ(m.trackCopyright(), "(c)");
    EXPECT_EQ(m.sourceEncodedWith(), "Enc");
    EXPECT_EQ(m.bpm(), 120);
    EXPECT_EQ(m.key(), "Am");
    EXPECT_EQ(m.ISRC(), "X1");
    EXPECT_EQ(m.partOfACompilation(), 1);
    EXPECT_EQ(m.lyrics(), "Ly");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 1);
    EXPECT_EQ(m.discTotal(), 2);
    EXPECT_EQ(m.grouping(), "Gr");
    const AlbumArtworkPtr artwork = m.albumArtwork();
    // Stops the test here when no picture was mapped, as the next lines dereference the pointer.
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->data(), png);
    EXPECT_EQ(artwork->artworkType(), 4);
    EXPECT_EQ(artwork->mimeType(), "image/png") << "from the data, not the tag";
    EXPECT_EQ(artwork->comments(), QStringLiteral("Bäck"));
    EXPECT_EQ(artwork->width(), 6);
}

TEST(ID3v2TagMappingTest, TrackAndDiscFramesOverwrite)
{
    // The record starts with number 5 and total 99. The number is replaced even when the text has
    // none, so "/12" and "x" both give 0 rather than 5. The total changes only when the text has a
    // part after the slash.
    const struct {
        const char* trck;
        OptionalNumber number;
        OptionalNumber total;
    } cases[] = {
        {"3/12", 3, 12},
        {"/12", 0, 12},
        {"7", 7, 99}, // the earlier total stays
        {"x", 0, 99},
    };
    for (const auto& c : cases) {
        // TRCK and TPOS must follow the same rule, so each text is tried in both frames.
        for (const bool disc : {false, true}) {
            AudioMetadata m;
            m.setTrackNumber(5);
            m.setTotalTracks(99);
            m.setDiscNumber(5);
            m.setDiscTotal(99);
            TagLib::ID3v2::Tag tag;
            addText(&tag, disc ? "TPOS" : "TRCK", c.trck);
            AudioMetadata::addInfoFromID3v2Tag(&tag, &m);
            EXPECT_EQ(disc ? m.discNumber() : m.trackNumber(), c.number) << c.trck << disc;
            EXPECT_EQ(disc ? m.discTotal() : m.totalTracks(), c.total) << c.trck << disc;
        }
    }
}

TEST(ID3v2TagMappingTest, ID3v2TrackWinsOverTheXiphCommentOfAFLACFile)
{
    // The Vorbis mapping runs first and sets track 5. A mapping that only filled gaps would keep
    // that 5, so the result 7 proves that TRCK overwrites an earlier number.
    TagLib::Ogg::XiphComment xiph;
    xiph.addField("TRACKNUMBER", "5");
    TagLib::ID3v2::Tag id3v2;
    addText(&id3v2, "TRCK", "7/9");
    AudioMetadata m;
    AudioMetadata::addInfoFromVorbisTag(&xiph, &m);
    AudioMetadata::addInfoFromID3v2Tag(&id3v2, &m);
    EXPECT_EQ(m.trackNumber(), 7);
    EXPECT_EQ(m.totalTracks(), 9);
}

TEST(ID3v2TagMappingTest, CommentIsTheFirstFrameWithoutDescription)
{
    // Programs also store settings in comment frames and name them in the description, as iTunNORM
    // does. Such a frame is passed over even when it comes first or is the only one, and then the
    // comment stays unset. Among frames without a description, the first one wins.
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> frames;
        OptionalText comment;
    } cases[] = {
        {{{"iTunNORM", " 0000 0001"}, {"", "mine"}}, "mine"},
        {{{"iTunNORM", " 0000 0001"}}, std::nullopt},
        {{{"", "first"}, {"", "second"}}, "first"},
    };
    for (const auto& c : cases) {
        TagLib::ID3v2::Tag tag;
        for (const auto& [description, text] : c.frames)
            addComment(&tag, description, text);
        AudioMetadata m;
        AudioMetadata::addInfoFromID3v2Tag(&tag, &m);
        EXPECT_EQ(m.trackComment(), c.comment);
    }
}

TEST(ID3v2TagMappingTest, EveryPictureKeptFrontCoverFirstNoImagesDropped)
{
    // Of the five pictures, the front cover (type 3) becomes the album artwork although it was
    // added third. The text that is no image and the empty picture are dropped. The artist picture
    // (8) and the back cover (4) remain as additional artworks, in tag order.
    TagLib::ID3v2::Tag tag;
    addPicture(&tag, pngImage(3, 3), 8, "image/png", "artist");
    addPicture(&tag, "not an image", 4, "image/jpeg", "");
    addPicture(&tag, pngImage(2, 2), 3, "image/png", "front");
    addPicture(&tag, "", 5, "image/png", "empty");
    addPicture(&tag, pngImage(4, 4), 4, "image/x-unknown", "back");
    AudioMetadata m;
    AudioMetadata::addInfoFromID3v2Tag(&tag, &m);
    const AlbumArtworkPtr artwork = m.albumArtwork();
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->artworkType(), 3);
    EXPECT_EQ(artwork->comments(), "front");
    // The list is optional; the empty fallback makes a missing list fail the size check instead of
    // throwing.
    const AlbumArtworkList others = m.additionalArtworks().value_or(AlbumArtworkList());
    // Has to stop the test on a wrong size, since at(0) and at(1) would be out of range.
    ASSERT_EQ(others.size(), 2);
    EXPECT_EQ(others.at(0)->artworkType(), 8);
    EXPECT_EQ(others.at(0)->comments(), "artist");
    EXPECT_EQ(others.at(1)->artworkType(), 4);
    EXPECT_EQ(others.at(1)->mimeType(), "image/png") << "from the data";
}

TEST(ID3v2TagMappingTest, FileTaggedByLame)
{
    // The image is kept in memory as well as in the file, so the mapped artwork can be compared
    // with it byte for byte.
    const QByteArray png = pngImage(4, 3);
    const QString dir = makeTempDir();
    writeFile(dir + "/cover.png", png);
    const QString mp3 = dir + "/tagged.mp3";
    // The UTF-16 option makes lame write the texts in an encoding that the tests built in memory
    // do not use. The --tv option takes a frame as ID=text and serves here for the disc and the
    // composer.
    const auto made = makeFixture("lame",
                                  {"--quiet",
                                   "--id3v2-only",
                                   "--id3v2-utf16",
                                   "--tt",
                                   "Tïtle",
                                   "--ta",
                                   "Artist",
                                   "--tl",
                                   "Album",
                                   "--ty",
                                   "2004",
                                   "--tn",
                                   "3/12",
                                   "--tc",
                                   "Comment",
                                   "--tg",
                                   "Rock",
                                   "--ti",
                                   dir + "/cover.png",
                                   "--tv",
                                   "TPOS=2/3",
                                   "--tv",
                                   "TCOM=Composer",
                                   toneWav(),
                                   mp3});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    // Tags are read on opening, without the audio properties. They belong to this object, so it
    // has to stay alive while the mapping reads them.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    AudioMetadata m;
    AudioMetadata::addInfoFromID3v2Tag(file.ID3v2Tag(false), &m);
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tïtle"));
    EXPECT_EQ(m.trackArtist(), "Artist");
    EXPECT_EQ(m.albumTitle(), "Album");
    EXPECT_EQ(m.trackYear(), 2004);
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 2);
    EXPECT_EQ(m.discTotal(), 3);
    EXPECT_EQ(m.trackComment(), "Comment");
    EXPECT_EQ(m.trackGenre(), "Rock");
    EXPECT_EQ(m.trackComposer(), "Composer");
    ASSERT_TRUE(m.albumArtwork());
    EXPECT_EQ(m.albumArtwork()->data(), png);
    EXPECT_EQ(m.albumArtwork()->mimeType(), "image/png");
}

// Files of other programs and broken tags: whatever can be read is mapped, nothing crashes or hangs.
// The tags of other programs and broken tags: what each yields through the
// ID3v2, ID3v1 and APE mappings together, as other readers see those tags.
// A tag that claims more than the file holds yields what its intact frames
// hold; nothing crashes or reads beyond the tag.
TEST(ID3v2TagMappingTest, TagsOfOtherProgramsAndBrokenTags)
{
    // One file and the exact fields expected from it. The fields are compared as a whole, so a
    // field too many fails just like a missing one. A comment that is set but empty is listed with
    // an empty text, which differs from leaving it out.
    struct Case {
        QString name;
        QByteArray bytes; // made here; empty: the file of that name among the external fixtures
        RecordFields fields;
    };
    // The byte arrays need explicit lengths, because the headers contain zero bytes at which a
    // plain C string would end. ID3v2 tag sizes use seven bits per byte, so 7f 7f 7f 7f claims
    // 268435455 bytes in the first case. In the second, the frame claims 0x1000 = 4096 bytes
    // inside a tag of 0x14 = 20. Real audio follows both tags, and no field may come out of
    // either.
    std::vector<Case> cases = {
        // An ID3v2 header claiming a huge tag over a few garbage bytes, then audio.
        {"oversized.mp3",
         QByteArray("ID3\x04\x00\x00\x7f\x7f\x7f\x7f"
                    "TIT2\x7f\x7f\x7f\x7fxx",
                    20)
             + readFile(makeToneMp3()),
         {}},
        // A frame whose size runs past the end of the tag.
        {"cut.mp3",
         QByteArray("ID3\x03\x00\x00\x00\x00\x00\x14"
                    "TIT2\x00\x00\x10\x00\x00\x00\x00Title",
                    22)
             + readFile(makeToneMp3()),
         {}},
    };
    // These cases leave the bytes empty, which makes the loop below open the external fixture of
    // that name. A new entry must do the same, or its bytes would be written to a file and read
    // instead.
    const std::vector<Case> external = {
        // Genre "80" is ID3v1 genre 80; the tag holds an empty comment frame.
        {"005411.id3",
         {},
         {{"albumArtwork", "image/jpeg 300x300"},
          {"albumTitle", "Sunshine Superman"},
          {"trackArtist", "Donovan"},
          {"trackComment", ""},
          {"trackGenre", "Folk"},
          {"trackNumber", "1"},
          {"trackTitle", "Sunshine Superman"},
          {"trackYear", "1966"}}},
        // The same title in ID3v1 and APE.
        {"ape-id3v1.mp3", {}, {{"trackTitle", "Title"}}},
        {"ape-id3v2.mp3", {}, {{"trackTitle", "Title"}}},
        {"ape.mp3", {}, {{"trackTitle", "Title"}}},
        // Files without tags, or with only ReplayGain TXXX frames: no field.
        {"bladeenc.mp3", {}, {}},
        // A zlib-compressed picture frame; the tag claims more bytes than the file holds.
        {"compressed_id3_frame.mp3",
         {},
         {{"albumArtwork", "image/png 169x170"},
          {"albumTitle", "<Undefined>"},
          {"trackArtist", "Moby"},
          {"trackGenre", "Techno-Dance"},
          {"trackTitle", "Braveheart Theme (Techno remix"}}},
        {"duplicate_id3v2.mp3",
         {},
         {{"albumTitle", "AlbumXXXX"}, {"trackArtist", "ArtistXXXX"}, {"trackTitle", "TitleXXXX"}}},
        // An extended header with a CRC. TagLib 1.13 drops the tag's last frame here
        // (TRCK "03"), so the track number is missing.
        {"extended-header.mp3",
         {},
         {{"albumTitle", "Vo Chrieger U Drache"},
          {"trackArtist", "Excelsis"},
          {"trackGenre", "Folk/Power Metal"},
          {"trackTitle", "Druids"},
          {"trackYear", "2013"}}},
        // ID3v2.2 with TYE and TDA: the year.
        {"id3v22-tda.mp3", {}, {{"trackNumber", "1"}, {"trackYear", "2010"}}},
        {"itunes10.mp3",
         {},
         {{"albumArtist", "Album Artist"},
          {"albumArtwork", "image/png 48x48"},
          {"albumTitle", "Album"},
          {"bpm", "180"},
          {"discNumber", "1"},
          {"discTotal", "2"},
          {"grouping", "Grouping"},
          {"lyrics", "Lyrics"},
          {"totalTracks", "10"},
          {"trackArtist", "Artist"},
          {"trackComment", "Comments"},
          {"trackComposer", "Composer"},
          {"trackGenre", "Heavy Metal"},
          {"trackNumber", "1"},
          {"trackTitle", "iTunes10MP3"},
          {"trackYear", "2011"}}},
        {"lame_cbr.mp3", {}, {}},
        {"lame_vbr.mp3", {}, {}},
        {"mpeg2.mp3", {}, {}},
        // Of its two comments, the one without a description is the comment.
        {"rare_frames.mp3", {}, {{"trackComment", "A COMMENT"}, {"trackGenre", "Pop"}}},
        // Unsynchronised tags (v2.3 whole-tag, v2.4 per frame).
        {"unsynch.id3",
         {},
         {{"albumTitle", "100% Jazz"},
          {"trackArtist", "Nina Simone"},
          {"trackNumber", "3"},
          {"trackTitle", "My babe just cares for me"}}},
        {"unsynch24.id3", {}, {{"trackTitle", "Hi"}}},
        // A frame of an unknown id (W000) between known ones; genre "(3)" is Dance.
        {"w000.mp3",
         {},
         {{"albumTitle", "Knowing You"},
          {"bpm", "128"},
          {"trackArtist", "Sergio Galoyan f. Tamra Keenan"},
          {"trackComment", "Promo Only - www.promoonly.com - Distribution of this file is strictly prohibited."},
          {"trackGenre", "Dance"},
          {"trackNumber", "1"},
          {"trackTitle", "Knowing You"}}},
        {"xing.mp3", {}, {}},
    };
    // The cases made from bytes run in any case; the external ones join them only where their
    // files are available.
    if (haveExternalFixtures())
        cases.insert(cases.end(), external.begin(), external.end());

    const QString dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // This path is used only when the case has no bytes of its own; otherwise the next lines
        // replace it with a file in the temporary directory.
        QString path = externalFixture(c.name);
        if (!c.bytes.isEmpty()) {
            path = dir + "/" + c.name;
            writeFile(path, c.bytes);
        }
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        AudioMetadata m;
        // All three mappings fill the same record. ID3v2 goes first, because an artist already set
        // is kept by the ID3v1 mapping, and ID3v1 cuts its texts at 30 characters. Run the other
        // way round, a shortened text could take the place of the full one.
        AudioMetadata::addInfoFromID3v2Tag(file.ID3v2Tag(false), &m);
        AudioMetadata::addInfoFromID3v1Tag(file.ID3v1Tag(false), &m);
        // With false no tag is created, so this is null for a file without an APE tag. It is
        // passed on unchecked, so the mapping has to accept null.
        AudioMetadata::addInfoFromAPETag(file.APETag(false), &m);
        EXPECT_EQ(recordFields(m), c.fields);
    }
}

} // namespace
