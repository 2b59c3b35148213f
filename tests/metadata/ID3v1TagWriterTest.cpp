/*
 * Checks what a record leaves in an ID3v1 tag: through a written file read by ffprobe, through the
 * raw tag bytes, and through a tag filled in memory.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/id3v1tag.h>

#include <gtest/gtest.h>

#include <map>

using namespace brisola::test;

namespace {

TEST(ID3v1TagWriterTest, FieldsAndWhatIsLeftOut)
{
    auto full = fullRecord();
    // Plain ASCII replaces the record's own title and artist, since ffprobe would misread other
    // letters. The next test covers those on the bytes.
    full->setTrackTitle(QString("Title"));
    full->setTrackArtist(QString("Artist"));
    // ID3v1 stores a genre as a number from a fixed list, so a name outside the list has nothing
    // to be stored as and no genre is expected.
    AudioMetadata unknownGenre;
    unknownGenre.setTrackGenre(QString("No Such Genre Here"));
    unknownGenre.setTrackTitle(QString("T"));
    const struct {
        const char* what;
        const AudioMetadata* record;
        OptionalText comment;
        std::map<QString, QString> tags;
    } cases[] = {
        {"every field",
         full.get(),
         QString("Given comment"),
         {{"title", "Title"},
          {"artist", "Artist"},
          {"album", "Album"},
          {"date", "2004"},
          {"comment", "Given comment"},
          {"genre", "Rock"},
          {"track", "3"}}},
        {"unknown genre, no comment", &unknownGenre, std::nullopt, {{"title", "T"}}},
    };
    for (const auto& c : cases) {
        const QString mp3 = makeToneMp3();
        writeTags(mp3, *c.record, kID3v1, 1, QString("not written to ID3v1"), c.comment);
        const QJsonObject tags = ffprobeTags(mp3);
        // Each expected key is struck off this list, so whatever remains is a tag that should not
        // have been written.
        QStringList keys = tags.keys();
        for (const auto& [key, value] : c.tags) {
            EXPECT_EQ(tags.value(key).toString(), value) << c.what << " " << key.toStdString();
            keys.removeAll(key);
        }
        EXPECT_TRUE(keys.isEmpty()) << c.what << ": " << keys.join(", ").toStdString();
    }
}

// ID3v1 holds Latin-1 (ffprobe shows its bytes as UTF-8, so they are read here).
TEST(ID3v1TagWriterTest, TextsInLatin1)
{
    AudioMetadata m;
    m.setTrackTitle(QStringLiteral("Café"));
    const QString mp3 = makeToneMp3();
    writeTags(mp3, m, kID3v1);
    // An ID3v1 tag is the last 128 bytes of the file: "TAG", then the title from offset 3.
    const QByteArray tag = readFile(mp3).right(128);
    ASSERT_TRUE(tag.startsWith("TAG"));
    // The explicit length 5 keeps the zero byte in the comparison. It shows that é took one byte,
    // 0xE9, and that padding follows at once; in UTF-8 it would take two.
    EXPECT_EQ(tag.mid(3, 5), QByteArray("Caf\xe9\0", 5));
}

TEST(ID3v1TagWriterTest, ClearsWhatWasThere)
{
    TagLib::ID3v1::Tag tag;
    tag.setTitle("Old");
    tag.setArtist("Old");
    tag.setAlbum("Old");
    tag.setComment("Old");
    tag.setGenre("Rock");
    tag.setYear(1990);
    tag.setTrack(9);
    // An empty record must blank every field, or old values would survive a rewrite.
    AudioMetadata m;
    m.fillOutID3v1Tag(&tag, std::nullopt);
    EXPECT_TRUE(tag.isEmpty());
}

} // namespace
