#include "ConsoleInterface.h"

#include "app/ApplicationController.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ErrorLog.h"

#include <QFileInfo>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void writeErr(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

ConsoleInterface::ConsoleInterface(ApplicationController& controller, bool progressOnTerminal, int interruptFd)
    : m_controller(controller)
    , m_terminal(progressOnTerminal)
    , m_interruptFd(interruptFd)
{
    // Every error-log line goes out as it is written, from whichever thread.
    auto& log = ErrorLog::sharedLog();
    m_printedLogEntries = log.count();
    m_logToken = log.addObserver(ErrorLog::kErrorLog, [this](const QString&) {
        auto& log = ErrorLog::sharedLog();
        const auto entries = log.errorLog();
        if (entries.size() < m_printedLogEntries)
            m_printedLogEntries = entries.size();   // the log was cleared
        for (qsizetype i = m_printedLogEntries; i < entries.size(); ++i)
            printLine(QStringLiteral("error: ") + entries.at(i).log);
        m_printedLogEntries = entries.size();
    });
    if (m_terminal) {
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { redraw(); });
        m_timer.start();
    }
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
}

void ConsoleInterface::redraw()
{
    QString block;
    int lines = 0;
    for (const auto& job : m_controller.operations()) {
        if (!job->isExecuting())
            continue;
        block += QStringLiteral("%1%  %2\n")
                     .arg(double(std::max(0.0f, job->percentComplete())) * 100.0, 5, 'f', 1)
                     .arg(printable(QFileInfo(job->inFilePath()).fileName()));
        ++lines;
    }
    std::lock_guard lock(m_printMutex);
    clearProgressLocked();
    writeErr(block);
    m_drawnLines = lines;
}

void ConsoleInterface::jobDidFinish(const FileEncodeOperation& job)
{
    const QString name = job.inFilePath();
    if (job.success())
        printLine(QStringLiteral("done: %1").arg(name));
    else
        printLine(QStringLiteral("failed: %1 (%2 of %3 outputs failed)")
                      .arg(name)
                      .arg(job.failedEncodes())
                      .arg(job.failedEncodes() + job.successfulEncodes()));
}

void ConsoleInterface::showAlert(const Alert& alert, AlertAnswer answer)
{
    QString text = alert.messageText;
    if (!alert.informativeText.isEmpty())
        text += QStringLiteral(" ") + alert.informativeText;
    printLine(text);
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

    for (;;) {
        {
            std::lock_guard lock(m_printMutex);
            clearProgressLocked();
            writeErr(QStringLiteral("The file \"%1\" already exists. Do you want to overwrite the existing file?\n"
                                    "  [n]o: keep it, new name / [y]es: overwrite / [s]kip; add \"a\" to apply to "
                                    "all in this batch (\"ya\"): ")
                         .arg(displayName));
        }
        // Wait for an answer or for Ctrl-C (which cancels the run).
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
        const int ready = poll(fds, m_interruptFd >= 0 ? 2 : 1, -1);
        if (ready < 0)
            continue;
        if (m_interruptFd >= 0 && (fds[1].revents & POLLIN)) {
            writeErr(QStringLiteral("\n"));
            decision(OverwriteAnswer::Skip, false);
            return;
        }
        std::string line;
        char c = 0;
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n')
            line += c;
        if (got <= 0 && line.empty()) {
            // End of input: nobody can answer any more.
            decision(OverwriteAnswer::No, true);
            return;
        }
        const QString reply = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
        const bool all = reply.size() == 2 && reply.endsWith('a');
        const QChar choice = reply.isEmpty() ? QChar('n') : reply.at(0);
        if ((reply.size() <= 1 || all) && (choice == 'n' || choice == 'y' || choice == 's')) {
            decision(choice == 'y' ? OverwriteAnswer::Yes : choice == 's' ? OverwriteAnswer::Skip : OverwriteAnswer::No,
                     all);
            return;
        }
    }
}
