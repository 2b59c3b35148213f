#include "MainThread.h"

#include "ThreadCheck.h"
#include "WaitedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
#include <mutex>

namespace MainThread {

namespace {

// Calls waiting for the main thread, in the order they were posted. Each call
// passes from the posting thread to the main thread through this lock, so the
// hand-over is ordinary C++ synchronisation that the thread sanitizer sees; it
// cannot see the ordering Qt's own event queue gives, since Qt is not built
// with it.
struct PendingCalls {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
};

PendingCalls& pendingCalls()
{
    static PendingCalls* pending = new PendingCalls; // lives until the process ends
    return *pending;
}

// The main-thread object the "run the next call" events go to. Qt allocates
// an event for each (and a slot object for our function) on the posting
// thread, under the pending lock; taking that lock here before Qt touches them
// orders those allocations before their use and deletion on the main thread.
class CallReceiver : public QObject {
public:
    bool event(QEvent* event) override
    {
        {
            std::lock_guard lock(pendingCalls().mutex);
        }
        return QObject::event(event);
    }
};

CallReceiver& callReceiver(QCoreApplication* app)
{
    static CallReceiver* receiver = [app] {
        auto* r = new CallReceiver; // lives until the process ends
        r->moveToThread(app->thread());
        return r;
    }();
    return *receiver;
}

void runNextPendingCall()
{
    std::function<void()> call;
    {
        PendingCalls& pending = pendingCalls();
        std::lock_guard lock(pending.mutex);
        if (pending.calls.empty())
            return;
        call = std::move(pending.calls.front());
        pending.calls.pop_front();
    }
    call();
}

void post(QCoreApplication* app, std::function<void()> work)
{
    CallReceiver& receiver = callReceiver(app);
    PendingCalls& pending = pendingCalls();
    std::lock_guard lock(pending.mutex);
    pending.calls.push_back(std::move(work));
    QMetaObject::invokeMethod(&receiver, &runNextPendingCall, Qt::QueuedConnection);
}

} // namespace

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void assertCurrent(const char* caller)
{
    if (ThreadCheck::isActive() && !isMainThread())
        ThreadCheck::failed(caller, "main thread");
}

void performAndWait(const std::function<void()>& work)
{
    if (isMainThread()) {
        work();
        return;
    }
    WaitedCall call(work);
    post(QCoreApplication::instance(), [&call] { call.run(); });
    call.wait();
}

void perform(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    post(app, std::move(work));
}

void performWithoutWaiting(std::function<void()> work)
{
    if (isMainThread()) {
        work();
        return;
    }
    post(QCoreApplication::instance(), std::move(work));
}

} // namespace MainThread
