#include "WaitedCall.h"

WaitedCall::WaitedCall(const std::function<void()>& work)
    : m_work(work)
{
}

void WaitedCall::run()
{
    try {
        m_work();
    } catch (...) {
        m_error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_done = true;
    // Notified under the lock: the poster may destroy this object as soon as
    // it sees m_done.
    m_doneChanged.notify_one();
}

void WaitedCall::wait()
{
    {
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [this] { return m_done; });
    }
    if (m_error)
        std::rethrow_exception(m_error);
}
