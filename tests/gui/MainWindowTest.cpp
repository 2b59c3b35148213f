// The queue window's own pieces, offscreen: the encode button, a queue row
// following its job, the MP3 cell's pop-ups, the format table's colours and
// the drop view.
#include "TestSupport.h"

#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/ErrorLogWindow.h"
#include "gui/MainWindow.h"
#include "gui/MetadataWindow.h"
#include "gui/MP3ListViewCell.h"
#include "gui/MyListViewCell.h"
#include "gui/OpenPanel.h"
#include "gui/OutputFormatTableModel.h"
#include "gui/PreferencesWindow.h"
#include "gui/QBDropView.h"
#include "gui/QBMenuButton.h"
#include "gui/QueueListModel.h"
#include "platform/ApplicationDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace brisola::test;

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

// The settings are shared by the whole process, so every test starts from the registered defaults
// rather than from what an earlier test stored. The reset comes first.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
    }
};

TEST_F(MainWindowTest, EncodeButtonClickSendsItsActionAndNeverOpensTheMenu)
{
    QBMenuButton button;
    QMenu menu;
    button.setHoldMenu(&menu);
    QSignalSpy clicked(&button, &QBMenuButton::actionTriggered);

    // A press both pushes the button down and schedules the hold menu. The release follows at
    // once, so it cancels the menu and counts as a click.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(button.menuIsScheduled());
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.menuIsScheduled());
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicked.count(), 1);

    // A disabled button ignores the press, so no menu is scheduled and the count stays at the one
    // earlier click.
    button.setEnabled(false);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_FALSE(button.menuIsScheduled());
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(MainWindowTest, EncodeButtonAnswersTheKeyboardAndAssistiveTechnologies)
{
    QBMenuButton button;
    QMenu menu;
    button.setHoldMenu(&menu);
    QSignalSpy clicked(&button, &QBMenuButton::actionTriggered);
    button.show();
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    // A screen reader's press action clicks the button.
    button.click();
    EXPECT_EQ(clicked.count(), 2);
    // Neither a call to click nor the space bar gets through to a disabled button, so the count
    // stays at two.
    button.setEnabled(false);
    button.click();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
}

// Escape takes the safe answer of every two-button alert.
TEST_F(MainWindowTest, EscapeTakesTheSafeAnswer)
{
    // The safe answer is given as an index into the buttons. It is 0 in two cases and 1 in the
    // other two, so a rule that takes the first or the last button for Escape would fail.
    struct Case {
        QStringList buttons;
        int cancelButton;
    };
    MainWindow window;
    window.show();
    for (const Case& c : {Case{{"Continue Operations.", "Quit Anyway"}, 0}, Case{{"OK", "Show Report"}, 0},
                          Case{{"Yes", "No"}, 1}, Case{{"Check It Out!", "No Thanks"}, 1}}) {
        SCOPED_TRACE(c.buttons.join(", ").toStdString());
        UserInterfacePort::Alert alert{
            "Question", QString(), c.buttons, QString(), UserInterfacePort::AlertStyle::Warning, true, c.cancelButton};
        // Stays empty until the callback runs, which tells "not answered yet" apart from an answer
        // of button 0.
        std::optional<int> answer;
        window.showAlert(alert, [&](int button, bool) { answer = button; });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            box = window.findChild<QMessageBox*>();
            return box && box->isVisible();
        }));
        QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.cancelButton);
        // The closed box must be gone before the next round, or the search by type could find it
        // again instead of the new one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QMessageBox*>() == nullptr; }));
    }
}

TEST_F(MainWindowTest, AuxiliaryWindowsCloseWithEscapeAndCtrlW)
{
    MainWindow window;
    window.show();
    // The same main window serves both rounds, so the second one also shows that the log opens
    // again after being closed.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        window.showErrorLog();
        QWidget* log = nullptr;
        // The log window is looked up by its title among all top-level windows. Hidden ones are
        // skipped.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == "Error Log" && top->isVisible())
                log = top;
        ASSERT_NE(log, nullptr);
        // Shortcuts are matched against the active window, so the log has to be active before the
        // keys are sent.
        QApplication::setActiveWindow(log);
        QTest::keySequence(log, keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !log->isVisible(); })) << keys.toString().toStdString();
    }
}

TEST_F(MainWindowTest, TheApplicationsKeysWorkInEveryWindow)
{
    MainWindow window;
    window.show();
    // The keys of the main window's menus that every window answers.
    QStringList applicationWide;
    // Walks the menu bar and the direct entries of its menus, without going into submenus. Only
    // shortcuts with application-wide context count, since the others need their own window to be
    // active.
    for (QAction* menu : window.menuBar()->actions())
        for (QAction* action : menu->menu()->actions())
            if (action->shortcutContext() == Qt::ApplicationShortcut)
                applicationWide << action->shortcut().toString();
    for (const char* keys : {"Ctrl+Q", "Ctrl+,", "Ctrl+I", "Ctrl+L", "Ctrl+O"})
        EXPECT_TRUE(applicationWide.contains(keys)) << keys << " not in " << applicationWide.join(" ").toStdString();
}

TEST_F(MainWindowTest, TheIdleWindowRunsNoTimer)
{
    MainWindow window;
    window.show();
    // Gives timers that start with the window a chance to run and finish before they are
    // inspected.
    QTest::qWait(50);
    // Only a timer that is active, repeats and fires more often than once a second fails the test.
    // Single shots and slower timers are allowed.
    for (const QTimer* timer : window.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive() && timer->interval() < 1000 && !timer->isSingleShot())
            << "a timer of " << timer->interval() << " ms runs";
}

TEST_F(MainWindowTest, OpenTakesFilesAndFoldersSeveralAtOnce)
{
    const QString dir = makeTempDir();
    QDir().mkpath(dir + "/Album");
    // The song sits one level down, so it can reach the queue only if choosing the folder adds the
    // files inside it.
    writeFile(dir + "/Album/Song.wav", "x");
    writeFile(dir + "/Single.flac", "x");
    MainWindow window;
    window.show();
    window.openFiles();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(); }));
    dialog->setDirectory(dir);
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    // The dialog reads the folder in the background. Its two entries, the album folder and the
    // single file, must be there before they can be selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }, 20000));
    // Select adds to the selection without clearing it, so both rows stay selected.
    for (int row = 0; row < 2; ++row)
        list->selectionModel()->select(list->model()->index(row, 0, list->rootIndex()),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.controller().operations().size() == 2; }, 20000));
    QStringList queued;
    for (const auto& job : window.controller().operations())
        queued << job->inFilePath();
    // Sorted because the order in which the files are queued is not what this test checks.
    queued.sort();
    EXPECT_EQ(queued, (QStringList{dir + "/Album/Song.wav", dir + "/Single.flac"}));
    // Lets the work started for the queued files finish before the window is destroyed.
    window.controller().waitForBackgroundWork();
}

// Every way of confirming the dialog hands over the same choice: what is
// selected, else what is typed; with neither, the dialog stays and nothing
// is queued (never the folder it shows).
TEST_F(MainWindowTest, OpenQueuesTheChoiceHoweverItIsConfirmed)
{
    const QString dir = makeTempDir();
    QDir().mkpath(dir + "/Album");
    writeFile(dir + "/Album/Song.wav", "x");
    writeFile(dir + "/Single.flac", "x");
    writeFile(dir + "/Other.flac", "x");
    enum class Confirm { ReturnInList, ReturnInNameField, OpenButton };
    struct Case {
        const char* what;
        QStringList select; // names in the list
        QString typed; // the name field's text
        Confirm confirm;
        QStringList queued; // relative to dir
    };
    // The expected paths must be written in sorted order, because the queue is sorted before the
    // comparison. An empty list means that the dialog has to stay open.
    const Case cases[] = {
        {"two selected, Return in the list",
         {"Album", "Single.flac"},
         {},
         Confirm::ReturnInList,
         {"Album/Song.wav", "Single.flac"}},
        {"a typed path, Return", {}, dir + "/Other.flac", Confirm::ReturnInNameField, {"Other.flac"}},
        {"a typed folder, Return", {}, "Album", Confirm::ReturnInNameField, {"Album/Song.wav"}},
        {"two typed names, Open",
         {},
         "\"Single.flac\" \"Other.flac\"",
         Confirm::OpenButton,
         {"Other.flac", "Single.flac"}},
        {"nothing, Return", {}, {}, Confirm::ReturnInNameField, {}},
        {"nothing, Open", {}, {}, Confirm::OpenButton, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each case starts with an empty queue and has just one dialog to find.
        MainWindow window;
        window.show();
        window.openFiles();
        OpenPanel* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<OpenPanel*>()) && dialog->isVisible(); }));
        dialog->setDirectory(dir);
        auto* list = dialog->findChild<QListView*>("listView");
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(list && field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 20000));
        // Rows are matched by name, so the order in which the dialog lists its three entries does
        // not matter.
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (c.select.contains(index.data().toString()))
                list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // With nothing to type, the field keeps whatever the dialog itself put there, for instance
        // for the selected rows.
        if (!c.typed.isEmpty())
            field->setText(c.typed);
        switch (c.confirm) {
        case Confirm::ReturnInList:
            QTest::keyClick(list, Qt::Key_Return);
            break;
        case Confirm::ReturnInNameField:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case Confirm::OpenButton:
            dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
            break;
        }
        if (c.queued.isEmpty()) {
            // There is no event to wait for when nothing should happen, so a short pause gives a
            // wrongly queued file time to appear. The dialog is then closed by hand.
            QTest::qWait(100);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(window.controller().operations().empty());
            dialog->reject();
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qsizetype(window.controller().operations().size()) == c.queued.size(); }, 20000));
        // Made relative to the temporary folder, whose path differs from run to run.
        QStringList queued;
        for (const auto& job : window.controller().operations())
            queued << QDir(dir).relativeFilePath(job->inFilePath());
        queued.sort();
        EXPECT_EQ(queued, c.queued);
        window.controller().waitForBackgroundWork();
    }
}

TEST_F(MainWindowTest, EncodeButtonShowsTheFaceOfTheRun)
{
    MainWindow window;
    auto* button = window.encodeButton();
    EXPECT_EQ(button->text(), "Encode");
    EXPECT_TRUE(button->isEnabled());
    // Sets the face directly, without a run, so the cancel below has no job to stop and just its
    // effect on the button is seen.
    window.setEncodeButton(UserInterfacePort::EncodeButtonFace::Cancel, true);
    EXPECT_EQ(button->text(), "Cancel");
    window.controller().cancel(); // disables it until the run ends
    EXPECT_FALSE(button->isEnabled());
    // Enabling is passed along with the face, which is what brings the button back after the
    // cancel.
    window.setEncodeButton(UserInterfacePort::EncodeButtonFace::Encode, true);
    EXPECT_EQ(button->text(), "Encode");
    EXPECT_TRUE(button->isEnabled());
    // Held, it offers encoding and updating the tags.
    ASSERT_EQ(window.encodeMenu()->actions().size(), 2);
    EXPECT_EQ(window.encodeMenu()->actions().at(1)->text(), "Update Metadata");
}

TEST_F(MainWindowTest, QueueRowFollowsItsJob)
{
    auto job = std::make_shared<FileEncodeOperation>("/music/a.flac", "/music/a.flac");
    // The model asks this function for its jobs, so reload has to be called before the row exists.
    QueueListModel model([job] { return QList<FileEncodeOperationPtr>{job}; });
    model.reload();
    ASSERT_EQ(model.rowCount(), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Notices arrive on the job's thread; the row changes on the main thread.
    std::thread([job] {
        job->setCurrentStatus("a.flac - Encoding MP3 - 50.0%");
        job->setPercentComplete(0.5f);
    }).join();
    // Both values are set by the time the thread is joined, but the row reports the change only
    // once events are handled. One signal is enough, as the test does not care whether the two
    // changes arrive together.
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    const QModelIndex row = model.index(0);
    EXPECT_EQ(row.data().toString(), "a.flac - Encoding MP3 - 50.0%");
    int minimum = -1, maximum = -1, value = -1;
    // The bar counts in thousandths: 0.5 of the job gives 500 out of 1000.
    MyListViewCell::progressBarOption(row, minimum, maximum, value);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(maximum, 1000);

    // Read back with no event handling in between, so the bar's values come from the job's present
    // state. A maximum of 0 is how Qt marks a busy bar.
    job->setProgressUnknown(true);
    MyListViewCell::progressBarOption(row, minimum, maximum, value);
    EXPECT_EQ(maximum, 0); // indeterminate

    MyListViewCell cell;
    EXPECT_EQ(cell.sizeHint(QStyleOptionViewItem(), row).height(), 42);
}

TEST_F(MainWindowTest, MP3CellPopUpsFallBackAndRememberTheLastMP3Values)
{
    // The first values are put into the format, and the shown ones are expected both in the
    // pop-ups and in the format afterwards.
    struct Case {
        std::int32_t method;
        qint64 quality, bitrate;
        std::int32_t shownMethod;
        qint64 shownQuality, shownBitrate;
        const char* label;
    };
    // The first two cases are valid and stay as they are. In the third, quality 99 and bitrate 100
    // are not on offer and become 8 and 192, while method 1 is kept. In the fourth, method 7
    // becomes 0, and quality 5 and bitrate 320 are kept.
    const Case cases[] = {
        {0, 8, 192, 0, 8, 192, "Bitrate kbps"},
        {2, 3, 128, 2, 3, 128, "VBR Quality"},
        {1, 99, 100, 1, 8, 192, "Bitrate kbps"},
        {7, 5, 320, 0, 5, 320, "Bitrate kbps"},
    };
    // One cell serves all cases, so the pop-up hidden for method 2 has to come back in the case
    // after it.
    MP3ListViewCell cell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        auto format = std::make_shared<EncoderSettings>();
        format->setBitrateMethod(c.method);
        format->setQuality(c.quality);
        format->setBitrate(c.bitrate);
        format->setVbrQuality(4);
        cell.setEncoderSettings(format);
        // This call does more than fill the pop-ups: it writes the fallback values back into the
        // format, as the next checks show.
        cell.configureMenuItems();
        EXPECT_EQ(format->bitrateMethod(), c.shownMethod);
        EXPECT_EQ(format->quality(), c.shownQuality);
        EXPECT_EQ(format->bitrate(), c.shownBitrate);
        EXPECT_EQ(MP3ListViewCell::selectedTag(cell.qualityPopupButton()), c.shownQuality);
        EXPECT_EQ(MP3ListViewCell::selectedTag(cell.bitrateModePopupButton()), c.shownMethod);
        EXPECT_EQ(cell.bitrateTextField()->text(), c.label);
        // The cell is never shown, so plain visibility would be false for both pop-ups. This asks
        // whether each would be visible if the cell were.
        EXPECT_EQ(cell.vbrQualityPopupButton()->isVisibleTo(&cell), c.shownMethod == 2);
        EXPECT_EQ(cell.bitratePopupButton()->isVisibleTo(&cell), c.shownMethod != 2);
        EXPECT_EQ(MP3ListViewCell::selectedTag(cell.outputFormatPopupButton()), 7);
    }

    // A bitrate chosen in the cell is remembered; choosing MP3 brings it back.
    auto* bitrate = cell.bitratePopupButton();
    bitrate->setCurrentIndex(bitrate->findData(QVariant::fromValue<qint64>(256)));
    // Changing the index from code does not emit this signal, which Qt reserves for a choice by
    // the user, so it is sent by hand.
    emit bitrate->activated(bitrate->currentIndex());
    EXPECT_EQ(cell.encoderSettings()->bitrate(), 256);
    EXPECT_EQ(defaults().dictionaryForKey(SettingsKeys::previousMP3Settings).value("bitrate").toInt(), 256);
    // Looks at the settings file itself: the remembered values must form a readable group of their
    // own, not one serialized map.
    const QByteArray settingsText = brisola::test::readFile(defaults().fileName());
    EXPECT_TRUE(settingsText.contains("[previousMP3Settings]")) << settingsText.constData();
    EXPECT_FALSE(settingsText.contains("@Variant(")) << settingsText.constData();
    // Set on the format directly, past the cell, so 64 is not remembered. Choosing the output
    // format again then restores 256.
    cell.encoderSettings()->setBitrate(64);
    emit cell.outputFormatPopupButton()->activated(0);
    EXPECT_EQ(cell.encoderSettings()->bitrate(), 256);
}

TEST_F(MainWindowTest, DuplicateFormatsShowInDarkRed)
{
    MainWindow window;
    auto& controller = window.controller();
    // A new window starts with one format, so duplicating row 0 gives two equal rows, and both are
    // coloured, not just the copy.
    controller.duplicateOutputFormat(qsizetype(0));
    auto* model = window.outputFormatTableView()->model();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row : {0, 1})
        EXPECT_EQ(model->index(row, 0).data(Qt::ForegroundRole).value<QColor>(),
                  OutputFormatTableModel::kDuplicateColor);
    // Changing one of the pair makes both unique, so the colour must also go from row 1, which was
    // not touched.
    controller.encoderSettings().first()->setBitrate(320);
    EXPECT_FALSE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model->index(1, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(model->index(0, 0).data().toString(), "MP3 - 320.00 kbps CBR");
}

TEST_F(MainWindowTest, FormatRowsDraggedOntoARowLandAboveIt)
{
    MainWindow window;
    auto& controller = window.controller();
    // Together with the format the window starts with, this makes six rows, numbered 0 to 5.
    for (int i = 0; i < 5; ++i)
        controller.addOutputFormat();
    const auto before = controller.encoderSettings();
    auto* model = window.outputFormatTableView()->model();
    // The caller owns what mimeData returns, hence the smart pointer.
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(1, 0), model->index(2, 0)}));
    ASSERT_TRUE(dragged->hasFormat(OutputFormatTableModel::kDragType));
    // Dropped onto row 4: above it.
    EXPECT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, model->index(4, 0)));
    EXPECT_EQ(controller.encoderSettings(),
              (QList<EncoderSettingsPtr>{before[0], before[3], before[1], before[2], before[4], before[5]}));
    // The selection moves along with the dragged rows, which now stand at 2 and 3.
    const auto selected = window.outputFormatTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(std::min(selected[0].row(), selected[1].row()), 2);
    // Still six rows: the move neither left copies behind nor lost a format.
    EXPECT_EQ(model->rowCount(), 6);
}

TEST_F(MainWindowTest, DropViewPostsTheDroppedPaths)
{
    QBDropView view;
    QStringList posted;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        QBDropView::kFilesDroppedNotification, &context,
        [&](const Notification& notice) { posted = notice.userInfo.value(QBDropView::kPathsKey).toStringList(); });
    QMimeData files;
    // Neither path has to exist. The view posts the folder as it is and leaves looking inside it
    // to whoever receives the notice.
    files.setUrls({QUrl::fromLocalFile("/music/a.flac"), QUrl::fromLocalFile("/music/Album")});
    EXPECT_TRUE(view.performDrop(&files));
    EXPECT_EQ(posted, (QStringList{"/music/a.flac", "/music/Album"}));

    QMimeData tracks;
    tracks.setData(QBDropView::kITunesTracksType, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Tracks</key><dict>
<key>10</key><dict><key>Name</key><string>A</string><key>Location</key><string>file:///music/b.m4a</string></dict>
<key>11</key><dict><key>Location</key><string>http://example.com/stream</string></dict>
</dict></dict></plist>)");
    // Of the two tracks, the one with a file address is posted as a local path, and the one with a
    // web address is left out.
    EXPECT_TRUE(view.performDrop(&tracks));
    EXPECT_EQ(posted, QStringList{"/music/b.m4a"});

    QMimeData text;
    text.setText("hello");
    // Data with neither files nor tracks is refused, which the false result reports to the caller.
    EXPECT_FALSE(view.performDrop(&text));
}

TEST_F(MainWindowTest, DroppedFilesBecomeRowsOfTheWindow)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/a.wav", QByteArray());
    writeFile(dir + "/b.flac", QByteArray());
    MainWindow window;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir)});
    ASSERT_TRUE(window.dropView()->performDrop(&files));
    // The dropped folder is searched in the background, so its rows can be counted only after this
    // wait.
    window.controller().waitForBackgroundWork();
    EXPECT_EQ(window.queueModel()->rowCount(), 2);
    // Two files were added, but exactly one row ends up selected.
    EXPECT_EQ(window.listView()->selectionModel()->selectedIndexes().size(), 1);
}

// The visible top-level window of the class, or null.
template <typename Window>
Window* shownWindow()
{
    // Hidden windows of the class are passed over, so a window that was opened before and closed
    // again counts as not shown.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// The commands of the Window menu open their windows from the keyboard.
TEST_F(MainWindowTest, WindowMenuShortcutsOpenTheirWindows)
{
    MainWindow window;
    window.show();
    const auto press = [&](const char* keys) {
        // The window opened by the previous shortcut may have taken the activation, so the main
        // window has to get it back before each key press. A failed wait leaves only this lambda,
        // and the check after it then reports the missing window.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    };
    const auto metadataTab = [] {
        auto* metadata = shownWindow<MetadataWindow>();
        // Without a metadata window the result is -1, which should match no tab, so the
        // expectation fails instead of a null pointer being followed.
        return metadata ? metadata->findChild<QTabWidget*>()->currentIndex() : -1;
    };

    press("Ctrl+,");
    ASSERT_NE(shownWindow<PreferencesWindow>(), nullptr);
    shownWindow<PreferencesWindow>()->close();

    press("Ctrl+I");
    EXPECT_EQ(metadataTab(), MetadataWindow::kTagsTab);
    // The metadata window is still open from the shortcut before, so this one has to switch its
    // tab.
    press("Ctrl+Shift+I");
    EXPECT_EQ(metadataTab(), MetadataWindow::kFileInformationTab);
    ASSERT_NE(shownWindow<MetadataWindow>(), nullptr);
    shownWindow<MetadataWindow>()->close();

    press("Ctrl+L");
    ASSERT_NE(shownWindow<ErrorLogWindow>(), nullptr);
    shownWindow<ErrorLogWindow>()->close();
}

} // namespace

namespace {

// Shows the window with the file queued as its one row.
::testing::AssertionResult showWithOneRow(MainWindow& window, const QString& file)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return ::testing::AssertionFailure() << "the window does not show";
    // Queuing goes through the same call as a drop. The search runs in the background, and the
    // wait for the row after it lets the list catch up. The result names the step that failed,
    // which a plain bool could not.
    window.controller().parseDroppedFiles({file});
    window.controller().waitForBackgroundWork();
    if (!waitUntil([&] { return window.queueModel()->rowCount() == 1; }))
        return ::testing::AssertionFailure() << "the file is not queued";
    return ::testing::AssertionSuccess();
}

// The items of the context menu the event opens in the widget, in order,
// each with whether it is enabled.
QList<std::pair<QString, bool>> contextMenuItems(QWidget* widget, QContextMenuEvent& event)
{
    QList<std::pair<QString, bool>> items;
    // Queued before the event is sent, because the menu runs its own event loop and keeps the send
    // below from returning. The timer fires inside that loop, notes the entries and closes the
    // menu, so the list is filled when the function returns.
    QTimer::singleShot(0, [&items] {
        if (QWidget* popUp = QApplication::activePopupWidget()) {
            for (const QAction* action : popUp->actions())
                if (!action->isSeparator())
                    items.append({action->text(), action->isEnabled()});
            popUp->close();
        }
    });
    QApplication::sendEvent(widget, &event);
    return items;
}

// The enabled state of each item of the menu a right click on the list's
// first row opens.
QMap<QString, bool> firstRowMenu(MainWindow& window)
{
    QListView* list = window.listView();
    const QPoint at = list->visualRect(window.queueModel()->index(0, 0)).center();
    // The position is in the viewport's coordinates, so the event has to go to the viewport and
    // not to the list around it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    // Keyed by text, so callers can ask for an entry by name; the order of the menu is lost here.
    QMap<QString, bool> items;
    for (const auto& [text, enabled] : contextMenuItems(list->viewport(), event))
        items.insert(text, enabled);
    return items;
}

} // namespace

// The Menu key opens the current row's context menu, as a right click on it does.
TEST_F(MainWindowTest, TheMenuKeyOpensTheCurrentRowsMenu)
{
    const QString dir = makeTempDir();
    writeFile(dir + "/a.wav", QByteArray());
    MainWindow window;
    ASSERT_TRUE(showWithOneRow(window, dir + "/a.wav"));
    QListView* list = window.listView();
    // The Menu key acts on the current row, so one has to be set first. A newly queued file alone
    // does not guarantee that.
    list->setCurrentIndex(window.queueModel()->index(0, 0));
    list->setFocus();
    // What the window sends the focused control for the Menu key: its cursor's place.
    const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // Sent to the list itself, which has the focus, unlike the mouse event in the helper above,
    // which goes to the viewport.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
    QStringList items;
    for (const auto& item : contextMenuItems(list, event))
        items << item.first;
    EXPECT_EQ(items, QStringList({"Remove", "Show Metadata", "Show File Information"}));
}

// A run holds its rows: a row's menu offers Remove again only when it ends.
TEST_F(MainWindowTest, RemoveInARowsMenuWaitsForTheRunToEnd)
{
    const QString dir = makeTempDir();
    // Long enough that the job cannot finish before it is cancelled.
    ASSERT_EQ(
        makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", dir + "/a.wav", "synth", "60", "sine", "440"})
            .exitCode,
        0);
    // The run needs a folder to write to, and a temporary one keeps its output away from real
    // files.
    defaults().setObject(makeTempDir(), SettingsKeys::destinationDirectory);
    MainWindow window;
    ASSERT_TRUE(showWithOneRow(window, dir + "/a.wav"));
    const QMap<QString, bool> idle = firstRowMenu(window);
    // The default of false makes a missing entry fail just as a disabled one does.
    EXPECT_TRUE(idle.value("Remove", false));

    window.controller().encodeFilesMenuItemSelected();
    ASSERT_EQ(window.controller().runningOperations(), 1);
    const QMap<QString, bool> running = firstRowMenu(window);
    // Checked first because a missing entry would also read as false and let the next expectation
    // pass for the wrong reason.
    ASSERT_TRUE(running.contains("Remove"));
    EXPECT_FALSE(running.value("Remove"));
    EXPECT_TRUE(running.value("Show Metadata"));
    EXPECT_TRUE(running.value("Show File Information"));

    window.controller().cancel();
    // Cancelling only asks the run to stop. The end is seen later, while events are handled, and
    // the menu may be opened again only after that.
    ASSERT_TRUE(waitUntil([&] { return !window.controller().encoderRunning(); }));
    // The cancelled file must still have its row, as the menu is opened on it once more.
    ASSERT_TRUE(waitUntil([&] { return window.queueModel()->rowCount() == 1; }));
    EXPECT_TRUE(firstRowMenu(window).value("Remove", false));
}
// Two alerts at once: each takes the keyboard as it opens, on its default
// button, and the newest is in front of the other.
TEST_F(MainWindowTest, TheNewestAlertIsInFrontWithTheKeyboard)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<QMessageBox*> boxes;
    // A sheet on the window, then one in front of the whole application.
    for (const bool sheet : {true, false}) {
        // Each alert has its own text, because that is how its box is told apart from the other
        // one below.
        const QString question = sheet ? QStringLiteral("First question") : QStringLiteral("Second question");
        SCOPED_TRACE(question.toStdString());
        const UserInterfacePort::Alert alert{
            question, QString(), {"OK", "Cancel"}, QString(), UserInterfacePort::AlertStyle::Warning, sheet, 1};
        window.showAlert(alert, [](int, bool) {});
        QMessageBox* box = nullptr;
        // The first box is still open during the second round, so finding a box by type alone
        // could return the wrong one.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QMessageBox* shown : window.findChildren<QMessageBox*>())
                if (shown->text() == alert.messageText && shown->isVisible())
                    box = shown;
            return box != nullptr;
        }));
        boxes << box;
        // The activation reaches the window with the events that follow.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }))
            << "the active window is " << (QApplication::activeWindow() ? "another" : "none");
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), box->defaultButton());
        // The newest blocks the others: the keyboard cannot go back to them.
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        // In front: where the two overlap, the newest is found.
        EXPECT_EQ(QApplication::topLevelAt(box->geometry().center()), box);
    }
    // Both are dismissed explicitly, since their callbacks do nothing, and the wait below lets
    // them be deleted before the window goes.
    for (QMessageBox* box : boxes)
        box->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChildren<QMessageBox*>().isEmpty(); }));
}
