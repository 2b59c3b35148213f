#include "platform/FFmpegInputOpener.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <cerrno>
#include <mutex>
#include <thread>

namespace {

constexpr int kOpenAttempts = 4;

std::mutex g_sleeperMutex;
FFmpegInputOpener::Sleeper g_sleeper;

void sleepBeforeRetry(std::chrono::microseconds pause)
{
    FFmpegInputOpener::Sleeper sleeper;
    {
        std::lock_guard lock(g_sleeperMutex);
        sleeper = g_sleeper;
    }
    // Under the test suite (BRISOLA_TESTING=1) a program started by a test
    // still tries again, after a millisecond: a test of a file that vanished
    // need not wait seconds for each.
    static const bool testing = qEnvironmentVariableIntValue("BRISOLA_TESTING") != 0;
    if (sleeper)
        sleeper(pause);
    else
        std::this_thread::sleep_for(testing ? std::chrono::microseconds(1000) : pause);
}

} // namespace

int FFmpegInputOpener::openWithRetry(AVFormatContextPtr& context, const QString& path)
{
    int result = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        result = openLocalInput(context, path);
        if (result != AVERROR(ENOENT))
            return result;
        const std::uint32_t r = QRandomGenerator::global()->bounded(30000u);
        sleepBeforeRetry(std::chrono::microseconds(1000000 + std::int64_t(r) * 100));
    }
    return result;
}

void FFmpegInputOpener::setSleeperForTesting(Sleeper sleeper)
{
    std::lock_guard lock(g_sleeperMutex);
    g_sleeper = std::move(sleeper);
}
