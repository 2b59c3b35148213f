#include "platform/MainThread.h"

#include "platform/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using namespace brisola::test;

namespace {

TEST(MainThreadTest, PerformAndWaitRunsOnTheMainThreadAndRethrows)
{
    EXPECT_TRUE(MainThread::isMainThread());
    std::atomic<bool> done = false;
    bool ranOnMain = false;
    bool workerIsMain = true;
    bool caught = false;
    std::thread worker([&] {
        workerIsMain = MainThread::isMainThread();
        MainThread::performAndWait([&] { ranOnMain = MainThread::isMainThread(); });
        try {
            MainThread::performAndWait([] { throw BrisolaException("from main"); });
        } catch (const BrisolaException& e) {
            caught = e.reason() == "from main";
        }
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(caught);

    // On the main thread the work runs at once.
    bool direct = false;
    MainThread::performAndWait([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(MainThreadTest, PerformQueuesWorkForTheEventLoop)
{
    int order = 0;
    int ran = 0;
    MainThread::perform([&] { ran = ++order; });
    EXPECT_EQ(ran, 0);
    ++order;
    ASSERT_TRUE(waitUntil([&] { return ran != 0; }));
    EXPECT_EQ(ran, 2);
}

// Calls from several workers, waiting or not, run on the main thread in each
// worker's order, and see what the worker wrote before posting (plain data,
// no atomics: the hand-over itself has to order it).
// A posted call that spins an event loop of its own (a dialogue, a wait for
// a worker) lets the calls posted behind it run inside that loop, in order:
// the call that waits is never the one that holds the others back.
TEST(MainThreadTest, CallsBehindACallThatWaitsRunInsideItsLoop)
{
    std::vector<int> order;
    std::atomic<bool> secondRan{false};
    MainThread::perform([&] {
        order.push_back(1);
        // Posted by a worker while this call runs.
        std::thread([&] {
            MainThread::perform([&] {
                order.push_back(3);
                secondRan = true;
            });
        }).join();
        EXPECT_TRUE(waitUntil([&] { return secondRan.load(); }));
        order.push_back(4);
    });
    MainThread::perform([&] { order.push_back(2); });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThreadTest, CallsFromWorkersRunInEachWorkersOrderAndSeeItsWrites)
{
    constexpr int kWorkers = 4;
    constexpr int kCalls = 40;
    std::vector<std::vector<int>> seen(kWorkers); // touched on the main thread only
    std::atomic<int> finished = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                auto payload = std::make_shared<int>(i);
                auto call = [&seen, w, payload] {
                    EXPECT_TRUE(MainThread::isMainThread());
                    seen[w].push_back(*payload);
                };
                if (i % 2)
                    MainThread::perform(call);
                else
                    MainThread::performAndWait(call);
            }
            MainThread::perform([&finished] { ++finished; });
        });
    }
    const bool allFinished = waitUntil([&] { return finished.load() == kWorkers; });
    for (auto& worker : workers)
        worker.join();
    ASSERT_TRUE(allFinished);
    std::vector<int> expected(kCalls);
    std::iota(expected.begin(), expected.end(), 0);
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(seen[w], expected) << "worker " << w;
}

} // namespace
