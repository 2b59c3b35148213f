/*
 * Checks small widgets and the help window through their public calls, with no helper process. The
 * text field and the drop view report to delegates, so small recording delegates keep the last
 * thing they were told, and the tests compare that with what was done. Layout and drop cases run
 * from tables, one row per input. The focus test needs a shown, active window and waits for
 * events, while the others call and compare directly.
 */
#include "gui/HelpWindow.h"
#include "gui/QBAlbumArtworkDropView.h"
#include "gui/QBTextField.h"
#include "gui/QBTextFieldCell.h"
#include "metadata/NamingScheme.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMimeData>
#include <QTest>
#include <QTextBrowser>

using namespace brisola::test;

namespace {

TEST(QBTextFieldCellTest, CentresTheTextVertically)
{
    struct Case {
        QRect bounds;
        int textHeight;
        int top;
    };
    // The expected top is bounds.top() plus half the spare height, rounded down. The third row has
    // (17 - 14) / 2 = 1.5, so 4 + 1.5 becomes 5; the fourth has (10 - 16) / 2 = -3, so the text
    // starts above the cell.
    const Case cases[] = {
        {QRect(0, 0, 100, 42), 16, 13},
        {QRect(5, 10, 80, 20), 20, 10},
        {QRect(0, 4, 50, 17), 14, 5}, // half a point rounds toward the top
        {QRect(0, 0, 50, 10), 16, -3}, // a text taller than the cell overlaps it evenly
    };
    for (const Case& c : cases) {
        const QRect title = QBTextFieldCell::titleRectForBounds(c.bounds, c.textHeight);
        EXPECT_EQ(title.top(), c.top);
        EXPECT_EQ(title.left(), c.bounds.left());
        EXPECT_EQ(title.width(), c.bounds.width());
        EXPECT_EQ(title.height(), c.textHeight);
    }
}

// Keeps only the sender's address, for comparison; null means the delegate was never called.
struct FocusDelegate : QBTextFieldDelegate {
    const void* object = nullptr;
    void controlDidBecomeFirstResponder(const Notification& notification) override { object = notification.object; }
};

TEST(QBTextFieldTest, ReportsTakingTheFocus)
{
    QWidget window;
    auto* first = new QBTextField(&window);
    auto* second = new QBTextField(&window);
    FocusDelegate delegate;
    // Only the second field gets the delegate, while the observer below hears of both fields and
    // tells them apart by the notification's object.
    second->setDelegate(&delegate);
    const void* posted = nullptr;
    NotificationCenter::defaultCenter().addObserver(QBTextField::kDidBecomeFirstResponderNotification, &window,
                                                    [&](const Notification& n) { posted = n.object; });
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only within the active window, so the focus changes below would not
    // arrive before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    ASSERT_TRUE(waitUntil([&] { return posted == first; }));
    // Having waited for the first field's notification, a null here shows that its focus change
    // did not reach the second field's delegate.
    EXPECT_EQ(delegate.object, nullptr);
    second->setFocus();
    ASSERT_TRUE(waitUntil([&] { return posted == second; }));
    EXPECT_EQ(delegate.object, second);
}

struct DropRecorder : QBAlbumArtworkDropViewDelegate {
    QString what;
    void recievedFile(QBAlbumArtworkDropView*, const QString& path) override { what = "file " + path; }
    void recievedURL(QBAlbumArtworkDropView*, const QUrl& url) override { what = "url " + url.toString(); }
    void recievedImageData(QBAlbumArtworkDropView*, const QByteArray& data) override
    {
        what = "data " + QString::fromLatin1(data);
    }
};

TEST(QBAlbumArtworkDropViewTest, HandsOverTheFirstKindThatApplies)
{
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool accepted;
        QString what;
    };
    // Each row's fill may offer several kinds at once, and what names the single one that must
    // win. A refused drop expects an empty what, so the delegate must not be called.
    const std::vector<Case> cases = {
        {"file names before everything",
         [](QMimeData& d) {
             // Of two files only the first is handed over, and the image data beside them is
             // ignored.
             d.setUrls({QUrl::fromLocalFile("/music/cover.jpg"), QUrl::fromLocalFile("/music/back.jpg")});
             d.setData("image/tiff", "II*");
         },
         true, "file /music/cover.jpg"},
        {"text that is an address", [](QMimeData& d) { d.setText("https://example.org/cover.png"); }, true,
         "url https://example.org/cover.png"},
        {"an address from a browser", [](QMimeData& d) { d.setUrls({QUrl("https://example.org/a.jpg")}); }, true,
         "url https://example.org/a.jpg"},
        {"image data",
         [](QMimeData& d) {
             d.setData("image/tiff", "MM*");
             // Text that is no address must not keep the image data from being used.
             d.setText("not an address");
         },
         true, "data MM*"},
        {"plain text only", [](QMimeData& d) { d.setText("cover"); }, false, ""},
        {"nothing usable", [](QMimeData& d) { d.setData("application/x-other", "x"); }, false, ""},
    };
    QBAlbumArtworkDropView view;
    for (const Case& c : cases) {
        // A fresh recorder for each row, so that a result left from the row before cannot pass for
        // this one's.
        DropRecorder recorder;
        view.setDelegate(&recorder);
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(view.performDrop(&data), c.accepted) << c.name;
        EXPECT_EQ(recorder.what, c.what) << c.name;
    }
    // A delegate without the operation still has the drop accepted.
    QBAlbumArtworkDropViewDelegate silent;
    view.setDelegate(&silent);
    QMimeData data;
    data.setData("image/tiff", "II*");
    EXPECT_TRUE(view.performDrop(&data));
}

} // namespace

namespace {

TEST(HelpWindowTest, TheManualTellsEverySpecifierAndShows)
{
    const QString manual = HelpWindow::manualText();
    ASSERT_FALSE(manual.isEmpty());
    // A specifier added to the naming scheme fails here until the manual names it in braces.
    for (const QString& name : namingSchemeSpecifiers())
        EXPECT_TRUE(manual.contains("{" + name + "}")) << name.toStdString();
    for (const char* subject : {"## Adding files", "## Output formats", "## The metadata window",
                                "## Updating only the tags", "## The error log", "## The command-line tool"})
        EXPECT_TRUE(manual.contains(subject)) << subject;

    HelpWindow window;
    // The headings above are sought in the manual's source text, this title in what the browser
    // displays.
    EXPECT_TRUE(window.browser()->toPlainText().contains("Brisola Manual"));
    EXPECT_FALSE(window.browser()->accessibleName().isEmpty());
}

} // namespace
