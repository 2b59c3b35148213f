#pragma once
// The command line's face of the application: alerts and error-log lines go
// to the standard error stream, the overwrite question is a terminal prompt,
// and on a terminal one progress line per running job is redrawn in place.

#include "app/UserInterfacePort.h"
#include "platform/Observable.h"

#include <QObject>
#include <QTimer>

#include <mutex>

class ApplicationController;

class ConsoleInterface final : public QObject, public UserInterfacePort {
public:
    ConsoleInterface(ApplicationController& controller, bool progressOnTerminal, int interruptFd);
    ~ConsoleInterface() override;

    // Prints a line above the progress lines (any thread).
    // Prints the line with control characters (a newline, a carriage return,
    // an escape from a tag or a file name) shown escaped, never raw.
    void printLine(const QString& line);
    static QString printable(const QString& text);
    // Whether the overwrite question can be asked (standard input is a terminal).
    static bool canAsk();

    void showAlert(const Alert& alert, AlertAnswer answer) override;
    void askOverwrite(const QString& displayName, OverwriteDecision decision) override;
    void beep() override {}
    void openFolder(const QString& path) override;
    void showErrorLog() override {}
    void showPreferences() override {}
    void jobDidFinish(const FileEncodeOperation& job) override;

    // Stops redrawing and clears the progress lines.
    void stopProgress();

private:
    void redraw();
    void clearProgressLocked();

    ApplicationController& m_controller;
    const bool m_terminal;
    const int m_interruptFd;
    QTimer m_timer;
    std::mutex m_printMutex;
    int m_drawnLines = 0;
    qsizetype m_printedLogEntries = 0;
    Observable::Token m_logToken = 0;
    bool m_answerNoWhenUnasked = false;
};
