#include "TaggingThread.h"

#include "ErrorLog.h"
#include "ThreadCheck.h"
#include "WaitedCall.h"

#include <atomic>

namespace {

// The tagging threads of the process that have not stopped.
std::atomic<int> g_runningThreads = 0;
// How deep the calling thread is in tagging requests (its own loop counts one).
thread_local int t_requestDepth = 0;

// Counts the calling thread as in a tagging request for its lifetime.
class InRequest {
public:
    InRequest() { ++t_requestDepth; }
    ~InRequest() { --t_requestDepth; }
    InRequest(const InRequest&) = delete;
    InRequest& operator=(const InRequest&) = delete;
};

} // namespace

TaggingThread::TaggingThread()
    : m_thread([this] { loop(); })
{
    ++g_runningThreads;
}

TaggingThread::~TaggingThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    --g_runningThreads;
}

void TaggingThread::performHere(const std::function<void()>& work)
{
    const InRequest request;
    work();
}

void TaggingThread::assertCurrent(const char* caller)
{
    if (ThreadCheck::isActive() && t_requestDepth == 0 && g_runningThreads > 0)
        ThreadCheck::failed(caller, "tagging thread");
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
    const InRequest onTaggingThread;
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
