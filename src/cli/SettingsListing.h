#pragma once
// The effective settings as brisola-cli --settings prints them: one
// "key = value" line per key, with where the value comes from: the settings
// file, the registered defaults, or this run's options.

#include <QString>
#include <QStringList>
#include <QVariant>

class SettingsStore;

class SettingsListing {
public:
    // The lines of the given keys (every key of the store when empty).
    static QString text(const SettingsStore& store, const QStringList& keys = {});
    // A value as the listing shows it: numbers and booleans as they are, texts
    // in double quotes with JSON's escapes, dictionaries and lists as one line
    // of JSON, data as quoted base64.
    static QString valueText(const QVariant& value);
};
