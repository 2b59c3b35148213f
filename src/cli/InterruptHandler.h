#pragma once
// Ctrl-C (and SIGTERM) on the command line. The signal handler only writes a
// byte to a pipe; the main thread's event loop sees it and cancels the run. A
// second Ctrl-C removes the process's temporary folder and its staging copies
// and ends the process at once.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

class InterruptHandler final : public QObject {
public:
    explicit InterruptHandler(std::function<void()> onInterrupt);
    ~InterruptHandler() override;

private:
    std::function<void()> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
