#include "CommandLineRun.h"

#include "app/ApplicationController.h"
#include "cli/ConsoleInterface.h"
#include "cli/InterruptHandler.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/UtilityFunctions.h"
#include "platform/ApplicationDefaults.h"
#include "platform/MainThread.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>

namespace {

void printErr(const QString& text)
{
    std::fprintf(stderr, "brisola-cli: %s\n", text.toLocal8Bit().constData());
}

// Library warnings (Qt's among them) are printed above the progress lines.
ConsoleInterface* g_console = nullptr;

void printMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_console)
        g_console->printLine(message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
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
            listing += QFile::encodeName(job->inFilePath()) + '\n';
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
    ConsoleInterface console(controller, isatty(STDERR_FILENO) == 1, interrupt.fd());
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
