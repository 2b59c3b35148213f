#include "ErrorLog.h"

#include <algorithm>

ErrorLog& ErrorLog::sharedLog()
{
    static ErrorLog* log = new ErrorLog;
    return *log;
}

void ErrorLog::logMessage(const QString& message)
{
    ErrorLog& log = sharedLog();
    std::lock_guard lock(log.m_lock);
    log.insertObjectInErrorLogAtIndex({QDateTime::currentDateTimeUtc(), message}, log.m_errorLog.size());
}

void ErrorLog::insertObjectInErrorLogAtIndex(const Entry& entry, qsizetype index)
{
    std::lock_guard lock(m_lock);
    willChangeValueForKey(kErrorLog);
    m_errorLog.insert(std::clamp<qsizetype>(index, 0, m_errorLog.size()), entry);
    didChangeValueForKey(kErrorLog);
}

void ErrorLog::removeObjectFromErrorLogAtIndex(qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= m_errorLog.size())
        return;
    willChangeValueForKey(kErrorLog);
    m_errorLog.removeAt(index);
    didChangeValueForKey(kErrorLog);
}

QList<ErrorLog::Entry> ErrorLog::errorLog() const
{
    std::lock_guard lock(m_lock);
    return m_errorLog;
}

qsizetype ErrorLog::count() const
{
    std::lock_guard lock(m_lock);
    return m_errorLog.size();
}

QString ErrorLog::dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString ErrorLog::errorLogAsString() const
{
    const QList<Entry> entries = errorLog();
    QString text;
    for (const Entry& entry : entries)
        text += QStringLiteral("%1\t%2\n").arg(dateText(entry.date), entry.log);
    return text;
}

void ErrorLog::clear()
{
    std::lock_guard lock(m_lock);
    willChangeValueForKey(kErrorLog);
    m_errorLog.clear();
    didChangeValueForKey(kErrorLog);
}
