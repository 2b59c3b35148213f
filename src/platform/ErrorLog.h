#pragma once
// The process-wide error log: every failure anywhere in the program becomes one
// (time, message) entry here. Decoders, metadata readers and encode operations
// append to it; the error-log window's controller presents it, and whoever
// shows it attaches as an observer of "errorLog".

#include "platform/Observable.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

class ErrorLog : public Observable {
public:
    struct Entry {
        QDateTime date;   // UTC
        QString log;
    };

    static inline const QString kErrorLog = QStringLiteral("errorLog");

    static ErrorLog& sharedLog();

    // Appends one entry with the current time. Safe from every thread; the
    // observers of "errorLog" are told on the appending thread while the log's
    // lock is held, so entry count() - 1 is the one just appended.
    static void logMessage(const QString& message);

    void insertObjectInErrorLogAtIndex(const Entry& entry, qsizetype index);
    void removeObjectFromErrorLogAtIndex(qsizetype index);

    QList<Entry> errorLog() const;
    qsizetype count() const;

    // The whole log, one "%@\t%@\n" line per entry (date as
    // "yyyy-MM-dd HH:mm:ss +0000").
    QString errorLogAsString() const;
    static QString dateText(const QDateTime& date);

    void clear();

private:
    ErrorLog() = default;

    mutable std::recursive_mutex m_lock;
    QList<Entry> m_errorLog;
};
