#include "CommandLineRun.h"

#include "app/ApplicationController.h"
#include "cli/ConsoleInterface.h"
#include "cli/InterruptHandler.h"
#include "cli/SettingsListing.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/UtilityFunctions.h"
#include "platform/ApplicationDefaults.h"
#include "platform/ErrorLog.h"
#include "platform/MainThread.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void printErr(const QString& text)
{
    std::fprintf(stderr, "brisola-cli: %s\n", ConsoleInterface::printable(text).toLocal8Bit().constData());
}

// Library warnings (Qt's among them) are printed above the progress lines.
ConsoleInterface* g_console = nullptr;

void printMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_console)
        g_console->printLine(message);
    else
        std::fprintf(stderr, "%s\n", ConsoleInterface::printable(message).toLocal8Bit().constData());
}

// The error-log lines written before the console prints them as they come
// (a settings value that is not used, for one).
void printLog(qsizetype first, qsizetype end, const std::function<void(const QString&)>& print)
{
    const auto entries = ErrorLog::sharedLog().errorLog();
    for (qsizetype i = first; i < std::min(end, entries.size()); ++i)
        print(QStringLiteral("error: ") + entries.at(i).log);
}

// --settings [KEY]: the settings a run would use, one line each.
int printSettings(const SettingsStore& defaults, const QString& key, qsizetype firstLogEntry)
{
    if (!key.isEmpty() && !defaults.allKeys().contains(key)) {
        printErr(QStringLiteral("unknown settings key \"%1\"").arg(key));
        return 2;
    }
    const QByteArray lines = SettingsListing::text(defaults, key.isEmpty() ? QStringList() : QStringList{key}).toUtf8();
    printLog(firstLogEntry, ErrorLog::sharedLog().count(), printErr);
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    std::fflush(stdout);
    return 0;
}

bool accepted(const QString& path)
{
    return ApplicationController::acceptedFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

} // namespace

QStringList CommandLineRun::queuePaths(ApplicationController& controller, const QStringList& paths)
{
    QStringList absolute, ignored;
    for (const QString& given : paths) {
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (!QFileInfo(path).isDir() && !accepted(path))
            ignored << given;
        absolute << path;
    }
    // The desktop's own intake, run here on the main thread.
    controller.parseDroppedFilesOnThisThread(absolute);
    return ignored;
}

int CommandLineRun::exec(const CommandLineOptions& options)
{
    const qsizetype firstLogEntry = ErrorLog::sharedLog().count();
    auto& defaults = SettingsStore::standardUserDefaults();
    ApplicationDefaults::registerApplicationDefaults();

    // The output folder the desktop application chooses on its first launch
    // (its welcome stays for that launch).
    const QString defaultFolder = QDir::homePath() + QStringLiteral("/Music/Brisola");
    if (defaults.stringForKey(SettingsKeys::destinationDirectory).isNull())
        defaults.setObject(defaultFolder, SettingsKeys::destinationDirectory);

    for (const auto& [key, value] : options.settings)
        defaults.setObject(value, key);
    if (!options.outputDirectory.isEmpty()) {
        defaults.setObject(options.outputDirectory, SettingsKeys::destinationDirectory);
        defaults.setBool(false, SettingsKeys::outputSameAsSource);
    }
    if (options.besideSource)
        defaults.setBool(true, SettingsKeys::outputSameAsSource);
    if (options.printSettings)
        return printSettings(defaults, options.settingsKey, firstLogEntry);
    if (defaults.stringForKey(SettingsKeys::destinationDirectory) == defaultFolder)
        createFolderPath(defaultFolder);

    // The overwrite choice holds for this run only: the stored settings stay.
    int initialHandling = ApplicationController::AskUser;
    if (options.overwrite != CommandLineOptions::Overwrite::FromSettings) {
        if (options.overwrite == CommandLineOptions::Overwrite::Ask && !ConsoleInterface::canAsk()) {
            printErr(QStringLiteral("--overwrite ask needs a terminal on standard input; choose skip, replace or rename"));
            return 2;
        }
        defaults.setArgumentObject(true, SettingsKeys::overwriteOutputFiles);
        defaults.setArgumentObject(true, SettingsKeys::promptBeforeOverwriting);
        switch (options.overwrite) {
        case CommandLineOptions::Overwrite::Skip: initialHandling = ApplicationController::SkipExisting; break;
        case CommandLineOptions::Overwrite::Replace: initialHandling = ApplicationController::OverwriteExisting; break;
        case CommandLineOptions::Overwrite::Rename: initialHandling = ApplicationController::NewName; break;
        default: break;
        }
    }

    ApplicationController controller;
    controller.startTaggingThread();
    controller.setInitialOverwriteHandling(initialHandling);
    const auto format = ApplicationController::firstOutputFormatFromSettings();
    controller.setEncoderSettings({format});

    for (const QString& path : queuePaths(controller, options.paths))
        printErr(QStringLiteral("ignored %1: not a folder or a file of an accepted type").arg(path));
    if (controller.operations().isEmpty()) {
        printErr(QStringLiteral("nothing to convert"));
        return 0;
    }
    if (options.listOnly) {
        QByteArray listing;
        for (const auto& job : controller.operations())
        {
            // A track of an image: the image, a tab and the track's name.
            listing += QFile::encodeName(job->inFilePath());
            if (job->cueTrack())
                listing += '\t' + job->cueTrack()->displayName().toUtf8();
            listing += '\n';
        }
        std::fwrite(listing.constData(), 1, std::size_t(listing.size()), stdout);
        return 0;
    }

    bool interrupted = false;
    InterruptHandler interrupt([&] {
        if (interrupted)
            return;
        interrupted = true;
        if (auto* ui = static_cast<ConsoleInterface*>(controller.userInterface()))
            ui->printLine(QStringLiteral("cancelling (press Ctrl-C again to quit at once)"));
        controller.cancel();
    });
    const qsizetype entriesBeforeConsole = ErrorLog::sharedLog().count();
    ConsoleInterface console(controller, isatty(STDERR_FILENO) == 1, interrupt.fd());
    printLog(firstLogEntry, entriesBeforeConsole, [&](const QString& line) { console.printLine(line); });
    controller.setUserInterface(&console);
    g_console = &console;
    qInstallMessageHandler(printMessage);

    const auto token = controller.addObserver(ApplicationController::kEncoderRunning, [&](const QString&) {
        if (!controller.encoderRunning())
            MainThread::perform([] { QCoreApplication::quit(); });
    });

    const bool updateTags = options.updateTags || format->encoderAction() == EncoderSettings::UpdateMetadataOnly;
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
    console.stopProgress();
    g_console = nullptr;
    controller.setUserInterface(nullptr);

    for (const QString& path : controller.createdOutputPaths())
        std::printf("%s\n", path.toLocal8Bit().constData());
    if (!updateTags) {
        if (defaults.boolForKey(SettingsKeys::outputSameAsSource))
            printErr(QStringLiteral("outputs are beside their sources"));
        else
            printErr(QStringLiteral("outputs are in %1").arg(defaults.stringForKey(SettingsKeys::destinationDirectory)));
    }
    std::fflush(stdout);

    if (interrupted)
        return 1;
    return controller.failedEncodes() > 0 ? 1 : 0;
}
