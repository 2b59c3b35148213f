/*
 * Drives the error log window through the shared log: messages are appended, and the table's rows,
 * their heights and the saved or mailed text are compared with what was logged. Messages logged on
 * the main thread show up at once, while those from a worker thread need the event loop to run
 * first, hence the waits. The log and its controller are shared by the whole process, so each test
 * starts and ends with an empty log.
 */
#include "gui/ErrorLogWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTableWidget>

#include <thread>

using namespace brisola::test;

// Stands in for the mail program.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    // Keeps the addresses in order of arrival, so a test can check both how many were opened and
    // which.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

namespace {

class ErrorLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override { log().clear(); }
    void TearDown() override { log().clear(); }
    static ErrorLog& log() { return ErrorLog::sharedLog(); }
    static ErrorLogWindowController& controller() { return ErrorLogWindowController::sharedController(); }
};

TEST_F(ErrorLogWindowTest, RowsAreAsTallAsTheirMessage)
{
    ErrorLogWindow window;
    // The heights depend on where the text wraps, so the message column gets a fixed width before
    // any row is added.
    window.table()->setColumnWidth(1, 300);
    const QString oneLine = "Unable to open input file";
    ErrorLog::logMessage("");
    ErrorLog::logMessage(oneLine);
    ErrorLog::logMessage(oneLine + "\nsecond line\nthird line");
    ErrorLog::logMessage(QString("word ").repeated(200));
    ASSERT_EQ(window.table()->rowCount(), 4);

    // An empty message has no text to measure, and its row still gets a height of 16.
    EXPECT_EQ(window.heightOfRow(0), 16);
    const int lineHeight = window.fontMetrics().height();
    EXPECT_GE(window.heightOfRow(1), lineHeight);
    EXPECT_LT(window.heightOfRow(1), 2 * lineHeight);
    EXPECT_GE(window.heightOfRow(2), 3 * lineHeight);
    EXPECT_GT(window.heightOfRow(3), 5 * lineHeight);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(window.table()->rowHeight(row), window.heightOfRow(row)) << row;

    // A wider message column wraps the long message into fewer lines.
    const int narrow = window.heightOfRow(3);
    window.table()->setColumnWidth(1, 600);
    EXPECT_LT(window.heightOfRow(3), narrow);
    // The height is computed at once for the new width, but the table takes it over later, so this
    // waits for it.
    EXPECT_TRUE(waitUntil([&] { return window.table()->rowHeight(3) == window.heightOfRow(3); }));
}

TEST_F(ErrorLogWindowTest, FollowsAppendsFromOtherThreadsAndClearing)
{
    ErrorLogWindow window;
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            ErrorLog::logMessage(QString("failure %1").arg(i));
    });
    worker.join();
    // The join only proves that the messages were logged. Their rows are added once the main
    // thread handles events.
    ASSERT_TRUE(waitUntil([&] { return window.table()->rowCount() == 50; }));
    EXPECT_EQ(window.table()->item(49, 1)->text(), "failure 49");

    log().clear();
    EXPECT_EQ(window.table()->rowCount(), 0);
    ErrorLog::logMessage("after clearing");
    ASSERT_EQ(window.table()->rowCount(), 1);
    EXPECT_EQ(window.table()->item(0, 1)->text(), "after clearing");
}

TEST_F(ErrorLogWindowTest, ListsTheLibrariesDiagnosticsOnlyWhenVerbose)
{
    ErrorLogWindow window;
    ErrorLog::logMessage("Unable to open input file.");
    ErrorLog::logDebugMessage("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] stream 0, timescale not set");
    ErrorLog::logMessage("Failed To Encode 1 of 1 Files.");
    ASSERT_EQ(window.table()->rowCount(), 2);
    EXPECT_EQ(window.table()->item(1, 1)->text(), "Failed To Encode 1 of 1 Files.");

    // The setting is on only while the second window is built. That window keeps its third row
    // after the switch back, and the row exists at all because the log stores debug messages even
    // when a window leaves them out.
    controller().setShowsDebugEntries(true);
    ErrorLogWindow verbose;
    controller().setShowsDebugEntries(false);
    ASSERT_EQ(verbose.table()->rowCount(), 3);
    EXPECT_EQ(verbose.table()->item(1, 1)->text(), "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] stream 0, timescale not set");
}

TEST_F(ErrorLogWindowTest, SavesTheLogAsUtf8Text)
{
    ErrorLogWindow window;
    ErrorLog::logMessage("Décodeur: échec\tcode 3");
    ErrorLog::logMessage("two\nlines");
    const QString folder = makeTempDir();

    window.save();
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->defaultSuffix(), "log");
    dialog->setDirectory(folder);
    // The name is given without a suffix, so the file read below exists only if the dialog adds
    // the default one.
    dialog->selectFile(folder + "/report");
    QMetaObject::invokeMethod(dialog, "accept");

    const QByteArray saved = readFile(folder + "/report.log");
    EXPECT_EQ(saved, log().errorLogAsString().toUtf8());
    // One line break ends the first message. The second has one inside and one at its end, which
    // makes three.
    EXPECT_EQ(saved.count('\n'), 3);
    EXPECT_TRUE(saved.contains("Décodeur: échec\tcode 3\n"));
}

} // namespace

TEST_F(ErrorLogWindowTest, EmailReportGoesToTheMailProgram)
{
    ErrorLogWindow window;
    ErrorLog::logMessage("Unable to write tags: disk full & more");
    MailCatcher mail;
    // While this handler is set, Qt passes mailto addresses to the catcher's slot by name instead
    // of starting a program. It is removed before the checks, as the catcher lives only in this
    // test.
    QDesktopServices::setUrlHandler("mailto", &mail, "open");
    window.emailReportToDeveloper();
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(mail.opened.size(), 1);
    EXPECT_EQ(mail.opened.first(), controller().emailReportURL());
    EXPECT_TRUE(mail.opened.first().toString(QUrl::FullyEncoded).contains("%09Unable%20to%20write%20tags"));
}

#include "ErrorLogWindowTest.moc"
