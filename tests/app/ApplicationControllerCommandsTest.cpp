// Start-up, the metadata commands and the output-format list of the
// application controller, through a fake user interface.
#include "FakeUserInterface.h"
#include "TestSupport.h"

#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "metadata/AudioMetadata.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

// Each test gets its own fake interface and controller, but the settings store is shared, so SetUp
// has to bring it back to a known state.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values stored by an earlier test would otherwise decide what this one sees, such as
        // whether a launch counts as the first. The defaults are registered after the reset.
        defaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
        // The two refer to each other: the controller got the interface's address when it was
        // constructed, and the interface learns of the controller here.
        m_ui.controller = &m_controller;
    }

    // n jobs of one MP3 file whose title is "Title" and artist "Artist".
    void queueTaggedFiles(int n)
    {
        if (!haveTool("sox") || !haveTool("lame"))
            GTEST_SKIP() << "needs sox and lame";
        const QString dir = makeTempDir();
        const QString wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
        makeFixture("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "440"});
        makeFixture("lame", {"--quiet", "--tt", "Title", "--ta", "Artist", wav, mp3});
        QList<qsizetype> rows;
        for (int i = 0; i < n; ++i) {
            // One file is queued n times, yet every row has a metadata record of its own, which
            // the tests rely on when they edit a single row.
            m_controller.addFileEncodeOperationToQueueWithFilePath(mp3, mp3);
            rows << i;
        }
        // All new rows end up selected, because the metadata commands act on the selection.
        select(rows);
    }
    void select(const QList<qsizetype>& rows) { m_controller.operationsController().setSelectionIndexes(rows); }
    AudioMetadataPtr record(int row) const { return m_controller.operations().at(row)->metadata(); }

    // Declared before the controller, which holds its address, so that it is constructed first and
    // destroyed last.
    FakeUserInterface m_ui;
    ApplicationController m_controller{&m_ui};
};

// ---- start-up and shutdown ----

TEST_F(Commands, FirstLaunchSetsTheMusicFolderAndTheFourthRecommends)
{
    m_ui.answerButton = 1; // "Show Preferences" on the welcome
    m_controller.applicationDidFinishLaunching();
    EXPECT_EQ(m_ui.alerts, QStringList{"Welcome to Brisola!"});
    EXPECT_EQ(m_ui.preferencesShown, 1);
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::destinationDirectory), QDir::homePath() + "/Music/Brisola");
    EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Music/Brisola").isDir());
    EXPECT_FALSE(defaults().boolForKey(SettingsKeys::firstRun));

    m_ui.answerButton = 0;
    // With the launch above these make five runs, the number checked at the end.
    for (int launch = 2; launch <= 5; ++launch)
        m_controller.applicationDidFinishLaunching();
    // The whole list is compared, so a repeated welcome or a second recommendation would fail as
    // well.
    EXPECT_EQ(m_ui.alerts, (QStringList{"Welcome to Brisola!", "Looking For More?"}));
    EXPECT_EQ(m_ui.openedURLs.size(), 1); // "Check It Out!"
    EXPECT_EQ(defaults().integerForKey(SettingsKeys::runNumber), 5);
}

TEST_F(Commands, WindowLoadBuildsTheFirstFormatFromTheSettings)
{
    // Stored before the window loads, because loading is what turns the settings into the first
    // format.
    defaults().setInteger(256, SettingsKeys::bitrate);
    defaults().setInteger(2, SettingsKeys::method);
    m_controller.windowDidLoad();
    ASSERT_EQ(m_controller.encoderSettings().size(), 1);
    const auto format = m_controller.encoderSettings().first();
    EXPECT_TRUE(format->enabled());
    EXPECT_EQ(format->bitrate(), 256);
    EXPECT_EQ(format->bitrateMethod(), 2);
    EXPECT_EQ(format->extension(), "mp3");
    EXPECT_NE(m_controller.taggingThread(), nullptr);
    EXPECT_TRUE(QFileInfo(ApplicationController::applicationSupportFolder()).isDir());
}

TEST_F(Commands, FirstLaunchKeepsAnOutputFolderStoredBefore)
{
    // The command-line tool stored one; the desktop's first launch keeps it.
    const QString folder = makeTempDir();
    // Must be stored before the launch: with no folder stored, the launch would set the one below
    // the home folder, as the first test shows.
    defaults().setObject(folder, SettingsKeys::destinationDirectory);
    m_controller.applicationDidFinishLaunching();
    EXPECT_EQ(m_ui.alerts, QStringList{"Welcome to Brisola!"});
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::destinationDirectory), folder);
}

// Several controllers take turns over the same settings store, each standing for one launch of the
// program.
TEST_F(Commands, TheNextLaunchStartsWithTheFormatLeft)
{
    {
        // The inner scope ends this controller before the next one loads, as quitting would.
        ApplicationController desktop;
        // Switched on before the window loads; the changes made to the first format afterwards are
        // then expected in the settings.
        desktop.setRemembersFirstOutputFormat(true);
        desktop.windowDidLoad();
        const auto first = desktop.encoderSettings().first();
        first->setBitrateMethod(EncoderSettings::VBR);
        first->setVbrQuality(6);
        first->setChannelMode(3);
    }
    ApplicationController next;
    next.windowDidLoad();
    auto first = next.encoderSettings().first();
    EXPECT_EQ(first->bitrateMethod(), EncoderSettings::VBR);
    EXPECT_EQ(first->vbrQuality(), 6);
    EXPECT_EQ(first->channelMode(), 3);

    // "Use Selected Format As Default" on a second format: the next launch
    // starts with it.
    next.addOutputFormat();
    const auto second = next.encoderSettings().at(1);
    second->setBitrate(320);
    second->setBitrateMethod(EncoderSettings::CBR);
    // This controller was never told to remember its first format, so the explicit command is what
    // carries 320 and CBR to the next launch.
    next.useSelectedFormatAsDefault(1);
    ApplicationController third;
    third.windowDidLoad();
    first = third.encoderSettings().first();
    EXPECT_EQ(first->bitrate(), 320);
    EXPECT_EQ(first->bitrateMethod(), EncoderSettings::CBR);

    // A face that does not remember (the command line) leaves the keys alone.
    third.encoderSettings().first()->setBitrate(64);
    EXPECT_EQ(defaults().integerForKey(SettingsKeys::bitrate), 320);
}

// Covers the idle side: with an empty queue the answer is yes and no alert is shown.
TEST_F(Commands, QuittingAsksOnlyWhileJobsRun)
{
    // Starts as false, so the test passes only if the callback has run with true by the time the
    // call returns.
    bool quit = false;
    m_controller.applicationShouldTerminate([&](bool answer) { quit = answer; });
    EXPECT_TRUE(quit);
    EXPECT_TRUE(m_ui.alerts.isEmpty());
    EXPECT_TRUE(m_controller.windowShouldClose());
}

// ---- metadata commands ----

TEST_F(Commands, PastingCopiesEveryFieldIncludingAbsentOnes)
{
    // All three rows are selected here, so a paste that did something would show in row 1.
    queueTaggedFiles(3);
    m_controller.pasteAllMetadata(); // nothing copied: nothing changes
    EXPECT_EQ(record(1)->trackTitle(), "Title");

    // Row 1 gets lyrics and row 2, the source of the copy, has none. Pasting must therefore take
    // the lyrics away from row 1, not just leave out a field the source lacks.
    record(1)->setLyrics(QStringLiteral("la la"));
    record(2)->setTrackTitle(QStringLiteral("Edited"));
    select({2});
    m_controller.copyAllMetadata();
    ASSERT_TRUE(m_controller.copiedMetadata());
    // The copied record holds no entry for an absent field; the paste has to read that as "clear
    // it".
    EXPECT_FALSE(m_controller.copiedMetadata()->contains("lyrics"));
    select({0, 1});
    m_controller.pasteAllMetadata();
    for (int row : {0, 1}) {
        EXPECT_EQ(record(row)->trackTitle(), "Edited");
        EXPECT_EQ(record(row)->trackArtist(), "Artist");
        EXPECT_FALSE(record(row)->lyrics());
    }
}

TEST_F(Commands, ClearingAndRevertingConfirmAndRereadTheFile)
{
    queueTaggedFiles(2);
    record(0)->setTrackTitle(QStringLiteral("Edited"));

    // The fake answers each alert with this button index, and the meaning of an index depends on
    // the alert.
    m_ui.answerButton = 1; // "No"
    m_controller.clearAllMetadata();
    EXPECT_EQ(m_ui.alerts, QStringList{"Clear Metadata"});
    EXPECT_EQ(m_ui.alertTexts.first(), "Are you sure you want to clear all the metadata from 2 selected files?");
    EXPECT_EQ(record(1)->trackTitle(), "Title");

    m_ui.answerButton = 0; // "Yes"
    m_controller.clearAllMetadata();
    // Cleared fields are absent rather than empty texts.
    EXPECT_FALSE(record(1)->trackTitle());
    EXPECT_FALSE(record(1)->trackArtist());

    m_controller.revertMetadata();
    EXPECT_EQ(m_ui.alerts.last(), "Revert Metadata");
    // Row 0 held "Edited" before it was cleared. Getting "Title" back shows that the revert reads
    // the file and does not undo the last command.
    EXPECT_EQ(record(0)->trackTitle(), "Title");
    EXPECT_EQ(record(1)->trackArtist(), "Artist");
    // Two rows are far below the size at which the progress sheet appears.
    EXPECT_EQ(m_ui.progressSheets, 0);
}

// Pins the limit from both sides: 30 rows work without a sheet, 31 bring up one.
TEST_F(Commands, LargeSelectionsWorkBehindTheProgressSheet)
{
    struct Case {
        int rows;
        int sheets;
    };
    for (const Case c : {Case{30, 0}, Case{31, 1}}) {
        SCOPED_TRACE(c.rows);
        // The interface and the controller serve both cases, so the counter and the queue are
        // emptied in between. Otherwise the new rows would follow the old ones and the indexes
        // selected would mean the old ones.
        m_ui.progressSheets = 0;
        m_controller.clear();
        m_controller.waitForBackgroundWork();
        queueTaggedFiles(c.rows);
        m_controller.revertMetadata();
        // With the sheet the work runs in the background, so the records are read after it has
        // finished.
        m_controller.waitForBackgroundWork();
        EXPECT_EQ(m_ui.progressSheets, c.sheets);
        EXPECT_EQ(record(c.rows - 1)->trackTitle(), "Title");
    }
}

// Unlike clearing all metadata, these two commands ask nothing, and they leave the unselected row
// 0 as it was.
TEST_F(Commands, ArtworkAndLyricsClearAtOnce)
{
    queueTaggedFiles(2);
    record(0)->setLyrics(QStringLiteral("words"));
    record(1)->setLyrics(QStringLiteral("words"));
    select({1});
    m_controller.clearLyrics();
    m_controller.clearAlbumArtwork();
    EXPECT_TRUE(m_ui.alerts.isEmpty());
    EXPECT_EQ(record(0)->lyrics(), "words");
    EXPECT_FALSE(record(1)->lyrics());
}

// ---- the output-format list ----

TEST(FormatList, MovesDraggedRowsInFrontOfTheDropRow)
{
    // dropRow counts rows as they stand before the move; firstSelected is where the first dragged
    // row ends up after it.
    struct Case {
        QList<qsizetype> dragged;
        qsizetype dropRow;
        QList<int> order;
        qsizetype firstSelected;
    };
    // In the first case both dragged rows lie above row 5, so the block starts at 5 - 2 = 3. In
    // the third, row 0 lies above row 3 and row 5 does not, so it starts at 3 - 1 = 2. A row
    // dropped on itself stays.
    const Case cases[] = {
        {{1, 2}, 5, {0, 3, 4, 1, 2, 5}, 3},
        {{3, 4}, 1, {0, 3, 4, 1, 2, 5}, 1},
        {{0, 5}, 3, {1, 2, 0, 5, 3, 4}, 2},
        {{2}, 2, {0, 1, 2, 3, 4, 5}, 2},
    };
    for (const Case& c : cases) {
        // Each value equals its starting row, so the result reads as a list of old row numbers.
        QList<int> list{0, 1, 2, 3, 4, 5};
        ApplicationController::moveObjectsFromIndexes(list, c.dragged, c.dropRow);
        EXPECT_EQ(list, c.order);
        EXPECT_EQ(c.dropRow - ApplicationController::rowsAboveRow(c.dropRow, c.dragged), c.firstSelected);
    }
}

TEST_F(Commands, FormatListRemovesDuplicatesAndAddsFromTheDefault)
{
    m_controller.windowDidLoad();
    // The last format cannot be removed by the command, only from the context menu.
    m_controller.removeOutputFormat({0}, std::nullopt, false);
    // The refusal is a beep, and the list keeps its one format.
    EXPECT_EQ(m_ui.beeps, 1);
    EXPECT_EQ(m_controller.encoderSettings().size(), 1);

    const auto original = m_controller.encoderSettings().first();
    m_controller.duplicateOutputFormat(qsizetype(0));
    auto formats = m_controller.encoderSettings();
    ASSERT_EQ(formats.size(), 2);
    EXPECT_EQ(formats.at(1), original); // the copy comes first
    // The copy takes row 0 and pushes the original to row 1, where the selection follows it.
    EXPECT_EQ(m_ui.formatSelections.last(), QList<qsizetype>{1});
    // Being a duplicate goes both ways: the original is marked as well as the copy.
    EXPECT_TRUE(m_controller.outputFormatIsDuplicate(0));
    EXPECT_TRUE(m_controller.outputFormatIsDuplicate(1));

    // Changing one turns both back, and the table is told at once.
    const int reloads = m_ui.formatReloads;
    // Row 0 is the copy, so the original keeps its bitrate and can serve as the reference below.
    formats.at(0)->setBitrate(original->bitrate() + 64);
    EXPECT_GT(m_ui.formatReloads, reloads);
    EXPECT_FALSE(m_controller.outputFormatIsDuplicate(0));
    EXPECT_FALSE(m_controller.outputFormatIsDuplicate(1));

    m_controller.useSelectedFormatAsDefault(qsizetype(0));
    // The settings file keeps the template as text a person can read.
    const QByteArray settingsText = brisola::test::readFile(SettingsStore::standardUserDefaults().fileName());
    EXPECT_TRUE(settingsText.contains("[defaultEncoderSetting]")) << settingsText.constData();
    EXPECT_FALSE(settingsText.contains("@Variant(")) << settingsText.constData();
    m_controller.addOutputFormat();
    formats = m_controller.encoderSettings();
    ASSERT_EQ(formats.size(), 3);
    // The added format comes from the template just stored, not from the original, and goes to the
    // end. It equals row 0, hence the duplicate mark.
    EXPECT_EQ(formats.at(2)->bitrate(), original->bitrate() + 64);
    EXPECT_TRUE(m_controller.outputFormatIsDuplicate(2));

    // Both row numbers refer to the list before the removal. Taking out row 0 must not shift what
    // row 2 means; the original in the middle is what remains.
    m_controller.removeOutputFormat({0, 2}, std::nullopt, false);
    EXPECT_EQ(m_controller.encoderSettings(), QList<EncoderSettingsPtr>{original});
    // The context menu's form of the call, with the clicked row and the flag set, may empty the
    // list.
    m_controller.removeOutputFormat({}, qsizetype(0), true);
    EXPECT_TRUE(m_controller.encoderSettings().isEmpty());
    m_controller.duplicateOutputFormat(std::nullopt);
    // One beep came from the refused removal at the start, the other from duplicating with no row
    // given, so the removals in between made none.
    EXPECT_EQ(m_ui.beeps, 2);
}

TEST_F(Commands, DroppedFormatRowsAreSelectedInTheirNewPlace)
{
    m_controller.windowDidLoad();
    // One format from loading and five added make six rows, 0 to 5.
    for (int i = 0; i < 5; ++i)
        m_controller.addOutputFormat();
    const auto before = m_controller.encoderSettings();
    // Rows 1 and 2 lie above the drop row, so they land at 5 - 2 = 3 and at 4, with old row 5
    // still last.
    m_controller.acceptOutputFormatDrop({1, 2}, 5);
    const auto after = m_controller.encoderSettings();
    EXPECT_EQ(after, (QList<EncoderSettingsPtr>{before[0], before[3], before[4], before[1], before[2], before[5]}));
    EXPECT_EQ(m_ui.formatSelections.last(), (QList<qsizetype>{3, 4}));
}

// Move Up and Move Down: the rows move one place and stay selected; at the
// ends of the list nothing moves.
TEST_F(Commands, MoveUpAndDownMoveFormatRowsOnePlace)
{
    m_controller.windowDidLoad();
    for (int i = 0; i < 3; ++i)
        m_controller.addOutputFormat();
    const auto f = m_controller.encoderSettings();
    ASSERT_EQ(f.size(), 4);
    struct Case {
        QList<qsizetype> rows;
        int step;
        QList<EncoderSettingsPtr> after;
        QList<qsizetype> selected; // empty: nothing moved
    };
    // Moving rows 1 and 2 down lets old row 3 hop above them. In the last case row 0 has room to
    // move down but row 3 does not, so neither moves: the step is taken by all the rows or by
    // none.
    const Case cases[] = {
        {{1}, -1, {f[1], f[0], f[2], f[3]}, {0}},
        {{1}, 1, {f[0], f[2], f[1], f[3]}, {2}},
        {{1, 2}, 1, {f[0], f[3], f[1], f[2]}, {2, 3}},
        {{2, 3}, -1, {f[0], f[2], f[3], f[1]}, {1, 2}},
        {{0}, -1, f, {}},
        {{3}, 1, f, {}},
        {{0, 3}, 1, f, {}},
    };
    for (const Case& c : cases) {
        // Every case starts from the same order, whatever the one before it left.
        m_controller.setEncoderSettings(f);
        // Counted after the list is put back, so that a selection made by that call is not taken
        // for one made by the move.
        const auto selections = m_ui.formatSelections.size();
        m_controller.moveOutputFormats(c.rows, c.step);
        EXPECT_EQ(m_controller.encoderSettings(), c.after) << c.rows.first() << " by " << c.step;
        // With nothing moved, no new selection may be sent; comparing the last one alone could not
        // show that.
        if (c.selected.isEmpty())
            EXPECT_EQ(m_ui.formatSelections.size(), selections);
        else
            EXPECT_EQ(m_ui.formatSelections.last(), c.selected);
    }
}

} // namespace
