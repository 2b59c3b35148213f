#pragma once
// What the main thread of the desktop application spends while it works:
// every event it handles at the top level is timed (its longest one is the
// longest a click or a key would wait behind it), its CPU time is read from
// the thread's own clock, and a probe posted to it from another thread every
// few milliseconds measures how long a new event waits to be handled.

#include <QApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class MainThreadMeter : public QApplication {
public:
    using Clock = std::chrono::steady_clock;

    struct Figures {
        double wallSeconds = 0;
        double busySeconds = 0; // in top-level event handling
        double cpuSeconds = 0; // the main thread's CPU time
        double longestEventSeconds = 0;
        QString longestEvent; // its receiver's class and the event's type
        double longestProbeWaitSeconds = 0;
        double probeWait99Seconds = 0;
        std::size_t events = 0;
        std::size_t probes = 0;
    };

    MainThreadMeter(int& argc, char** argv);
    ~MainThreadMeter() override;

    // Call on the main thread: starts a measured stretch, or ends it.
    void start();
    Figures stop();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void probeLoop();

    bool m_measuring = false;
    int m_depth = 0;
    Clock::time_point m_started;
    double m_cpuAtStart = 0;
    double m_busy = 0;
    double m_longest = 0;
    QString m_longestEvent;
    std::size_t m_events = 0;

    std::atomic<bool> m_probing{false};
    std::thread m_prober;
    std::atomic<int> m_stretch{0}; // which measured stretch a probe belongs to
    std::mutex m_probeLock;
    std::vector<double> m_probeWaits;
};
