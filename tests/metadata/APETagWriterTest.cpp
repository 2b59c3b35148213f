/*
 * Checks what the writer puts into an APE tag, from two sides. Two tests write real MP3 files with
 * writeTags and inspect them through ffprobe, a reader independent of the writer, or byte by byte.
 * The other two call fillOutAPETag on a tag in memory that already holds items, to see which are
 * replaced, removed or kept. All start from an AudioMetadata record, either the full one or one
 * with only a few fields set.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <QJsonArray>

#include <gtest/gtest.h>

#include <map>

using namespace brisola::test;

namespace {

using TagLib::String;

TEST(APETagWriterTest, EveryFieldLandsInItsItem)
{
    const auto m = fullRecord();
    const QString mp3 = makeToneMp3();
    // The last two arguments are the encoder text and the comment, which come out below as
    // ENCODEDBY and COMMENT.
    writeTags(mp3, *m, kAPE, 1, QString("LAME 3.100 via Brisola"), QString("Given comment"));

    const QJsonObject probe = ffprobeAPETag(mp3);
    const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
    const std::map<QString, QString> expected = {
        {"TITLE", QStringLiteral("Καλημέρα")},
        {"ARTIST", QStringLiteral("Café")},
        {"ALBUM", "Album"},
        {"YEAR", "2004"},
        {"COMMENT", "Given comment"},
        {"GENRE", "Rock"},
        {"TRACK", "3"},
        {"TRACKTOTAL", "12"},
        {"DISCNUMBER", "1"},
        {"DISCTOTAL", "2"},
        {"GROUPING", "Group"},
        {"COMPOSER", "Composer"},
        {"COPYRIGHT", "(c) 2004"},
        {"ALBUMARTIST", "Album Artist"},
        {"LYRICS", "La la la"},
        {"BPM", "120"},
        {"KEY", "Am"},
        {"ISRC", "USRC17607839"},
        {"COMPILATION", "1"},
        {"ENCODEDBY", "LAME 3.100 via Brisola"},
    };
    // Starts with every key ffprobe reports and strikes off the expected ones. Whatever remains is
    // an item the writer was not meant to add.
    QStringList keys = tags.keys();
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(tags.value(key).toString(), value) << key.toStdString();
        keys.removeAll(key);
    }
    EXPECT_TRUE(keys.isEmpty()) << keys.join(", ").toStdString();

    const QJsonArray streams = probe.value("streams").toArray();
    // ffprobe lists an embedded cover as a stream of its own, so there is one for the audio and
    // one for the picture. The picture's tag carries the item key as its name and the stored file
    // name as its value.
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject cover = streams.at(1).toObject();
    EXPECT_EQ(cover.value("codec_name").toString(), "png");
    EXPECT_EQ(cover.value("width").toInt(), 4);
    EXPECT_EQ(cover.value("tags").toObject().value("Cover Art (Front)").toString(), "folder.png");
}

// The item as it stands in the file: value length, flags 3, key, 0, file name, 0, image.
TEST(APETagWriterTest, CoverItemLayout)
{
    const QByteArray png = pngImage(4, 3);
    const struct {
        int type;
        QString fileName;
        QByteArray key;
        // The file name expected in the item. A null or empty name is stored as "cover.jpg", even
        // though the image here is a PNG.
        QByteArray storedName;
    } cases[] = {
        {3, "folder.png", "Cover Art (Front)", "folder.png"},
        {4, "back.png", "Cover Art (Back)", "back.png"},
        {3, QString(), "Cover Art (Front)", "cover.jpg"},
        {8, "", "Cover Art (Artist)", "cover.jpg"},
        {3, QStringLiteral("обложка.png"), "Cover Art (Front)", QStringLiteral("обложка.png").toUtf8()},
    };
    for (const auto& c : cases) {
        auto artwork = std::make_shared<AlbumArtwork>();
        artwork->setData(png);
        artwork->setArtworkType(c.type);
        artwork->setOriginalFilename(c.fileName);
        AudioMetadata m;
        m.setAlbumArtwork(artwork);
        const QString mp3 = makeToneMp3();
        writeTags(mp3, m, kAPE);

        const QByteArray file = readFile(mp3);
        const QByteArray value = c.storedName + '\0' + png;
        // Including the closing zero makes sure that the whole key matched and not just the
        // beginning of a longer one.
        const qsizetype at = file.indexOf(c.key + '\0');
        // indexOf gives -1 for a missing key, and the next two checks read up to 8 bytes before
        // the key.
        ASSERT_GE(at, 8) << c.key.constData();
        // The length covers name, zero and image, counted in bytes: "folder.png" adds 10 + 1 to
        // the image size. The Cyrillic name has 11 characters but takes 18 bytes in UTF-8.
        EXPECT_EQ(littleEndian32(file, at - 8), quint32(value.size()));
        EXPECT_EQ(littleEndian32(file, at - 4), 3u);
        // The value follows the key and its zero. "Cover Art (Front)" has 17 characters, so its
        // value starts 18 bytes after the start of the key.
        EXPECT_EQ(file.mid(at + c.key.size() + 1, value.size()), value);
        EXPECT_EQ(ffprobeAPETag(mp3).value("streams").toArray().size(), 2);
    }
}

TEST(APETagWriterTest, ReplacesOldItemsAndRemovesWhatTheRecordLacks)
{
    TagLib::APE::Tag tag;
    // Covers other names for the same fields as well as the writer's own keys. A leftover
    // TOTALTRACKS, for example, would contradict the new TRACKTOTAL.
    for (const char* key : {"TRACKNUM", "TRACKNUMBER", "TOTALTRACKS", "DISCNUM", "TOTALDISCS", "UNSYNCEDLYRICS",
                            "COMPILATION", "ENCODED BY", "ENCODER", "APIC", "COMMENT", "YEAR", "TITLE"})
        tag.addValue(key, "old");
    tag.setItem("COVER ART (FRONT)", TagLib::APE::Item("COVER ART (FRONT)", TagLib::ByteVector("x\0y", 3), true));
    tag.setItem("Cover Art (back)", TagLib::APE::Item("Cover Art (back)", TagLib::ByteVector("b\0z", 3), true));
    tag.addValue("REPLAYGAIN_TRACK_GAIN", "-6 dB");

    AudioMetadata m;
    m.setTotalTracks(12);
    // A compilation value of 0 is written as no item at all, so the old COMPILATION has to
    // disappear too.
    m.setPartOfACompilation(0);
    // Without an encoder text and a comment, the old ENCODER, ENCODED BY and COMMENT items are
    // removed and not kept.
    m.fillOutAPETag(&tag, std::nullopt, std::nullopt);

    std::vector<std::string> keys;
    // The map is sorted by key, which is why the expected list is in alphabetical order.
    for (const auto& [key, item] : tag.itemListMap())
        keys.push_back(key.to8Bit(true));
    // The record's pictures replace every old one (it has none); items the
    // writer has no row for stay.
    const std::vector<std::string> expected = {"REPLAYGAIN_TRACK_GAIN", "TRACKTOTAL"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(tag.itemListMap()["TRACKTOTAL"].toString(), "12");
}

TEST(APETagWriterTest, BackCoverReplacesTheOldBackCover)
{
    TagLib::APE::Tag tag;
    tag.setItem("Cover Art (back)", TagLib::APE::Item("Cover Art (back)", TagLib::ByteVector("b\0z", 3), true));
    // The argument sets the artwork type, here 4 for a back cover.
    const auto m = fullRecord(4);
    m->fillOutAPETag(&tag, std::nullopt, std::nullopt);
    // The old item was set as "Cover Art (back)". TagLib looks items up by upper-case key, so the
    // old and the new spelling meet in this one entry.
    const TagLib::APE::Item item = tag.itemListMap()["COVER ART (BACK)"];
    const QByteArray png = m->albumArtwork()->data();
    const QByteArray value = QByteArray("folder.png") + '\0' + png;
    EXPECT_EQ(item.binaryData(), TagLib::ByteVector(value.constData(), uint(value.size())));
    EXPECT_TRUE(item.isReadOnly());
    EXPECT_EQ(item.type(), TagLib::APE::Item::Binary);
    // A back cover must not show up as a front cover as well.
    EXPECT_FALSE(tag.itemListMap().contains("COVER ART (FRONT)"));
}

} // namespace
