#pragma once
// The one table of the settings keys: the kind of value each key holds and the
// values it allows (LAME's bitrates and sample rates, the method, mode and
// action numbers, ranges). The settings store checks every value it reads
// from the file against it, the command line checks what --set is given, and
// the file is written in the forms it names (dictionaries as groups of their
// own). Keys not in the table are kept as they are, unchecked.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class SettingsKeyTable {
public:
    enum class Kind {
        Boolean,
        Integer,
        Float,
        Text,
        Data, // a block of bytes, written as base64 text
        EncoderSettings, // the settings dictionary of one output format
        EncoderSettingsList, // a list of such dictionaries
    };

    struct Rule {
        Kind kind = Kind::Text;
        QList<qint64> allowed; // integers: the only values taken (empty: any)
        std::optional<double> minimum, maximum; // numbers: the range taken
    };

    // The rule of a key; nullptr for a key the table does not know.
    static const Rule* ruleForKey(const QString& key);
    // The keys of the top level, in the table's order.
    static QStringList keys();
    // The members of an output format's settings dictionary, in order.
    static QStringList encoderSettingsKeys();

    // The value in its key's kind (a number for "192", a boolean for "true",
    // a dictionary with typed members), or an invalid QVariant with the
    // reason in *reason when the value is of the wrong kind or not allowed.
    // A key the table does not know passes unchanged.
    static QVariant validatedValue(const QString& key, const QVariant& value, QString* reason);

    // A value from text as a person writes it (on a command line): booleans
    // take true/false, yes/no, 1/0; numbers in decimal. Unknown keys and
    // dictionaries are refused with the reason in *reason.
    static QVariant valueFromText(const QString& key, const QString& text, QString* reason);

    // The allowed values in words ("one of 8, 16, ... 320", "0 to 10").
    static QString allowedValuesText(const Rule& rule);
};
