#include "platform/MainThread.h"

#include "TestSupport.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

} // namespace
