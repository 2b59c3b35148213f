#pragma once
// The base of the value formatters: a number to display text, and (for the
// formatters that support it) text back to a number.

#include "platform/SettingsStore.h"

#include <QString>
#include <QVariant>

#include <optional>

class Formatter {
public:
    virtual ~Formatter() = default;

    // The display text of the value; a null text when the value is not a number.
    virtual QString stringForObjectValue(const QVariant& value) const = 0;

    // Reads text back into a value. The default reports success and leaves the
    // value as it is.
    virtual bool getObjectValue(QVariant& value, const QString& text, QString* errorDescription) const
    {
        Q_UNUSED(value);
        Q_UNUSED(text);
        Q_UNUSED(errorDescription);
        return true;
    }

protected:
    // The value as a number, or none when it is no number (texts included).
    static std::optional<double> numberValue(const QVariant& value)
    {
        if (value.typeId() == QMetaType::Bool || SettingsStore::isNumber(value))
            return value.toDouble();
        return std::nullopt;
    }
};
