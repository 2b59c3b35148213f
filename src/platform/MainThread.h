#pragma once
// On Linux: Qt's queued calls to the application object's thread stand in for perform-on-main-thread.
// Calls on the main thread (the thread of the Qt application object). A call
// that waits runs directly when already on the main thread, so it can never
// deadlock on itself.

#include <functional>

namespace MainThread {

bool isMainThread();

// Stops the program with a line naming the caller when it is not on the main
// thread: a check of the rule "called on the main thread only", made in debug
// builds and under the test suite (BRISOLA_TESTING=1), never in users' runs.
void assertCurrent(const char* caller = __builtin_FUNCTION());

// A pointer to an object whose every call must be made on the main thread:
// each use through -> checks the calling thread (assertCurrent).
template <typename T>
class Pointer {
public:
    Pointer(T* object = nullptr)
        : m_object(object)
    {
    }
    T* operator->() const
    {
        assertCurrent(__PRETTY_FUNCTION__);
        return m_object;
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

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
