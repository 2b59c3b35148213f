/*
 * Holds the rule for each known settings key and turns a raw value into the type its rule asks
 * for, or refuses it with a reason. Two static tables, one for top-level keys and one for the
 * members of an output format's dictionary, are indexed by hash on first use. validatedValue looks
 * up the rule and hands plain values to scalar and dictionaries to encoderSettingsDictionary,
 * which calls scalar for each member it knows. valueFromText applies stricter checks for a command
 * line and then joins the same path. Throughout, an invalid QVariant means refusal, so a result
 * has to be tested with isValid() and not by its content: false, 0 and empty text are good
 * results.
 */
#include "SettingsKeyTable.h"

#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"

#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Kind = SettingsKeyTable::Kind;
using Rule = SettingsKeyTable::Rule;

// The bitrates LAME encodes (MPEG-1, -2 and -2.5 layer III together), in kbps.
const QList<qint64> kLameBitrates{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
// The output sample rates LAME writes; 0 keeps the source's rate.
const QList<qint64> kLameSampleRates{0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The helpers down to encoderSettings() fill a Rule in the order kind, allowed numbers, minimum,
// maximum. An empty list and an unset bound mean no limit.
Rule boolean()
{
    return {Kind::Boolean, {}, {}, {}};
}
Rule integer()
{
    return {Kind::Integer, {}, {}, {}};
}
Rule integer(double minimum, double maximum)
{
    return {Kind::Integer, {}, minimum, maximum};
}
// An empty list would not forbid everything: scalar reads it as no restriction.
Rule oneOf(const QList<qint64>& values)
{
    return {Kind::Integer, values, {}, {}};
}
// A key that names one of a few choices takes their numbers.
Rule choice(const QString& key)
{
    // A key that SettingChoices has no row for yields an empty list and would then accept every
    // integer, so the row there has to exist before the key is listed here.
    return oneOf(SettingChoices::numbers(key));
}
// The same for a member of an output format's dictionary.
Rule formatChoice(const QString& member)
{
    return oneOf(SettingChoices::formatNumbers(member));
}
Rule number()
{
    return {Kind::Float, {}, {}, {}};
}
Rule text()
{
    return {Kind::Text, {}, {}, {}};
}
Rule data()
{
    return {Kind::Data, {}, {}, {}};
}
Rule encoderSettings()
{
    return {Kind::EncoderSettings, {}, {}, {}};
}

// One table entry; keys must be unique within a table, since indexOf lets a later entry replace an
// earlier one while keys() would list both.
struct Row {
    QString key;
    Rule rule;
};

// The top-level keys. WriteMP3ID3v2TagVersion, dsd_gain and numProcesses take
// every number: their readers (SettingChoices for the first) say what a value
// outside the menus means.
const QList<Row>& rows()
{
    using namespace SettingsKeys;
    // Built on the first call from the LAME lists above, which it copies, so that call has to come
    // after this file's globals are initialised. The order here is the order keys() returns.
    static const QList<Row> table{
        {SettingsKeys::numProcesses, integer(1, std::numeric_limits<int>::max())},
        {showLogOnError, boolean()},
        {keepFilesInQueueAfterEncoding, boolean()},
        {keepFilesInQueueAfterWritingMetadata, boolean()},
        {deleteOriginal, boolean()},
        {openOutputDirectoryWhenFinished, boolean()},
        {firstRun, boolean()},
        {runNumber, integer(0, std::numeric_limits<qint64>::max())},

        {destinationDirectory, text()},
        {destinationDirectoryBookmark, data()},
        {outputSameAsSource, boolean()},
        {preserveInputFileDirectoryStructure, boolean()},
        {useCustomNamingScheme, boolean()},
        {customNamingScheme, text()},
        {useTwoDigitNumbers, boolean()},
        {createWindowsSafeFilenames, boolean()},
        {createSMBSafeFilenames, boolean()},
        {replaceInvalidCharactersWith, text()},
        {overwriteOutputFiles, boolean()},
        {promptBeforeOverwriting, boolean()},
        {updateOutputsWhenSourceChanged, boolean()},
        {renameAfterUpdatingMetadata, boolean()},
        {skipFilesOfSameType, boolean()},

        {writeMetadata, boolean()},
        {writeMP3ID3v1Tag, boolean()},
        {writeMP3ID3v2Tag, boolean()},
        {writeMP3ApeTag, boolean()},
        {WriteMP3ID3v2TagVersion, integer()},
        {writeEncodedByMetadataTag, boolean()},
        {replayGain, choice(replayGain)},
        {writeFormatStringToComments, boolean()},
        {commentsFormatString, text()},
        {readAlbumArtworkFromFile, boolean()},
        {readAlbumArtworkFileName, text()},
        {fallbackOnFilenameWhenTitleIsMissing, boolean()},
        {saveAlbumArtworkToFile, boolean()},
        {albumArtworkFileName, text()},
        {addToiTunesLibrary, boolean()},
        {addToiTunesPlaylist, boolean()},
        {iTunesPlaylistName, text()},
        {dsd_decimation, choice(dsd_decimation)},
        {dsd_gain, number()},

        {defaultEncoderSetting, encoderSettings()},
        {previousMP3Settings, encoderSettings()},
        {SettingsKeys::bitrate, oneOf(kLameBitrates)},
        {SettingsKeys::quality, integer(0, 10)},
        {SettingsKeys::vbrQuality, integer(0, 10)},
        {SettingsKeys::sampleRate, oneOf(kLameSampleRates)},
        {SettingsKeys::method, choice(SettingsKeys::method)},
        {SettingsKeys::mode, choice(SettingsKeys::mode)},
        {SettingsKeys::encoderAction, choice(SettingsKeys::encoderAction)},

        {supportEmailAddress, text()},
    };
    return table;
}

// The members of an output format's dictionary. Numbers are 32-bit (the
// four-character codes may be written unsigned).
const QList<Row>& encoderSettingsRows()
{
    // The range joins the signed and the unsigned one, -2147483648 to 4294967295, so that the same
    // 32 bits pass as -1 or as 4294967295.
    static const Rule int32 =
        integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
    static const QList<Row> table{
        {QStringLiteral("enabled"), boolean()},
        {QStringLiteral("encoderType"), integer(0, 9)},
        {QStringLiteral("extension"), text()},
        {QStringLiteral("bitrate"), int32},
        {QStringLiteral("bitDepth"), int32},
        {QStringLiteral("quality"), int32},
        {QStringLiteral("sampleRate"), int32},
        {QStringLiteral("method"), formatChoice(QStringLiteral("method"))},
        {QStringLiteral("mode"), formatChoice(QStringLiteral("mode"))},
        {QStringLiteral("vbrQuality"), int32},
        {QStringLiteral("fileType"), int32},
        {QStringLiteral("formatID"), int32},
        {QStringLiteral("formatFlags"), int32},
        {QStringLiteral("framesPerPacket"), int32},
        {QStringLiteral("flacCompressionLevel"), int32},
        {QStringLiteral("flacVerifyEncoding"), boolean()},
        {QStringLiteral("encoderAction"), formatChoice(QStringLiteral("encoderAction"))},
        {QStringLiteral("macCompressionLevel"), int32},
        {QStringLiteral("speexAdaptiveGainControl"), boolean()},
        {QStringLiteral("speexDenoise"), boolean()},
        {QStringLiteral("speexVoiceActivityDetection"), boolean()},
        {QStringLiteral("speexDiscontinuousTransmission"), boolean()},
    };
    return table;
}

QHash<QString, Rule> indexOf(const QList<Row>& table)
{
    QHash<QString, Rule> h;
    for (const Row& row : table)
        h.insert(row.key, row.rule);
    return h;
}

// The pointer stays good for the life of the program, because both indexes are static and are not
// changed after they are built.
const Rule* lookUp(const QHash<QString, Rule>& index, const QString& key)
{
    const auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &it.value();
}

const Rule* topLevelRule(const QString& key)
{
    static const QHash<QString, Rule> index = indexOf(rows());
    return lookUp(index, key);
}

const Rule* memberRule(const QString& key)
{
    static const QHash<QString, Rule> index = indexOf(encoderSettingsRows());
    return lookUp(index, key);
}

// Integer text: optional blanks and sign, then decimal digits only.
std::optional<qint64> integerFromText(const QString& text)
{
    // Parts of a number do not count: "44100.0" and "12 kbps" both fail, and so does a number
    // beyond 64 bits.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Bool is left out on purpose: true for an integer key is refused rather than read as 1.
bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// A short text of a value for messages.
QString shownValue(const QVariant& value)
{
    // Containers are named by kind and data by its size, which keeps a message short; a list of
    // strings is joined, because that is how text with commas may arrive.
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QStringLiteral("a dictionary");
    case QMetaType::QVariantList:
        return QStringLiteral("a list");
    case QMetaType::QStringList:
        return QStringLiteral("\"%1\"").arg(value.toStringList().join(QStringLiteral(", ")));
    case QMetaType::QByteArray:
        return QStringLiteral("a block of %1 bytes").arg(value.toByteArray().size());
    default:
        return QStringLiteral("\"%1\"").arg(value.toString());
    }
}

// Converts one value to the type of the rule's kind: bool, qint64, double, QString or QByteArray.
// It tests the type the value has now rather than relying on QVariant's own conversions, which
// would turn unreadable text into 0 or false without a word.
QVariant scalar(const Rule& rule, const QVariant& value)
{
    const int type = value.typeId();
    switch (rule.kind) {
    case Kind::Boolean:
        if (type == QMetaType::Bool)
            return value.toBool();
        // Any number other than zero is true, 0.5 included.
        if (isIntegerType(type) || isFloatType(type))
            return value.toDouble() != 0.0;
        if (type == QMetaType::QString) {
            const QString t = value.toString().trimmed();
            for (const char* yes : {"true", "yes"})
                if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
                    return true;
            for (const char* no : {"false", "no"})
                if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
                    return false;
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (ok && std::isfinite(d))
                return d != 0.0;
        }
        return {};
    case Kind::Integer: {
        std::optional<qint64> n;
        if (isIntegerType(type)) {
            if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
                // An unsigned value above 9223372036854775807 leaves n unset and is refused, where
                // a plain cast would make it negative.
                if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
                    n = qint64(value.toULongLong());
            } else {
                n = value.toLongLong();
            }
        } else if (isFloatType(type)) {
            const double d = value.toDouble();
            // Only whole numbers pass: 44100.0 becomes 44100 and 44100.5 is refused. The limit of
            // 9.0e18 lies below 2^63 (about 9.22e18), so that the cast cannot overflow.
            if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e18)
                n = qint64(d);
        } else if (type == QMetaType::QString) {
            n = integerFromText(value.toString());
        }
        if (!n)
            return {};
        if (!rule.allowed.isEmpty() && !rule.allowed.contains(*n))
            return {};
        // The bounds are inclusive and compared as doubles. The largest qint64 still passes a
        // maximum of itself, because both sides round to 2^63.
        if ((rule.minimum && double(*n) < *rule.minimum) || (rule.maximum && double(*n) > *rule.maximum))
            return {};
        return *n;
    }
    case Kind::Float: {
        // Starts as NaN so that a type neither branch below takes, such as a list, fails the
        // finite test.
        double d = std::numeric_limits<double>::quiet_NaN();
        if (isIntegerType(type) || isFloatType(type)) {
            d = value.toDouble();
        } else if (type == QMetaType::QString) {
            bool ok = false;
            d = value.toString().trimmed().toDouble(&ok);
            if (!ok)
                return {};
        }
        if (!std::isfinite(d) || (rule.minimum && d < *rule.minimum) || (rule.maximum && d > *rule.maximum))
            return {};
        return d;
    }
    case Kind::Text:
        if (type == QMetaType::QString)
            return value.toString();
        // An unquoted text with commas in the file reads as a list of its parts.
        if (type == QMetaType::QStringList)
            return value.toStringList().join(QStringLiteral(", "));
        // Text that looks like a number may arrive already typed as one, so 2024 is taken and
        // becomes "2024".
        if (isIntegerType(type) || isFloatType(type) || type == QMetaType::Bool)
            return value.toString();
        return {};
    case Kind::Data:
        if (type == QMetaType::QByteArray)
            return value.toByteArray();
        if (type == QMetaType::QString) {
            // A character outside the base64 alphabet makes the whole text fail; the default
            // decoding would skip it and return other bytes.
            const auto decoded = QByteArray::fromBase64Encoding(value.toString().trimmed().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        return {};
    default:
        return {};
    }
}

QString invalid(const QString& key, const QVariant& value, const Rule& rule)
{
    return QStringLiteral("%1 is not a valid value for \"%2\" (%3)")
        .arg(shownValue(value), key, SettingsKeyTable::allowedValuesText(rule));
}

// An output format's dictionary with typed members. An MP3 format (type 0)
// takes for its encoding parameters what LAME takes: the rules of the
// top-level keys of the same names.
QVariant encoderSettingsDictionary(const QString& key, const QVariant& value, QString* reason)
{
    // reason is written without a test, so callers must pass a real pointer; validatedValue passes
    // its own string.
    if (value.typeId() != QMetaType::QVariantMap && value.typeId() != QMetaType::QVariantHash) {
        *reason = invalid(key, value, Rule{Kind::EncoderSettings, {}, {}, {}});
        return {};
    }
    const QVariantMap given = value.toMap();
    QVariantMap result;
    // The map is walked in key order and the first bad member ends the walk: one wrong value
    // refuses the whole dictionary. An empty dictionary gives an empty result that is still valid.
    for (auto it = given.begin(); it != given.end(); ++it) {
        const Rule* rule = memberRule(it.key());
        if (!rule) {
            // A member without a rule is carried over as it came, neither checked nor dropped.
            result.insert(it.key(), it.value());
            continue;
        }
        const QVariant typed = scalar(*rule, it.value());
        if (!typed.isValid()) {
            *reason = invalid(key + '/' + it.key(), it.value(), *rule);
            return {};
        }
        result.insert(it.key(), typed);
    }
    // A dictionary that names no encoderType counts as type 0 and meets the stricter rules too.
    if (result.value(QStringLiteral("encoderType"), qint64(0)).toLongLong() == 0) {
        // These members have a narrower rule at the top level. A bitrate of 100 passes as a 32-bit
        // number but is not in kLameBitrates, so type 0 refuses it and type 1 keeps it. Method 3
        // (VBRConstrained) is refused the same way. Mode and encoderAction are not repeated, since
        // both tables allow the same numbers for them.
        for (const QString& member : {SettingsKeys::bitrate, SettingsKeys::quality, SettingsKeys::vbrQuality,
                                      SettingsKeys::sampleRate, SettingsKeys::method}) {
            if (!result.contains(member))
                continue;
            // Used without a null test: a member added to the list above needs a row in rows() as
            // well.
            const Rule* rule = topLevelRule(member);
            // Only the verdict matters here; the value was typed in the first pass and stays as it
            // is.
            if (!scalar(*rule, result.value(member)).isValid()) {
                *reason = invalid(key + '/' + member, result.value(member), *rule);
                return {};
            }
        }
    }
    return result;
}

} // namespace

const SettingsKeyTable::Rule* SettingsKeyTable::ruleForKey(const QString& key)
{
    return topLevelRule(key);
}

QStringList SettingsKeyTable::keys()
{
    QStringList keys;
    for (const Row& row : rows())
        keys << row.key;
    return keys;
}

QStringList SettingsKeyTable::encoderSettingsKeys()
{
    QStringList keys;
    for (const Row& row : encoderSettingsRows())
        keys << row.key;
    return keys;
}

// Leaves the caller's reason alone on success and fills it only on refusal; it may be null when
// the caller wants no text.
QVariant SettingsKeyTable::validatedValue(const QString& key, const QVariant& value, QString* reason)
{
    const Rule* rule = ruleForKey(key);
    // An unknown key is no error here: its value comes back unchanged and no reason is given.
    // valueFromText, in contrast, refuses such a key.
    if (!rule)
        return value;
    QString why;
    QVariant result;
    switch (rule->kind) {
    case Kind::EncoderSettings:
        result = encoderSettingsDictionary(key, value, &why);
        break;
    case Kind::EncoderSettingsList: {
        if (value.typeId() != QMetaType::QVariantList) {
            why = invalid(key, value, *rule);
            break;
        }
        QVariantList list;
        const QVariantList given = value.toList();
        for (qsizetype i = 0; i < given.size() && why.isEmpty(); ++i)
            list << encoderSettingsDictionary(QStringLiteral("%1/%2").arg(key).arg(i + 1), given.at(i), &why);
        if (why.isEmpty())
            result = list;
        break;
    }
    default:
        // Covers the kinds that hold a single value. scalar gives no reason of its own, so the
        // message is made here from the value as it was given.
        result = scalar(*rule, value);
        if (!result.isValid())
            why = invalid(key, value, *rule);
        break;
    }
    if (!result.isValid() && reason)
        *reason = why;
    return result;
}

// For text typed by a user. Unlike in validatedValue, reason must not be null, and an unknown key
// is refused, so that a misspelt name is reported instead of stored.
QVariant SettingsKeyTable::valueFromText(const QString& key, const QString& text, QString* reason)
{
    const Rule* rule = ruleForKey(key);
    if (!rule) {
        *reason = QStringLiteral("unknown settings key \"%1\"").arg(key);
        return {};
    }
    switch (rule->kind) {
    case Kind::Boolean: {
        // On a command line only the plain words and 1/0 stand for a switch.
        const QString t = text.trimmed().toLower();
        // scalar alone would take "2" or "0.5" as true; this narrower list stops them before they
        // get there.
        if (t != "1" && t != "0" && t != "true" && t != "false" && t != "yes" && t != "no") {
            *reason = invalid(key, text, *rule);
            return {};
        }
        break;
    }
    case Kind::Data:
    case Kind::EncoderSettings:
    case Kind::EncoderSettingsList:
        *reason = QStringLiteral("\"%1\" is not set from text: it holds %2")
                      .arg(key, rule->kind == Kind::Data ? QStringLiteral("data") : QStringLiteral("a dictionary"));
        return {};
    default:
        break;
    }
    // The text goes on untrimmed: scalar trims it for switches and numbers, while a text key keeps
    // its blanks.
    return validatedValue(key, text, reason);
}

// Words the rule for the bracketed end of a refusal message; a list of allowed numbers takes
// precedence over bounds.
QString SettingsKeyTable::allowedValuesText(const Rule& rule)
{
    switch (rule.kind) {
    case Kind::Boolean:
        return QStringLiteral("true or false");
    case Kind::Integer: {
        if (!rule.allowed.isEmpty()) {
            QStringList values;
            for (const qint64 v : rule.allowed)
                values << QString::number(v);
            return QStringLiteral("one of ") + values.join(QStringLiteral(", "));
        }
        // Bounds of a billion or more are limits of the number type rather than useful advice, so
        // they go unnamed. Quality reads "a whole number from 0 to 10", while numProcesses, whose
        // maximum is 2147483647, reads "a whole number of at least 1".
        const bool bounded = rule.minimum && rule.maximum && *rule.maximum < 1e9;
        if (bounded)
            return QStringLiteral("a whole number from %1 to %2").arg(*rule.minimum).arg(*rule.maximum);
        // The 32-bit members have a minimum of -2147483648, which fails this test and leaves just
        // "a whole number".
        if (rule.minimum && *rule.minimum > -1e9)
            return QStringLiteral("a whole number of at least %1").arg(*rule.minimum);
        return QStringLiteral("a whole number");
    }
    case Kind::Float:
        return QStringLiteral("a number");
    case Kind::Text:
        return QStringLiteral("a text");
    case Kind::Data:
        return QStringLiteral("base64 data");
    case Kind::EncoderSettings:
        return QStringLiteral("a group of output-format settings");
    case Kind::EncoderSettingsList:
        return QStringLiteral("a list of output formats");
    }
    return {};
}
