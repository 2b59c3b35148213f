#pragma once
// The process-wide error log: every failure anywhere in the program becomes one
// (time, message) entry here. Decoders, metadata readers and encode operations
// append to it; the error-log window's controller presents it, and whoever
// shows it attaches as an observer of "errorLog".
//
// What the libraries say on their own (FFmpeg's and TagLib's diagnostics)
// comes in at the debug level: kept for a verbose look, but no failure, so the
// faces leave those entries out unless asked for them.

#include "platform/Observable.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

class ErrorLog : public Observable {
public:
    enum class Level {
        Error, // a failure the user is told of
        Debug, // a library's diagnostic, shown only when asked for
    };

    struct Entry {
        QDateTime date; // UTC
        QString log;
        Level level = Level::Error;
        // What the entry is about: the job whose work wrote it (its queue
        // key), empty for a line of no job.
        QString subject;
    };

    // While one lives, the entries this thread appends are about subject
    // (the job whose work runs here), so that a face can tell a job's lines
    // from the others'. The tagging thread takes over the subject of whoever
    // posts work to it. Nests: the previous subject returns at its end.
    class Subject {
    public:
        explicit Subject(const QString& subject);
        ~Subject();
        Subject(const Subject&) = delete;
        Subject& operator=(const Subject&) = delete;
        // The subject of this thread's entries now (empty: none).
        static QString current();

    private:
        QString m_previous;
    };

    static inline const QString kErrorLog = QStringLiteral("errorLog");

    static ErrorLog& sharedLog();

    // Appends one entry with the current time. Safe from every thread; the
    // observers of "errorLog" are told on the appending thread while the log's
    // lock is held, so entry count() - 1 is the one just appended.
    static void logMessage(const QString& message);
    // The same at the debug level.
    static void logDebugMessage(const QString& message);

    void insertObjectInErrorLogAtIndex(const Entry& entry, qsizetype index);
    void removeObjectFromErrorLogAtIndex(qsizetype index);

    // Every entry, or those of the levels up to `upTo` (Error: the failures only).
    QList<Entry> errorLog(Level upTo = Level::Debug) const;
    qsizetype count() const;

    // The log (as errorLog(upTo) has it), one "%@\t%@\n" line per entry
    // (date as "yyyy-MM-dd HH:mm:ss +0000").
    QString errorLogAsString(Level upTo = Level::Debug) const;
    static QString dateText(const QDateTime& date);

    void clear();

private:
    ErrorLog() = default;
    static void append(const QString& message, Level level);

    mutable std::recursive_mutex m_lock;
    QList<Entry> m_errorLog;
};
