#pragma once
// The settings store: a persistent layer (a file under
// $XDG_CONFIG_HOME/Brisola/) and a registration layer of defaults kept in
// memory. Reads look at the persistent layer first, then at the registered
// defaults. Typed reads convert between number and text forms. Safe from every
// thread: a write is seen by every reader from then on.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <shared_mutex>

class QSettings;

class SettingsStore {
public:
    static SettingsStore& standardUserDefaults();

    // The file that holds the persistent layer.
    QString fileName() const;

    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const;   // invalid QVariant: no value
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double floatForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;    // null QString: no value
    QByteArray dataForKey(const QString& key) const;   // null QByteArray: no value
    QVariantMap dictionaryForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);

    // A value for this process only, read before the stored layer and never
    // written to the file: the choices a command line makes for one run.
    void setArgumentObject(const QVariant& value, const QString& key);

    // The conversions of the typed reads, for values that come from elsewhere
    // (a dictionary read from the store, a command-line option).
    static bool boolFromValue(const QVariant& value);
    static qint64 integerFromValue(const QVariant& value);
    static double floatFromValue(const QVariant& value);
    static QString stringFromValue(const QVariant& value);

    // For tests and tools: forgets every stored and registered value and
    // reopens the store at the current $XDG_CONFIG_HOME.
    void resetAll();

    ~SettingsStore();

private:
    SettingsStore();
    void open();

    mutable std::shared_mutex m_mutex;
    std::unique_ptr<QSettings> m_file;
    QVariantMap m_stored;
    QVariantMap m_registered;
    QVariantMap m_arguments;
};
