#include "SettingsStore.h"

#include "platform/ErrorLog.h"
#include "platform/SettingsKeyTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Text to integer as the platform store does it: blanks skipped, an optional
// sign, then the leading digits; anything else gives 0.
qint64 leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    qint64 value = 0;
    for (; i < t.size() && t[i].isDigit(); ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + t[i].digitValue();
    }
    return negative ? -value : value;
}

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
        return true;
    default:
        return false;
    }
}

// A group of the file while it is gathered: its plain members and the
// groups inside it, each by name.
struct Group {
    std::map<QString, QVariant> values;
    std::map<QString, Group> groups;
};

// A group of the file as the value it stands for: a dictionary of its
// members, or a list when it holds numbered members and their count ("size").
// A name that is both a group and a plain member keeps the group.
QVariant valueOfGroup(const Group& group)
{
    QVariantMap members;
    for (const auto& member : group.values)
        if (!group.groups.count(member.first))
            members.insert(member.first, member.second);
    for (const auto& inner : group.groups)
        members.insert(inner.first, valueOfGroup(inner.second));
    bool ok = false;
    const qint64 size = members.value(QStringLiteral("size")).toString().toLongLong(&ok);
    if (!ok || size < 0 || members.size() != size + 1)
        return members;
    QVariantList list;
    list.reserve(qsizetype(size));
    for (qint64 i = 1; i <= size; ++i) {
        const auto it = members.constFind(QString::number(i));
        if (it == members.constEnd())
            return members;
        list << it.value();
    }
    return list;
}

// Every top-level value of the file: plain keys as they are, groups
// ("defaultEncoderSetting/bitrate") gathered into their values. Plain keys
// in Qt's binary form of older versions ("@Variant(...)") are added to
// *binaryForm. Each key is visited once, so that a group of many members
// is read in time in proportion to them.
QVariantMap valuesOfFile(QSettings& file, QStringList* binaryForm)
{
    QVariantMap plain;
    Group groups;
    QSet<QString> binary;
    const QStringList keys = file.allKeys();
    for (const QString& key : keys) {
        const QStringList path = key.split('/');
        if (path.size() == 1) {
            const QVariant value = file.value(key);
            if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QStringList)
                binary.insert(key);
            plain.insert(key, value);
            continue;
        }
        Group* into = &groups;
        for (qsizetype at = 0; at < path.size() - 1; ++at)
            into = &into->groups[path.at(at)];
        into->values[path.last()] = file.value(key);
    }
    // A key that is both a group and a plain value keeps the group, the form
    // this version writes.
    for (const auto& group : groups.groups) {
        plain.insert(group.first, valueOfGroup(group.second));
        binary.remove(group.first);
    }
    for (const QString& key : keys)
        if (binary.contains(key))
            *binaryForm << key;
    return plain;
}

// Writes a value under a path of the file: dictionaries and lists as groups
// of their members, data as base64 text, everything else as QSettings writes
// plain values.
void writeInto(QSettings& file, const QString& path, const QVariant& value, bool data)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            writeInto(file, path + '/' + it.key(), it.value(), false);
        break;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        file.setValue(path + QStringLiteral("/size"), list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            writeInto(file, path + '/' + QString::number(i + 1), list.at(i), false);
        break;
    }
    case QMetaType::QByteArray:
        if (data) {
            file.setValue(path, QString::fromLatin1(value.toByteArray().toBase64()));
            break;
        }
        [[fallthrough]];
    default:
        file.setValue(path, value);
        break;
    }
}

// The registered default in words, for the report of a value not used.
QString defaultText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("no value");
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QByteArray:
        return QStringLiteral("the default");
    default:
        return QStringLiteral("the default \"%1\"").arg(value.toString());
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file cannot be written at path, found by trying what a write of it
// needs: its folder, the file itself, and a new file of its size beside it
// (the settings are written into a new file that then replaces the old one).
QString reasonFileCannotBeWritten(const QString& path)
{
    const QFileInfo info(path);
    QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        QString existing = folder;
        while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
            existing = QFileInfo(existing).absolutePath();
        if (!QFileInfo(existing).isDir())
            return QStringLiteral("%1 is not a folder").arg(existing);
        return QStringLiteral("its folder cannot be made");
    }
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (info.exists()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return systemError(errno);
        ::close(fd);
    }
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral("-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return systemError(errno);
    QString reason;
    const std::vector<char> zeros(4096);
    for (qint64 left = info.size() + qint64(zeros.size()); left > 0 && reason.isEmpty();) {
        const ssize_t written = ::write(fd, zeros.data(), std::size_t(std::min<qint64>(left, qint64(zeros.size()))));
        if (written < 0 && errno != EINTR)
            reason = systemError(errno);
        else if (written > 0)
            left -= written;
    }
    if (reason.isEmpty() && ::fsync(fd) != 0)
        reason = systemError(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
}

} // namespace

SettingsStore& SettingsStore::standardUserDefaults()
{
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore()
{
    open();
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::open()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Brisola";
    QDir().mkpath(folder);
    m_file = std::make_unique<QSettings>(folder + "/Brisola.conf", QSettings::IniFormat);
    m_stored.clear();
    m_invalid.clear();
    m_binaryForm.clear();
    const QVariantMap values = valuesOfFile(*m_file, &m_binaryForm);
    for (auto it = values.begin(); it != values.end(); ++it) {
        QString reason;
        const QVariant value = SettingsKeyTable::validatedValue(it.key(), it.value(), &reason);
        if (value.isValid())
            m_stored.insert(it.key(), value);
        else
            m_invalid.insert(it.key(), reason);
    }
    std::lock_guard report(m_reportLock);
    m_unreported = QSet<QString>(m_invalid.keyBegin(), m_invalid.keyEnd());
}

QString SettingsStore::fileName() const
{
    std::shared_lock lock(m_mutex);
    return m_file->fileName();
}

QString SettingsStore::writeError() const
{
    std::shared_lock lock(m_mutex);
    return m_writeError;
}

void SettingsStore::resetAll()
{
    std::unique_lock lock(m_mutex);
    m_file->clear();
    m_file->sync();
    m_registered.clear();
    m_arguments.clear();
    m_unsaved.clear();
    m_writeError.clear();
    open();
}

void SettingsStore::setArgumentObject(const QVariant& value, const QString& key)
{
    QString reason;
    const QVariant checked = SettingsKeyTable::validatedValue(key, value, &reason);
    if (!checked.isValid()) {
        ErrorLog::logMessage(QStringLiteral("The setting is not used for this run: %1").arg(reason));
        return;
    }
    std::unique_lock lock(m_mutex);
    m_arguments.insert(key, checked);
}

void SettingsStore::registerDefaults(const QVariantMap& defaults)
{
    std::unique_lock lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant SettingsStore::objectForKey(const QString& key) const
{
    QString report;
    QVariant value;
    {
        std::shared_lock lock(m_mutex);
        auto it = m_arguments.constFind(key);
        if (it != m_arguments.constEnd())
            return it.value();
        it = m_stored.constFind(key);
        if (it != m_stored.constEnd()) {
            // A group of the file that lacks members (a person removed a
            // line) takes them from the registered dictionary.
            const auto registered = m_registered.constFind(key);
            if (it->typeId() != QMetaType::QVariantMap || registered == m_registered.constEnd()
                || registered->typeId() != QMetaType::QVariantMap)
                return it.value();
            QVariantMap merged = registered->toMap();
            merged.insert(it->toMap());
            return merged;
        }
        value = m_registered.value(key);
        const auto invalid = m_invalid.constFind(key);
        if (invalid != m_invalid.constEnd()) {
            std::lock_guard reportLock(m_reportLock);
            if (m_unreported.remove(key))
                report = QStringLiteral("%1: %2; %3 is used instead.")
                             .arg(m_file->fileName(), invalid.value(), defaultText(value));
        }
    }
    // Outside the store's lock: the log's observers may read settings.
    if (!report.isEmpty())
        ErrorLog::logMessage(report);
    return value;
}

SettingsStore::Source SettingsStore::sourceForKey(const QString& key) const
{
    std::shared_lock lock(m_mutex);
    if (m_arguments.contains(key))
        return Source::Argument;
    if (m_stored.contains(key))
        return Source::File;
    if (m_registered.contains(key))
        return Source::Default;
    return Source::None;
}

QString SettingsStore::invalidValueReason(const QString& key) const
{
    std::shared_lock lock(m_mutex);
    return m_invalid.value(key);
}

QStringList SettingsStore::allKeys() const
{
    QStringList keys = SettingsKeyTable::keys();
    QStringList others;
    std::shared_lock lock(m_mutex);
    for (const QVariantMap* layer : {&m_arguments, &m_stored, &m_registered})
        for (auto it = layer->keyBegin(); it != layer->keyEnd(); ++it)
            if (!keys.contains(*it) && !others.contains(*it))
                others << *it;
    for (auto it = m_invalid.keyBegin(); it != m_invalid.keyEnd(); ++it)
        if (!keys.contains(*it) && !others.contains(*it))
            others << *it;
    others.sort();
    return keys + others;
}

bool SettingsStore::isNumber(const QVariant& value)
{
    // long and unsigned long (size_t) are kinds of their own besides the fixed-width ones.
    const int typeId = value.typeId();
    return isIntegerType(typeId) || typeId == QMetaType::Double || typeId == QMetaType::Float;
}

bool SettingsStore::boolFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString t = value.toString().trimmed();
        if (t.compare("YES", Qt::CaseInsensitive) == 0 || t.compare("true", Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? d != 0.0 : leadingInteger(t) != 0;
    }
    default:
        return isNumber(value) && value.toDouble() != 0.0;
    }
}

qint64 SettingsStore::integerFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        return leadingInteger(value.toString());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    default:
        return isIntegerType(value.typeId()) ? value.toLongLong() : 0;
    }
}

double SettingsStore::floatFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? d : double(leadingInteger(value.toString()));
    }
    default:
        return isNumber(value) ? value.toDouble() : 0.0;
    }
}

QString SettingsStore::stringFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
        return value.toString();
    default:
        return isNumber(value) ? value.toString() : QString();
    }
}

bool SettingsStore::boolForKey(const QString& key) const
{
    return boolFromValue(objectForKey(key));
}

qint64 SettingsStore::integerForKey(const QString& key) const
{
    return integerFromValue(objectForKey(key));
}

double SettingsStore::floatForKey(const QString& key) const
{
    return floatFromValue(objectForKey(key));
}

QString SettingsStore::stringForKey(const QString& key) const
{
    return stringFromValue(objectForKey(key));
}

QByteArray SettingsStore::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantMap SettingsStore::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void SettingsStore::writeValue(const QString& key, const QVariant& value)
{
    const SettingsKeyTable::Rule* rule = SettingsKeyTable::ruleForKey(key);
    m_file->remove(key); // the key and every member of its group
    writeInto(*m_file, key, value, rule && rule->kind == SettingsKeyTable::Kind::Data);
}

QString SettingsStore::syncFile()
{
    m_file->sync();
    if (m_file->status() == QSettings::NoError) {
        m_unsaved.clear();
        m_writeError.clear();
        return {};
    }
    const QString reason = reasonFileCannotBeWritten(m_file->fileName());
    if (reason == m_writeError)
        return {};
    m_writeError = reason;
    return QStringLiteral("The settings could not be saved in %1: %2. Changed settings hold only until the "
                          "program ends.")
        .arg(m_file->fileName(), reason);
}

void SettingsStore::setObject(const QVariant& value, const QString& key)
{
    // A value the key does not take is kept as given, as a person's edit of
    // the file would be, and reads as the default (reported by the next read).
    QString reason;
    const QVariant checked = SettingsKeyTable::validatedValue(key, value, &reason);
    const QVariant written = checked.isValid() ? checked : value;
    QString failure;
    {
        std::unique_lock lock(m_mutex);
        if (checked.isValid()) {
            m_stored.insert(key, checked);
            m_invalid.remove(key);
        } else {
            m_stored.remove(key);
            m_invalid.insert(key, reason);
            std::lock_guard report(m_reportLock);
            m_unreported.insert(key);
        }
        if (!m_writeError.isEmpty()) {
            // QSettings keeps an error for good, also once writes succeed
            // again (and one of its first read, made while the file could
            // not be read): a new one over the file takes the values not
            // stored yet, to store them with this one.
            m_file = std::make_unique<QSettings>(m_file->fileName(), QSettings::IniFormat);
            for (auto it = m_unsaved.begin(); it != m_unsaved.end(); ++it)
                writeValue(it.key(), it.value());
        }
        m_unsaved.insert(key, written);
        writeValue(key, written);
        // Values that older versions wrote in binary form go out as text now
        // (a value the table refused stays in the file as it was).
        for (const QString& old : std::as_const(m_binaryForm)) {
            if (old != key && m_stored.contains(old)) {
                m_unsaved.insert(old, m_stored.value(old));
                writeValue(old, m_stored.value(old));
            }
        }
        m_binaryForm.clear();
        failure = syncFile();
    }
    // Outside the store's lock: the log's observers may read settings.
    if (!failure.isEmpty())
        ErrorLog::logMessage(failure);
}

void SettingsStore::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void SettingsStore::setInteger(qint64 value, const QString& key)
{
    setObject(QVariant(value), key);
}
