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
    // A "run the next call" event is on its way to the main thread: a call
    // posted meanwhile only joins the queue, so that a thread posting while
    // others do holds the lock for a moment only, without a Qt event of its own.
    bool eventPosted = false;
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

void runNextPendingCall();

// Under the pending lock: the event that runs the next call. The receiver
// exists already (made before the lock: its move to the main thread sends it
// an event, which takes the lock).
void postEventLocked(CallReceiver& receiver, PendingCalls& pending)
{
    pending.eventPosted = true;
    QMetaObject::invokeMethod(&receiver, &runNextPendingCall, Qt::QueuedConnection);
}

void runNextPendingCall()
{
    std::function<void()> call;
    {
        PendingCalls& pending = pendingCalls();
        std::lock_guard lock(pending.mutex);
        if (pending.calls.empty()) {
            pending.eventPosted = false;
            return;
        }
        call = std::move(pending.calls.front());
        pending.calls.pop_front();
        // The next call has its event before this one runs: a call that
        // spins an event loop of its own (a dialogue, a wait) lets the calls
        // behind it run there, in their order.
        if (pending.calls.empty())
            pending.eventPosted = false;
        else
            postEventLocked(callReceiver(QCoreApplication::instance()), pending);
    }
    call();
}

void post(QCoreApplication* app, std::function<void()> work)
{
    CallReceiver& receiver = callReceiver(app);
    PendingCalls& pending = pendingCalls();
    std::lock_guard lock(pending.mutex);
    pending.calls.push_back(std::move(work));
    if (!pending.eventPosted)
        postEventLocked(receiver, pending);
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
