/*
 * Checks which observers a change notice reaches, on which thread and in which order, and that the
 * list of observers may change while a notice is being delivered.
 */
#include "platform/Observable.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ObservableTest, NoticesReachObserversOfTheirKeyOnTheChangingThread)
{
    Observable object;
    QStringList calls;
    std::thread::id thread;
    object.addObserver("title", [&](const QString& key) {
        calls << "did " + key;
        thread = std::this_thread::get_id();
    });
    // The last argument asks for the notice before the change as well, so this observer is called
    // twice per change, the second time after the one registered before it.
    object.addObserver(
        "title", [&](const QString& key) { calls << "prior " + key; }, true);
    object.addObserver("artist", [&](const QString& key) { calls << "did " + key; });

    std::thread changer([&] {
        object.willChangeValueForKey("title");
        object.didChangeValueForKey("title");
    });
    // Taken before the join, after which the thread object no longer has an id.
    const auto changerId = changer.get_id();
    changer.join();
    EXPECT_EQ(calls, (QStringList{"prior title", "did title", "prior title"}));
    EXPECT_EQ(thread, changerId);
    EXPECT_TRUE(object.hasObservers("artist"));
    EXPECT_FALSE(object.hasObservers("album"));
}

TEST(ObservableTest, ObserversMayRemoveThemselvesAndOthersDuringANotice)
{
    Observable object;
    int first = 0;
    int second = 0;
    // Both tokens are captured by reference and read when the notice comes, by which time the
    // second has been assigned.
    Observable::Token secondToken = 0;
    Observable::Token firstToken = 0;
    firstToken = object.addObserver("key", [&](const QString&) {
        ++first;
        object.removeObserver(firstToken);
        object.removeObserver(secondToken);
    });
    secondToken = object.addObserver("key", [&](const QString&) { ++second; });
    object.didChangeValueForKey("key");
    object.didChangeValueForKey("key");
    EXPECT_EQ(first, 1);
    // Removed by the first observer within the same notice, before its own turn came.
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(object.hasObservers("key"));
}

} // namespace
