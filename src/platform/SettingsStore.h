#pragma once
// On Linux: QSettings over a text file stands in for the user-defaults service.
// The settings store: a persistent layer (a file under
// $XDG_CONFIG_HOME/Brisola/) and a registration layer of defaults kept in
// memory. Reads look at the persistent layer first, then at the registered
// defaults. Typed reads convert between number and text forms. Safe from every
// thread: a write is seen by every reader from then on.
//
// The file is text a person can read and edit: plain values as they are,
// dictionaries as a group of their own ([defaultEncoderSetting] with one line
// per member), lists as numbered members with a size. Every value of a key
// that SettingsKeyTable knows is checked when it is read: a value of the
// wrong kind or not allowed is not used (the registered default answers) and
// the first read reports it with one error-log line naming the key. A
// dictionary whose group lacks members takes them from the registered one.
// Values that older versions wrote in Qt's binary form are read as well and
// written again in the text form at the next write to the store.
//
// Every write goes to the file at once. A write that does not reach it (a
// read-only file or folder, a full disk, a folder at the file's path) is
// reported with one error-log line naming the file and the reason, once for
// each reason in a row; the values hold in memory for the rest of the
// process, and each later write tries to store them all again.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <shared_mutex>

class QSettings;

class SettingsStore {
public:
    static SettingsStore& standardUserDefaults();

    // The file that holds the persistent layer.
    QString fileName() const;

    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const; // invalid QVariant: no value
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double floatForKey(const QString& key) const;
    QString stringForKey(const QString& key) const; // null QString: no value
    QByteArray dataForKey(const QString& key) const; // null QByteArray: no value
    QVariantMap dictionaryForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);

    // A value for this process only, read before the stored layer and never
    // written to the file: the choices a command line makes for one run. A
    // value the key does not take is not used; one error-log line says so.
    void setArgumentObject(const QVariant& value, const QString& key);

    // The conversions of the typed reads, for values that come from elsewhere
    // (a dictionary read from the store, a command-line option).
    static bool boolFromValue(const QVariant& value);
    // Whether the value is of one of the number kinds (integers of every
    // width, floating point; booleans are not counted).
    static bool isNumber(const QVariant& value);
    static qint64 integerFromValue(const QVariant& value);
    static double floatFromValue(const QVariant& value);
    static QString stringFromValue(const QVariant& value);

    // Why the values written lately are not in the file (empty: every write
    // reached it).
    QString writeError() const;

    // Where a key's value comes from.
    enum class Source { None, Argument, File, Default };
    Source sourceForKey(const QString& key) const;
    // Why the file's value of a key is not used (empty: it is, or there is none).
    QString invalidValueReason(const QString& key) const;
    // Every key with a value in any layer, the table's keys first in its order.
    QStringList allKeys() const;

    // For tests and tools: forgets every stored and registered value and
    // reopens the store at the current $XDG_CONFIG_HOME.
    void resetAll();

    ~SettingsStore();

private:
    SettingsStore();
    void open();
    void writeValue(const QString& key, const QVariant& value);
    // Writes the file out (under the unique lock); the error-log line to
    // give, when the write failed for a reason not reported yet.
    QString syncFile();

    mutable std::shared_mutex m_mutex;
    std::unique_ptr<QSettings> m_file;
    QVariantMap m_stored;
    QVariantMap m_registered;
    QVariantMap m_arguments;
    // Keys whose value in the file is not usable, with the reason, and those
    // of them that no read has reported yet.
    QHash<QString, QString> m_invalid;
    mutable std::mutex m_reportLock;
    mutable QSet<QString> m_unreported; // under m_reportLock
    QStringList m_binaryForm; // keys still in the binary form of older versions
    // The values written since the file last took a write, as written, and
    // why it did not (empty: it did).
    QVariantMap m_unsaved;
    QString m_writeError;
};
