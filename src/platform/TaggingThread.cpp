#include "TaggingThread.h"

#include "ErrorLog.h"
#include "WaitedCall.h"

TaggingThread::TaggingThread()
    : m_thread([this] { loop(); })
{
}

TaggingThread::~TaggingThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool TaggingThread::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

std::size_t TaggingThread::pendingRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void TaggingThread::performAndWait(const std::function<void()>& work)
{
    if (isCurrentThread()) {
        work();
        return;
    }
    // What the work logs is about the poster's job.
    const std::function<void()> aboutPoster = [&work, subject = ErrorLog::Subject::current()] {
        const ErrorLog::Subject about(subject);
        work();
    };
    WaitedCall call(aboutPoster);
    {
        std::lock_guard lock(m_mutex);
        m_requests.emplace_back([&call] { call.run(); });
    }
    m_wake.notify_one();
    call.wait();
}

void TaggingThread::loop()
{
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
            if (m_requests.empty())
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        request();
    }
}
