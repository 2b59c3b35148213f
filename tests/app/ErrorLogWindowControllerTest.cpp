#include "app/ErrorLogWindowController.h"

#include "TestSupport.h"
#include "app/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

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
    static ErrorLogWindowController& log() { return ErrorLogWindowController::sharedController(); }
};

TEST_F(ErrorLogTest, TextFormIsOneDatedLinePerEntry)
{
    EXPECT_EQ(log().errorLogAsString(), "");
    ErrorLogWindowController::logMessage("Unable to open input file.");
    ErrorLogWindowController::logMessage("tab\there\nsecond line %1 %2");
    const QString text = log().errorLogAsString();
    const QRegularExpression form(
        "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\tUnable to open input file\\.\n"
        "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\ttab\there\nsecond line %1 %2\n$");
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(log().count(), 2);
    EXPECT_EQ(ErrorLogWindowController::dateText(QDateTime(QDate(2024, 5, 1), QTime(16, 3, 7), QTimeZone(7200))),
              "2024-05-01 14:03:07 +0000");
}

TEST_F(ErrorLogTest, ConcurrentAppendsKeepEveryEntryInLockOrder)
{
    std::mutex seenMutex;
    QStringList seen;   // the entry each insertion notice reports as the newest
    const auto token = log().addObserver(ErrorLogWindowController::kErrorLog, [&](const QString&) {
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
                ErrorLogWindowController::logMessage(QStringLiteral("%1:%2").arg(t).arg(i));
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
        EXPECT_EQ(entry.log.section(':', 1).toInt(), next[t]++);
    }
    EXPECT_EQ(seen, logged);
}

TEST_F(ErrorLogTest, ClearAnnouncesTheWholeChange)
{
    ErrorLogWindowController::logMessage("one");
    int before = 0;
    int after = 0;
    const auto token = log().addObserver(ErrorLogWindowController::kErrorLog, [&](const QString&) {
        (log().count() == 0 ? after : before)++;
    }, true);
    log().clear();
    log().removeObserver(token);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(log().errorLogAsString(), "");
}

TEST_F(ErrorLogTest, SaveWritesTheTextAsUtf8)
{
    const QString dir = makeTempDir();
    EXPECT_TRUE(log().saveToFile(dir + "/empty.log"));
    EXPECT_EQ(readFile(dir + "/empty.log"), QByteArray(""));

    ErrorLogWindowController::logMessage(QString::fromUtf8("Café \u266b\tfailed"));
    writeFile(dir + "/errors.log", "older content");
    EXPECT_TRUE(log().saveToFile(dir + "/errors.log"));
    EXPECT_EQ(readFile(dir + "/errors.log"), log().errorLogAsString().toUtf8());
    EXPECT_FALSE(log().saveToFile(dir + "/missing/folder/errors.log"));
}

TEST_F(ErrorLogTest, EmailReportEscapesEveryPart)
{
    SettingsStore::standardUserDefaults().setObject("support@brisola.example", SettingsKeys::supportEmailAddress);
    QUrl url = log().emailReportURL();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), "");

    ErrorLogWindowController::logMessage("a b\tc&cc=evil@example.com?x=1#frag\u00e9");
    url = log().emailReportURL();
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:support@brisola.example?subject=Brisola%20" BRISOLA_VERSION
                                   "%20-%20Error%20Report&body="))
        << encoded.constData();
    EXPECT_TRUE(encoded.contains("a%20b%09c%26cc%3Devil%40example.com%3Fx%3D1%23frag%C3%A9%0A"))
        << encoded.constData();
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Brisola " BRISOLA_VERSION " - Error Report");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), log().errorLogAsString());
    EXPECT_EQ(url.path(), "support@brisola.example");
}

} // namespace
