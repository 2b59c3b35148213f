/*
 * Checks how Vorbis comment fields become AudioMetadata fields. Most cases build a TagLib
 * XiphComment in memory, pass it to addInfoFromVorbisTag and read the getters, with tables
 * covering alternative names, precedence and odd values. Picture blocks are put together byte by
 * byte, so that damaged ones can be tried as well. The last test takes the longer way: oggenc
 * writes a real file, and TagLib parses it before the same mapping runs.
 */
#include "metadata/AudioMetadata.h"

#include "TagTestSupport.h"
#include "TestSupport.h"

#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Holds bare pointers, which is fine for the string literals used here; it owns nothing.
struct Field {
    const char* name;
    const char* value;
};

AudioMetadataPtr mapped(std::initializer_list<Field> fields)
{
    // The fields go in with replace set to false, so a repeated name adds a second value instead
    // of overwriting the first. Values are decoded as UTF-8, which "Tï" depends on.
    TagLib::Ogg::XiphComment tag;
    for (const Field& field : fields)
        tag.addField(field.name, TagLib::String(field.value, TagLib::String::UTF8), false);
    auto metadata = std::make_shared<AudioMetadata>();
    AudioMetadata::addInfoFromVorbisTag(&tag, metadata.get());
    return metadata;
}

TEST(XiphCommentMappingTest, EveryNameFeedsItsField)
{
    // Most names appear in their main spelling here. TRACKNUMBER also carries a total: "3/12" must
    // give track 3. COMPILATION is given as the word "true" and must come out as 1.
    const AudioMetadataPtr held =
        mapped({{"TITLE", "Tï"},       {"ARTIST", "Ar"},        {"ALBUM", "Al"},      {"YEAR", "1999"},
                {"DESCRIPTION", "De"}, {"TRACKNUMBER", "3/12"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"},
                {"DISCTOTAL", "2"},    {"GENRE", "Ge"},         {"GROUPING", "Gr"},   {"COMPOSER", "Cm"},
                {"ALBUMARTIST", "AA"}, {"LYRICS", "Ly"},        {"BPM", "90"},        {"KEY", "C#m"},
                {"ISRC", "X1"},        {"COMPILATION", "true"}, {"ENCODEDBY", "Enc"}, {"COPYRIGHT", "(c)"}});
    const AudioMetadata& m = *held;
    EXPECT_EQ(m.trackTitle(), QStringLiteral("Tï"));
    EXPECT_EQ(m.trackArtist(), "Ar");
    EXPECT_EQ(m.albumTitle(), "Al");
    EXPECT_EQ(m.trackYear(), 1999);
    EXPECT_EQ(m.trackComment(), "De");
    EXPECT_EQ(m.trackNumber(), 3);
    EXPECT_EQ(m.totalTracks(), 12);
    EXPECT_EQ(m.discNumber(), 1);
    EXPECT_EQ(m.discTotal(), 2);
    EXPECT_EQ(m.trackGenre(), "Ge");
    EXPECT_EQ(m.grouping(), "Gr");
    EXPECT_EQ(m.trackComposer(), "Cm");
    EXPECT_EQ(m.albumArtist(), "AA");
    EXPECT_EQ(m.lyrics(), "Ly");
    EXPECT_EQ(m.bpm(), 90);
    EXPECT_EQ(m.key(), "C#m");
    EXPECT_EQ(m.ISRC(), "X1");
    EXPECT_EQ(m.partOfACompilation(), 1);
    EXPECT_EQ(m.sourceEncodedWith(), "Enc");
    EXPECT_EQ(m.trackCopyright(), "(c)");
}

TEST(XiphCommentMappingTest, AlternativeNamesJoinedValuesAndYears)
{
    // Each row gives the fields to put in, the getter to ask and the text to expect. In the two
    // rows about precedence the losing name is added first, so a mapping that simply took the
    // first field added would fail. Two ARTIST values must come out joined as "A; B".
    const struct {
        const char* what;
        std::initializer_list<Field> fields;
        OptionalText (AudioMetadata::*field)() const;
        OptionalText expected;
    } texts[] = {
        {"two artists kept as two values", {{"ARTIST", "A"}, {"ARTIST", "B"}}, &AudioMetadata::trackArtist, "A; B"},
        {"AUTHOR", {{"AUTHOR", "Au"}}, &AudioMetadata::trackArtist, "Au"},
        {"ARTIST before AUTHOR", {{"AUTHOR", "Au"}, {"ARTIST", "Ar"}}, &AudioMetadata::trackArtist, "Ar"},
        {"COMMENT", {{"COMMENT", "c"}}, &AudioMetadata::trackComment, "c"},
        {"DESCRIPTION before COMMENT", {{"COMMENT", "c"}, {"DESCRIPTION", "d"}}, &AudioMetadata::trackComment, "d"},
        {"UNSYNCEDLYRICS", {{"UNSYNCEDLYRICS", "u"}}, &AudioMetadata::lyrics, "u"},
        {"ENCODER", {{"ENCODER", "e"}}, &AudioMetadata::sourceEncodedWith, "e"},
        {"field names in lower case", {{"title", "t"}}, &AudioMetadata::trackTitle, "t"},
    };
    for (const auto& c : texts) {
        const AudioMetadataPtr held = mapped(c.fields);
        EXPECT_EQ(((*held).*c.field)(), c.expected) << c.what;
    }

    // The same layout for numbers. Unusable input does not always mean an absent value: a DATE
    // without a year leaves the year unset, while a BPM that is not a number gives 0, and
    // COMPILATION "no" gives 0 as well.
    const struct {
        const char* what;
        std::initializer_list<Field> fields;
        OptionalNumber (AudioMetadata::*field)() const;
        OptionalNumber expected;
    } numbers[] = {
        {"YEAR before DATE", {{"YEAR", "1999"}, {"DATE", "2004-05-01"}}, &AudioMetadata::trackYear, 1999},
        {"DATE alone", {{"DATE", "2004-05-01"}}, &AudioMetadata::trackYear, 2004},
        {"DATE as a timestamp", {{"DATE", "2011-03-04T05:06:07Z"}}, &AudioMetadata::trackYear, 2011},
        {"DATE that is no date", {{"DATE", "the summer of love"}}, &AudioMetadata::trackYear, std::nullopt},
        {"TRACKNUM", {{"TRACKNUM", "4"}}, &AudioMetadata::trackNumber, 4},
        {"TOTALTRACKS", {{"TOTALTRACKS", "7"}}, &AudioMetadata::totalTracks, 7},
        {"DISCNUM", {{"DISCNUM", "2"}}, &AudioMetadata::discNumber, 2},
        {"TOTALDISCS", {{"TOTALDISCS", "3"}}, &AudioMetadata::discTotal, 3},
        {"compilation no", {{"COMPILATION", "no"}}, &AudioMetadata::partOfACompilation, 0},
        {"BPM not a number", {{"BPM", "fast"}}, &AudioMetadata::bpm, 0},
    };
    for (const auto& c : numbers) {
        const AudioMetadataPtr held = mapped(c.fields);
        EXPECT_EQ(((*held).*c.field)(), c.expected) << c.what;
    }
}

QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    // The explicit length is needed because small numbers begin with zero bytes, at which a C
    // string would end.
    return QByteArray(bytes, 4);
}

QByteArray pictureBlock(quint32 type, const QByteArray& mime, const QByteArray& description, const QByteArray& data)
{
    // Follows the FLAC picture layout: type, MIME, description, width, height, colour depth,
    // number of palette colours and data, with a length before each variable part. The numbers
    // take 32 bytes in total. Width and height are fixed at 3 and 2 whatever image is passed, so
    // they do not describe the 5 by 4 picture used further down.
    return bigEndian32(type) + bigEndian32(quint32(mime.size())) + mime + bigEndian32(quint32(description.size()))
        + description + bigEndian32(3) + bigEndian32(2) + bigEndian32(24) + bigEndian32(0)
        + bigEndian32(quint32(data.size())) + data;
}

TEST(XiphCommentMappingTest, PictureBlockField)
{
    const QByteArray png = pngImage(3, 2);
    // The MIME type named here is deliberately wrong. The image is a PNG, and the expected
    // "image/png" shows that the type is taken from the data. The description has a non-ASCII
    // letter to test UTF-8.
    const QByteArray back = pictureBlock(4, "image/x-test", "Bäck", png).toBase64();
    const QByteArray front = pictureBlock(3, "image/png", "Front", png).toBase64();
    // With a 9-byte MIME and no description, the data length field occupies bytes 37 to 40,
    // counted from 0. Keeping 40 bytes cuts off its last byte, so the block ends before any image
    // data.
    const QByteArray lying = pictureBlock(3, "image/png", "", png).left(40).toBase64();
    // Where artwork is false, the remaining expectations are only fillers, because the loop skips
    // them. In the second row the back cover comes first, so picking the front cover takes more
    // than using the first block.
    const struct {
        const char* what;
        QList<QByteArray> values;
        bool artwork;
        int type;
        const char* mime;
        const char* description;
    } cases[] = {
        {"one block, MIME from the data", {back}, true, 4, "image/png", "Bäck"},
        {"two blocks: the front cover leads", {back, front}, true, 3, "image/png", "Front"},
        {"cut-off block", {lying}, false, 0, "", ""},
        {"no Base64 at all", {"!!!!"}, false, 0, "", ""},
    };
    for (const auto& c : cases) {
        TagLib::Ogg::XiphComment tag;
        for (const QByteArray& value : c.values)
            tag.addField("METADATA_BLOCK_PICTURE", TagLib::String(value.toStdString()), false);
        AudioMetadata metadata;
        AudioMetadata::addInfoFromVorbisTag(&tag, &metadata);
        const AlbumArtworkPtr artwork = metadata.albumArtwork();
        // bool() is needed because a shared pointer does not convert to bool implicitly in a
        // comparison.
        ASSERT_EQ(bool(artwork), c.artwork) << c.what;
        if (!artwork)
            continue;
        EXPECT_EQ(artwork->artworkType(), c.type) << c.what;
        EXPECT_EQ(artwork->mimeType(), c.mime) << c.what;
        // The expected text is UTF-8 in the source, so it is decoded before the comparison.
        EXPECT_EQ(artwork->comments(), QString::fromUtf8(c.description)) << c.what;
        EXPECT_EQ(artwork->data(), png) << c.what;
        EXPECT_EQ(artwork->width(), 3) << c.what;
    }
}

// oggenc writes the comments; TagLib parses the picture blocks (and the old
// COVERART images) into the comment's picture list.
TEST(XiphCommentMappingTest, OggVorbisFileMadeByOggenc)
{
    const QByteArray png = pngImage(5, 4);
    const QString ogg = makeTempDir() + "/tagged.ogg";
    // The date has its year at the end, unlike the ISO dates in the table above, and must still
    // give 2004. ARTIST is passed twice to check that joined values also survive a real file.
    const auto made = makeFixture("oggenc",
                                  {"-Q", "-t", "Tïtle", "-c", "ARTIST=A", "-c", "ARTIST=B", "-d", "1 May 2004", "-N",
                                   "5", "-c", "COMPILATION=1", "-c",
                                   "METADATA_BLOCK_PICTURE=" + pictureBlock(3, "image/png", "cover", png).toBase64(),
                                   toneWav(), "-o", ogg});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    TagLib::Ogg::Vorbis::File file(QFile::encodeName(ogg).constData());
    ASSERT_TRUE(file.isValid());
    AudioMetadata metadata;
    AudioMetadata::addInfoFromVorbisTag(file.tag(), &metadata);
    EXPECT_EQ(metadata.trackTitle(), QStringLiteral("Tïtle"));
    EXPECT_EQ(metadata.trackArtist(), "A; B");
    EXPECT_EQ(metadata.trackYear(), 2004);
    EXPECT_EQ(metadata.trackNumber(), 5);
    EXPECT_EQ(metadata.partOfACompilation(), 1);
    // The checks below dereference the artwork, so the test must stop here if there is none.
    ASSERT_TRUE(metadata.albumArtwork());
    EXPECT_EQ(metadata.albumArtwork()->data(), png);
    EXPECT_EQ(metadata.albumArtwork()->comments(), "cover");
    EXPECT_EQ(metadata.albumArtwork()->mimeType(), "image/png");

    const QString old = makeTempDir() + "/coverart.ogg";
    // COVERART carries just the Base64 image, with no type or description around it, so only the
    // image bytes are compared.
    ASSERT_EQ(makeFixture("oggenc", {"-Q", "-c", "COVERART=" + png.toBase64(), toneWav(), "-o", old}).exitCode, 0);
    TagLib::Ogg::Vorbis::File oldFile(QFile::encodeName(old).constData());
    AudioMetadata oldMetadata;
    AudioMetadata::addInfoFromVorbisTag(oldFile.tag(), &oldMetadata);
    ASSERT_TRUE(oldMetadata.albumArtwork());
    EXPECT_EQ(oldMetadata.albumArtwork()->data(), png);
}

} // namespace
