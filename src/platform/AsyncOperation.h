#pragma once
// On Linux: our own base, announcing its states through Observable, stands in for the platform's operation class.
// The asynchronous operation base: an object with start, main and cancel and
// the announced states executing, finished and cancelled. Subclasses decide
// how start runs main (on the calling thread, or on a thread of their own) and
// complete themselves explicitly; every state change is announced under the
// keys "isExecuting", "isFinished" and "isCancelled".
// Threads: the states are atomic, read from any thread; cancel may come from
// any thread, completeOperation from the observing one (see below).

#include "Observable.h"

#include <atomic>
#include <memory>

class AsyncOperation : public Observable, public std::enable_shared_from_this<AsyncOperation> {
public:
    static inline const QString kIsExecuting = QStringLiteral("isExecuting");
    static inline const QString kIsFinished = QStringLiteral("isFinished");
    static inline const QString kIsCancelled = QStringLiteral("isCancelled");

    ~AsyncOperation() override = default;

    virtual void start() = 0;
    virtual void main() = 0;
    virtual void cancel() { m_cancelled = true; }

    virtual bool isExecuting() const { return m_executing; }
    virtual bool isFinished() const { return m_finished; }
    virtual bool isCancelled() const { return m_cancelled; }

    // Ends the operation as finished, announcing both states that change.
    // The notices are delivered on the calling thread: the jobs and their
    // encodes complete on their own threads, and their observers post to the
    // main thread what it must hear of.
    void completeOperation()
    {
        willChangeValueForKey(kIsFinished);
        willChangeValueForKey(kIsExecuting);
        m_executing = false;
        m_finished = true;
        didChangeValueForKey(kIsExecuting);
        didChangeValueForKey(kIsFinished);
    }

protected:
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
};
