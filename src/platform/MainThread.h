#pragma once
// On Linux: Qt's queued calls to the application object's thread stand in for perform-on-main-thread.
// Calls on the main thread (the thread of the Qt application object). A call
// that waits runs directly when already on the main thread, so it can never
// deadlock on itself.

#include <functional>

namespace MainThread {

bool isMainThread();

// Runs work on the main thread and waits for it to finish. Exceptions thrown
// by the work are rethrown to the caller.
void performAndWait(const std::function<void()>& work);

// Queues work on the main thread and returns at once.
void perform(std::function<void()> work);

// Runs work at once when called on the main thread; from any other thread it
// queues work there and returns without waiting (for a caller that needs no
// answer). Calls queued by one thread run in the order they were queued.
void performWithoutWaiting(std::function<void()> work);

} // namespace MainThread
