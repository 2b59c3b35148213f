#pragma once
// A call handed to another thread while the poster waits for it: run() on the
// thread that does the work, wait() on the poster's. wait() rethrows what the
// work threw.
//
// The exception travels as a plain member, written before the call is marked
// done and read after the poster sees that, so every reference the working
// thread held is dropped before the poster goes on: the exception object is
// never shared between the two threads' handlers.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

class WaitedCall {
public:
    explicit WaitedCall(const std::function<void()>& work);
    WaitedCall(const WaitedCall&) = delete;
    WaitedCall& operator=(const WaitedCall&) = delete;

    void run();
    void wait();

private:
    const std::function<void()>& m_work;
    std::exception_ptr m_error;
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
};
