/*
 * Runs operations with threads of their own through an OperationQueue that allows one at a time.
 * Each ThreadOperation records its id and how many run at once in variables of the test, and
 * announces its state changes through key notices. The tests wait until the queue is empty, join
 * the operations and only then read the plain data.
 */
#include "platform/OperationQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace brisola::test;

namespace {

// An operation that runs its main on a thread of its own and completes when
// main returns, announcing its states as the queue expects.
class ThreadOperation : public AsyncOperation {
public:
    ThreadOperation(int id, std::atomic<int>& running, std::atomic<int>& maxRunning, std::vector<int>& order,
                    std::mutex& orderMutex)
        : m_id(id)
        , m_running(running)
        , m_maxRunning(maxRunning)
        , m_order(order)
        , m_orderMutex(orderMutex)
    {
    }
    ~ThreadOperation() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void start() override
    {
        // A cancelled operation gets no thread and never reaches main, but still has to announce
        // that it is finished to leave the queue.
        if (isCancelled()) {
            finish();
            return;
        }
        announce(kIsExecuting, [this] { m_executing = true; });
        // main may finish, and the test move on to join, before the thread
        // object is stored: the lock keeps the two apart.
        std::lock_guard lock(m_threadMutex);
        // The thread holds a reference to the operation, which therefore lives at least until main
        // returns.
        m_thread = std::thread([self = shared_from_this()] { self->main(); });
    }

    void main() override
    {
        const int now = ++m_running;
        int seen = m_maxRunning;
        // Raises the maximum to now unless it is already as high. A failed exchange loads the
        // current value into seen, so the comparison is made afresh.
        while (now > seen && !m_maxRunning.compare_exchange_weak(seen, now)) { }
        {
            std::lock_guard lock(m_orderMutex);
            m_order.push_back(m_id);
        }
        // Gives an operation wrongly started alongside a chance to overlap and show up in the
        // maximum.
        std::this_thread::yield();
        // Has to come before finish(), which may let the next operation start: that one would
        // otherwise count 2.
        --m_running;
        finish();
    }

    // Waits for the own thread (from the test's thread) before destruction.
    void join()
    {
        std::lock_guard lock(m_threadMutex);
        // A thread cannot join itself, and a cancelled operation has no thread to join.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    template <typename Change>
    void announce(const QString& key, Change change)
    {
        willChangeValueForKey(key);
        change();
        didChangeValueForKey(key);
    }
    void finish()
    {
        // Executing ends first, so whoever reacts to the finished notice no longer finds the
        // operation executing.
        announce(kIsExecuting, [this] { m_executing = false; });
        announce(kIsFinished, [this] { m_finished = true; });
    }

    int m_id;
    std::atomic<int>& m_running;
    std::atomic<int>& m_maxRunning;
    std::vector<int>& m_order;
    std::mutex& m_orderMutex;
    std::mutex m_threadMutex;
    std::thread m_thread;
};

TEST(OperationQueueTest, RunsOperationsOneAtATimeInOrder)
{
    std::atomic<int> running = 0;
    std::atomic<int> maxRunning = 0;
    std::vector<int> order;
    std::mutex orderMutex;
    // Keeps a reference to each operation until it is joined below, so that the last one is not
    // dropped on the operation's own thread, which the destructor would then try to join.
    std::vector<std::shared_ptr<ThreadOperation>> operations;
    OperationQueue queue(1);
    for (int i = 0; i < 20; ++i) {
        operations.push_back(std::make_shared<ThreadOperation>(i, running, maxRunning, order, orderMutex));
        queue.addOperation(operations.back());
    }
    ASSERT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
    for (auto& operation : operations) {
        operation->join();
        EXPECT_TRUE(operation->isFinished());
    }
    EXPECT_EQ(maxRunning, 1);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(order, expected);
}

TEST(OperationQueueTest, CancelledOperationsStillFinishAndLeaveTheQueue)
{
    std::atomic<int> running = 0;
    std::atomic<int> maxRunning = 0;
    std::vector<int> order;
    std::mutex orderMutex;
    auto operation = std::make_shared<ThreadOperation>(1, running, maxRunning, order, orderMutex);
    // Cancelled before it is queued, so start() is sure to see it.
    operation->cancel();
    OperationQueue queue(1);
    queue.addOperation(operation);
    ASSERT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
    operation->join();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(order.empty());
}

} // namespace
