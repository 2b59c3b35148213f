#pragma once
// The controller of the error-log window: it presents the process-wide error
// log (platform/ErrorLog) and does what the window's buttons ask of it,
// saving the log as a file and preparing the e-mail report.

#include "platform/ErrorLog.h"
#include "platform/SettingsKeys.h"

#include <QString>
#include <QUrl>

class ErrorLogWindowController {
public:
    // Settings key of the address that error reports are mailed to.
    static inline const QString kSupportAddressKey = SettingsKeys::supportEmailAddress;

    static ErrorLogWindowController& sharedController();

    // The log this controller presents.
    ErrorLog& log() const { return m_log; }

    // Writes the log's text as UTF-8, atomically. False when it fails.
    bool saveToFile(const QString& path) const;

    // The mailto address of the e-mail report, percent-escaped as UTF-8.
    QUrl emailReportURL() const;

private:
    explicit ErrorLogWindowController(ErrorLog& log) : m_log(log) {}

    ErrorLog& m_log;
};
