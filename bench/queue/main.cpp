// The desktop application's window with a long queue: drops a folder of
// short WAVs on the real window (offscreen), waits for the rows and for
// their records (read in the background), runs them all and tells what the
// main thread spent on each phase. bench/run makes the
// folder and reads the lines this prints ("phase figure value").
//
//   brisola-bench-queue [--jobs N] [--keep] FOLDER OUTPUT-FOLDER
//
//   --jobs N   jobs at a time (default: the number of cores)
//   --keep     rows stay in the queue after they ran (otherwise they leave)
#include "MainThreadMeter.h"

#include "app/ApplicationController.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/MainWindow.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The main thread's share of one core that a run may take at most while
// 10,000 rows run.
constexpr double kRunCpuShareTarget = 0.15;

double cpuShare(const MainThreadMeter::Figures& f)
{
    return f.wallSeconds > 0 ? f.cpuSeconds / f.wallSeconds : 0.0;
}

void print(const char* phase, const MainThreadMeter::Figures& f)
{
    std::printf("%s wall_s %.3f\n", phase, f.wallSeconds);
    std::printf("%s busy_share %.4f\n", phase, f.wallSeconds > 0 ? f.busySeconds / f.wallSeconds : 0.0);
    std::printf("%s cpu_share %.4f\n", phase, cpuShare(f));
    std::printf("%s main_cpu_s %.3f\n", phase, f.cpuSeconds);
    std::printf("%s longest_event_ms %.1f\n", phase, f.longestEventSeconds * 1000);
    std::printf("%s longest_event %s\n", phase, qPrintable(f.longestEvent));
    std::printf("%s longest_probe_wait_ms %.1f\n", phase, f.longestProbeWaitSeconds * 1000);
    std::printf("%s probe_wait_p99_ms %.1f\n", phase, f.probeWait99Seconds * 1000);
    std::printf("%s events %zu\n", phase, f.events);
    std::fflush(stdout);
}

// Runs the event loop until the controller's encoderRunning has been on and
// is off again (an intake and a run both end so).
void waitForEncoderRunningToEnd(ApplicationController& controller, const std::function<void()>& begin)
{
    QEventLoop loop;
    bool sawRunning = false;
    const auto token = controller.addObserver(ApplicationController::kEncoderRunning, [&](const QString&) {
        if (controller.encoderRunning())
            sawRunning = true;
        else if (sawRunning)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    begin();
    if (controller.encoderRunning() || !sawRunning)
        loop.exec();
    controller.removeObserver(token);
}

// Runs the event loop until every row's record has been read.
void waitForRecords(const ApplicationController& controller)
{
    const auto jobs = controller.operations();
    QEventLoop loop;
    QTimer poll;
    qsizetype next = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        while (next < jobs.size() && jobs.at(next)->metadataIfRead())
            ++next;
        if (next == jobs.size())
            loop.quit();
    });
    poll.start(10);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    int jobs = int(QThread::idealThreadCount());
    bool keep = false;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QStringLiteral("--jobs") && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (argument == QStringLiteral("--keep"))
            keep = true;
        else
            paths << argument;
    }
    if (paths.size() != 2 || jobs < 1) {
        std::fputs("usage: brisola-bench-queue [--jobs N] [--keep] FOLDER OUTPUT-FOLDER\n", stderr);
        return 2;
    }

    // Settings, trash and logs of its own; no display and no desktop
    // notifications needed.
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "cache"})
        QDir().mkpath(home.path() + QStringLiteral("/") + QString::fromLatin1(sub));
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    MainThreadMeter app(argc, argv);
    ApplicationDefaults::registerApplicationDefaults();
    SettingsStore& settings = SettingsStore::standardUserDefaults();
    settings.setBool(false, SettingsKeys::outputSameAsSource);
    settings.setObject(QDir(paths.at(1)).absolutePath(), SettingsKeys::destinationDirectory);
    settings.setInteger(jobs, SettingsKeys::numProcesses);
    settings.setBool(keep, SettingsKeys::keepFilesInQueueAfterEncoding);
    settings.setBool(false, SettingsKeys::openOutputDirectoryWhenFinished);
    settings.setBool(false, SettingsKeys::showLogOnError);
    settings.setInteger(0, SettingsKeys::method);
    settings.setInteger(128, SettingsKeys::bitrate);
    settings.setInteger(0, SettingsKeys::quality);

    MainWindow window;
    window.show();
    ApplicationController& controller = window.controller();
    QCoreApplication::processEvents();

    app.start();
    waitForEncoderRunningToEnd(controller, [&] { controller.parseDroppedFiles({QDir(paths.at(0)).absolutePath()}); });
    print("intake", app.stop());
    const qsizetype rows = controller.operations().size();
    std::printf("intake rows %lld\n", static_cast<long long>(rows));

    // The intake's thread goes on reading the rows' records (each row shows
    // its artist and album when read): the window while it does.
    app.start();
    waitForRecords(controller);
    print("records", app.stop());

    app.start();
    waitForEncoderRunningToEnd(controller, [&] { controller.encodeFilesMenuItemSelected(); });
    const MainThreadMeter::Figures run = app.stop();
    print("run", run);
    std::printf("run cpu_share_target %.2f %s\n", kRunCpuShareTarget,
                cpuShare(run) <= kRunCpuShareTarget ? "met" : "MISSED");
    std::printf("run rows_left %lld\n", static_cast<long long>(controller.operations().size()));
    std::printf("run failed %lld\n", static_cast<long long>(controller.failedEncodes()));
    controller.waitForBackgroundWork();
    return 0;
}
