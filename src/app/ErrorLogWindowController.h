#pragma once
// The process-wide error log: every failure anywhere in the program becomes one
// (time, message) entry here. This class owns the log; the window that shows
// it attaches as an observer of "errorLog".

#include "app/SettingsKeys.h"
#include "platform/Observable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>

class ErrorLogWindowController : public Observable {
public:
    struct Entry {
        QDateTime date;   // UTC
        QString log;
    };

    static inline const QString kErrorLog = QStringLiteral("errorLog");
    // Settings key of the address that error reports are mailed to.
    static inline const QString kSupportAddressKey = SettingsKeys::supportEmailAddress;

    static ErrorLogWindowController& sharedController();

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

    // Writes errorLogAsString as UTF-8, atomically. False when it fails.
    bool saveToFile(const QString& path) const;

    // The mailto address of the e-mail report, percent-escaped as UTF-8.
    QUrl emailReportURL() const;

private:
    ErrorLogWindowController() = default;

    mutable std::recursive_mutex m_lock;
    QList<Entry> m_errorLog;
};
