// The desktop application: the queue window over the application controller.
// Paths given on the command line (a file manager's or desktop file's %F)
// are taken into the queue as a drop would be; when the application already
// runs in this session, they go to its queue and this launch ends.
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"
#include "platform/ApplicationDefaults.h"
#include "platform/TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv)
{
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

    QStringList paths;
    for (const QString& argument : QApplication::arguments().mid(1))
        paths << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());

    SingleInstance instance;
    if (instance.handOverOrListen(paths))
        return 0;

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
