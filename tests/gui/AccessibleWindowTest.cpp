// The auxiliary windows as screen readers meet them: frames named by their
// titles, the keyboard on their first control when they open, and the
// manual a document whose headings are its children, opened by F1 at the
// section of the window it was pressed in.
#include "TestSupport.h"

#include "gui/ErrorLogWindow.h"
#include "gui/HelpWindow.h"
#include "gui/MainWindow.h"
#include "gui/MetadataWindow.h"
#include "gui/PreferencesWindow.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

using namespace brisola::test;

namespace {

// The manual's headings, from its Markdown.
QStringList manualHeadings()
{
    // The headings come back in document order and without their level, so a list taken from the
    // shown document can be compared with them item by item.
    QStringList headings;
    // MultilineOption lets ^ and $ match at each line instead of only at the ends of the text. The
    // capture leaves out the marks: "## Some Title" gives "Some Title".
    static const QRegularExpression heading(QStringLiteral("^#+ (.+)$"), QRegularExpression::MultilineOption);
    auto matches = heading.globalMatch(HelpWindow::manualText());
    while (matches.hasNext())
        headings << matches.next().captured(1).trimmed();
    return headings;
}

TEST(AccessibleWindowTest, AuxiliaryWindowsAreFramesNamedByTheirTitles)
{
    struct Case {
        // Each case owns its window, so all three are destroyed when the test ends, even when an
        // ASSERT leaves it early.
        std::unique_ptr<QWidget> window;
        QString title;
    };
    Case cases[3];
    cases[0] = {std::make_unique<MetadataWindow>(), "Metadata"};
    cases[1] = {std::make_unique<ErrorLogWindow>(), "Error Log"};
    cases[2] = {std::make_unique<HelpWindow>(), "Brisola Help"};
    for (const Case& c : cases) {
        // Qt keeps the interface in its own cache and frees it with the widget, so it is not
        // deleted here. The windows are queried without being shown first.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(c.window.get());
        ASSERT_NE(window, nullptr) << c.title.toStdString();
        EXPECT_EQ(window->role(), QAccessible::Window) << c.title.toStdString();
        EXPECT_EQ(window->text(QAccessible::Name), c.title);
    }
}

TEST(AccessibleWindowTest, TheManualIsADocumentWithItsHeadings)
{
    HelpWindow help;
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    QAccessibleInterface* document = QAccessible::queryAccessibleInterface(help.browser());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->role(), QAccessible::Document);
    EXPECT_EQ(document->text(QAccessible::Name), "Brisola Manual");
    QStringList headings;
    // The walk covers the direct children only, so a heading nested any deeper would be missing
    // from the list compared below.
    for (int i = 0; i < document->childCount(); ++i) {
        QAccessibleInterface* child = document->child(i);
        ASSERT_NE(child, nullptr);
        if (child->role() == QAccessible::Heading) {
            headings << child->text(QAccessible::Name);
            // A screen reader moves both ways, so the child must lead back to the document, and to
            // the same index it was fetched by.
            EXPECT_EQ(child->parent(), document);
            EXPECT_EQ(document->indexOfChild(child), i);
        }
    }
    // The headings are checked against two sources: the Markdown, read by the pattern above, and
    // the window's own list. Order and duplicates count in both.
    EXPECT_EQ(headings, manualHeadings());
    EXPECT_EQ(headings, help.headings());
    // Its text, for reading.
    QAccessibleTextInterface* text = document->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text(0, text->characterCount()).startsWith("Brisola Manual\n"));
    // Offset 5 lies inside the title, which is 14 characters long, so the position is valid
    // whatever text follows it.
    text->setCursorPosition(5);
    EXPECT_EQ(text->cursorPosition(), 5);
    // Links are links.
    EXPECT_TRUE(help.browser()->openExternalLinks());
}

TEST(AccessibleWindowTest, ShowSectionPutsItsHeadingAtTheReadingPosition)
{
    HelpWindow help;
    // A small window leaves little of the manual in view, so a section further down has to be
    // scrolled to before its caret can pass the check below.
    help.resize(500, 300);
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    for (const QString& heading : manualHeadings().mid(1)) {
        help.showSection(heading);
        EXPECT_EQ(help.browser()->textCursor().block().text(), heading);
        // cursorRect() is in the viewport's coordinates, so it can be compared with the viewport's
        // rectangle without mapping.
        const QRect caret = help.browser()->cursorRect();
        EXPECT_TRUE(help.browser()->viewport()->rect().contains(caret.center())) << heading.toStdString();
    }
    // An empty section means the start of the manual. The cursor stands at the last heading by
    // now, so it really has to move back.
    help.showSection(QString());
    EXPECT_EQ(help.browser()->textCursor().position(), 0);
}

class F1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the reset comes first, so that it cannot take away the temporary
        // destination folder set at the end.
        SettingsStore::standardUserDefaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
        SettingsStore::standardUserDefaults().setObject(makeTempDir(), SettingsKeys::destinationDirectory);
    }
};

// F1 from a window with its own section opens the manual there; every such
// section is a heading of the manual.
TEST_F(F1Test, HelpOpensAtTheSectionOfTheWindow)
{
    MainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.showPreferences();
    main.showErrorLog();
    main.showMetadataWindow(MetadataWindow::kTagsTab);
    const QStringList headings = manualHeadings();
    int withSections = 0;
    // topLevelWidgets() returns a list made at this moment, so help windows opened inside the loop
    // do not join it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qobject_cast<HelpWindow*>(window))
            continue;
        const QString section = HelpWindow::sectionOf(window);
        // showHelp() is not told which window asks, so the window under test must be the active
        // one before it is called.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        main.showHelp();
        HelpWindow* help = nullptr;
        // The cast gives null until the active window is a help window. The wait tries it again
        // each time and leaves the result in `help`.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (help = qobject_cast<HelpWindow*>(QApplication::activeWindow())); }));
        EXPECT_TRUE(help->browser()->hasFocus());
        if (section.isEmpty()) {
            EXPECT_EQ(help->browser()->textCursor().position(), 0) << window->windowTitle().toStdString();
            continue;
        }
        ++withSections;
        EXPECT_TRUE(headings.contains(section)) << section.toStdString();
        EXPECT_EQ(help->browser()->textCursor().block().text(), section);
        help->close();
    }
    // Guards against a loop that passes because no window reported a section.
    EXPECT_EQ(withSections, 3); // preferences, error log, metadata
}

// A window that opens takes the keyboard on its first control.
TEST_F(F1Test, OpenedWindowsTakeTheKeyboard)
{
    MainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const std::pair<const char*, std::function<void()>> opens[] = {
        {"Brisola Preferences", [&] { main.showPreferences(); }},
        {"Error Log", [&] { main.showErrorLog(); }},
        {"Metadata", [&] { main.showMetadataWindow(MetadataWindow::kTagsTab); }},
        {"Brisola Help", [&] { main.showHelp(); }},
    };
    for (const auto& [title, open] : opens) {
        open();
        QWidget* window = QApplication::activeWindow();
        // The active window is read again at each try, so after the wait `window` is the one with
        // the expected title and not the one active before.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return (window = QApplication::activeWindow()) && window->windowTitle() == title;
        })) << title;
        QWidget* control = QApplication::focusWidget();
        ASSERT_NE(control, nullptr) << title;
        EXPECT_EQ(control->window(), window) << title;
        // The focus policy is a set of flags. The TabFocus bit means that the control can also be
        // reached again with the Tab key.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << title;
        // Closed before the next one opens, so that each window has to take the activation itself.
        window->close();
    }
    // Preferences: past the pane bar, on the pane's first control.
    main.showPreferences();
    PreferencesWindow* preferences = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (preferences = qobject_cast<PreferencesWindow*>(QApplication::activeWindow())); }));
    // Focus left on the pane bar, or on no widget at all, fails here, as neither lies inside the
    // current pane.
    EXPECT_TRUE(preferences->currentPane()->isAncestorOf(QApplication::focusWidget()));
}

} // namespace
