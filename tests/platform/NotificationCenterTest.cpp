/*
 * Posts notifications from two threads and checks that an observer gets those of its name, on the
 * thread that posts them, until its context object is destroyed.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

TEST(NotificationCenterTest, DeliversByNameOnThePostingThreadUntilTheContextGoes)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto context = std::make_unique<QObject>();
    std::vector<std::pair<const void*, std::thread::id>> received;
    center.addObserver("FilesDropped", context.get(), [&](const Notification& n) {
        received.emplace_back(n.object, std::this_thread::get_id());
        EXPECT_EQ(n.userInfo.value("paths").toStringList(), QStringList{"/music/a.flac"});
    });

    const int sender = 0;
    center.postNotification("FilesDropped", &sender, {{"paths", QStringList{"/music/a.flac"}}});
    // Another name, which must not add to received.
    center.postNotification("QBOutputDirectoryDidChangeNotification");
    std::thread::id worker;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        center.postNotification("FilesDropped", nullptr, {{"paths", QStringList{"/music/a.flac"}}});
    });
    // The observer writes to received without a lock; the join orders the worker's writes before
    // the reads below.
    thread.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(static_cast<const void*>(&sender), std::this_thread::get_id()));
    EXPECT_EQ(received[1].second, worker);

    // Destroying the context is the only step taken to unregister, so a third entry would mean
    // that the observer outlived it.
    context.reset();
    center.postNotification("FilesDropped");
    EXPECT_EQ(received.size(), 2u);
}

} // namespace
