#include "CommandLineRun.h"

#include "app/ApplicationController.h"
#include "app/LibrarySync.h"
#include "cli/ConsoleInterface.h"
#include "cli/InterruptHandler.h"
#include "cli/SettingsListing.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/UtilityFunctions.h"
#include "platform/ApplicationDefaults.h"
#include "platform/ErrorLog.h"
#include "platform/LibraryDiagnostics.h"
#include "platform/MainThread.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "platform/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// The exit status of a run that Ctrl-C (or SIGTERM) ended: the shells' own
// for a command that SIGINT ended.
constexpr int kInterrupted = 130;

void printErr(const QString& text)
{
    LibraryDiagnostics::writeStandardError("brisola-cli: " + ConsoleInterface::printable(text).toLocal8Bit() + '\n');
}

// Library warnings (Qt's among them) are printed above the progress lines.
ConsoleInterface* g_console = nullptr;

void printMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_console)
        g_console->printLine(message);
    else
        LibraryDiagnostics::writeStandardError(ConsoleInterface::printable(message).toLocal8Bit() + '\n');
}

// The error-log lines written before the console prints them as they come
// (a settings value that is not used, for one).
void printLog(qsizetype first, qsizetype end, bool verbose, const std::function<void(const QString&)>& print)
{
    const auto entries = ErrorLog::sharedLog().errorLog();
    for (qsizetype i = first; i < std::min(end, entries.size()); ++i)
        if (const auto line = ConsoleInterface::logLine(entries.at(i), verbose))
            print(*line);
}

// --settings [KEY]: the settings a run would use, one line each.
int printSettings(const SettingsStore& defaults, const QString& key, qsizetype firstLogEntry, bool verbose)
{
    if (!key.isEmpty() && !defaults.allKeys().contains(key)) {
        printErr(QStringLiteral("unknown settings key \"%1\"").arg(key));
        return 2;
    }
    const QByteArray lines = SettingsListing::text(defaults, key.isEmpty() ? QStringList() : QStringList{key}).toUtf8();
    printLog(firstLogEntry, ErrorLog::sharedLog().count(), verbose, printErr);
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// --dry-run: the paths to give brisola-cli for the same run, each ended by
// `end`. The tracks of an album with a cue sheet are its sheet, once (the
// .cue file, or the image that embeds it): given that, brisola-cli converts
// every track.
QByteArray dryRunListing(const ApplicationController& controller, char end)
{
    QByteArray listing;
    QSet<QString> listed;
    for (const auto& job : controller.operations()) {
        const QString path = job->cueTrack() ? job->cueTrack()->sheetPath : job->inFilePath();
        if (listed.contains(path))
            continue;
        listed.insert(path);
        listing += QFile::encodeName(path) + end;
    }
    return listing;
}

// The folder that the structure is kept below (--keep-structure): the common
// parent of every path named. For folders that share a parent that is the
// parent, as the desktop keeps a dropped folder's own name; files named one
// by one keep the folders between it and them.
QString commonParentFolder(const QStringList& absolutePaths)
{
    QStringList common;
    for (qsizetype i = 0; i < absolutePaths.size(); ++i) {
        const QStringList parts = QFileInfo(absolutePaths.at(i)).path().split('/', Qt::SkipEmptyParts);
        if (i == 0) {
            common = parts;
            continue;
        }
        qsizetype shared = 0;
        while (shared < common.size() && shared < parts.size() && common.at(shared) == parts.at(shared))
            ++shared;
        common.resize(shared);
    }
    return '/' + common.join('/');
}

// Gives every queued source below base the top-level path whose parent is
// base: the output path then keeps the source's folders below base.
void keepStructureBelow(ApplicationController& controller, const QString& base)
{
    const QString prefix = base.endsWith('/') ? base : base + '/';
    for (const auto& job : controller.operations()) {
        const QString source = job->inFilePath();
        if (source.startsWith(prefix))
            job->setTopLevelPath(prefix + source.mid(prefix.size()).section('/', 0, 0));
    }
}

bool accepted(const QString& path)
{
    return ApplicationController::acceptedFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

// Why a path named on the command line cannot be taken: it is missing, not
// a regular file or a folder (a FIFO would block the reader, a device never
// end), or cannot be read. None when it can be. Checked before anything is
// queued, so the answer comes at once, not after a decoder's retries.
std::optional<QString> whyNotTaken(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const auto systemError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    struct stat info { };
    if (::stat(name.constData(), &info) != 0) {
        // The argument's bytes were no UTF-8: the name it became is not the file's.
        if (errno == ENOENT && path.contains(QChar::ReplacementCharacter))
            return QStringLiteral("Its name is not valid UTF-8");
        return systemError();
    }
    if (S_ISDIR(info.st_mode)) {
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(name.constData()), ::closedir);
        if (!folder)
            return systemError();
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("Not a regular file or folder");
    const Descriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return systemError();
    return std::nullopt;
}

} // namespace

CommandLineRun::Intake CommandLineRun::queuePaths(ApplicationController& controller, const QStringList& paths,
                                                  const QString& structureBase)
{
    Intake result;
    QStringList absolute;
    for (const QString& given : paths) {
        if (const auto why = whyNotTaken(given)) {
            result.notTaken << given;
            printErr(QStringLiteral("%1: %2").arg(given, *why));
            continue;
        }
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (!QFileInfo(path).isDir() && !accepted(path))
            result.ignored << given;
        absolute << path;
    }
    // What the walk could not take (a cue sheet that cannot be read, an image
    // that is not there, a name that is not UTF-8) is a line in the log each.
    const qsizetype entriesBefore = ErrorLog::sharedLog().count();
    // The desktop's own intake, on a thread of its own as there; the main
    // thread serves its calls meanwhile, and a Ctrl-C that cancels it.
    QEventLoop loop;
    std::thread intake([&] {
        controller.parseDroppedFilesOnThisThread(absolute);
        MainThread::perform([&loop] { loop.quit(); });
    });
    loop.exec();
    intake.join();
    // A path that is not there takes no part in where the structure starts.
    QStringList existing;
    for (const QString& path : absolute)
        if (QFileInfo::exists(path))
            existing << path;
    keepStructureBelow(controller, structureBase.isEmpty() ? commonParentFolder(existing) : structureBase);
    const auto entries = ErrorLog::sharedLog().errorLog();
    for (qsizetype i = entriesBefore; i < entries.size(); ++i)
        if (entries.at(i).level == ErrorLog::Level::Error)
            ++result.intakeErrors;
    return result;
}

int CommandLineRun::exec(const CommandLineOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype firstLogEntry = ErrorLog::sharedLog().count();
    auto& defaults = SettingsStore::standardUserDefaults();
    ApplicationDefaults::registerApplicationDefaults();

    // The output folder the desktop application chooses on its first launch
    // (its welcome stays for that launch).
    const QString defaultFolder = QDir::homePath() + QStringLiteral("/Music/Brisola");
    if (defaults.stringForKey(SettingsKeys::destinationDirectory).isNull())
        defaults.setObject(defaultFolder, SettingsKeys::destinationDirectory);

    // The output folder the options name is made when missing (a stored one
    // that is gone refuses the run: it may be a disk that is not mounted).
    if (!options.outputDirectory.isEmpty() && !options.dryRun && !options.printSettings
        && !QFileInfo(options.outputDirectory).isDir()) {
        if (QFileInfo::exists(options.outputDirectory) || !QDir().mkpath(options.outputDirectory)) {
            printErr(QStringLiteral("cannot create the output folder %1").arg(options.outputDirectory));
            return 2;
        }
    }
    // The run's choices hold for this run only, unless they are to be saved.
    for (const auto& [key, value] : options.settings) {
        if (options.save)
            defaults.setObject(value, key);
        else
            defaults.setArgumentObject(value, key);
    }
    // Settings that could not be stored hold for this run; the error-log
    // line says why, and the exit status says they were not saved.
    const bool notSaved = options.save && !defaults.writeError().isEmpty();
    if (options.save) {
        if (!notSaved && !options.quiet)
            printErr(QStringLiteral("settings saved in %1").arg(defaults.fileName()));
        if (options.paths.isEmpty() && !options.printSettings) {
            printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
            return notSaved ? 1 : 0;
        }
    }
    if (options.printSettings) {
        const int status = printSettings(defaults, options.settingsKey, firstLogEntry, options.verbose);
        return status == 0 && notSaved ? 1 : status;
    }

    // The overwrite choice holds for this run only, also with --save.
    int initialHandling = ApplicationController::AskUser;
    if (options.overwrite != CommandLineOptions::Overwrite::FromSettings) {
        if (options.overwrite == CommandLineOptions::Overwrite::Ask && !ConsoleInterface::canAsk()) {
            printErr(
                QStringLiteral("--overwrite ask needs a terminal on standard input; choose skip, replace or rename"));
            return 2;
        }
        // A file in the way is asked about; the decision below answers
        // every question at once unless the choice is ask.
        SettingChoices::set(SettingChoices::Overwrite::AskFirst, SettingChoices::Lasting::ThisRun);
        // The desktop's "Update when the source changed" gives way to the choice made here.
        defaults.setArgumentObject(false, SettingsKeys::updateOutputsWhenSourceChanged);
        switch (options.overwrite) {
        case CommandLineOptions::Overwrite::Skip:
            initialHandling = ApplicationController::SkipExisting;
            break;
        case CommandLineOptions::Overwrite::Replace:
            initialHandling = ApplicationController::OverwriteExisting;
            break;
        case CommandLineOptions::Overwrite::Rename:
            initialHandling = ApplicationController::NewName;
            break;
        default:
            break;
        }
    }

    ApplicationController controller;
    controller.startTaggingThread();
    controller.setInitialOverwriteHandling(initialHandling);
    const auto format = ApplicationController::firstOutputFormatFromSettings();
    controller.setEncoderSettings({format});

    // From here on the first Ctrl-C cancels whatever goes on: the intake,
    // the run, the overwrite question; a second one quits at once.
    ConsoleInterface* console = nullptr;
    bool interrupted = false;
    InterruptHandler interrupt([&] {
        if (interrupted)
            return;
        interrupted = true;
        const QString line = QStringLiteral("cancelling (press Ctrl-C again to quit at once)");
        if (console) {
            console->printLine(line);
            console->cancelQuestion();
        } else {
            printErr(line);
        }
        controller.cancel();
    });

    const Intake intake = queuePaths(controller, options.paths, options.structureBase);
    for (const QString& path : intake.ignored)
        printErr(QStringLiteral("ignored %1: not a folder or a file of an accepted type").arg(path));
    // A path that could not be taken fails the run, whatever becomes of the others.
    const bool notTaken = !intake.notTaken.isEmpty() || intake.intakeErrors > 0;
    if (interrupted) {
        printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
        printErr(QStringLiteral("interrupted while reading the files to convert; nothing was converted"));
        return kInterrupted;
    }
    // --sync: each source is compared with the record of the copy; the
    // unchanged ones leave the queue.
    std::unique_ptr<LibrarySync> sync;
    if (options.sync) {
        QString error;
        sync = LibrarySync::open({options.outputDirectory, options.paths, options.prune, options.dryRun}, &error);
        if (!sync) {
            printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
            printErr(error);
            return 1;
        }
        sync->setLinePrinter([](const QString& line) {
            if (g_console)
                g_console->printLine(line);
            else
                printErr(line);
        });
        const auto lines = sync->plan(controller, format);
        if (options.dryRun) {
            QByteArray listing;
            for (const auto& line : lines)
                if (line.action != LibrarySync::Action::Keep || options.verbose)
                    listing += (LibrarySync::actionText(line.action) + ' ' + line.path).toLocal8Bit() + '\n';
            std::fwrite(listing.constData(), 1, std::size_t(listing.size()), stdout);
            std::fflush(stdout);
            printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
            if (!options.quiet)
                LibraryDiagnostics::writeStandardError(
                    LibrarySync::summaryLine(sync->counts(), 0, options.outputDirectory, true).toLocal8Bit() + '\n');
            return notSaved ? 1 : 0;
        }
        if (controller.operations().isEmpty()) {
            printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
            for (const QString& problem : sync->prune())
                printErr(problem);
            if (!options.quiet)
                LibraryDiagnostics::writeStandardError(
                    LibrarySync::summaryLine(sync->counts(), double(clock.elapsed()) / 1000.0, options.outputDirectory)
                        .toLocal8Bit()
                    + '\n');
            return notSaved ? 1 : 0;
        }
        controller.setLibrarySync(sync.get());
    }
    if (controller.operations().isEmpty()) {
        printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
        printErr(QStringLiteral("nothing to convert"));
        return notSaved || notTaken ? 1 : 0;
    }
    if (options.dryRun) {
        const QByteArray listing = dryRunListing(controller, options.nulSeparated ? '\0' : '\n');
        std::fwrite(listing.constData(), 1, std::size_t(listing.size()), stdout);
        printLog(firstLogEntry, ErrorLog::sharedLog().count(), options.verbose, printErr);
        return notSaved || notTaken ? 1 : 0;
    }

    const bool updateTags = options.updateTags || format->encoderAction() == EncoderSettings::UpdateMetadataOnly;
    if (defaults.stringForKey(SettingsKeys::destinationDirectory) == defaultFolder)
        createFolderPath(defaultFolder);

    const qsizetype entriesBeforeConsole = ErrorLog::sharedLog().count();
    ConsoleInterface consoleInterface(controller,
                                      {isatty(STDERR_FILENO) == 1 && !options.quiet, options.quiet, options.verbose});
    console = &consoleInterface;
    printLog(firstLogEntry, entriesBeforeConsole, options.verbose,
             [&](const QString& line) { console->printLine(line); });
    controller.setUserInterface(console);
    g_console = console;
    qInstallMessageHandler(printMessage);

    const auto token = controller.addObserver(ApplicationController::kEncoderRunning, [&](const QString&) {
        if (!controller.encoderRunning())
            MainThread::perform([] { QCoreApplication::quit(); });
    });

    if (updateTags)
        controller.updateMetadataMenuItemSelected();
    else
        controller.encodeFilesMenuItemSelected();

    if (!controller.encoderRunning()) {
        // A check before the run refused it; its alert was printed.
        controller.removeObserver(token);
        controller.setUserInterface(nullptr);
        g_console = nullptr;
        return 2;
    }
    QCoreApplication::exec();
    controller.removeObserver(token);
    console->stopProgress();
    g_console = nullptr;
    controller.setUserInterface(nullptr);

    // The outputs of sources that are gone go once the run is through; an
    // interrupted run leaves them for the next.
    if (sync && !interrupted)
        for (const QString& problem : sync->prune())
            console->printLine(QStringLiteral("brisola-cli: ") + problem);
    for (const QString& path : controller.createdOutputPaths())
        std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    if (sync) {
        sync->setFailed(controller.failedEncodes());
        controller.setLibrarySync(nullptr);
        if (!options.quiet)
            console->printLine(
                (interrupted ? QStringLiteral("Interrupted: ") : QString())
                + LibrarySync::summaryLine(sync->counts(), double(clock.elapsed()) / 1000.0, options.outputDirectory));
    } else if (!options.quiet) {
        const QString where = updateTags ? QString()
            : defaults.boolForKey(SettingsKeys::outputSameAsSource)
            ? QStringLiteral("beside the sources")
            : defaults.stringForKey(SettingsKeys::destinationDirectory);
        console->printSummary(where, interrupted);
    }

    if (interrupted)
        return kInterrupted;
    return controller.failedEncodes() > 0 || notSaved || notTaken ? 1 : 0;
}
