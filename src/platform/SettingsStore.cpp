#include "SettingsStore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <mutex>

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
    for (const QString& key : m_file->allKeys())
        m_stored.insert(key, m_file->value(key));
}

QString SettingsStore::fileName() const
{
    std::shared_lock lock(m_mutex);
    return m_file->fileName();
}

void SettingsStore::resetAll()
{
    std::unique_lock lock(m_mutex);
    m_file->clear();
    m_file->sync();
    m_registered.clear();
    m_arguments.clear();
    open();
}

void SettingsStore::setArgumentObject(const QVariant& value, const QString& key)
{
    std::unique_lock lock(m_mutex);
    m_arguments.insert(key, value);
}

void SettingsStore::registerDefaults(const QVariantMap& defaults)
{
    std::unique_lock lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant SettingsStore::objectForKey(const QString& key) const
{
    std::shared_lock lock(m_mutex);
    auto it = m_arguments.constFind(key);
    if (it != m_arguments.constEnd())
        return it.value();
    it = m_stored.constFind(key);
    if (it != m_stored.constEnd())
        return it.value();
    it = m_registered.constFind(key);
    if (it != m_registered.constEnd())
        return it.value();
    return {};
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
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    default:
        return false;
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
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return 0;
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
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return 0.0;
    }
}

QString SettingsStore::stringFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toString();
    default:
        return {};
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

void SettingsStore::setObject(const QVariant& value, const QString& key)
{
    std::unique_lock lock(m_mutex);
    m_stored.insert(key, value);
    m_file->setValue(key, value);
    m_file->sync();
}

void SettingsStore::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void SettingsStore::setInteger(qint64 value, const QString& key)
{
    setObject(QVariant(value), key);
}
