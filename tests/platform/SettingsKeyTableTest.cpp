/*
 * Checks how a raw setting becomes a typed value or is refused by the rule of its key, with no
 * store and no file involved. One table of cases and one set of format dictionaries go through
 * validatedValue, which takes a QVariant of whatever type a source delivers. Command-line text
 * goes through valueFromText, which is stricter about switches and also refuses unknown keys,
 * dictionaries and data. Both signal a refusal with an invalid QVariant and put the explanation in
 * the string passed by pointer, which has to name the key.
 */
#include "platform/SettingsKeyTable.h"

#include <gtest/gtest.h>
#include <QVariantMap>

namespace {

// The type of expected counts as well as its value, so a whole number has to be given as
// qint64(192) and not as plain 192.
struct ValueCase {
    const char* key;
    QVariant given;
    QVariant expected; // invalid: the value is refused
};

// Values as they come from the file (text), from code (numbers, booleans) and
// from the defaults resource (JSON numbers are doubles).
TEST(SettingsKeyTable, ValuesAreTypedOrRefusedByTheirKey)
{
    // Neighbouring rows mark the edge of a rule: quality takes "10" but not "11", numProcesses
    // takes "8" but not 0. A double without a fraction, 128.0, becomes qint64(128), while 192.5 is
    // refused rather than rounded. Text has to be a number to its end, so "192abc" fails, though
    // the spaces around " 4 " do no harm. A key the table does not know passes its value through
    // unchanged.
    const ValueCase cases[] = {
        {"bitrate", "192", qint64(192)},
        {"bitrate", 320, qint64(320)},
        {"bitrate", 128.0, qint64(128)},
        {"bitrate", "abc", {}},
        {"bitrate", "192abc", {}},
        {"bitrate", 100000, {}},
        {"bitrate", 100, {}}, // not a bitrate LAME encodes
        {"bitrate", 192.5, {}},
        {"sampleRate", "44100", qint64(44100)},
        {"sampleRate", 0, qint64(0)},
        {"sampleRate", 64000, {}},
        {"quality", "10", qint64(10)},
        {"quality", "11", {}},
        {"quality", -1, {}},
        {"vbrQuality", " 4 ", qint64(4)},
        {"method", 2, qint64(2)},
        {"method", 3, {}}, // constrained VBR is not an MP3 method
        {"mode", 3, qint64(3)},
        {"mode", 4, {}},
        {"encoderAction", 2, qint64(2)},
        {"encoderAction", 5, {}},
        {"dsd_decimation", "16", qint64(16)},
        {"dsd_decimation", 12, {}},
        {"numProcesses", "8", qint64(8)},
        {"numProcesses", 0, {}},
        {"runNumber", -1, {}},
        // Its reader says what a version outside the menu means.
        {"WriteMP3ID3v2TagVersion", 7, qint64(7)},
        {"dsd_gain", "10", 10.0}, // the DSD reader clamps
        {"dsd_gain", "loud", {}},
        {"dsd_gain", "nan", {}},
        {"writeMetadata", "true", true},
        {"writeMetadata", "NO", false},
        {"writeMetadata", "YES", true},
        {"writeMetadata", "0", false},
        {"writeMetadata", 2, true},
        {"writeMetadata", "maybe", {}},
        {"customNamingScheme", "{trackNumber} - {trackTitle}", "{trackNumber} - {trackTitle}"},
        {"customNamingScheme", QStringList{"{trackArtist}", "{trackTitle}"}, "{trackArtist}, {trackTitle}"},
        {"customNamingScheme", QVariantMap{{"a", 1}}, {}},
        {"destinationDirectoryBookmark", "AAEC", QByteArray("\x00\x01\x02", 3)},
        {"destinationDirectoryBookmark", "not base64!", {}},
        {"someKeyOfAnotherVersion", "anything", "anything"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.given.toString().toStdString());
        QString reason;
        const QVariant value = SettingsKeyTable::validatedValue(c.key, c.given, &reason);
        EXPECT_EQ(value.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(value, c.expected);
            // QVariant's == converts between number types, so an int 192 would equal qint64(192);
            // comparing the type ids catches a right number of the wrong type.
            EXPECT_EQ(value.typeId(), c.expected.typeId());
        } else {
            // The quotes belong to the match: they keep a longer name that merely contains the key
            // from passing.
            EXPECT_TRUE(reason.contains(QStringLiteral("\"%1\"").arg(c.key))) << reason.toStdString();
        }
    }
}

TEST(SettingsKeyTable, AnOutputFormatsDictionaryIsCheckedMemberByMember)
{
    const QVariantMap fromFile{{"enabled", "true"},       {"encoderType", "0"},      {"extension", "mp3"},
                               {"bitrate", "192"},        {"method", "0"},           {"mode", "2"},
                               {"quality", "8"},          {"vbrQuality", "8"},       {"sampleRate", "0"},
                               {"speexDenoise", "false"}, {"fileType", "1835087974"}};
    QString reason;
    // An invalid QVariant gives an empty map, so the check below also catches a dictionary that
    // was refused as a whole.
    const QVariantMap typed = SettingsKeyTable::validatedValue("previousMP3Settings", fromFile, &reason).toMap();
    ASSERT_FALSE(typed.isEmpty()) << reason.toStdString();
    EXPECT_EQ(typed.value("enabled"), QVariant(true));
    EXPECT_EQ(typed.value("bitrate"), QVariant(qint64(192)));
    EXPECT_EQ(typed.value("extension"), QVariant("mp3"));
    EXPECT_EQ(typed.value("speexDenoise"), QVariant(false));
    EXPECT_EQ(typed.value("fileType"), QVariant(qint64(1835087974)));

    struct Bad {
        const char* member;
        QVariant value;
    };
    const Bad bad[] = {{"bitrate", "abc"},   {"bitrate", 100000}, {"sampleRate", 64000},
                       {"enabled", "maybe"}, {"mode", 7},         {"quality", 12}};
    for (const Bad& b : bad) {
        // A fresh copy of the good dictionary with one member replaced, so a refusal can come from
        // that member alone, and one bad member is enough to refuse the whole dictionary.
        QVariantMap d = fromFile;
        d.insert(b.member, b.value);
        reason.clear();
        EXPECT_FALSE(SettingsKeyTable::validatedValue("defaultEncoderSetting", d, &reason).isValid()) << b.member;
        // Inside a dictionary the reason gives the path, such as "defaultEncoderSetting/mode", so
        // that a person can find the line in its group.
        EXPECT_TRUE(reason.contains(QStringLiteral("\"defaultEncoderSetting/%1\"").arg(b.member)))
            << reason.toStdString();
    }

    // Another family's bitrate is in bits per second: LAME's table is for MP3 only.
    QVariantMap opus = fromFile;
    // The type decides which bitrate rule applies: 100000 was refused above under type 0, while
    // 128000 passes here under type 9.
    opus.insert("encoderType", 9);
    opus.insert("bitrate", 128000);
    EXPECT_TRUE(SettingsKeyTable::validatedValue("defaultEncoderSetting", opus, &reason).isValid());
}

TEST(SettingsKeyTable, CommandLineTextIsCheckedByTheSameTable)
{
    QString reason;
    EXPECT_EQ(SettingsKeyTable::valueFromText("bitrate", "256", &reason), QVariant(qint64(256)));
    EXPECT_EQ(SettingsKeyTable::valueFromText("writeMetadata", "yes", &reason), QVariant(true));

    const std::pair<const char*, const char*> refused[] = {
        {"bitrate", "257"},     {"sampleRate", "64000"},         {"writeMetadata", "maybe"},
        {"writeMetadata", "2"}, // a switch takes 1/0 and the words, not other numbers
        {"noSuchKey", "1"},     {"defaultEncoderSetting", "{}"}, {"destinationDirectoryBookmark", "AAEC"},
    };
    for (const auto& [key, text] : refused) {
        // Cleared on each round, or a reason left from the previous key could satisfy the check
        // below.
        reason.clear();
        EXPECT_FALSE(SettingsKeyTable::valueFromText(key, text, &reason).isValid()) << key << "=" << text;
        EXPECT_TRUE(reason.contains(key)) << reason.toStdString();
    }
    reason.clear();
    SettingsKeyTable::valueFromText("bitrate", "257", &reason);
    // For a number outside a fixed list the reason spells out the permitted numbers, so 257 is
    // answered with the list that starts at 8, 16.
    EXPECT_TRUE(reason.contains("one of 8, 16")) << reason.toStdString();
}

} // namespace
