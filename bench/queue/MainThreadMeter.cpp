/*
 * Measures the main thread in stretches, from start() to stop(). In between, notify() times the
 * outermost events while a second thread posts probes that note how long they waited to run. The
 * event totals are plain fields touched on the main thread, the probe waits sit behind a lock, and
 * the flag and stretch number that both threads use are atomic.
 */
#include "MainThreadMeter.h"

#include "platform/MainThread.h"

#include <QThread>

#include <algorithm>
#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double secondsBetween(MainThreadMeter::Clock::time_point from, MainThreadMeter::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

constexpr auto kProbeInterval = std::chrono::milliseconds(5);

} // namespace

MainThreadMeter::MainThreadMeter(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

MainThreadMeter::~MainThreadMeter()
{
    // Cleared before the join, or the loop would never end. A thread still joinable when destroyed
    // would terminate the program.
    m_probing = false;
    if (m_prober.joinable())
        m_prober.join();
}

void MainThreadMeter::start()
{
    m_busy = 0;
    m_longest = 0;
    m_longestEvent.clear();
    m_events = 0;
    {
        std::lock_guard lock(m_probeLock);
        m_probeWaits.clear();
    }
    m_started = Clock::now();
    m_cpuAtStart = threadCpuSeconds();
    // Raised before the new thread starts, so its probes carry the new number and late ones from
    // the last stretch don't match.
    ++m_stretch;
    m_measuring = true;
    m_probing = true;
    m_prober = std::thread([this] { probeLoop(); });
}

MainThreadMeter::Figures MainThreadMeter::stop()
{
    Figures figures;
    // Wall and CPU time are read before the join, which may wait out a probe's sleep.
    figures.wallSeconds = secondsBetween(m_started, Clock::now());
    figures.cpuSeconds = threadCpuSeconds() - m_cpuAtStart;
    m_measuring = false;
    m_probing = false;
    m_prober.join();
    figures.busySeconds = m_busy;
    figures.longestEventSeconds = m_longest;
    figures.longestEvent = m_longestEvent;
    figures.events = m_events;
    std::lock_guard lock(m_probeLock);
    std::vector<double> waits = m_probeWaits;
    std::sort(waits.begin(), waits.end());
    figures.probes = waits.size();
    if (!waits.empty()) {
        figures.longestProbeWaitSeconds = waits.back();
        // With 200 sorted waits the index is 198, the second longest; with 100 or fewer it is the
        // last.
        figures.probeWait99Seconds = waits.at(std::min(waits.size() - 1, waits.size() * 99 / 100));
    }
    return figures;
}

bool MainThreadMeter::notify(QObject* receiver, QEvent* event)
{
    // Only the main thread's own events at the outermost level: a nested
    // loop's events are part of the one that runs it.
    if (QThread::currentThread() != thread() || !m_measuring || m_depth > 0)
        return QApplication::notify(receiver, event);
    ++m_depth;
    const auto began = Clock::now();
    // Taken before delivery, since handling the event may delete the receiver.
    const QString what = QString::fromLatin1(receiver->metaObject()->className()) + QStringLiteral("/")
        + QString::number(int(event->type()));
    const bool result = QApplication::notify(receiver, event);
    const double took = secondsBetween(began, Clock::now());
    --m_depth;
    m_busy += took;
    if (took > m_longest) {
        m_longest = took;
        m_longestEvent = what;
    }
    ++m_events;
    return result;
}

void MainThreadMeter::probeLoop()
{
    while (m_probing) {
        const auto posted = Clock::now();
        // The way every job reaches the main thread.
        // A probe that arrives after its stretch ended is left out.
        MainThread::perform([this, posted, stretch = m_stretch.load()] {
            const double waited = secondsBetween(posted, Clock::now());
            std::lock_guard lock(m_probeLock);
            // stop() leaves the stretch number as it is, so m_measuring is what drops a probe
            // landing between stop() and the next start().
            if (m_measuring && stretch == m_stretch)
                m_probeWaits.push_back(waited);
        });
        std::this_thread::sleep_for(kProbeInterval);
    }
}
