/*
 * Checks how a record is written as an ID3v2 tag, for each encoding setting. One test writes whole
 * files and reads them back three ways: with ffprobe as an independent reader, with TagLib for the
 * frames, and from the raw bytes for the encodings. The others fill a tag in memory with
 * fillOutID3v2Tag and look at its frames, which avoids files but shows only what TagLib holds. The
 * shared table of settings ties each setting number to its expected version and encoding.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <map>

using namespace brisola::test;

namespace {

using TagLib::String;

// The title expected from fullRecord(), chosen outside Latin-1 to force the fallback to Unicode.
const QString kGreek = QStringLiteral("Καλημέρα");

// What one encoding setting must produce. The encodings compare directly with the byte in a frame,
// since TagLib's values match those of ID3v2: 0 is Latin-1, 1 is UTF-16 and 3 is UTF-8.
struct Encoding {
    int setting;
    int majorVersion;
    String::Type encoding;
    // A Greek title, which Latin-1 cannot hold, is written in UTF-16
    // (ID3v2.3) or UTF-8 (ID3v2.4) when the setting asks for Latin-1.
    int greekTitleEncoding;
};

// UTF-8 appears only with version 4, as ID3v2.3 does not know it. Setting 3 therefore writes the
// Greek title with byte 1, while setting 5, also Latin-1 but version 4, writes it with byte 3. The
// last test picks entries by index, so their order matters.
const Encoding kEncodings[] = {
    {1, 4, String::UTF8, 3},  {2, 3, String::UTF16, 1},  {3, 3, String::Latin1, 1},
    {4, 4, String::UTF16, 1}, {5, 4, String::Latin1, 3},
};

// The frames TagLib reads back, by ID.
std::map<std::string, std::vector<const TagLib::ID3v2::Frame*>> framesById(const TagLib::ID3v2::Tag* tag)
{
    // The frames still belong to the tag, so the map must not be used after the tag or its file is
    // gone.
    std::map<std::string, std::vector<const TagLib::ID3v2::Frame*>> byId;
    for (const TagLib::ID3v2::Frame* frame : tag->frameList())
        byId[std::string(frame->frameID().data(), frame->frameID().size())].push_back(frame);
    return byId;
}

// The text-encoding byte of the first frame with the ID in an ID3v2 tag at
// the start of the file (it follows the ten-byte frame header).
int frameEncoding(const QByteArray& file, const char* id)
{
    // The search starts at 10 to skip the tag header. From the ID, four bytes of ID, four of size
    // and two of flags lead to the encoding byte at offset 10. It looks at bytes rather than
    // frames, so no text written earlier in the tag may contain the ID. The result is -1 when the
    // ID is missing or the file ends too soon.
    const qsizetype at = file.indexOf(id, 10);
    return at < 0 || at + 10 >= file.size() ? -1 : int(quint8(file.at(at + 10)));
}

TEST(ID3v2TagWriterTest, EveryFieldLandsInItsFrameInEachEncoding)
{
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(testing::Message() << "setting " << e.setting);
        const QString mp3 = makeToneMp3();
        // The artist, Café, fits Latin-1 and so keeps the chosen encoding, while the Greek title
        // may need another. One record thus covers both paths.
        writeTags(mp3, *fullRecord(), kID3v2, e.setting, QString("LAME 3.100 via Brisola"), QString("Given comment"));

        // ffprobe's reading.
        const QJsonObject probe = ffprobe(mp3);
        const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
        const std::map<QString, QString> expected = {
            {"artist", QStringLiteral("Café")},
            {"album", "Album"},
            {"date", "2004"},
            {"comment", "Given comment"},
            {"track", "3/12"},
            {"disc", "1/2"},
            {"genre", "Rock"},
            {"grouping", "Group"},
            {"composer", "Composer"},
            {"copyright", "(c) 2004"},
            {"lyrics-eng", "La la la"},
            {"TBPM", "120"},
            {"compilation", "1"},
            {"TKEY", "Am"},
            {"TSRC", "USRC17607839"},
            {"album_artist", "Album Artist"},
            {"encoded_by", "LAME 3.100 via Brisola"},
        };
        for (const auto& [key, value] : expected)
            EXPECT_EQ(tags.value(key).toString(), value) << key.toStdString();
        EXPECT_EQ(tags.value("title").toString(), kGreek);
        const QJsonArray streams = probe.value("streams").toArray();
        // ffprobe reports the attached picture as a second stream after the audio, so index 1
        // below relies on this count.
        ASSERT_EQ(streams.size(), 2);
        const QJsonObject picture = streams.at(1).toObject();
        EXPECT_EQ(picture.value("codec_name").toString(), "png");
        EXPECT_EQ(picture.value("width").toInt(), 4);
        EXPECT_EQ(picture.value("disposition").toObject().value("attached_pic").toInt(), 1);
        EXPECT_EQ(picture.value("tags").toObject().value("comment").toString(), "Cover (front)");
        EXPECT_EQ(picture.value("tags").toObject().value("title").toString(), "Front");

        // TagLib's reading: version, one frame per ID, encodings.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
        const TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
        ASSERT_TRUE(tag);
        EXPECT_EQ(int(tag->header()->majorVersion()), e.majorVersion);
        const auto frames = framesById(tag);
        // The map yields its keys in sorted order, so the expected list is sorted too before the
        // two are compared. A frame too many fails here as well as a missing one.
        std::vector<std::string> ids;
        for (const auto& [id, list] : frames) {
            ids.push_back(id);
            EXPECT_EQ(list.size(), 1u) << id;
        }
        std::vector<std::string> expectedIds = {"APIC", "COMM", "TALB", "TBPM", "TCMP", "TCOM", "TCON",
                                                "TCOP", "TENC", "TIT1", "TKEY", "TPE1", "TPE2", "TPOS",
                                                "TRCK", "TSRC", "USLT", "TDRC", // TagLib reads a 2.3 TYER as TDRC
                                                "TIT2"};
        std::sort(expectedIds.begin(), expectedIds.end());
        EXPECT_EQ(ids, expectedIds);

        // Numbers are Latin-1 always; texts in the chosen encoding. Read from
        // the file's bytes: once a writer has set TagLib's default encoding,
        // TagLib reports that one for every frame it parses.
        const QByteArray bytes = readFile(mp3);
        for (const char* id : {"TRCK", "TPOS", "TBPM", "TCMP"})
            EXPECT_EQ(frameEncoding(bytes, id), 0) << id;
        // For setting 3 the title has byte 1 while the artist below has byte 0: the fallback
        // applies to a single frame, not to the whole tag.
        EXPECT_EQ(frameEncoding(bytes, "TIT2"), e.greekTitleEncoding);
        for (const char* id : {"TPE1", "TALB", "TIT1", "TCOM", "TCOP", "TKEY", "TSRC", "TPE2", "TENC", "COMM", "USLT"})
            EXPECT_EQ(frameEncoding(bytes, id), int(e.encoding)) << id;
        // The lookup throws when the frame is missing, which fails the test rather than
        // dereferencing nothing.
        const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frames.at("COMM").front());
        ASSERT_TRUE(comment);
        EXPECT_EQ(comment->language(), "eng");
        const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frames.at("USLT").front());
        ASSERT_TRUE(lyrics);
        EXPECT_EQ(lyrics->language(), "eng");
        EXPECT_TRUE(lyrics->description().isEmpty());
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.at("APIC").front());
        ASSERT_TRUE(apic);
        EXPECT_EQ(apic->mimeType(), "image/png");
        EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    }
}

TEST(ID3v2TagWriterTest, TrackAndDiscTexts)
{
    // Unset and zero differ: two unset values write no frame, but two zeros write "0/0". A total
    // alone keeps its slash, so that "/12" is not taken for track 12.
    const struct {
        OptionalNumber number;
        OptionalNumber total;
        const char* text; // nullptr: no frame
    } cases[] = {
        {3, 12, "3/12"}, {3, std::nullopt, "3"}, {std::nullopt, 12, "/12"}, {std::nullopt, std::nullopt, nullptr},
        {0, 0, "0/0"},
    };
    for (const auto& c : cases) {
        AudioMetadata m;
        m.setTrackNumber(c.number);
        m.setTotalTracks(c.total);
        m.setDiscNumber(c.number);
        m.setDiscTotal(c.total);
        TagLib::ID3v2::Tag tag;
        m.fillOutID3v2Tag(&tag, 4, String::UTF8, std::nullopt, std::nullopt);
        for (const char* id : {"TRCK", "TPOS"}) {
            const TagLib::ID3v2::FrameList frames = tag.frameList(id);
            if (!c.text) {
                EXPECT_TRUE(frames.isEmpty()) << id;
                // Without a frame there is no text to compare, and front() on an empty list is not
                // allowed.
                continue;
            }
            ASSERT_EQ(frames.size(), 1u) << id << " " << c.text;
            EXPECT_EQ(frames.front()->toString(), c.text) << id;
        }
    }
}

TEST(ID3v2TagWriterTest, RebuildsTheTagFromTheRecordAlone)
{
    // The tag starts with frames that have no field in the record, a private one and a ReplayGain
    // value, next to ordinary old fields. All must go, so a caller who wants to keep such frames
    // has to add them after the fill.
    TagLib::ID3v2::Tag tag;
    auto priv = std::make_unique<TagLib::ID3v2::PrivateFrame>();
    priv->setOwner("com.example");
    priv->setData("data");
    tag.addFrame(priv.release());
    auto gain = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(String::Latin1);
    gain->setDescription("replaygain_track_gain");
    gain->setText("-6.5 dB");
    tag.addFrame(gain.release());
    tag.setTitle("Old title");
    tag.setComment("Old comment");
    tag.setYear(1990);

    AudioMetadata m; // nothing but a false compilation flag
    // A flag of 0 counts as nothing to write, unlike a track number of 0, so no TCMP frame
    // appears.
    m.setPartOfACompilation(0);
    m.fillOutID3v2Tag(&tag, 4, String::UTF8, std::nullopt, std::nullopt);
    EXPECT_TRUE(tag.frameList().isEmpty());
    EXPECT_TRUE(tag.isEmpty());
}

TEST(ID3v2TagWriterTest, BackCoverDescriptionAndPictureThatIsNoImage)
{
    auto m = fullRecord(4);
    // This artwork gets no comments, so its description must come out empty, while the record's
    // own artwork carries "Front".
    auto odd = std::make_shared<AlbumArtwork>();
    odd->setData("not an image");
    odd->setArtworkType(4);
    const struct {
        AlbumArtworkPtr artwork;
        // Data not recognised as an image is still written in full, with "unknown" as its MIME
        // type.
        const char* mime;
    } cases[] = {{m->albumArtwork(), "image/png"}, {odd, "unknown"}};
    for (const auto& c : cases) {
        // Both cases share one record and replace only its artwork. Each fills a new tag, so
        // exactly one picture is expected.
        m->setAlbumArtwork(c.artwork);
        TagLib::ID3v2::Tag tag;
        m->fillOutID3v2Tag(&tag, 3, String::UTF16, std::nullopt, std::nullopt);
        const TagLib::ID3v2::FrameList pictures = tag.frameList("APIC");
        ASSERT_EQ(pictures.size(), 1u);
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        ASSERT_TRUE(apic);
        EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::BackCover);
        EXPECT_EQ(apic->mimeType(), c.mime);
        const QByteArray data = c.artwork->data();
        EXPECT_EQ(apic->picture(), TagLib::ByteVector(data.constData(), uint(data.size())));
        EXPECT_EQ(apic->description(), c.artwork->comments().isNull() ? String() : String("Front"));
    }
}

// The writer sets TagLib's process-wide default encoding; a later write with
// another encoding is not affected by an earlier one.
TEST(ID3v2TagWriterTest, EachWriteUsesItsOwnEncoding)
{
    const auto m = fullRecord();
    // Latin-1, UTF-8 and UTF-16 in turn, so each write follows one with a different encoding and a
    // default left behind would show.
    for (const Encoding& e : {kEncodings[2], kEncodings[0], kEncodings[3]}) {
        TagLib::ID3v2::Tag tag;
        m->fillOutID3v2Tag(&tag, e.majorVersion, e.encoding, std::nullopt, QString("c"));
        const TagLib::ID3v2::FrameList artist = tag.frameList("TPE1");
        ASSERT_EQ(artist.size(), 1u);
        // The frames were never parsed from a file, so TagLib reports the encoding each was given
        // and the raw bytes are not needed here.
        EXPECT_EQ(dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(artist.front())->textEncoding(),
                  e.encoding);
        EXPECT_EQ(dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(tag.frameList("COMM").front())->textEncoding(),
                  e.encoding);
    }
}

} // namespace
