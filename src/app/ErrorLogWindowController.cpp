/*
 * Turns the error log into a list of entries, a text, a saved file and a mail address. The list
 * and the text both ask for the level chosen by the debug switch, and the file and the mail are
 * built from that text, so all four follow the same choice.
 */
#include "ErrorLogWindowController.h"

#include "platform/SettingsStore.h"

#include <QSaveFile>

ErrorLogWindowController& ErrorLogWindowController::sharedController()
{
    // Created on first use and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static ErrorLogWindowController* controller = new ErrorLogWindowController(ErrorLog::sharedLog());
    return *controller;
}

ErrorLog::Level ErrorLogWindowController::presentedLevels() const
{
    return m_showsDebugEntries ? ErrorLog::Level::Debug : ErrorLog::Level::Error;
}

QList<ErrorLog::Entry> ErrorLogWindowController::entries() const
{
    return m_log.errorLog(presentedLevels());
}

QString ErrorLogWindowController::reportText() const
{
    return m_log.errorLogAsString(presentedLevels());
}

bool ErrorLogWindowController::saveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = reportText().toUtf8();
    // Returning without a commit discards what was written and leaves an existing file at the path
    // as it was.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QUrl ErrorLogWindowController::emailReportURL() const
{
    const QString address = SettingsStore::standardUserDefaults().stringForKey(kSupportAddressKey);
    const QString subject = QStringLiteral("Brisola %1 - Error Report").arg(QStringLiteral(BRISOLA_VERSION));
    const QString body = reportText();
    // Each part is escaped on its own so that "?", "&" and "=" inside the
    // subject or the body cannot change the address's structure.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@")
        + "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text);
}
