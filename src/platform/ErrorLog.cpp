/*
 * Collects entries in one list behind a recursive mutex. The static functions stamp a message with
 * the UTC time, a level and the calling thread's subject and put it at the end. Insertion, removal
 * and clearing bracket their change with willChangeValueForKey and didChangeValueForKey while they
 * hold the lock. Readers copy entries out under the same lock, so later changes don't touch the
 * list they got.
 */
#include "ErrorLog.h"

#include <algorithm>

namespace {

thread_local QString t_subject;

} // namespace

ErrorLog::Subject::Subject(const QString& subject)
    : m_previous(t_subject)
{
    // m_previous took the old value in the initializer list, before this line overwrites it: with
    // B nested in A, the end of B brings A back.
    t_subject = subject;
}

ErrorLog::Subject::~Subject()
{
    t_subject = m_previous;
}

QString ErrorLog::Subject::current()
{
    return t_subject;
}

ErrorLog& ErrorLog::sharedLog()
{
    // Created once, on the first call, and never deleted, so no destructor ends the log at exit
    // while a reference to it is still held.
    static ErrorLog* log = new ErrorLog;
    return *log;
}

void ErrorLog::append(const QString& message, Level level)
{
    ErrorLog& log = sharedLog();
    // Held from size() to the insertion, or another thread's entry could slip in between and this
    // one would not be last. The insertion locks again, which needs the recursive mutex.
    std::lock_guard lock(log.m_lock);
    log.insertObjectInErrorLogAtIndex({QDateTime::currentDateTimeUtc(), message, level, t_subject},
                                      log.m_errorLog.size());
}

void ErrorLog::logMessage(const QString& message)
{
    append(message, Level::Error);
}

void ErrorLog::logDebugMessage(const QString& message)
{
    append(message, Level::Debug);
}

void ErrorLog::insertObjectInErrorLogAtIndex(const Entry& entry, qsizetype index)
{
    std::lock_guard lock(m_lock);
    willChangeValueForKey(kErrorLog);
    // An index out of range is moved to the nearer end: with 3 entries, -1 inserts at 0 and 9 at
    // 3.
    m_errorLog.insert(std::clamp<qsizetype>(index, 0, m_errorLog.size()), entry);
    didChangeValueForKey(kErrorLog);
}

void ErrorLog::removeObjectFromErrorLogAtIndex(qsizetype index)
{
    std::lock_guard lock(m_lock);
    // Unlike an insertion, a removal out of range does nothing, and the observers hear of no
    // change.
    if (index < 0 || index >= m_errorLog.size())
        return;
    willChangeValueForKey(kErrorLog);
    m_errorLog.removeAt(index);
    didChangeValueForKey(kErrorLog);
}

QList<ErrorLog::Entry> ErrorLog::errorLog(Level upTo) const
{
    std::lock_guard lock(m_lock);
    if (upTo == Level::Debug)
        return m_errorLog;
    QList<Entry> entries;
    for (const Entry& entry : m_errorLog)
        if (entry.level <= upTo)
            entries.append(entry);
    return entries;
}

qsizetype ErrorLog::count() const
{
    std::lock_guard lock(m_lock);
    return m_errorLog.size();
}

QString ErrorLog::dateText(const QDateTime& date)
{
    // The offset is fixed text, so the conversion must come first: 14:00 at two hours ahead of UTC
    // reads "12:00:00 +0000".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString ErrorLog::errorLogAsString(Level upTo) const
{
    const QList<Entry> entries = errorLog(upTo);
    QString text;
    // Both texts go into one arg() call: with two chained calls, a "%2" inside the first text
    // would be taken for a place to fill.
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
