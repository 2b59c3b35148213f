/*
 * Checks how the items of an APE tag become fields of an AudioMetadata record. All tests but one
 * build a tag in memory, hand it to addInfoFromAPETag and compare the record's getters with the
 * expected values. The remaining one goes through MP3 files, intact and with patched length
 * fields, and lets TagLib find the tag in them. The mapping adds to the record it is given, so
 * what the record already holds affects the result. The tests share no state: each makes its own
 * tags, records and files.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/mpegfile.h>

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisola::test;

namespace {

// The value is UTF-8 text. It may be empty, which the tables below use to test items without
// content.
struct Item {
    const char* key;
    const char* value;
};

// Runs the items through the mapping into a fresh record, so whatever a getter returns came from
// these items alone. TagLib files APE items under upper-case keys, so "Album" and "ALBUM" name the
// same item. addValue replaces by default, so of two equal keys the later one would stay.
AudioMetadataPtr mapped(std::initializer_list<Item> items)
{
    TagLib::APE::Tag tag;
    for (const Item& item : items)
        tag.addValue(item.key, TagLib::String(item.value, TagLib::String::UTF8));
    auto metadata = std::make_shared<AudioMetadata>();
    AudioMetadata::addInfoFromAPETag(&tag, metadata.get());
    return metadata;
}

TEST(APETagMappingTest, EveryKeyFeedsItsField)
{
    const AudioMetadataPtr held =
        mapped({{"Album", "Al"},          {"Artist", "Ar"},     {"Genre", "Ge"},      {"Year", "1999x"},
                {"Comment", "Co"},        {"Title", "Tï"},      {"Track", "3/12"},    {"TrackTotal", "12"},
                {"DiscNumber", "1"},      {"DiscTotal", "2"},   {"BPM", "128.5"},     {"Key", "Am"},
                {"ISRC", "US1234567890"}, {"Compilation", "1"}, {"Grouping", "Gr"},   {"Composer", "Cm"},
                {"AlbumArtist", "AA"},    {"Lyrics", "La la"},  {"EncodedBy", "enc"}, {"Copyright", "(c)"}});
    // The shared pointer above owns the record and has to outlive this reference.
    const AudioMetadata& m = *held;
    EXPECT_EQ(m.albumTitle(), "Al");
    EXPECT_EQ(m.trackArtist(), "Ar");
    EXPECT_EQ(m.trackGenre(), "Ge");
    // Only the leading digits count: "1999x" gives 1999.
    EXPECT_EQ(m.trackYear(), 1999);
    EXPECT_EQ(m.trackComment(), "Co");
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tï"));
    EXPECT_EQ(m.trackNumber(), 3);
    // The pair "3/12" and the separate TrackTotal item agree here, so this line does not tell
    // which of them supplied the 12. The next test separates them.
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 1);
    EXPECT_EQ(m.discTotal(), 2);
    // A tempo is kept as a whole number with the fraction cut off: "128.5" gives 128.
    EXPECT_EQ(m.bpm(), 128);
    EXPECT_EQ(m.key(), "Am");
    EXPECT_EQ(m.ISRC(), "US1234567890");
    EXPECT_EQ(m.partOfACompilation(), 1);
    EXPECT_EQ(m.grouping(), "Gr");
    EXPECT_EQ(m.trackComposer(), "Cm");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.lyrics(), "La la");
    EXPECT_EQ(m.sourceEncodedWith(), "enc");
    EXPECT_EQ(m.trackCopyright(), "(c)");
    // None of the items is a cover, so the artwork pointer stays null.
    EXPECT_FALSE(m.albumArtwork());
}

// Where two keys feed one field, the key's name decides and not its place in the tag. TOTALTRACKS
// is added before TRACKTOTAL and also sorts before it, yet the total is TRACKTOTAL's 8 and not 9.
TEST(APETagMappingTest, AlternativeKeysAndConversions)
{
    // Number fields: which key wins and what it gives.
    const struct {
        const char* what;
        // The list only refers to its items. They live as long as the table because each row is
        // brace-initialised in place; a list copied out of the table would not keep them alive.
        std::initializer_list<Item> items;
        OptionalNumber (AudioMetadata::*field)() const;
        // No value and 0 are different results. "-4" and "0000" give no value, while a compilation
        // of "0" and the track text "abc" give 0. The oversized track 4294967297 is 2^32 + 1,
        // which would turn into track 1 if it were cut to 32 bits.
        OptionalNumber expected;
    } cases[] = {
        {"track pair gives the total too", {{"TRACK", "3/12"}}, &AudioMetadata::totalTracks, 12},
        {"TRACKTOTAL before the pair's total",
         {{"TRACK", "3/12"}, {"TRACKTOTAL", "13"}},
         &AudioMetadata::totalTracks,
         13},
        {"disc pair", {{"DISC", "2/3"}}, &AudioMetadata::discTotal, 3},
        {"negative track dropped", {{"TRACK", "-4"}}, &AudioMetadata::trackNumber, std::nullopt},
        {"oversized track dropped", {{"TRACK", "4294967297"}}, &AudioMetadata::trackNumber, std::nullopt},
        {"YEAR 0000 is no year", {{"YEAR", "0000"}}, &AudioMetadata::trackYear, std::nullopt},
        {"TOTALTRACKS when no TRACKTOTAL", {{"TOTALTRACKS", "9"}}, &AudioMetadata::totalTracks, 9},
        {"TRACKTOTAL before TOTALTRACKS", {{"TOTALTRACKS", "9"}, {"TRACKTOTAL", "8"}}, &AudioMetadata::totalTracks, 8},
        {"DISCNUM", {{"DISCNUM", "4"}}, &AudioMetadata::discNumber, 4},
        {"TOTALDISCS", {{"TOTALDISCS", "5"}}, &AudioMetadata::discTotal, 5},
        {"YEAR is a leading integer", {{"YEAR", "2001-02-03"}}, &AudioMetadata::trackYear, 2001},
        {"YEAR before DATE", {{"DATE", "1 May 2004"}, {"YEAR", "1999"}}, &AudioMetadata::trackYear, 1999},
        {"DATE is a free-form date", {{"DATE", "May 1, 2004"}}, &AudioMetadata::trackYear, 2004},
        {"DATE that is no date", {{"DATE", "sometime"}}, &AudioMetadata::trackYear, std::nullopt},
        {"empty YEAR counts as none", {{"YEAR", ""}, {"DATE", "2004-05-01"}}, &AudioMetadata::trackYear, 2004},
        {"compilation 0", {{"COMPILATION", "0"}}, &AudioMetadata::partOfACompilation, 0},
        {"compilation yes", {{"COMPILATION", "yes"}}, &AudioMetadata::partOfACompilation, 1},
        {"track text", {{"TRACK", "abc"}}, &AudioMetadata::trackNumber, 0},
    };
    for (const auto& c : cases) {
        const AudioMetadataPtr held = mapped(c.items);
        const AudioMetadata& m = *held;
        // The inner parentheses are required, because a call binds tighter than the .* operator.
        EXPECT_EQ((m.*c.field)(), c.expected) << c.what;
    }

    const struct {
        const char* what;
        std::initializer_list<Item> items;
        // Same scheme as the number table, but with text getters, whose type differs and so needs
        // a second table. An empty TITLE has to give no value, not an empty string.
        OptionalText (AudioMetadata::*field)() const;
        OptionalText expected;
    } texts[] = {
        {"UNSYNCEDLYRICS", {{"UNSYNCEDLYRICS", "u"}}, &AudioMetadata::lyrics, "u"},
        {"LYRICS before UNSYNCEDLYRICS", {{"UNSYNCEDLYRICS", "u"}, {"LYRICS", "l"}}, &AudioMetadata::lyrics, "l"},
        {"ENCODED BY", {{"ENCODED BY", "b"}, {"ENCODER", "c"}}, &AudioMetadata::sourceEncodedWith, "b"},
        {"ENCODER", {{"ENCODER", "c"}}, &AudioMetadata::sourceEncodedWith, "c"},
        {"empty item is no item", {{"TITLE", ""}}, &AudioMetadata::trackTitle, std::nullopt},
    };
    for (const auto& c : texts) {
        const AudioMetadataPtr held = mapped(c.items);
        const AudioMetadata& m = *held;
        EXPECT_EQ((m.*c.field)(), c.expected) << c.what;
    }
}

// The mapping only fills fields that have no value yet. The title and the year 1980 stay, and the
// artist, which was missing, is taken from the tag. When several tags are read into one record,
// the order of the calls therefore sets their priority.
TEST(APETagMappingTest, EarlierTagWins)
{
    AudioMetadata metadata;
    metadata.setTrackTitle(QString("From before"));
    metadata.setTrackYear(1980);
    TagLib::APE::Tag tag;
    tag.addValue("TITLE", "Later");
    tag.addValue("YEAR", "2004");
    tag.addValue("ARTIST", "Artist");
    AudioMetadata::addInfoFromAPETag(&tag, &metadata);
    EXPECT_EQ(metadata.trackTitle(), "From before");
    EXPECT_EQ(metadata.trackYear(), 1980);
    EXPECT_EQ(metadata.trackArtist(), "Artist");
}

// The size is passed along with the pointer because cover values contain zero bytes, at which a
// plain C string would end. The last argument marks the item as binary.
TagLib::APE::Item binaryItem(const char* key, const QByteArray& value)
{
    return TagLib::APE::Item(key, TagLib::ByteVector(value.constData(), uint(value.size())), true);
}

TEST(APETagMappingTest, CoverItems)
{
    const QByteArray png = pngImage(3, 2);
    // A cover value is a file name, a zero byte and the image. PNG data has zero bytes of its own
    // near the start, so the row without a file name would lose part of its image if the reader
    // split at the first zero unconditionally. Literals with an inner zero need their length
    // spelled out: "x.bin", the zero and "junk" make 5 + 1 + 4 = 10 bytes.
    const struct {
        const char* what;
        const char* key;
        QByteArray value;
        bool artwork;
        // Picture type derived from the item key: 3 for front, 4 for back, 8 for artist. APIC
        // counts as front. Rows without artwork do not use this or the two fields below.
        int type;
        const char* fileName;
        QByteArray data;
    } cases[] = {
        {"front", "Cover Art (Front)", "front.png" + QByteArray(1, '\0') + png, true, 3, "front.png", png},
        {"APIC", "APIC", "a.png" + QByteArray(1, '\0') + png, true, 3, "a.png", png},
        {"back keeps its type", "Cover Art (Back)", "b.png" + QByteArray(1, '\0') + png, true, 4, "b.png", png},
        {"artist", "Cover Art (Artist)", "c.png" + QByteArray(1, '\0') + png, true, 8, "c.png", png},
        {"empty file name", "Cover Art (Front)", QByteArray(1, '\0') + png, true, 3, "", png},
        {"image without a file name, whole", "Cover Art (Front)", png, true, 3, "", png},
        {"not an image: dropped", "Cover Art (Front)", QByteArray("x.bin\0junk", 10), false, 3, "", {}},
        {"empty: dropped", "Cover Art (Front)", QByteArray("x.png\0", 6), false, 3, "", {}},
    };
    for (const auto& c : cases) {
        TagLib::APE::Tag tag;
        tag.setItem(c.key, binaryItem(c.key, c.value));
        AudioMetadata metadata;
        AudioMetadata::addInfoFromAPETag(&tag, &metadata);
        const AlbumArtworkPtr artwork = metadata.albumArtwork();
        // Has to be an ASSERT: if artwork were missing where the row expects it, the lines below
        // would have nothing to check. The message names the failing row.
        ASSERT_EQ(bool(artwork), c.artwork) << c.what;
        if (!artwork)
            continue;
        EXPECT_EQ(artwork->artworkType(), c.type) << c.what;
        EXPECT_EQ(artwork->originalFilename(), c.fileName) << c.what;
        EXPECT_EQ(artwork->data(), c.data) << c.what;
        EXPECT_EQ(artwork->mimeType(), AlbumArtwork::mimeTypeForData(c.data)) << c.what;
    }
}

// The back cover is added first and its key also sorts first, so the front cover can only win by
// rule. Both items hold the same image, which leaves the file name to tell them apart.
TEST(APETagMappingTest, FrontCoverBeforeBackCover)
{
    const QByteArray png = pngImage(3, 2);
    TagLib::APE::Tag tag;
    tag.setItem("Cover Art (Back)", binaryItem("Cover Art (Back)", "back.png" + QByteArray(1, '\0') + png));
    tag.setItem("Cover Art (Front)", binaryItem("Cover Art (Front)", "front.png" + QByteArray(1, '\0') + png));
    AudioMetadata metadata;
    AudioMetadata::addInfoFromAPETag(&tag, &metadata);
    ASSERT_TRUE(metadata.albumArtwork());
    EXPECT_EQ(metadata.albumArtwork()->originalFilename(), "front.png");
}

// Real files of other programs, read in place, and broken tags: what each
// yields through the APE mapping. A tag whose counts or lengths run past its
// end yields what its intact items hold, or nothing; nothing crashes.
TEST(APETagMappingTest, TagsOfOtherProgramsAndBrokenTags)
{
    struct Case {
        std::string name;
        QString path;
        // The complete expected content, since it is compared with everything recordFields
        // reports. A field too many fails just like a missing one.
        RecordFields fields;
    };
    std::vector<Case> cases;
    // These files are optional. A missing one adds no row instead of failing the test.
    for (const char* name : {"ape.mp3", "ape-id3v1.mp3", "ape-id3v2.mp3"})
        if (QFile::exists(externalFixture(name)))
            cases.push_back({name, externalFixture(name), {{"trackTitle", "Title"}}});

    AudioMetadata written;
    written.setTrackTitle(QString("Title"));
    written.setTrackArtist(QString("Artist"));
    const QString mp3 = makeToneMp3();
    writeTags(mp3, written, kAPE);
    const QByteArray good = readFile(mp3);
    // Writes a copy of the good file with four bytes replaced, lowest byte first as APE stores its
    // numbers: 0x7FFFFFF0 becomes F0 FF FF 7F. All copies are written before the loop reads any,
    // so each one gets a directory of its own.
    const auto patched = [&](qsizetype at, quint32 value) {
        QByteArray bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
        const QString path = makeTempDir() + "/broken.mp3";
        writeFile(path, bytes);
        return path;
    };
    // The APE footer is 32 bytes long and ends this file, as only an APE tag was written. The tag
    // size stands at byte 12 of the footer and the item count at byte 16.
    const qsizetype footer = good.size() - 32;
    // An item starts with its value length and its flags, four bytes each, followed by the key.
    // The length therefore stands 8 bytes before the key, and the check below keeps that position
    // inside the file.
    const qsizetype firstKey = good.indexOf("ARTIST");
    ASSERT_GT(firstKey, 8);
    cases.push_back({"intact", mp3, {{"trackArtist", "Artist"}, {"trackTitle", "Title"}}});
    // A tag larger than the file is no tag.
    cases.push_back({"tag size past the file", patched(footer + 12, 0x7FFFFFF0u), {}});
    // The items there are, read until the tag ends.
    cases.push_back({"item count past the tag",
                     patched(footer + 16, 0x7FFFFFF0u),
                     {{"trackArtist", "Artist"}, {"trackTitle", "Title"}}});
    // Reading stops at an item that runs past the tag, losing the items after it.
    cases.push_back({"first item's length past the tag", patched(firstKey - 8, 0x7FFFFFF0u), {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagLib::MPEG::File file(QFile::encodeName(c.path).constData(), false);
        AudioMetadata metadata;
        // Passing false keeps TagLib from creating a tag, so the pointer may be null when the file
        // has no valid one. The mapping has to accept that and leave the record empty.
        AudioMetadata::addInfoFromAPETag(file.APETag(false), &metadata);
        EXPECT_EQ(recordFields(metadata), c.fields);
    }
}

// A cover item cut short (claiming far more bytes than there are) gives no
// artwork and leaves the record empty.
TEST(APETagMappingTest, CoverItemCutShortGivesNoArtwork)
{
    QByteArray bogus;
    // Built by hand in file order: a value length of 0x7FFFFFFF, flags 3 (read-only 1 plus binary
    // 2), the key, its closing zero and a single byte of value. The explicit counts of 4 keep the
    // zero bytes of the flags.
    bogus.append("\xff\xff\xff\x7f", 4).append("\x03\0\0\0", 4).append("Cover Art (Front)").append('\0').append("x");
    TagLib::APE::Item item;
    item.parse(TagLib::ByteVector(bogus.constData(), uint(bogus.size())));
    TagLib::APE::Tag tag;
    tag.setItem("Cover Art (Front)", item);
    AudioMetadata metadata;
    AudioMetadata::addInfoFromAPETag(&tag, &metadata);
    EXPECT_EQ(recordFields(metadata), RecordFields{});
}

} // namespace
