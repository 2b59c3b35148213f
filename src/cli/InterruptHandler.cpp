#include "InterruptHandler.h"

#include "platform/StagedFile.h"
#include "platform/TemporaryFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_interrupts{0};

extern "C" void onSignal(int)
{
    // The second one quits at once: the run's temporary files go with it, and
    // the hidden staging copies being made in output folders or beside
    // sources (so none is half-written at an output name, and none is left
    // in the user's folders). Only async-signal-safe calls here.
    if (g_interrupts.fetch_add(1) >= 1) {
        StagedFile::removeAllNow();
        TemporaryFolder::removeNow();
        _exit(130);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

} // namespace

InterruptHandler::InterruptHandler(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) { }
        m_onInterrupt();
    });
}

InterruptHandler::~InterruptHandler()
{
    m_notifier.reset();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
