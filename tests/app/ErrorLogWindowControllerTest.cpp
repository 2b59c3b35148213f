/*
 * Checks the text that the error log window's controller produces for a saved file, a mail link
 * and its own list, and that one debug switch governs them all. Tests add entries through the
 * static log functions and then ask the controller, which reads the log when called. Log,
 * controller and settings are shared objects, so the fixture clears what would carry over between
 * tests.
 */
#include "app/ErrorLogWindowController.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QUrlQuery>

using namespace brisola::test;

namespace {

class ErrorLogWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        log().clear();
    }
    // The switch lives in the shared controller, and one test leaves it on while also asserting
    // that it starts off.
    void TearDown() override
    {
        controller().setShowsDebugEntries(false);
        log().clear();
    }
    static ErrorLog& log() { return ErrorLog::sharedLog(); }
    static ErrorLogWindowController& controller() { return ErrorLogWindowController::sharedController(); }
};

TEST_F(ErrorLogWindowControllerTest, SaveWritesTheTextAsUtf8)
{
    const QString dir = makeTempDir();
    EXPECT_TRUE(controller().saveToFile(dir + "/empty.log"));
    EXPECT_EQ(readFile(dir + "/empty.log"), QByteArray(""));

    ErrorLog::logMessage(QString::fromUtf8("Café \u266b\tfailed"));
    // Existing content shows that saving replaces the file and does not append to it.
    writeFile(dir + "/errors.log", "older content");
    EXPECT_TRUE(controller().saveToFile(dir + "/errors.log"));
    EXPECT_EQ(readFile(dir + "/errors.log"), log().errorLogAsString().toUtf8());
    // Missing parent folders are not created; the save reports false.
    EXPECT_FALSE(controller().saveToFile(dir + "/missing/folder/errors.log"));
}

TEST_F(ErrorLogWindowControllerTest, EmailReportEscapesEveryPart)
{
    SettingsStore::standardUserDefaults().setObject("support@brisola.example", SettingsKeys::supportEmailAddress);
    QUrl url = controller().emailReportURL();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), "");

    ErrorLog::logMessage("a b\tc&cc=evil@example.com?x=1#frag\u00e9");
    // The message holds characters that have a meaning in a link: a bare & would begin another
    // field and a bare # would cut off the rest of the body.
    url = controller().emailReportURL();
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:support@brisola.example?subject=Brisola%20" BRISOLA_VERSION
                                   "%20-%20Error%20Report&body="))
        << encoded.constData();
    // The escapes are checked on the encoded bytes, since decoding would hide them. The tab
    // becomes %09, the accented letter its two UTF-8 bytes %C3%A9, and the line end that closes
    // the entry %0A.
    EXPECT_TRUE(encoded.contains("a%20b%09c%26cc%3Devil%40example.com%3Fx%3D1%23frag%C3%A9%0A")) << encoded.constData();
    const QUrlQuery query(url);
    // Just subject and body: an unescaped & in the message would add a cc item and make three.
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Brisola " BRISOLA_VERSION " - Error Report");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), log().errorLogAsString());
    EXPECT_EQ(url.path(), "support@brisola.example");
}

TEST_F(ErrorLogWindowControllerTest, LibraryDiagnosticsAreLeftOutUnlessVerbose)
{
    const QString dir = makeTempDir();
    ErrorLog::logMessage("Unable to open input file.");
    ErrorLog::logDebugMessage("[mp3 @ 0x1] Incorrect BOM value");
    ErrorLog::logMessage("Failed To Encode 1 of 1 Files.");
    // Both helpers ask the controller afresh on each call, so they follow the debug switch when it
    // changes below.
    const auto bodyOf = [&] {
        return QUrlQuery(controller().emailReportURL()).queryItemValue("body", QUrl::FullyDecoded);
    };
    const auto savedText = [&] {
        EXPECT_TRUE(controller().saveToFile(dir + "/errors.log"));
        return QString::fromUtf8(readFile(dir + "/errors.log"));
    };

    ASSERT_FALSE(controller().showsDebugEntries());
    const auto listed = controller().entries();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].log, "Unable to open input file.");
    EXPECT_EQ(listed[1].log, "Failed To Encode 1 of 1 Files.");
    for (const QString& text : {controller().reportText(), savedText(), bodyOf()}) {
        EXPECT_FALSE(text.contains("BOM")) << text.toStdString();
        // One line end per entry, so two ordinary entries give two and the debug entry leaves no
        // blank line behind.
        EXPECT_EQ(text.count('\n'), 2) << text.toStdString();
    }

    controller().setShowsDebugEntries(true);
    ASSERT_EQ(controller().entries().size(), 3);
    // The debug entry was logged second and comes back at index 1: the filter hides entries
    // without removing them from the log or changing their order.
    EXPECT_EQ(controller().entries()[1].level, ErrorLog::Level::Debug);
    for (const QString& text : {controller().reportText(), savedText(), bodyOf()})
        EXPECT_TRUE(text.contains("\t[mp3 @ 0x1] Incorrect BOM value\n")) << text.toStdString();
}

} // namespace
