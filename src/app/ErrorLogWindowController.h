#pragma once
// The controller of the error-log window: it presents the process-wide error
// log (platform/ErrorLog) and does what the window's buttons ask of it,
// saving the log as a file and preparing the e-mail report. The libraries'
// debug-level diagnostics are left out of the list, the file and the report
// unless the application was started verbose.
// Threads: the window calls it on the main thread; the log takes its own lock,
// and the debug switch is atomic, set once at start and read anywhere.

#include "platform/ErrorLog.h"
#include "platform/SettingsKeys.h"

#include <QString>
#include <QUrl>

#include <atomic>

class ErrorLogWindowController {
public:
    // Settings key of the address that error reports are mailed to.
    static inline const QString kSupportAddressKey = SettingsKeys::supportEmailAddress;

    static ErrorLogWindowController& sharedController();

    // The log this controller presents.
    ErrorLog& log() const { return m_log; }

    // Whether the debug-level entries are presented too (brisola --verbose).
    void setShowsDebugEntries(bool shows) { m_showsDebugEntries = shows; }
    bool showsDebugEntries() const { return m_showsDebugEntries; }

    // The entries the window lists, in order.
    QList<ErrorLog::Entry> entries() const;
    // Those entries as the saved file and the report have them.
    QString reportText() const;

    // Writes the report's text as UTF-8, atomically. False when it fails.
    bool saveToFile(const QString& path) const;

    // The mailto address of the e-mail report, percent-escaped as UTF-8.
    QUrl emailReportURL() const;

private:
    explicit ErrorLogWindowController(ErrorLog& log)
        : m_log(log)
    {
    }
    ErrorLog::Level presentedLevels() const;

    ErrorLog& m_log;
    std::atomic<bool> m_showsDebugEntries{false};
};
