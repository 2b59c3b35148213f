#pragma once
// On Linux: one std::thread of our own stands in for the platform's long-lived thread with a run loop.
// The tagging thread: one long-lived worker that runs posted requests one at a
// time, in arrival order, while each poster waits for its own request. All tag
// writing (and the rendering of a tag to be written) goes through it, so the
// tag library's process-wide state is never touched by two requests at once.
// Threads: any thread posts; the requests, and what they touch of TagLib,
// belong to the tagging thread; m_mutex guards the list of requests and
// m_stopping.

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

    // Runs work here, on the calling thread, as a tagging request: for a job
    // or operation that has no tagging thread to post to (one on its own,
    // in a test).
    static void performHere(const std::function<void()>& work);

    // Stops the program with a line naming the caller unless it runs as a
    // tagging request: on a tagging thread, inside performHere, or in a
    // process that runs no tagging thread at all (a tag writer's own tests).
    // The entry of every piece of work that must run there begins with it.
    // Checked in debug builds and under the test suite (BRISOLA_TESTING=1),
    // as MainThread::assertCurrent.
    static void assertCurrent(const char* caller = __builtin_FUNCTION());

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
