#include "ErrorLogWindowController.h"

#include "platform/SettingsStore.h"

#include <QSaveFile>

ErrorLogWindowController& ErrorLogWindowController::sharedController()
{
    static ErrorLogWindowController* controller = new ErrorLogWindowController;
    return *controller;
}

void ErrorLogWindowController::logMessage(const QString& message)
{
    ErrorLogWindowController& log = sharedController();
    std::lock_guard lock(log.m_lock);
    log.insertObjectInErrorLogAtIndex({QDateTime::currentDateTimeUtc(), message}, log.m_errorLog.size());
}

void ErrorLogWindowController::insertObjectInErrorLogAtIndex(const Entry& entry, qsizetype index)
{
    std::lock_guard lock(m_lock);
    willChangeValueForKey(kErrorLog);
    m_errorLog.insert(std::clamp<qsizetype>(index, 0, m_errorLog.size()), entry);
    didChangeValueForKey(kErrorLog);
}

void ErrorLogWindowController::removeObjectFromErrorLogAtIndex(qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= m_errorLog.size())
        return;
    willChangeValueForKey(kErrorLog);
    m_errorLog.removeAt(index);
    didChangeValueForKey(kErrorLog);
}

QList<ErrorLogWindowController::Entry> ErrorLogWindowController::errorLog() const
{
    std::lock_guard lock(m_lock);
    return m_errorLog;
}

qsizetype ErrorLogWindowController::count() const
{
    std::lock_guard lock(m_lock);
    return m_errorLog.size();
}

QString ErrorLogWindowController::dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString ErrorLogWindowController::errorLogAsString() const
{
    const QList<Entry> entries = errorLog();
    QString text;
    for (const Entry& entry : entries)
        text += QStringLiteral("%1\t%2\n").arg(dateText(entry.date), entry.log);
    return text;
}

void ErrorLogWindowController::clear()
{
    std::lock_guard lock(m_lock);
    willChangeValueForKey(kErrorLog);
    m_errorLog.clear();
    didChangeValueForKey(kErrorLog);
}

bool ErrorLogWindowController::saveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = errorLogAsString().toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QUrl ErrorLogWindowController::emailReportURL() const
{
    const QString address = SettingsStore::standardUserDefaults().stringForKey(kSupportAddressKey);
    const QString subject = QStringLiteral("Brisola %1 - Error Report").arg(QStringLiteral(BRISOLA_VERSION));
    const QString body = errorLogAsString();
    // Each part is escaped on its own so that "?", "&" and "=" inside the
    // subject or the body cannot change the address's structure.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject="
        + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text);
}
