#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <future>

namespace MainThread {

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void performAndWait(const std::function<void()>& work)
{
    if (isMainThread()) {
        work();
        return;
    }
    // Queued to the main thread's event loop; the caller waits on a promise
    // (rather than a blocking connection) so that the hand-over is ordinary
    // C++ synchronisation, visible to the thread sanitizer too.
    std::promise<void> done;
    std::future<void> result = done.get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&work, &done] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    result.get();
}

void perform(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace MainThread
