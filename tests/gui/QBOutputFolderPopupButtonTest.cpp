/*
 * Exercises the output folder popup against the shared settings store, which both the fixture and
 * the controls read and write. Each test starts from a cleared store holding one temporary folder,
 * then changes the choice by a drop, a menu selection or the end of the folder chooser. The
 * results are checked in the stored keys, in what the control displays and, in two tests, in the
 * change notification. Selecting an item only moves the selection here, so the tests call the
 * matching handler themselves afterwards.
 */
#include "gui/QBOutputFolderPopupButton.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QMimeData>
#include <QUrl>

using namespace brisola::test;

namespace {

SettingsStore& store()
{
    return SettingsStore::standardUserDefaults();
}

bool drop(QBOutputFolderPopupButton& button, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    return button.performDrop(&data);
}

class QBOutputFolderPopupButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store outlives a single test, so a same-as-source flag left set would break the next
        // test's expectation that the folder item is selected at construction.
        store().resetAll();
        folder = makeTempDir();
        // The space in the name makes the drop test cover the round trip from local path to URL
        // and back.
        QDir(folder).mkdir("Music Out");
        writeFile(folder + "/song.flac", "fLaC");
        store().setObject(folder, SettingsKeys::destinationDirectory);
    }
    QString folder;
};

TEST_F(QBOutputFolderPopupButtonTest, DroppedFolderBecomesTheOutputFolderAndFilesAreRefused)
{
    QBOutputFolderPopupButton button;
    QBOutputFolderPopupButton other; // the main window's control follows
    int notices = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QBOutputFolderPopupButton::kOutputDirectoryDidChangeNotification,
                                                    &context, [&](const Notification&) { ++notices; });
    // Written straight to the store, so both controls need refresh() to pick it up. The observer
    // is already registered, so the later count of 0 also covers these refreshes.
    store().setBool(true, SettingsKeys::outputSameAsSource);
    button.refresh();
    other.refresh();
    EXPECT_EQ(button.selectedTag(), QBOutputFolderPopupButton::SameAsSourceItem);
    EXPECT_FALSE(button.isItemEnabled(QBOutputFolderPopupButton::FolderItem));

    // An existing plain file and a missing path are both refused, leaving both keys untouched.
    EXPECT_FALSE(drop(button, folder + "/song.flac"));
    EXPECT_FALSE(drop(button, folder + "/missing"));
    EXPECT_EQ(store().stringForKey(SettingsKeys::destinationDirectory), folder);
    EXPECT_TRUE(store().boolForKey(SettingsKeys::outputSameAsSource));
    EXPECT_EQ(notices, 0);

    EXPECT_TRUE(drop(button, folder + "/Music Out"));
    EXPECT_EQ(store().stringForKey(SettingsKeys::destinationDirectory), folder + "/Music Out");
    EXPECT_FALSE(store().boolForKey(SettingsKeys::outputSameAsSource));
    EXPECT_EQ(notices, 1);
    // Nothing refreshed the second control after the drop, so it has to follow the change by
    // itself.
    for (QBOutputFolderPopupButton* control : {&button, &other}) {
        EXPECT_EQ(control->selectedTag(), QBOutputFolderPopupButton::FolderItem);
        EXPECT_EQ(control->currentText(), "Music Out");
        EXPECT_TRUE(control->isItemEnabled(QBOutputFolderPopupButton::FolderItem));
    }
}

TEST_F(QBOutputFolderPopupButtonTest, SameAsSourceAndCancelledChooser)
{
    QBOutputFolderPopupButton button;
    EXPECT_EQ(button.selectedTag(), QBOutputFolderPopupButton::FolderItem);
    EXPECT_EQ(button.currentText(), QFileInfo(folder).fileName());

    const void* sender = nullptr;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QBOutputFolderPopupButton::kOutputDirectoryDidChangeNotification,
                                                    &context, [&](const Notification& n) { sender = n.object; });
    button.selectItemWithTag(QBOutputFolderPopupButton::SameAsSourceItem);
    button.destinationDirectoryChanged(QBOutputFolderPopupButton::SameAsSourceItem);
    EXPECT_TRUE(store().boolForKey(SettingsKeys::outputSameAsSource));
    EXPECT_EQ(button.itemText(0), "Not Specified");
    EXPECT_TRUE(button.itemIcon(0).isNull());
    EXPECT_EQ(sender, &button);

    // Choosing another folder and cancelling shows the stored choice again.
    store().setBool(false, SettingsKeys::outputSameAsSource);
    button.selectItemWithTag(QBOutputFolderPopupButton::ChooseFolderItem);
    // The flag was cleared behind the control's back, so cancelling must reread the store: row 0
    // goes from "Not Specified" back to the folder's name.
    button.folderChooserDidEnd(false, QString());
    EXPECT_EQ(button.selectedTag(), QBOutputFolderPopupButton::FolderItem);
    EXPECT_EQ(button.currentText(), QFileInfo(folder).fileName());

    button.selectItemWithTag(QBOutputFolderPopupButton::ChooseFolderItem);
    button.folderChooserDidEnd(true, folder + "/Music Out");
    EXPECT_EQ(store().stringForKey(SettingsKeys::destinationDirectory), folder + "/Music Out");
    EXPECT_EQ(button.currentText(), "Music Out");
    EXPECT_FALSE(button.itemIcon(0).isNull());
}

TEST_F(QBOutputFolderPopupButtonTest, TildeFolderIsShownExpanded)
{
    QDir(QDir::homePath()).mkpath("Music/Brisola");
    store().setObject("~/Music/Brisola", SettingsKeys::destinationDirectory);
    QBOutputFolderPopupButton button;
    EXPECT_EQ(button.currentText(), "Brisola");
    // The label "Brisola" would be the same with or without expansion; the tooltip is what shows
    // the tilde replaced by the home path.
    EXPECT_EQ(button.itemData(0, Qt::ToolTipRole).toString(), QDir::homePath() + "/Music/Brisola");
}

} // namespace
