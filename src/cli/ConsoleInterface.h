#pragma once
// The command line's face of the application: alerts and error-log lines go
// to the standard error stream, the overwrite question is a terminal prompt
// answered while the other jobs go on, and on a terminal an overall line and
// one progress line per running job are redrawn in place.
// Threads: the port's calls, the prompt and the redraw run on the main thread;
// the error log's observer runs on the appending thread, under the log's lock
// (which orders m_printedLogEntries); m_printMutex guards the terminal,
// m_drawnLines and m_jobLines.

#include "app/RunSummary.h"
#include "app/UserInterfacePort.h"
#include "platform/ErrorLog.h"
#include "platform/Observable.h"

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

class ApplicationController;

class ConsoleInterface final : public QObject, public UserInterfacePort {
public:
    struct Face {
        bool progress = false; // redraw progress lines (stderr is a terminal)
        bool quiet = false; // no per-file lines
        bool verbose = false; // the libraries' diagnostics too (-v)
    };

    ConsoleInterface(ApplicationController& controller, Face face);
    ~ConsoleInterface() override;

    // Prints a line above the progress lines (any thread).
    // Prints the line with control characters (a newline, a carriage return,
    // an escape from a tag or a file name) shown escaped, never raw.
    void printLine(const QString& line);
    static QString printable(const QString& text);
    // The line an error-log entry prints as: "error: ..." for a failure,
    // "debug: ..." for a library's diagnostic, which only a verbose run prints.
    static std::optional<QString> logLine(const ErrorLog::Entry& entry, bool verbose);
    // Whether the overwrite question can be asked (standard input is a terminal).
    static bool canAsk();

    // The reason a failed job's line gives, from the error-log lines of the
    // job in their order (those before a decoder's fall-back left out): the
    // first line with a system error ("No such file or directory", "No space
    // left on device"), else the damage line, else a library's own line
    // about the source ("PATH: Invalid data found when processing input"),
    // else the last line, the operation's own word on what it caught.
    static QString failureReason(const QStringList& lines, const QString& source);

    void showAlert(const Alert& alert, AlertAnswer answer) override;
    void reportFailures(const Alert&, AlertAnswer) override { }
    void askOverwrite(const QString& displayName, OverwriteDecision decision) override;
    void beep() override { }
    void openFolder(const QString& path) override;
    void showErrorLog() override { }
    void showPreferences() override { }
    void runWillStart() override;
    void jobDidFinish(const FileEncodeOperation& job) override;

    // Answers a pending overwrite question with "skip" (the run is cancelled).
    void cancelQuestion();
    // Stops redrawing and clears the progress lines.
    void stopProgress();
    // "Converted 37 of 39 files (2 failed, 0 skipped) in 12.4 s → DIR"; where
    // is empty for tag updates in place. A run that Ctrl-C cancelled says so:
    // "Interrupted: converted 2 of 39 files ...".
    void printSummary(const QString& where, bool interrupted = false);

    // The overall line: "12 of 39 · 2 failed · 0:08 left" (no estimate
    // before any progress).
    static QString overallLine(qsizetype finished, qsizetype total, qsizetype failed, double secondsLeft);
    static QString summaryLine(bool updatedTags, qsizetype succeeded, qsizetype total, qsizetype failed,
                               qsizetype skipped, double seconds, const QString& where, bool interrupted = false);

private:
    void redraw();
    void clearProgressLocked();
    void prompt();
    void readAnswer();
    void answer(OverwriteAnswer answer, bool applyToAll);

    ApplicationController& m_controller;
    const Face m_face;
    QTimer m_timer;
    std::mutex m_printMutex;
    int m_drawnLines = 0;
    qsizetype m_printedLogEntries = 0;
    // The failures logged about each job (by its log subject) while it runs;
    // printed as its one line when it ends (every line at once with -v).
    QHash<QString, QStringList> m_jobLines;
    Observable::Token m_logToken = 0;
    bool m_answerNoWhenUnasked = false;

    // The run's counts, kept on the main thread.
    RunSummary m_summary;

    // The overwrite question waiting for its answer on standard input.
    std::unique_ptr<QSocketNotifier> m_stdin;
    OverwriteDecision m_decision;
    QString m_questionName;
    QByteArray m_typed;
};
