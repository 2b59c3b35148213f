// The desktop application: the queue window over the application controller.
// Paths given on the command line (a file manager's or desktop file's %F)
// are taken into the queue as a drop would be; when the application already
// runs in this session, they go to its queue and this launch ends.
#include "app/ErrorLogWindowController.h"
#include "gui/DesktopColorScheme.h"
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"
#include "platform/ApplicationDefaults.h"
#include "platform/LibraryDiagnostics.h"
#include "platform/TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const char* const kUsage = "Usage: brisola [-v] [PATH...]\n"
                           "Opens Brisola's window with the audio files and folders given queued for\n"
                           "conversion to MP3 (when Brisola already runs, they go to its queue).\n"
                           "\n"
                           "  -h, --help     show this text\n"
                           "  --version      show the version\n"
                           "  -v, --verbose  the Error Log window (and its saved file and report) lists\n"
                           "                 the libraries' diagnostics too (FFmpeg's, TagLib's, ...)\n"
                           "\n"
                           "To convert without a window: brisola-cli --help (and brisola-cli(1)).\n";

// Whether Qt has a display to open the window on (or was told which platform to use).
bool haveDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // These answer without a display, before Qt looks for one.
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-v" || argument == "--verbose")
            verbose = true;
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("brisola %s\n", BRISOLA_VERSION);
            return 0;
        }
    }
    if (!haveDisplay()) {
        std::fputs("brisola: there is no display to open the window on.\n"
                   "To convert without a window, use brisola-cli (see brisola-cli --help).\n",
                   stderr);
        return 2;
    }
    // Past a file-size limit a write fails (and the encode with it, logged,
    // its temporary file removed) instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisola"));
    QApplication::setApplicationVersion(QStringLiteral(BRISOLA_VERSION));
    // Temporary files of runs that were killed go; this run's folder goes
    // at the end when it is empty.
    TemporaryFolder::removeStale();
    std::atexit(TemporaryFolder::removeIfEmpty);
    QApplication::setDesktopFileName(QStringLiteral("brisola"));
    ApplicationDefaults::registerApplicationDefaults();
    // The libraries' own messages go to the log at the debug level; the
    // window lists them only when started verbose.
    LibraryDiagnostics::install(verbose);
    ErrorLogWindowController::sharedController().setShowsDebugEntries(verbose);

    QStringList paths;
    bool onlyPaths = false;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (!onlyPaths && argument == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        if (!onlyPaths && (argument == QLatin1String("-v") || argument == QLatin1String("--verbose")))
            continue;
        paths << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    }

    SingleInstance instance;
    if (instance.handOverOrListen(paths))
        return 0;

    // Light or dark as the desktop is, from the first window on.
    DesktopColorScheme colorScheme;
    colorScheme.start();

    MainWindow window;
    QObject::connect(&instance, &SingleInstance::pathsReceived, &window, [&window](const QStringList& handed) {
        window.raise();
        window.activateWindow();
        if (!handed.isEmpty())
            window.controller().parseDroppedFiles(handed);
    });
    window.show();
    QTimer::singleShot(0, &window, [&window, paths] {
        window.controller().applicationDidFinishLaunching();
        if (!paths.isEmpty())
            window.controller().parseDroppedFiles(paths);
    });
    const int status = QApplication::exec();
    // "Quit Anyway" leaves encoders running on their own threads: end the
    // process without tearing down what they still use.
    if (window.controller().runningOperations() > 0)
        std::_Exit(status);
    return status;
}
