/*
 * Checks the shared error log: the text it yields, that appends from many threads lose nothing,
 * and what observers see as it changes. The log is one object for the whole process, so it is
 * emptied before and after each test. An observer is removed by its token before the local
 * variables it captures go away.
 */
#include "platform/ErrorLog.h"

#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QTimeZone>

#include <mutex>
#include <thread>
#include <vector>

using namespace brisola::test;

namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        log().clear();
    }
    void TearDown() override { log().clear(); }
    static ErrorLog& log() { return ErrorLog::sharedLog(); }
};

TEST_F(ErrorLogTest, TextFormIsOneDatedLinePerEntry)
{
    EXPECT_EQ(log().errorLogAsString(), "");
    ErrorLog::logMessage("Unable to open input file.");
    ErrorLog::logMessage("tab\there\nsecond line %1 %2");
    const QString text = log().errorLogAsString();
    // A line break inside a message is kept as it is, and so are "%1" and "%2", which must not be
    // taken for placeholders.
    const QRegularExpression form(
        "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\tUnable to open input file\\.\n"
        "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\ttab\there\nsecond line %1 %2\n$");
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(log().count(), 2);
    // The zone is 7200 seconds ahead of UTC, so 16:03:07 is written as 14:03:07.
    EXPECT_EQ(ErrorLog::dateText(QDateTime(QDate(2024, 5, 1), QTime(16, 3, 7), QTimeZone(7200))),
              "2024-05-01 14:03:07 +0000");
}

TEST_F(ErrorLogTest, ConcurrentAppendsKeepEveryEntryInLockOrder)
{
    std::mutex seenMutex;
    QStringList seen; // the entry each insertion notice reports as the newest
    // Reads the log from inside the notice, so the notice must come at a point where that does not
    // deadlock.
    const auto token = log().addObserver(ErrorLog::kErrorLog, [&](const QString&) {
        const auto entries = log().errorLog();
        std::lock_guard lock(seenMutex);
        seen << entries.last().log;
    });
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                ErrorLog::logMessage(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    log().removeObserver(token);

    const auto entries = log().errorLog();
    ASSERT_EQ(entries.size(), kThreads * kMessages);
    QStringList logged;
    std::vector<int> next(kThreads, 0);
    for (const auto& entry : entries) {
        logged << entry.log;
        const int t = entry.log.section(':', 0, 0).toInt();
        // Entry "3:17" must be the eighteenth of thread 3: threads may mix, but each keeps its own
        // order.
        EXPECT_EQ(entry.log.section(':', 1).toInt(), next[t]++);
    }
    // Equal only if each notice runs before another thread can append.
    EXPECT_EQ(seen, logged);
}

TEST_F(ErrorLogTest, ClearAnnouncesTheWholeChange)
{
    ErrorLog::logMessage("one");
    int before = 0;
    int after = 0;
    // The final argument asks for a notice before the change as well; the count is still 1 then
    // and 0 afterwards.
    const auto token = log().addObserver(
        ErrorLog::kErrorLog, [&](const QString&) { (log().count() == 0 ? after : before)++; }, true);
    log().clear();
    log().removeObserver(token);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(log().errorLogAsString(), "");
}

} // namespace
