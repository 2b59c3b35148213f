#include "platform/TaggingThread.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TaggingThreadTest, RequestsRunOneAtATimeOnOneThreadWhilePostersWait)
{
    TaggingThread tagging;
    std::atomic<int> running = 0;
    std::atomic<int> overlaps = 0;
    std::mutex idsMutex;
    std::vector<std::thread::id> ids;
    std::vector<std::thread> posters;
    for (int p = 0; p < 6; ++p)
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                bool ran = false;
                tagging.performAndWait([&] {
                    if (running.fetch_add(1) != 0)
                        ++overlaps;
                    std::this_thread::yield();
                    {
                        std::lock_guard lock(idsMutex);
                        ids.push_back(std::this_thread::get_id());
                    }
                    ran = true;
                    running.fetch_sub(1);
                });
                // The poster returns only after its own request has run.
                ASSERT_TRUE(ran);
            }
        });
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(overlaps, 0);
    ASSERT_EQ(ids.size(), 300u);
    for (const auto& id : ids)
        EXPECT_EQ(id, ids.front());
    EXPECT_NE(ids.front(), std::this_thread::get_id());
}

TEST(TaggingThreadTest, RequestsRunInArrivalOrder)
{
    TaggingThread tagging;
    std::vector<int> order;
    // Hold the thread busy so that the next requests queue up behind it.
    std::atomic<bool> release = false;
    std::atomic<bool> busy = false;
    std::thread first([&] {
        tagging.performAndWait([&] {
            busy = true;
            while (!release)
                std::this_thread::yield();
            order.push_back(0);
        });
    });
    while (!busy)
        std::this_thread::yield();
    std::vector<std::thread> later;
    for (int i = 1; i <= 3; ++i) {
        later.emplace_back([&, i] { tagging.performAndWait([&order, i] { order.push_back(i); }); });
        // The next poster starts only once this one's request is queued.
        while (tagging.pendingRequestCount() < std::size_t(i))
            std::this_thread::yield();
    }
    release = true;
    first.join();
    for (auto& t : later)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TaggingThreadTest, ExceptionsReachThePosterAndNestedRequestsRunDirectly)
{
    TaggingThread tagging;
    EXPECT_THROW(tagging.performAndWait([] { throw BrisolaException("tag write failed"); }), BrisolaException);
    // The poster reads the message in its handler while the tagging thread
    // goes on: the exception object must be the poster's alone by then.
    for (int i = 0; i < 200; ++i) {
        try {
            tagging.performAndWait([] { throw std::runtime_error(std::string(100, 'x')); });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::strlen(e.what()), 100u);
        }
    }
    bool nested = false;
    tagging.performAndWait([&] {
        EXPECT_TRUE(tagging.isCurrentThread());
        tagging.performAndWait([&] { nested = true; });
    });
    EXPECT_TRUE(nested);
    EXPECT_FALSE(tagging.isCurrentThread());
}

// The check of "runs on the tagging thread": quiet inside a request (posted,
// nested, or run in place for a job without a tagging thread) and where no
// tagging thread runs at all; fatal on any other thread while one runs.
TEST(TaggingThreadDeathTest, WorkMeantForTheTaggingThreadStopsTheProgramElsewhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TaggingThread::assertCurrent("with no tagging thread");
    {
        TaggingThread tagging;
        tagging.performAndWait([&] {
            TaggingThread::assertCurrent("a request");
            tagging.performAndWait([] { TaggingThread::assertCurrent("a nested request"); });
        });
        TaggingThread::performHere([] { TaggingThread::assertCurrent("a request run in place"); });
        EXPECT_DEATH(TaggingThread::assertCurrent("writeTags"), "writeTags was called off the tagging thread");
        EXPECT_DEATH(std::thread([] { TaggingThread::assertCurrent("renderTag"); }).join(),
                     "renderTag was called off the tagging thread");
    }
    TaggingThread::assertCurrent("after the tagging thread stopped");
}

} // namespace
