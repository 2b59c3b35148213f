#include "ConsoleInterface.h"

#include "app/ApplicationController.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ErrorLog.h"
#include "platform/LibraryDiagnostics.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QHash>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

void writeErr(const QString& text)
{
    LibraryDiagnostics::writeStandardError(text.toLocal8Bit());
}

// The desktop's alerts send the user to the preferences window; on the
// command line the same facts point to its options.
QString commandLineText(const UserInterfacePort::Alert& alert)
{
    const QString folder = SettingsStore::standardUserDefaults().stringForKey(SettingsKeys::destinationDirectory);
    static const QHash<QString, QString> texts{
        {QStringLiteral("Output Folder Not Found"),
         QStringLiteral("The output folder \"%1\" does not exist. Name one with --output DIR (it is created when "
                        "missing) or write beside the sources with --beside-source.")},
        {QStringLiteral("Permissions Error."),
         QStringLiteral("You do not have write permissions to the output folder \"%1\". Name another one with "
                        "--output DIR or write beside the sources with --beside-source.")},
        {QStringLiteral("Invalid Output Folder."),
         QStringLiteral("Files can not be written to a user's iTunes library folder (\"%1\"). Name another one "
                        "with --output DIR.")},
    };
    const auto it = texts.constFind(alert.messageText);
    return it == texts.constEnd() ? alert.informativeText : it->arg(folder);
}

QString minutesAndSeconds(double seconds)
{
    const qint64 whole = std::llround(std::max(0.0, seconds));
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg((whole / 60) % 60, 2, 10, QChar('0'))
            .arg(whole % 60, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

} // namespace

ConsoleInterface::ConsoleInterface(ApplicationController& controller, Face face)
    : m_controller(controller)
    , m_face(face)
{
    // Every error-log line goes out as it is written, from whichever thread.
    auto& log = ErrorLog::sharedLog();
    m_printedLogEntries = log.count();
    m_logToken = log.addObserver(ErrorLog::kErrorLog, [this](const QString&) {
        auto& log = ErrorLog::sharedLog();
        const auto entries = log.errorLog();
        if (entries.size() < m_printedLogEntries)
            m_printedLogEntries = entries.size(); // the log was cleared
        for (qsizetype i = m_printedLogEntries; i < entries.size(); ++i) {
            const ErrorLog::Entry& entry = entries.at(i);
            if (!entry.subject.isEmpty() && entry.level == ErrorLog::Level::Error) {
                std::lock_guard lock(m_printMutex);
                m_jobLines[entry.subject].append(entry.log);
            }
            // A job's failures become its one line when it ends.
            if (!entry.subject.isEmpty() && !m_face.verbose)
                continue;
            if (const auto line = logLine(entry, m_face.verbose))
                printLine(*line);
        }
        m_printedLogEntries = entries.size();
    });
    if (m_face.progress) {
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { redraw(); });
        m_timer.start();
    }
    m_summary.start(0, false);
}

ConsoleInterface::~ConsoleInterface()
{
    ErrorLog::sharedLog().removeObserver(m_logToken);
    stopProgress();
}

bool ConsoleInterface::canAsk()
{
    return isatty(STDIN_FILENO) == 1;
}

void ConsoleInterface::clearProgressLocked()
{
    if (m_drawnLines > 0) {
        writeErr(QStringLiteral("\033[%1F\033[J").arg(m_drawnLines));
        m_drawnLines = 0;
    }
}

QString ConsoleInterface::printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            shown += QStringLiteral("\\n");
        else if (code == u'\r')
            shown += QStringLiteral("\\r");
        else if (code == u'\t')
            shown += QStringLiteral("\\t");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            shown += QString::asprintf("\\x%02x", unsigned(code));
        else
            shown += c;
    }
    return shown;
}

std::optional<QString> ConsoleInterface::logLine(const ErrorLog::Entry& entry, bool verbose)
{
    if (entry.level == ErrorLog::Level::Error)
        return QStringLiteral("error: ") + entry.log;
    if (verbose)
        return QStringLiteral("debug: ") + entry.log;
    return std::nullopt;
}

void ConsoleInterface::printLine(const QString& line)
{
    std::lock_guard lock(m_printMutex);
    clearProgressLocked();
    writeErr(printable(line) + '\n');
}

void ConsoleInterface::stopProgress()
{
    m_timer.stop();
    std::lock_guard lock(m_printMutex);
    clearProgressLocked();
    // Lines of jobs that never reported back (a cancelled run) are not lost.
    if (!m_face.verbose)
        for (const QStringList& lines : std::as_const(m_jobLines))
            for (const QString& line : lines)
                writeErr(printable(QStringLiteral("error: ") + line) + '\n');
    m_jobLines.clear();
}

void ConsoleInterface::runWillStart()
{
    m_summary.start(m_controller.operations().size(), m_controller.updatesTagsOnly());
}

QString ConsoleInterface::overallLine(qsizetype finished, qsizetype total, qsizetype failed, double secondsLeft)
{
    QString line = QStringLiteral("%1 of %2 · %3 failed").arg(finished).arg(total).arg(failed);
    if (secondsLeft >= 0 && std::isfinite(secondsLeft))
        line += QStringLiteral(" · %1 left").arg(minutesAndSeconds(secondsLeft));
    return line;
}

QString ConsoleInterface::summaryLine(bool updatedTags, qsizetype succeeded, qsizetype total, qsizetype failed,
                                      qsizetype skipped, double seconds, const QString& where, bool interrupted)
{
    return RunSummary::line(updatedTags, succeeded, total, failed, skipped, seconds, where, interrupted);
}

void ConsoleInterface::printSummary(const QString& where, bool interrupted)
{
    printLine(m_summary.line(where, interrupted));
}

void ConsoleInterface::redraw()
{
    if (m_decision)
        return; // the question stays on screen until it is answered
    const qsizetype finished = m_summary.succeeded() + m_summary.failed() + m_summary.skipped();
    double done = double(finished);
    QString block;
    int lines = 1;
    for (const auto& job : m_controller.operations()) {
        if (!job->isExecuting())
            continue;
        const double fraction = std::clamp(double(job->percentComplete()), 0.0, 1.0);
        done += fraction;
        block += QStringLiteral("%1%  %2\n")
                     .arg(fraction * 100.0, 5, 'f', 1)
                     .arg(printable(QFileInfo(job->inFilePath()).fileName()));
        ++lines;
    }
    // The time left, from the pace so far (none before anything moved).
    const double elapsed = m_summary.seconds();
    const qsizetype total = m_summary.total();
    const double left = done > 0 && total > 0 ? elapsed * (double(total) - done) / done : -1.0;
    block.prepend(overallLine(finished, total, m_summary.failed(), left) + '\n');
    std::lock_guard lock(m_printMutex);
    clearProgressLocked();
    writeErr(block);
    m_drawnLines = lines;
}

QString ConsoleInterface::failureReason(const QStringList& allLines, const QString& source)
{
    // What came before a decoder's fall-back is superseded by what the
    // fall-back found.
    QStringList lines = allLines;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).contains(QLatin1String("Attempting To Fall Back To")) && i + 1 < lines.size()) {
            lines = lines.mid(i + 1);
            break;
        }
    }
    // The system's errors that tell a user what to do about a file.
    static const QStringList systemErrors = [] {
        QStringList texts;
        for (const int error : {ENOENT, ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EIO, EFBIG, ENOTDIR, EISDIR, ENAMETOOLONG,
                                ENXIO, ENODEV, ESTALE})
            texts << QString::fromLocal8Bit(std::strerror(error));
        return texts;
    }();
    const auto carriesSystemError = [](const QString& line) {
        return std::any_of(systemErrors.begin(), systemErrors.end(),
                           [&](const QString& text) { return line.contains(text); });
    };
    const auto tellsDamage = [](const QString& line) {
        return line.contains(QLatin1String(" is damaged: ")) || line.contains(QLatin1String(" holds no audio"));
    };
    // A library's own reason for the file ("PATH: Invalid data found ...").
    const auto namesSource = [&](const QString& line) { return line.startsWith(source + QLatin1String(": ")); };
    for (const auto& specific :
         {std::function<bool(const QString&)>(carriesSystemError), std::function<bool(const QString&)>(tellsDamage),
          std::function<bool(const QString&)>(namesSource)})
        for (const QString& line : lines)
            if (specific(line))
                return line;
    // Else the operation's own last word, which carries what it caught.
    return lines.isEmpty() ? QString() : lines.last();
}

void ConsoleInterface::jobDidFinish(const FileEncodeOperation& job)
{
    const QString name = job.displayPath();
    QStringList lines;
    {
        std::lock_guard lock(m_printMutex);
        lines = m_jobLines.take(job.logSubject());
    }
    m_summary.count(job);
    if (!job.success()) {
        // The one line of a failed file, also in a quiet run.
        QString reason;
        if (!job.writtenOutputs().isEmpty()) {
            // A file that wrote some of its outputs says which, and what failed.
            reason = job.failureReason();
        } else {
            reason = failureReason(lines, job.inFilePath());
            const std::int64_t outputs = job.failedEncodes() + job.successfulEncodes();
            if (reason.isEmpty())
                reason = QStringLiteral("%1 of %2 outputs failed").arg(job.failedEncodes()).arg(outputs);
            else if (outputs > 1)
                reason += QStringLiteral(" (%1 of %2 outputs failed)").arg(job.failedEncodes()).arg(outputs);
        }
        printLine(QStringLiteral("failed: %1: %2").arg(name, reason));
        return;
    }
    // A file that made it is told of what went wrong on the way (an artwork
    // file that could not be saved), as the lines came.
    if (!m_face.verbose)
        for (const QString& line : lines)
            printLine(QStringLiteral("error: ") + line);
    if (m_face.quiet)
        return;
    if (job.skipped())
        printLine(QStringLiteral("skipped: %1").arg(name));
    else
        printLine(QStringLiteral("done: %1").arg(name));
}

void ConsoleInterface::showAlert(const Alert& alert, AlertAnswer answer)
{
    // The title on its line, the text below it; what each holds is escaped.
    const QString text = commandLineText(alert);
    printLine(alert.messageText);
    if (!text.isEmpty())
        printLine(QStringLiteral("  ") + text);
    // The default button: nothing further happens on a command line.
    answer(0, false);
}

void ConsoleInterface::openFolder(const QString&)
{
    // The summary names the output folder instead of opening it.
}

void ConsoleInterface::askOverwrite(const QString& displayName, OverwriteDecision decision)
{
    if (!canAsk()) {
        // Settings that ask, with nobody to answer: keep the existing file
        // and give the new one a free name.
        if (!m_answerNoWhenUnasked) {
            printLine(QStringLiteral("note: existing output files are kept; new outputs take free names "
                                     "(no terminal to ask on)"));
            m_answerNoWhenUnasked = true;
        }
        decision(OverwriteAnswer::No, true);
        return;
    }
    // The answer is read when it comes; the event loop (and with it every
    // other job) goes on meanwhile.
    m_decision = std::move(decision);
    m_questionName = displayName;
    m_typed.clear();
    prompt();
    m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(m_stdin.get(), &QSocketNotifier::activated, this, [this] { readAnswer(); });
}

void ConsoleInterface::prompt()
{
    std::lock_guard lock(m_printMutex);
    clearProgressLocked();
    writeErr(QStringLiteral("The file \"%1\" already exists. Do you want to overwrite the existing file?\n"
                            "  [n]o: keep it, new name / [y]es: overwrite / [s]kip; add \"a\" to apply to "
                            "all in this batch (\"ya\"): ")
                 .arg(m_questionName));
}

void ConsoleInterface::readAnswer()
{
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        // End of input: nobody can answer any more.
        writeErr(QStringLiteral("\n"));
        answer(OverwriteAnswer::No, true);
        return;
    }
    m_typed.append(buffer, qsizetype(got));
    const qsizetype newline = m_typed.indexOf('\n');
    if (newline < 0)
        return;
    const QString reply = QString::fromLocal8Bit(m_typed.left(newline)).trimmed().toLower();
    m_typed.clear();
    const bool all = reply.size() == 2 && reply.endsWith('a');
    const QChar choice = reply.isEmpty() ? QChar('n') : reply.at(0);
    if ((reply.size() <= 1 || all) && (choice == 'n' || choice == 'y' || choice == 's')) {
        answer(choice == 'y' ? OverwriteAnswer::Yes : choice == 's' ? OverwriteAnswer::Skip : OverwriteAnswer::No, all);
        return;
    }
    prompt();
}

void ConsoleInterface::answer(OverwriteAnswer answer, bool applyToAll)
{
    // Not deleted at once: this may run inside the notifier's own signal.
    if (m_stdin)
        m_stdin.release()->deleteLater();
    auto decision = std::move(m_decision);
    m_decision = nullptr;
    if (decision)
        decision(answer, applyToAll);
}

void ConsoleInterface::cancelQuestion()
{
    if (!m_decision)
        return;
    writeErr(QStringLiteral("\n"));
    answer(OverwriteAnswer::Skip, false);
}
