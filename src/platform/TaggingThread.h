#pragma once
// On Linux: one std::thread of our own stands in for the platform's long-lived thread with a run loop.
// The tagging thread: one long-lived worker that runs posted requests one at a
// time, in arrival order, while each poster waits for its own request. All tag
// reading for jobs and all tag writing go through it, so the tag library's
// process-wide state is never touched by two requests at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TaggingThread {
public:
    TaggingThread();
    ~TaggingThread();
    TaggingThread(const TaggingThread&) = delete;
    TaggingThread& operator=(const TaggingThread&) = delete;

    // Runs work on the tagging thread and waits for it. Exceptions thrown by
    // the work reach the poster. A request posted from the tagging thread
    // itself runs directly.
    void performAndWait(const std::function<void()>& work);

    bool isCurrentThread() const;

    // Requests posted and not yet started (for tests and diagnostics).
    std::size_t pendingRequestCount() const;

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_requests;
    bool m_stopping = false;
    std::thread m_thread;
};
