/*
 * Checks PreferencesWindow against the one settings store it shares with the tests. The usual path
 * is to store some keys, open a window that reads them, operate its controls, then compare the
 * enabled states and texts with the stored values. Since the store outlives a window, the fixture
 * resets it before each test, and keys are set before the window that should open with them. Other
 * tests cover the pane bar with its keyboard and accessibility behaviour, the format specifier
 * menus, the file name preview, and the agreement of the manual's text with the window's labels.
 */
#include "gui/PreferencesWindow.h"
#include "gui/FormatSpecifierPullDown.h"
#include "gui/HelpWindow.h"
#include "gui/QBOutputFolderPopupButton.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <map>

using namespace brisola::test;

namespace {

// Returns a reference to the shared store, so what a test writes here is what the next window
// reads, and what a window writes shows here at once.
SettingsStore& store()
{
    return SettingsStore::standardUserDefaults();
}

// The key must belong to a check box, because callers click the result straight away. The
// expectation prints the key, which tells which lookup went wrong.
QCheckBox* checkBoxFor(const PreferencesWindow& window, const QString& key)
{
    auto* box = qobject_cast<QCheckBox*>(window.controlForKey(key));
    EXPECT_NE(box, nullptr) << key.toStdString();
    return box;
}

class PreferencesWindowTest : public ::testing::Test {
protected:
    // The reset comes first, since it would also drop the folder. A folder in the store lets the
    // tests expect the output menu on its folder item whenever output beside the sources is off.
    void SetUp() override
    {
        store().resetAll();
        store().setObject(makeTempDir(), SettingsKeys::destinationDirectory);
    }
};

TEST_F(PreferencesWindowTest, ConfigureCheckboxesFollowsFolderPreserveAndCustom)
{
    // The first three values are stored before the window opens; the last three are the enabled
    // states expected of it.
    struct Case {
        bool sameAsSource, preserve, custom;
        bool preserveEnabled, customEnabled, namingEnabled;
    };
    // The rows follow three rules. Preserve is enabled when output goes to a folder. Custom is
    // enabled when output goes beside the sources or preserve is off. The naming controls need
    // custom both enabled and ticked. So {false, true, true} leaves the naming controls disabled
    // even though custom is ticked, while {true, true, true} enables them because preserve has no
    // effect beside the sources.
    const Case cases[] = {
        {false, false, false, true, true, false},
        {false, false, true, true, true, true},
        {false, true, true, true, false, false}, // a folder with its structure kept: names are the sources'
        {false, true, false, true, false, false},
        {true, true, true, false, true, true}, // beside the sources: the naming follows custom alone
        {true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        store().setBool(c.sameAsSource, SettingsKeys::outputSameAsSource);
        store().setBool(c.preserve, SettingsKeys::preserveInputFileDirectoryStructure);
        store().setBool(c.custom, SettingsKeys::useCustomNamingScheme);
        // Built after the keys are stored, so this checks the state a window opens with; the
        // clicks after the loop check the changes made while it is open.
        PreferencesWindow window;
        // The flags become digits in failure messages: the third row prints as 011.
        const std::string name = std::to_string(c.sameAsSource) + std::to_string(c.preserve) + std::to_string(c.custom);
        EXPECT_EQ(window.outputDirectoryPopUp()->selectedTag(),
                  c.sameAsSource ? QBOutputFolderPopupButton::SameAsSourceItem : QBOutputFolderPopupButton::FolderItem)
            << name;
        EXPECT_EQ(window.preserveDirectoryStructureCheckbox()->isEnabled(), c.preserveEnabled) << name;
        // Opening the output folder follows the same condition as preserve, as both need a single
        // chosen folder.
        EXPECT_EQ(window.openOutputDirectoryCheckbox()->isEnabled(), c.preserveEnabled) << name;
        EXPECT_EQ(window.useCustomOutputNamingSchemeCheckbox()->isEnabled(), c.customEnabled) << name;
        // The element type is spelled out because the controls have different pointer types, from
        // which no common list type can be deduced.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 window.customFileNameTextField(), window.fileNameFormatSpecifierPopUpButton(),
                 window.useTwoDigitTrackNumberCheckbox(), window.renameFilesWhenUpdatingMetadataOnlyCheckbox()})
            EXPECT_EQ(control->isEnabled(), c.namingEnabled) << name;
    }

    // Ticking a check box stores its key and configures the controls again.
    store().setBool(false, SettingsKeys::outputSameAsSource);
    store().setBool(false, SettingsKeys::preserveInputFileDirectoryStructure);
    store().setBool(true, SettingsKeys::useCustomNamingScheme);
    PreferencesWindow window;
    EXPECT_TRUE(window.customFileNameTextField()->isEnabled());
    // One click has to do two things: store the key and disable both the naming field and the
    // custom check box, with custom itself still ticked.
    window.preserveDirectoryStructureCheckbox()->click();
    EXPECT_TRUE(store().boolForKey(SettingsKeys::preserveInputFileDirectoryStructure));
    EXPECT_FALSE(window.customFileNameTextField()->isEnabled());
    EXPECT_FALSE(window.useCustomOutputNamingSchemeCheckbox()->isEnabled());
}

TEST_F(PreferencesWindowTest, ThePlaylistNameFollowsThePlaylistOptionAndTheLibraryIsOff)
{
    store().setBool(false, SettingsKeys::addToiTunesPlaylist);
    PreferencesWindow window;
    EXPECT_FALSE(window.playlistTextField()->isEnabled());
    QCheckBox* playlist = nullptr;
    QCheckBox* library = nullptr;
    // The boxes are found by their captions, so a changed caption stops the test at the assertions
    // below.
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
        if (box->text() == "Add encoded files to a playlist")
            playlist = box;
        if (box->text() == "Add encoded files to the music library")
            library = box;
    }
    ASSERT_NE(playlist, nullptr);
    ASSERT_NE(library, nullptr);
    // Nothing in this test turns the library option off: its box is expected to be disabled in a
    // freshly opened window.
    EXPECT_FALSE(library->isEnabled());
    playlist->click();
    EXPECT_TRUE(store().boolForKey(SettingsKeys::addToiTunesPlaylist));
    EXPECT_TRUE(window.playlistTextField()->isEnabled());
}

TEST_F(PreferencesWindowTest, DependentOptionsAreEnabledOnlyWithTheOptionsTheyDependOn)
{
    using Controls = std::function<QList<QWidget*>(const PreferencesWindow&)>;
    // Turns a list of keys into a function from a window to its controls. The controls cannot be
    // looked up once and kept, because each row is checked on several windows. The keys are
    // captured by value so that they outlive the call.
    const auto keyed = [](QStringList keys) {
        return Controls([keys](const PreferencesWindow& window) {
            QList<QWidget*> controls;
            for (const QString& key : keys)
                controls << window.controlForKey(key);
            return controls;
        });
    };
    // One row of the table: the options, the state they must be in, and a function that finds the
    // dependent controls in a given window.
    struct Dependency {
        QStringList options; // every one of them must be in the enabling state
        bool enabledWhenChecked;
        Controls dependents;
    };
    // deleteOriginal is the one reversed row: keeping files in the queue is offered only while the
    // originals are not deleted. Rows with two options need both, so the ID3v2 version is enabled
    // only with writeMetadata and writeMP3ID3v2Tag ticked together.
    const Dependency dependencies[] = {
        {{SettingsKeys::createWindowsSafeFilenames},
         true,
         keyed({SettingsKeys::createSMBSafeFilenames, SettingsKeys::replaceInvalidCharactersWith})},
        {{SettingsKeys::overwriteOutputFiles}, true, keyed({SettingsKeys::promptBeforeOverwriting})},
        {{SettingsKeys::addToiTunesPlaylist},
         true,
         [](const PreferencesWindow& w) {
             return QList<QWidget*>{w.playlistTextField(), w.playlistFormatSpecifierPopUpButton()};
         }},
        {{SettingsKeys::deleteOriginal}, false, keyed({SettingsKeys::keepFilesInQueueAfterEncoding})},
        {{SettingsKeys::readAlbumArtworkFromFile},
         true,
         [](const PreferencesWindow& w) {
             return QList<QWidget*>{w.albumArtworkReadNameTextField(),
                                    w.albumArtworkReadNameFormatSpecifierPopupButton()};
         }},
        {{SettingsKeys::saveAlbumArtworkToFile},
         true,
         [](const PreferencesWindow& w) {
             return QList<QWidget*>{w.albumArtworkFileNameTextField(),
                                    w.albumArtworkFileNameFormatSpecifierPopupButton()};
         }},
        {{SettingsKeys::writeMetadata},
         true,
         keyed({SettingsKeys::writeMP3ID3v2Tag, SettingsKeys::writeMP3ID3v1Tag, SettingsKeys::writeMP3ApeTag,
                SettingsKeys::writeEncodedByMetadataTag, SettingsKeys::replayGain,
                SettingsKeys::writeFormatStringToComments})},
        {{SettingsKeys::writeMetadata, SettingsKeys::writeMP3ID3v2Tag},
         true,
         keyed({SettingsKeys::WriteMP3ID3v2TagVersion})},
        {{SettingsKeys::writeMetadata, SettingsKeys::writeFormatStringToComments},
         true,
         [](const PreferencesWindow& w) {
             return QList<QWidget*>{w.commentsFormatStringTextField(), w.commentsFormatSpecifierPopupButton()};
         }},
    };
    // Checks a row's controls and their labels in one window. The assertion inside returns from
    // this lambda only, so a missing control ends this check but not the test.
    const auto expectEnabled = [](const PreferencesWindow& window, const Dependency& d, bool enabled,
                                  const std::string& when) {
        const QList<QLabel*> labels = window.findChildren<QLabel*>();
        for (QWidget* control : d.dependents(window)) {
            ASSERT_NE(control, nullptr) << d.options.join(",").toStdString();
            EXPECT_EQ(control->isEnabled(), enabled) << d.options.join(",").toStdString() << " " << when;
            // The label naming a field greys with it.
            for (QLabel* label : labels) {
                // The buddy is the control that a label is tied to for its shortcut key. Labels
                // without one match no control here and are passed over.
                if (label->buddy() == control) {
                    EXPECT_EQ(label->isEnabled(), enabled) << label->text().toStdString() << " " << when;
                }
            }
        }
    };
    for (const Dependency& d : dependencies) {
        // Opened with every option in the enabling state.
        for (const QString& option : d.options)
            store().setBool(d.enabledWhenChecked, option);
        // Opened inside the loop, after the row's options are stored, so that it starts with all
        // of them in the enabling state.
        PreferencesWindow window;
        expectEnabled(window, d, true, "when opened with the options on");

        // Each option in turn switched to the other state and back.
        for (const QString& option : d.options) {
            // Only this option changes while the others stay as they were, which shows that each
            // one alone is enough to disable the controls.
            checkBoxFor(window, option)->click();
            // For deleteOriginal, enabledWhenChecked is false, so after the first click the store
            // must hold true.
            EXPECT_EQ(store().boolForKey(option), !d.enabledWhenChecked);
            expectEnabled(window, d, false, "after switching " + option.toStdString());
            // Switching back matters for the next option too: with writeMetadata off, the ID3v2
            // box is itself disabled, and click() does nothing on a disabled button.
            checkBoxFor(window, option)->click();
            expectEnabled(window, d, true, "after switching " + option.toStdString() + " back");
        }

        // Opened with one option in the disabling state.
        for (const QString& option : d.options) {
            // Written straight to the store instead of through a control, so that the window
            // opened next has to work out the state from the stored value alone.
            store().setBool(!d.enabledWhenChecked, option);
            PreferencesWindow reopened;
            expectEnabled(reopened, d, false, "when opened with " + option.toStdString() + " switched");
            // Puts the enabling value back; otherwise the next option would be tested with two
            // options switched.
            store().setBool(d.enabledWhenChecked, option);
        }
    }

    // Choosing a file name as title also names outputs: it stays with tags off.
    store().setBool(false, SettingsKeys::writeMetadata);
    PreferencesWindow window;
    EXPECT_TRUE(window.controlForKey(SettingsKeys::fallbackOnFilenameWhenTitleIsMissing)->isEnabled());
}

// What insertFormatSpecifier does depends on the focus of the target field: without it the
// specifier replaces the whole text, with it the specifier goes to the cursor or over the
// selection. The steps build on each other's text and must stay in this order.
TEST_F(PreferencesWindowTest, InsertsSpecifiersIntoTheirFields)
{
    store().setObject("{trackTitle}", SettingsKeys::customNamingScheme);
    store().setObject("Album", SettingsKeys::iTunesPlaylistName);
    store().setBool(true, SettingsKeys::addToiTunesPlaylist); // the name field is enabled only then
    store().setObject("Encoded by", SettingsKeys::commentsFormatString);
    PreferencesWindow window;
    window.show();
    window.activateWindow();
    // The later steps tell edited fields from unedited ones by their focus, which needs an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The comment and the saved artwork's name are edited only with their options on.
    for (const QString& key :
         {SettingsKeys::writeMetadata, SettingsKeys::writeFormatStringToComments, SettingsKeys::saveAlbumArtworkToFile})
        checkBoxFor(window, key)->click();
    // The loop above must tick writeMetadata before writeFormatStringToComments, because the
    // second box depends on the first and ignores clicks while disabled. A click also toggles, so
    // the boxes have to start unticked. These two assertions confirm that both held.
    ASSERT_TRUE(window.commentsFormatStringTextField()->isEnabled());
    ASSERT_TRUE(window.albumArtworkFileNameTextField()->isEnabled());

    // Not being edited: the specifier becomes the whole text, and is stored.
    window.insertFormatSpecifier(window.fileNameFormatSpecifierPopUpButton(), 8);
    // The seeded "{trackTitle}" is gone: the text was replaced, not extended.
    EXPECT_EQ(window.customFileNameTextField()->text(), "{trackNumber}");
    EXPECT_EQ(store().stringForKey(SettingsKeys::customNamingScheme), "{trackNumber}");

    // Being edited: inserted at the cursor, and the editing ends.
    QLineEdit* playlist = window.playlistTextField();
    playlist->setFocus();
    ASSERT_TRUE(waitUntil([&] { return playlist->hasFocus(); }));
    // With the cursor before "Album", tag 7 yields "{year}Album".
    playlist->setCursorPosition(0);
    window.insertFormatSpecifier(window.playlistFormatSpecifierPopUpButton(), 7);
    EXPECT_EQ(playlist->text(), "{year}Album");
    // The insertion takes the focus away, so the next step has to set it again before it can count
    // as editing.
    EXPECT_FALSE(playlist->hasFocus());
    EXPECT_EQ(store().stringForKey(SettingsKeys::iTunesPlaylistName), "{year}Album");

    // A selection is replaced.
    playlist->setFocus();
    ASSERT_TRUE(waitUntil([&] { return playlist->hasFocus(); }));
    // "{year}" is six characters long, so a selection of five from position 6 covers exactly
    // "Album", and tag 5 puts "{albumTitle}" in its place.
    playlist->setSelection(6, 5);
    window.insertFormatSpecifier(window.playlistFormatSpecifierPopUpButton(), 5);
    EXPECT_EQ(playlist->text(), "{year}{albumTitle}");

    // The comment field holds several lines.
    QPlainTextEdit* comments = window.commentsFormatStringTextField();
    comments->setFocus();
    ASSERT_TRUE(waitUntil([&] { return comments->hasFocus(); }));
    // The cursor goes to the end before Return is pressed, so the specifier lands on a line of its
    // own and the stored text joins the two lines with a newline.
    comments->moveCursor(QTextCursor::End);
    QTest::keyClick(comments, Qt::Key_Return);
    window.insertFormatSpecifier(window.commentsFormatSpecifierPopupButton(), 29);
    EXPECT_EQ(store().stringForKey(SettingsKeys::commentsFormatString), "Encoded by\n{sourceEncodedWith}");

    // Tags 15 and 16 have specifiers but no menu item; other tags insert nothing.
    window.insertFormatSpecifier(window.albumArtworkFileNameFormatSpecifierPopupButton(), 15);
    EXPECT_EQ(window.albumArtworkFileNameTextField()->text(), "{outputFileFormat}");
    // An unknown tag must leave the text as it is. This field is not being edited, so treating the
    // tag as a specifier with no text would have emptied it.
    window.insertFormatSpecifier(window.albumArtworkFileNameFormatSpecifierPopupButton(), 30);
    EXPECT_EQ(window.albumArtworkFileNameTextField()->text(), "{outputFileFormat}");
}

TEST_F(PreferencesWindowTest, SpecifierMenuItemsCarryTheirTags)
{
    PreferencesWindow window;
    const QList<QAction*> actions = window.albumArtworkReadNameFormatSpecifierPopupButton()->menu()->actions();
    // The indexes used below rely on this size and on the hidden title being the first action.
    ASSERT_EQ(actions.size(), 32); // the hidden title, 27 specifiers, four separators
    EXPECT_FALSE(actions[0]->isVisible());
    EXPECT_EQ(actions[0]->text(), "Insert Format Specifier");
    EXPECT_EQ(window.albumArtworkReadNameFormatSpecifierPopupButton()->accessibleName(), "Insert Format Specifier");
    int specifiers = 0;
    for (QAction* action : actions) {
        // The title has no tag, and an action without data converts to 0, so this leaves only the
        // items that insert something.
        if (action->isSeparator() || action->data().toInt() == 0)
            continue;
        ++specifiers;
        // The items are commands: choosing one inserts text and leaves no mark in the menu.
        EXPECT_FALSE(action->isCheckable());
        EXPECT_FALSE(FormatSpecifierPullDown::specifierForTag(action->data().toInt()).isEmpty())
            << action->text().toStdString();
    }
    EXPECT_EQ(specifiers, 27);
    EXPECT_EQ(FormatSpecifierPullDown::specifierForTag(28), "{ISRC}");
    EXPECT_EQ(FormatSpecifierPullDown::specifierForTag(16), "{outputEncoding}");
    EXPECT_EQ(FormatSpecifierPullDown::specifierForTag(30), "");

    // Choosing the item "Track Number" from the menu reaches the naming field.
    const auto trackNumber =
        std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == "Track Number"; });
    // Dereferencing or measuring from end() would be invalid, so the search must succeed before
    // its position is used.
    ASSERT_NE(trackNumber, actions.end());
    // The item's position comes from the first window's artwork menu and is applied to the file
    // name menu of another window, which works only while the menus list their items in the same
    // order. Triggering the action also covers the connection from the menu to the field, which
    // the direct insertFormatSpecifier calls in the previous test bypass.
    PreferencesWindow other;
    other.fileNameFormatSpecifierPopUpButton()
        ->menu()
        ->actions()[std::distance(actions.begin(), trackNumber)]
        ->trigger();
    EXPECT_EQ(other.customFileNameTextField()->text(), "{trackNumber}");
}

// The expected names come from the sample track that the window itself supplies: track 3 on disc
// 1, encoded to MP3.
TEST_F(PreferencesWindowTest, PreviewNamesTheSampleTrack)
{
    struct Case {
        const char* scheme;
        bool twoDigits;
        const char* preview;
    };
    // The two-digit option turns 3 into 03 and applies to the disc number as well: {discNumber-}
    // gives "01-", with the hyphen taken from inside the braces. Slashes in the scheme stay in the
    // preview as folder separators.
    const Case cases[] = {
        {"{trackNumber} - {trackTitle}", false, "3 - Clair de lune.mp3"},
        {"{trackNumber} - {trackTitle}", true, "03 - Clair de lune.mp3"},
        {"", false, "03 Clair de lune.mp3"},
        {"{albumArtist}/{albumTitle}/{discNumber-}{trackNumber} {trackTitle}", true,
         "Claude Debussy/Suite bergamasque/01-03 Clair de lune.mp3"},
        {"{trackTitle} ({outputBitrate} {outputBitrateMethod})", false, "Clair de lune (192.00 kbps CBR).mp3"},
    };
    store().setBool(true, SettingsKeys::useCustomNamingScheme);
    PreferencesWindow window;
    for (const Case& c : cases) {
        // A click toggles the box, and the window is shared by the cases, so it is clicked only
        // when its state differs from the one the case wants.
        if (window.useTwoDigitTrackNumberCheckbox()->isChecked() != c.twoDigits)
            window.useTwoDigitTrackNumberCheckbox()->click();
        // setText emits textChanged but not textEdited, so the preview has to follow text set by
        // the program as well as text typed by a user.
        window.customFileNameTextField()->setText(c.scheme);
        EXPECT_EQ(window.namingSchemeSample(), c.preview) << c.scheme;
    }
}

TEST_F(PreferencesWindowTest, EncoderCountIsClampedToTheProcessors)
{
    // The expectations depend on the machine, and the lower bound of 1 keeps them valid if the
    // system reports no usable count.
    const int processors = std::max(1, QThread::idealThreadCount());
    // Holds the stored count, the count the window must select, and the count the store must hold
    // once the window is open.
    struct Case {
        qint64 stored;
        int selected;
        qint64 afterwards;
    };
    // On a machine with 8 processors, 64, 0 and -3 all become 8, while 1 and 8 stay as they are.
    // Too small a number therefore goes to the maximum, not to 1.
    const Case cases[] = {
        {64, processors, processors},         {0, processors, processors}, {-3, processors, processors}, {1, 1, 1},
        {processors, processors, processors},
    };
    for (const Case& c : cases) {
        store().setInteger(c.stored, SettingsKeys::numProcesses);
        PreferencesWindow window;
        // The menu has one entry for each possible count, from 1 up to the number of processors.
        EXPECT_EQ(window.maxEncodersButton()->count(), processors);
        EXPECT_EQ(window.maxEncoders(), c.selected) << c.stored;
        // Opening the window is enough to correct the store: the clamped value is written back
        // without any user action.
        EXPECT_EQ(store().integerForKey(SettingsKeys::numProcesses), c.afterwards) << c.stored;
    }
    PreferencesWindow window;
    window.setMaxEncoders(1);
    EXPECT_EQ(store().integerForKey(SettingsKeys::numProcesses), 1);
}

TEST_F(PreferencesWindowTest, DSDRateTextsFollowTheDecimation)
{
    struct Case {
        int decimation;
        const char* dsd64;
        const char* dsd128;
    };
    // The rate shown is the DSD rate divided by the decimation: 2.8224 MHz / 32 is 88.2 kHz, and
    // 5.6448 MHz / 32 is 176.4 kHz. Halving the decimation doubles both.
    const Case cases[] = {
        {32, "Output sample rate for 2.8224MHz DSD files will be 88.2kHz",
         "Output sample rate for 5.6448MHz DSD files will be 176.4kHz"},
        {16, "Output sample rate for 2.8224MHz DSD files will be 176.4kHz",
         "Output sample rate for 5.6448MHz DSD files will be 352.8kHz"},
        {8, "Output sample rate for 2.8224MHz DSD files will be 352.8kHz",
         "Output sample rate for 5.6448MHz DSD files will be 705.6kHz"},
    };
    PreferencesWindow window;
    for (const Case& c : cases) {
        QComboBox* popUp = window.dsdDecimationPopUpButton();
        // The item is found by its data rather than its position, so the order of the menu does
        // not matter. In the first case 32 may already be current; setCurrentIndex then emits no
        // change signal, and the decoder's reading must be 32 all the same.
        popUp->setCurrentIndex(popUp->findData(c.decimation));
        // As the decoder reads it (the menu shows 32 while nothing is stored).
        EXPECT_EQ(SettingChoices::dsdDecimation(), std::uint32_t(c.decimation));
        EXPECT_EQ(window.dsd64SampleRateTextField()->text(), c.dsd64);
        EXPECT_EQ(window.dsd128SampleRateTextField()->text(), c.dsd128);
    }
}

TEST_F(PreferencesWindowTest, EveryUserSettingHasAControl)
{
    // This list has to match the window's bound keys exactly. A setting that gains or loses a
    // control must be added or removed here too, or the size comparison below fails.
    const QStringList keys = {SettingsKeys::numProcesses,
                              SettingsKeys::showLogOnError,
                              SettingsKeys::keepFilesInQueueAfterEncoding,
                              SettingsKeys::keepFilesInQueueAfterWritingMetadata,
                              SettingsKeys::deleteOriginal,
                              SettingsKeys::openOutputDirectoryWhenFinished,
                              SettingsKeys::destinationDirectory,
                              SettingsKeys::outputSameAsSource,
                              SettingsKeys::preserveInputFileDirectoryStructure,
                              SettingsKeys::useCustomNamingScheme,
                              SettingsKeys::customNamingScheme,
                              SettingsKeys::useTwoDigitNumbers,
                              SettingsKeys::createWindowsSafeFilenames,
                              SettingsKeys::createSMBSafeFilenames,
                              SettingsKeys::replaceInvalidCharactersWith,
                              SettingsKeys::overwriteOutputFiles,
                              SettingsKeys::promptBeforeOverwriting,
                              SettingsKeys::updateOutputsWhenSourceChanged,
                              SettingsKeys::renameAfterUpdatingMetadata,
                              SettingsKeys::skipFilesOfSameType,
                              SettingsKeys::writeMetadata,
                              SettingsKeys::writeMP3ID3v1Tag,
                              SettingsKeys::writeMP3ID3v2Tag,
                              SettingsKeys::writeMP3ApeTag,
                              SettingsKeys::WriteMP3ID3v2TagVersion,
                              SettingsKeys::writeEncodedByMetadataTag,
                              SettingsKeys::replayGain,
                              SettingsKeys::writeFormatStringToComments,
                              SettingsKeys::commentsFormatString,
                              SettingsKeys::readAlbumArtworkFromFile,
                              SettingsKeys::readAlbumArtworkFileName,
                              SettingsKeys::fallbackOnFilenameWhenTitleIsMissing,
                              SettingsKeys::saveAlbumArtworkToFile,
                              SettingsKeys::albumArtworkFileName,
                              SettingsKeys::addToiTunesLibrary,
                              SettingsKeys::addToiTunesPlaylist,
                              SettingsKeys::iTunesPlaylistName,
                              SettingsKeys::dsd_decimation,
                              SettingsKeys::dsd_gain};
    // These values are stored before the window opens, so that the checks further down can tell
    // that the controls show stored values.
    store().setBool(true, SettingsKeys::writeMP3ApeTag);
    store().setObject("cover.*", SettingsKeys::readAlbumArtworkFileName);
    store().setInteger(4, SettingsKeys::WriteMP3ID3v2TagVersion);
    PreferencesWindow window;
    for (const QString& key : keys)
        EXPECT_NE(window.controlForKey(key), nullptr) << key.toStdString();
    // The loop shows that each listed key has a control. With equal sizes, and no key repeated on
    // either side, the window has no bound key that the list lacks.
    EXPECT_EQ(window.boundKeys().size(), keys.size());
    // The controls below are enabled only with the options they depend on.
    for (const QString& key :
         {SettingsKeys::writeMetadata, SettingsKeys::writeMP3ID3v2Tag, SettingsKeys::readAlbumArtworkFromFile})
        checkBoxFor(window, key)->click();

    // Controls show what is stored and write what the user changes.
    auto* ape = qobject_cast<QCheckBox*>(window.controlForKey(SettingsKeys::writeMP3ApeTag));
    ASSERT_NE(ape, nullptr);
    EXPECT_TRUE(ape->isChecked());
    // The box was loaded as ticked, so this click must store false.
    ape->click();
    EXPECT_FALSE(store().boolForKey(SettingsKeys::writeMP3ApeTag));
    auto* readName = qobject_cast<QLineEdit*>(window.controlForKey(SettingsKeys::readAlbumArtworkFileName));
    ASSERT_NE(readName, nullptr);
    EXPECT_EQ(readName->text(), "cover.*");
    // The single letter is appended to the loaded text and is expected in the store at once, with
    // no commit or change of focus in between.
    QTest::keyClicks(readName, "x");
    EXPECT_EQ(store().stringForKey(SettingsKeys::readAlbumArtworkFileName), "cover.*x");
    auto* version = qobject_cast<QComboBox*>(window.controlForKey(SettingsKeys::WriteMP3ID3v2TagVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isEnabled());
    // The version is read from the item's data, so the check does not depend on the wording of the
    // menu.
    EXPECT_EQ(version->currentData().toInt(), 4);
    // Changing the index from code stands for the user's choice here; the store must receive the
    // item's data, 3, and not its position.
    version->setCurrentIndex(version->findData(3));
    EXPECT_EQ(store().integerForKey(SettingsKeys::WriteMP3ID3v2TagVersion), 3);
}

TEST_F(PreferencesWindowTest, PanesSwitchByToolbarTag)
{
    PreferencesWindow window;
    EXPECT_EQ(window.windowTitle(), "Brisola Preferences");
    EXPECT_EQ(window.currentViewTag(), PreferencesWindow::GeneralPane);
    // Kept for the end of the test, which checks that the very same widget comes back.
    QWidget* general = window.currentPane();
    EXPECT_TRUE(window.skipFilesOfSameTypeCheckbox()->text() == "Skip Encoding MP3 Source Files");
    // Pane tags run without gaps from 0 to DSDPane, so the loop visits each pane.
    for (int tag = 0; tag <= PreferencesWindow::DSDPane; ++tag) {
        window.switchView(tag);
        EXPECT_EQ(window.currentViewTag(), tag);
        EXPECT_FALSE(window.currentPane()->isHidden());
        // The decimation menu belongs to the DSD pane alone. Looking for it proves that the
        // content changed with the tag and not just the number.
        EXPECT_EQ(window.currentPane()->isAncestorOf(window.dsdDecimationPopUpButton()),
                  tag == PreferencesWindow::DSDPane);
    }
    // A tag without a pane selects the General pane. The loop ended on the DSD pane, so this is a
    // real switch and not a request that was ignored.
    window.switchView(42);
    EXPECT_EQ(window.currentViewTag(), PreferencesWindow::GeneralPane);
    EXPECT_EQ(window.currentPane(), general);
}

TEST_F(PreferencesWindowTest, PaneBarSwitchesPanesByMouseKeyboardAndScreenReader)
{
    PreferencesWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Mouse clicks need an exposed window, and the focus checks below need an active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTabBar* bar = window.paneBar();
    // The order matters: a title's position here is used as its tab index, its accessible child
    // index and its pane tag.
    const QStringList titles = {"General", "Playlist", "Queue", "Album Artwork", "Metadata", "Error Log", "DSD"};
    ASSERT_EQ(bar->count(), titles.size());
    // The pane bar is a list of page tabs named by their titles.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
    // The interface is used again at the end of the test to press a tab, so the bar must outlive
    // that use; the window above keeps it alive.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    // (after them come the bar's scroll buttons)
    ASSERT_GE(list->childCount(), titles.size());
    for (int tag = 0; tag < titles.size(); ++tag) {
        EXPECT_EQ(list->child(tag)->role(), QAccessible::PageTab);
        EXPECT_EQ(list->child(tag)->text(QAccessible::Name), titles.at(tag));
    }
    // Every pane icon has one size.
    EXPECT_FALSE(bar->iconSize().isEmpty());

    // The pane bar is first in the Tab chain.
    QWidget* first = &window;
    // Follows the focus chain from the window and stops at the first widget that accepts focus by
    // Tab, skipping those that do not.
    while ((first = first->nextInFocusChain()) && !(first->focusPolicy() & Qt::TabFocus)) { }
    EXPECT_EQ(first, bar);

    // The tag, the visible pane and the bar's current tab must agree after each kind of switch,
    // since each could be updated without the others. The second argument names the way the switch
    // was made.
    const auto expectPane = [&](int tag, const char* how) {
        EXPECT_EQ(window.currentViewTag(), tag) << how;
        EXPECT_FALSE(window.currentPane()->isHidden()) << how;
        EXPECT_EQ(bar->currentIndex(), tag) << how;
    };
    // The keys go to whatever has the focus in the window: a pane's control.
    window.outputDirectoryPopUp()->setFocus();
    // The focus starts in the General pane, which this click hides, so the focus has to move to a
    // control of the Queue pane.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(PreferencesWindow::QueuePane).center());
    expectPane(PreferencesWindow::QueuePane, "a click");
    QWidget* control = QApplication::focusWidget();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(window.currentPane()->isAncestorOf(control)) << "the focus goes to the pane";
    // Keys go to the focused control because the shortcuts must work from inside a pane. The focus
    // widget is asked for again before each later key, since a switch moves the focus and leaves
    // the old control in a hidden pane.
    QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
    expectPane(PreferencesWindow::AlbumArtworkPane, "Ctrl+Tab");
    EXPECT_TRUE(window.currentPane()->isAncestorOf(QApplication::focusWidget()));
    // Qt reports Shift+Tab as Key_Backtab, so this key is sent together with both modifiers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    expectPane(PreferencesWindow::QueuePane, "Ctrl+Shift+Tab");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    expectPane(PreferencesWindow::AlbumArtworkPane, "Ctrl+PgDown");
    // Four steps back from Album Artwork at index 3 pass 2, 1 and 0 and then wrap to the last
    // pane, DSD, at 6.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    expectPane(PreferencesWindow::DSDPane, "Ctrl+PgUp wraps");
    EXPECT_TRUE(window.currentPane()->isAncestorOf(QApplication::focusWidget()));
    // Alt with each pane's letter.
    const std::pair<Qt::Key, int> letters[] = {
        {Qt::Key_G, PreferencesWindow::GeneralPane},  {Qt::Key_P, PreferencesWindow::PlaylistPane},
        {Qt::Key_Q, PreferencesWindow::QueuePane},    {Qt::Key_A, PreferencesWindow::AlbumArtworkPane},
        {Qt::Key_M, PreferencesWindow::MetadataPane}, {Qt::Key_E, PreferencesWindow::ErrorLogPane},
        {Qt::Key_D, PreferencesWindow::DSDPane},
    };
    // The test is on the DSD pane before the first letter, and neighbouring entries name different
    // panes, so each key press has to cause a switch. The last letter leads back to DSD.
    for (const auto& [letter, tag] : letters) {
        QTest::keyClick(QApplication::focusWidget(), letter, Qt::AltModifier);
        expectPane(tag, "Alt+letter");
        EXPECT_TRUE(window.currentPane()->isAncestorOf(QApplication::focusWidget())) << tag;
    }
    // In the bar the arrows step through the panes and the keyboard stays.
    bar->setFocus();
    // Left moves from DSD to the Error Log pane. Unlike a click or a shortcut, this must leave the
    // focus in the bar, or a second arrow key would go to a control of the pane.
    QTest::keyClick(bar, Qt::Key_Left);
    expectPane(PreferencesWindow::ErrorLogPane, "Left in the bar");
    EXPECT_TRUE(bar->hasFocus());

    // A screen reader presses a page tab.
    QAccessibleInterface* metadata = list->child(PreferencesWindow::MetadataPane);
    // The action interface is what assistive tools use to operate an element; without it a tab
    // could be read but not pressed.
    ASSERT_NE(metadata->actionInterface(), nullptr);
    metadata->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Polls for the result, since the press need not have taken effect by the time doAction
    // returns.
    EXPECT_TRUE(waitUntil([&] { return window.currentViewTag() == PreferencesWindow::MetadataPane; }));
    EXPECT_FALSE(window.currentPane()->isHidden());
}

TEST_F(PreferencesWindowTest, LegacySameAsSourceFolderTurnsOutputBesideSources)
{
    for (const char* legacy : {"Same As Source", ""}) {
        // Needed in each pass: the window of the pass before has stored outputSameAsSource as
        // true, and that leftover would satisfy the checks by itself.
        store().resetAll();
        store().setObject(QString(legacy), SettingsKeys::destinationDirectory);
        PreferencesWindow window;
        // Opening the window must turn the old folder value into the separate flag and store it,
        // so that code reading only the flag sees the same choice.
        EXPECT_TRUE(store().boolForKey(SettingsKeys::outputSameAsSource)) << legacy;
        EXPECT_EQ(window.outputDirectoryPopUp()->selectedTag(), QBOutputFolderPopupButton::SameAsSourceItem);
        // The converted flag has to reach the dependent controls as well: preserving the folder
        // structure is not offered beside the sources.
        EXPECT_FALSE(window.preserveDirectoryStructureCheckbox()->isEnabled());
    }
}

// The manual's "Preferences" section names each pane and its options as the
// window labels them: every option it names is in that pane, and every
// check box of a pane is named there.
TEST_F(PreferencesWindowTest, TheManualNamesThePanesOptionsAsTheWindowDoes)
{
    const QString manual = HelpWindow::manualText();
    // The newlines in the search text make it match the whole heading line and not a mention of it
    // inside other text.
    const qsizetype start = manual.indexOf("\n## Preferences\n");
    ASSERT_GE(start, 0);
    // The search starts one character further on, because the section's own heading also begins
    // with this text. If no heading follows, the length of -1 makes mid() take everything up to
    // the end.
    qsizetype end = manual.indexOf("\n## ", start + 1);
    const QString section = manual.mid(start, end < 0 ? -1 : end - start);
    // "- **Pane**: “Option”, ..." with its continuation lines.
    std::map<QString, QStringList> named;
    // The first group is the pane name between the asterisks. The second takes the rest of the
    // line and any following lines indented by two spaces, as the dot does not match a newline.
    // From "- **DSD**: “A”," followed by an indented “B” it gives the pane DSD with both options.
    static const QRegularExpression item(QStringLiteral("^- \\*\\*([^*]+)\\*\\*:((?:.|\\n  )*)$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression quoted(QStringLiteral("“([^”]+)”"));
    for (auto items = item.globalMatch(section); items.hasNext();) {
        const auto match = items.next();
        // The lookup creates the entry even when an item quotes no option, so such a pane still
        // counts in the size check below.
        QStringList& options = named[match.captured(1)];
        for (auto texts = quoted.globalMatch(match.captured(2)); texts.hasNext();)
            options << texts.next().captured(1).simplified();
    }
    // Brings a widget's text to the form used in the manual: runs of white space become single
    // spaces and one final colon goes, so "Name:" compares equal to "Name". The quoted options get
    // the same treatment of white space, which rejoins a name broken over two lines.
    const auto bare = [](QString text) {
        text = text.simplified();
        if (text.endsWith(':'))
            text.chop(1);
        return text;
    };

    PreferencesWindow window;
    // Equal counts, together with the lookup of each tab's title in the loop, mean that the manual
    // lists no pane that the window lacks.
    ASSERT_EQ(named.size(), size_t(window.paneBar()->count()));
    for (int tag = 0; tag < window.paneBar()->count(); ++tag) {
        // Removes the ampersand that marks a tab's shortcut letter, which the manual's titles do
        // not have.
        const QString pane = window.paneBar()->tabText(tag).remove('&');
        SCOPED_TRACE(pane.toStdString());
        ASSERT_TRUE(named.count(pane)) << "the manual has no pane " << pane.toStdString();
        // The widgets are then searched under currentPane(), so an option described under the
        // wrong pane is reported.
        window.switchView(tag);
        // The two lists differ because the two checks do: a name in the manual may match a check
        // box or a plain label, but only check boxes are required to appear in the manual.
        QStringList labels;
        QStringList boxes;
        for (QCheckBox* box : window.currentPane()->findChildren<QCheckBox*>()) {
            labels << bare(box->text());
            boxes << bare(box->text());
        }
        for (QLabel* label : window.currentPane()->findChildren<QLabel*>())
            labels << bare(label->text());
        for (const QString& option : named[pane])
            EXPECT_TRUE(labels.contains(option)) << "the manual names \"" << option.toStdString() << "\"";
        for (const QString& box : boxes)
            EXPECT_TRUE(named[pane].contains(box)) << "the manual does not name \"" << box.toStdString() << "\"";
    }
}

} // namespace

// Standing after the closing brace of the unnamed namespace does not matter here, as the fixture
// stays visible in the rest of the same source file.
TEST_F(PreferencesWindowTest, EveryPaneIconIsDrawnAtTheBarsIconSize)
{
    PreferencesWindow window;
    const QTabBar* bar = window.paneBar();
    // With a single tab the height comparison below would compare that tab with itself and prove
    // nothing.
    ASSERT_GT(bar->count(), 1);
    for (int i = 0; i < bar->count(); ++i) {
        const QIcon icon = bar->tabIcon(i);
        // actualSize() may return less than was asked for when an icon has no image that large.
        // Equality therefore shows that the icon fills the bar's icon size, and the message gives
        // the number of sizes it has.
        EXPECT_EQ(icon.actualSize(bar->iconSize()), bar->iconSize())
            << bar->tabText(i).toStdString() << " has only " << icon.availableSizes().size() << " sizes";
        // So the titles stand on one line.
        EXPECT_EQ(bar->tabRect(i).height(), bar->tabRect(0).height()) << bar->tabText(i).toStdString();
    }
}
