/*
 * Pins down how loosely written tag texts become numbers, flags, dates and pictures, mostly with
 * tables of input and expected result. TagFieldConversions works on text and on the record's year
 * and date, DateReader picks a year out of free-form dates, and FLACPictureBlock parses a binary
 * block whose lengths may lie. The two date readers differ on purpose in their results: isoDate
 * keeps the valid beginning of a text, while yearFromText refuses a date whose month is
 * impossible.
 */
#include "metadata/TagFieldConversions.h"
#include "metadata/AudioMetadata.h"
#include "metadata/DateReader.h"
#include "metadata/FLACPictureBlock.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using C = TagFieldConversions;

// Spaces and one sign may come before the digits, and reading stops at the first other character,
// so "+4/9" gives 4. A space between sign and digits leaves no number and gives 0. Too many digits
// give the largest qint64 and do not wrap around.
TEST(TagFieldConversionsTest, LeadingInteger)
{
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {
        {"12abc", 12}, {"abc", 0},
        {"", 0},       {"  7", 7},
        {"-3", -3},    {"+4/9", 4},
        {"3/12", 3},   {"007", 7},
        {" - 5", 0},   {"99999999999999999999999", std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::leadingInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

// A leading y or t in either case means true, as does a number other than 0. Spaces, a sign and
// leading zeros are passed over first, so "-0009" is true because of its 9 while "000" is false.
TEST(TagFieldConversionsTest, Flag)
{
    const struct {
        const char* text;
        bool value;
    } cases[] = {
        {"1", true},      {"0", false}, {"Yes", true},   {"yes", true},   {"True", true}, {"t", true}, {"no", false},
        {"false", false}, {"", false},  {"  001", true}, {"-0009", true}, {"000", false}, {"2", true}, {"x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::flag(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The slash decides whether there is a total: "7" has none, but "7/" has a total of 0. Either half
// falls back to 0 when it has no digits, and a second slash ends the total, so "1/2/3" gives 1 and
// 2.
TEST(TagFieldConversionsTest, NumberAndTotal)
{
    const struct {
        const char* text;
        qint64 number;
        std::optional<qint64> total;
    } cases[] = {
        {"3/12", 3, 12},  {"/12", 0, 12}, {"7", 7, std::nullopt}, {"7/", 7, 0},
        {" 2 / 3", 2, 3}, {"a/b", 0, 0},  {"", 0, std::nullopt},  {"1/2/3", 1, 2},
    };
    for (const auto& c : cases) {
        const auto pair = C::numberAndTotal(QString::fromUtf8(c.text));
        EXPECT_EQ(pair.number, c.number) << c.text;
        EXPECT_EQ(pair.total, c.total) << c.text;
    }
}

TEST(TagFieldConversionsTest, TagTextKeepsEveryWellFormedTextAndDropsBrokenOnes)
{
    // Half of a UTF-16 pair without its partner. The x after it shows that the whole text is
    // dropped, not just the broken character.
    const QString loneSurrogate = QString(QChar(0xD800)) + "x";
    for (const QString& text : {QStringLiteral("Café"), QStringLiteral("Καλημέρα"), QStringLiteral("日本語")}) {
        const TagLib::String converted = C::tagText(text);
        EXPECT_EQ(C::text(converted), text);
    }
    EXPECT_TRUE(C::tagText(loneSurrogate).isEmpty()) << "no Unicode encoding holds it";
    EXPECT_TRUE(C::tagText(std::nullopt).isEmpty());
}

// Parts are checked from left to right and the first invalid one cuts off everything behind it.
// "2021-13-04" keeps the year alone because month 13 fails, and "2021-02-30" keeps "2021-02"
// because February has no such day. A space before the time becomes a T. Text that does not open
// with a four-digit year standing by itself, such as "20210504", gives no date.
TEST(TagFieldConversionsTest, IsoDateKeepsItsValidLeadingPart)
{
    const struct {
        const char* text;
        const char* date; // null: no ISO date
    } cases[] = {
        {"2021", "2021"},
        {"2021-05", "2021-05"},
        {"2021-05-04", "2021-05-04"},
        {" 2021-05-04 ", "2021-05-04"},
        {"2021-05-04T12:30", "2021-05-04T12:30"},
        {"2021-05-04 12:30:15", "2021-05-04T12:30:15"},
        {"2021-05-04T12", "2021-05-04T12"},
        {"2021-13-04", "2021"},
        {"2021-02-30", "2021-02"},
        {"2020-02-29", "2020-02-29"},
        {"2021-05-04T25:00", "2021-05-04"},
        {"2004/05/01", "2004"},
        {"20210504", nullptr},
        {"01.05.2004", nullptr},
        {"May 1, 2004", nullptr},
        {"0000", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto date = C::isoDate(QString::fromUtf8(c.text));
        EXPECT_EQ(date.has_value(), c.date != nullptr) << c.text;
        // Both must be present before they are compared; a mismatch in presence was already
        // reported above.
        if (date && c.date) {
            EXPECT_EQ(*date, QString::fromLatin1(c.date)) << c.text;
        }
    }
}

// The full date goes with the year of the tag that gave it; a tag writes it
// only while it still agrees with the record's year.
TEST(TagFieldConversionsTest, TheFullDateStaysWithItsYear)
{
    AudioMetadata record;
    // An empty record takes both the year and the full date from the same text, which keeps the
    // two in agreement.
    C::setDateIfAbsent(&record, "2021-05-04T12:30");
    EXPECT_EQ(record.trackYear(), 2021);
    EXPECT_EQ(record.trackDate(), QStringLiteral("2021-05-04T12:30"));
    EXPECT_EQ(record.dateText(), QStringLiteral("2021-05-04T12:30"));
    // A later tag gives neither.
    C::setDateIfAbsent(&record, "1999-01-02");
    EXPECT_EQ(record.trackDate(), QStringLiteral("2021-05-04T12:30"));
    // The user changes the year: the old full date is no longer written.
    record.setTrackYear(2022);
    EXPECT_EQ(record.dateText(), QStringLiteral("2022"));
    record.setTrackYear(std::nullopt);
    EXPECT_FALSE(record.dateText().has_value());

    // The year 2000 is already there, so the whole date is turned down; taking just the full date
    // would pair it with a year it does not belong to.
    AudioMetadata earlierYear;
    earlierYear.setTrackYear(2000);
    C::setDateIfAbsent(&earlierYear, "2021-05-04");
    EXPECT_EQ(earlierYear.trackYear(), 2000);
    EXPECT_FALSE(earlierYear.trackDate().has_value()) << "another tag's date is not this year's";

    AudioMetadata yearField;
    // With true as the last argument the text supplies a year and no full date.
    C::setDateIfAbsent(&yearField, "1987 (remastered)", true);
    EXPECT_EQ(yearField.trackYear(), 1987);
    EXPECT_FALSE(yearField.trackDate().has_value());
}

// Day and month may come in either order, and of two years the first counts, as in "1999-2000".
// Eight digits are read as year, month and day, so "20041301" fails on month 13 and does not fall
// back to 2004. A bare "12" is too short for a year, and "0000" is not accepted as one.
TEST(DateReaderTest, YearOfCommonDateForms)
{
    const struct {
        const char* text;
        std::optional<int> year;
    } cases[] = {
        {"2004", 2004},
        {"2004-05-01", 2004},
        {"2004/05/01", 2004},
        {"01.05.2004", 2004},
        {"05/01/2004", 2004},
        {"25/12/1999", 1999},
        {"May 1, 2004", 2004},
        {"1 May 2004", 2004},
        {"1 September 1987", 1987},
        {"2004-05-01T12:34:56Z", 2004},
        {"2004-05-01T12:34:56.789+02:00", 2004},
        {"2004-05", 2004},
        {"  1999  ", 1999},
        {"Sat, 01 May 2004 10:00:00 +0000", 2004},
        {"no date at all", std::nullopt},
        {"", std::nullopt},
        {"2004-13-45", std::nullopt},
        {"12", std::nullopt},
        {"1999-2000", 1999},
        {"1999 - 2000", 1999},
        {"20040501", 2004},
        {"20041301", std::nullopt},
        {"1999 (remaster 2010)", 1999},
        {"1999 [2010 reissue]", 1999},
        {"0000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateReader::yearFromText(QString::fromUtf8(c.text)), c.year) << c.text;
}

QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Writes the fields in the order of a FLAC picture block, with fixed values for width 16, height
// 9, depth 24 and 0 palette colours. Lengths count bytes, not characters, so the UTF-8 description
// "Bäck" is stored with length 5.
QByteArray pictureBlock(quint32 type, const QByteArray& mime, const QByteArray& description, const QByteArray& data)
{
    return bigEndian32(type) + bigEndian32(quint32(mime.size())) + mime + bigEndian32(quint32(description.size()))
        + description + bigEndian32(16) + bigEndian32(9) + bigEndian32(24) + bigEndian32(0)
        + bigEndian32(quint32(data.size())) + data;
}

TEST(FLACPictureBlockTest, ParsesAWholeBlock)
{
    const auto block = FLACPictureBlock::parse(pictureBlock(4, "image/png", "Bäck", "PIXELS"));
    // The block is dereferenced below, so a failed parse has to end the test here.
    ASSERT_TRUE(block);
    EXPECT_EQ(block->pictureType, 4u);
    EXPECT_EQ(block->mimeType, "image/png");
    EXPECT_EQ(block->description, QStringLiteral("Bäck"));
    EXPECT_EQ(block->width, 16u);
    EXPECT_EQ(block->height, 9u);
    EXPECT_EQ(block->data, "PIXELS");
}

TEST(FLACPictureBlockTest, RejectsBlocksWhoseLengthsDoNotFit)
{
    const QByteArray whole = pictureBlock(3, "image/jpeg", "d", "DATA");
    QByteArray hugeData = whole;
    // The block ends with a 4-byte length and the 4 bytes of DATA, so the length starts 8 bytes
    // before the end. Added to an offset in 32 bits, a value this close to the limit would wrap
    // around and seem to fit.
    hugeData.replace(whole.size() - 8, 4, bigEndian32(0xFFFFFFF0u));
    QByteArray hugeMime = whole;
    // The MIME length comes directly after the 4-byte picture type.
    hugeMime.replace(4, 4, bigEndian32(0x7FFFFFFFu));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"only the type", whole.left(4)},
        {"cut inside the image data", whole.left(whole.size() - 1)},
        {"data length beyond the block", hugeData},
        {"MIME length beyond the block", hugeMime},
        {"garbage", QByteArray("not a picture block at all")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(FLACPictureBlock::parse(c.bytes)) << c.what;
    // Bytes after the image data are no harm.
    EXPECT_TRUE(FLACPictureBlock::parse(whole + "trailing"));
}

} // namespace
