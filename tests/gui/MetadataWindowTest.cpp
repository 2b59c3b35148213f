/*
 * Drives a MetadataWindow over in-memory records and checks both directions of its link to them:
 * what the window shows for a selection, and what typing, dropping artwork and queue shortcuts
 * write back. A test builds shared record objects, hands them to setSelectedRecords, acts on the
 * window and then reads the same objects it still holds. Text typed into fields is looked up in
 * the records after commitEditing or after a step to another row. Most tests leave the window
 * unshown; the one about keyboard focus shows and activates it first.
 */
#include "gui/MetadataWindow.h"
#include "gui/AlbumArtworkImageView.h"
#include "gui/WindowActions.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

// Equal colours give equal encoded bytes and so equal digests, though each call returns a new
// object. The 40 by 30 size and the PNG format are what the first test expects to read in the
// artwork texts.
AlbumArtworkPtr artwork(QRgb colour)
{
    auto art = std::make_shared<AlbumArtwork>();
    art->setData(encodedImage(40, 30, "PNG", QColor::fromRgb(colour)));
    return art;
}

// make_shared runs inside the loop so that the records are distinct objects; copies of one pointer
// would make an edit to one record appear in the others.
std::vector<AudioMetadataPtr> records(int count)
{
    std::vector<AudioMetadataPtr> list;
    for (int i = 0; i < count; ++i)
        list.push_back(std::make_shared<AudioMetadata>());
    return list;
}

class MetadataWindowTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no selection or callback carries
    // over from one test to the next.
    MetadataWindow window;

    // Uses isHidden() because isVisible() stays false while the window itself is not shown. The
    // result is true only if all three texts are shown, so false means that at least one is
    // hidden.
    bool artworkTextsShown() const
    {
        return !window.albumArtworkDimensionsTextField()->isHidden()
            && !window.albumArtworkDataSizeTextField()->isHidden()
            && !window.albumArtworkDataTypeTextField()->isHidden();
    }
};

TEST_F(MetadataWindowTest, ArtworkAreaFollowsTheSelectedRecordsDigests)
{
    const AlbumArtworkPtr red = artwork(qRgb(255, 0, 0));
    const AlbumArtworkPtr redAgain = artwork(qRgb(255, 0, 0)); // another object, the same digest
    const AlbumArtworkPtr blue = artwork(qRgb(0, 0, 255));
    ASSERT_EQ(red->md5(), redAgain->md5());

    // One record is built per entry in artworks, and nullptr stands for a record without artwork.
    struct Case {
        const char* name;
        std::vector<AlbumArtworkPtr> artworks;
        QString dropText; // empty: the picture is shown
    };
    // The picture is shown only when each selected record has artwork and the digests agree. With
    // {red, redAgain, nullptr} the digests match but the third record has none, so the area asks
    // for a drop for 3 files. One record gives the singular "File".
    const Case cases[] = {
        {"nothing selected", {}, "Nothing Selected"},
        {"one without artwork", {nullptr}, "Drop Artwork For 1 File"},
        {"one with artwork", {red}, ""},
        {"two with equal digests", {red, redAgain}, ""},
        {"two with different digests", {red, blue}, "Drop Artwork For 2 Files"},
        {"three, one without", {red, redAgain, nullptr}, "Drop Artwork For 3 Files"},
        {"first without", {nullptr, red}, "Drop Artwork For 2 Files"},
    };
    for (const Case& c : cases) {
        std::vector<AudioMetadataPtr> selection;
        for (const AlbumArtworkPtr& art : c.artworks) {
            selection.push_back(std::make_shared<AudioMetadata>());
            selection.back()->setAlbumArtwork(art);
        }
        // One window serves all the cases, so each selection must also undo what the previous one
        // left: showing the picture hides the drop text, and the reverse.
        window.setSelectedRecords(selection);
        if (c.dropText.isEmpty()) {
            EXPECT_TRUE(window.albumArtworkDropText()->isHidden()) << c.name;
            EXPECT_TRUE(artworkTextsShown()) << c.name;
            EXPECT_EQ(window.albumArtworkImageView()->image().size(), QSize(40, 30)) << c.name;
            EXPECT_EQ(window.albumArtworkDimensionsTextField()->text(), "40 x 30") << c.name;
            // The expected text is computed because the encoded size depends on the PNG encoder
            // and the digit grouping on the locale.
            EXPECT_EQ(window.albumArtworkDataSizeTextField()->text(),
                      QLocale().toString(qint64(red->dataSize())) + " bytes")
                << c.name;
            EXPECT_EQ(window.albumArtworkDataTypeTextField()->text(), "image/png") << c.name;
        } else {
            EXPECT_FALSE(window.albumArtworkDropText()->isHidden()) << c.name;
            EXPECT_EQ(window.albumArtworkDropText()->text(), c.dropText) << c.name;
            EXPECT_FALSE(artworkTextsShown()) << c.name;
            EXPECT_TRUE(window.albumArtworkImageView()->image().isNull()) << c.name;
        }
    }
}

TEST_F(MetadataWindowTest, NumberFieldsKeepOnlyDigits)
{
    struct Case {
        int tag;
        const char* typed;
        const char* shown;
    };
    // Characters are filtered one by one rather than the entry being refused as a whole: "a1-b2"
    // loses a, - and b and leaves "12".
    const Case cases[] = {
        {MetadataWindow::kTrackNumberTag, "12a", "12"},
        {MetadataWindow::kTrackTotalTag, "a1-b2", "12"},
        {MetadataWindow::kDiscNumberTag, "x", ""},
        {MetadataWindow::kDiscTotalTag, "3 ", "3"},
        {MetadataWindow::kYearTag, "2004.", "2004"},
        {MetadataWindow::kBpmTag, "120bpm", "120"},
        {1, "12a", "12a"}, // the title is not filtered
    };
    window.setSelectedRecords(records(1));
    for (const Case& c : cases) {
        QBTextField* field = window.fieldWithTag(c.tag);
        ASSERT_NE(field, nullptr) << c.tag;
        field->clear();
        // keyClicks sends a separate key event for each character, as a user would, so the filter
        // meets the text while it grows.
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.shown) << c.tag << " " << c.typed;
    }
    // The records are read only after this call, which must bring all the edits above into them.
    window.commitEditing();
    const AudioMetadataPtr record = window.selectedRecords().front();
    EXPECT_EQ(record->trackNumber(), 12);
    EXPECT_EQ(record->totalTracks(), 12);
    // Typing "x" left the disc number field without digits, so the record keeps no value at all
    // instead of a zero.
    EXPECT_EQ(record->discNumber(), std::nullopt);
    EXPECT_EQ(record->trackYear(), 2004);
    EXPECT_EQ(record->trackTitle(), "12a");
}

TEST_F(MetadataWindowTest, FieldsShowCommonValuesAndEditEverySelectedRecord)
{
    auto selection = records(3);
    for (const AudioMetadataPtr& record : selection) {
        record->setAlbumTitle(QString("Kind of Blue"));
        record->setSourceSampleRate(44100);
    }
    // The third record gets no title, so the selection mixes two different titles with a missing
    // one.
    selection[0]->setTrackTitle(QString("So What"));
    selection[1]->setTrackTitle(QString("Freddie Freeloader"));
    selection[0]->setSourceLength(185.0);
    selection[1]->setSourceLength(185.0);
    selection[2]->setSourceLength(185.0);
    window.setSelectedRecords(selection);

    QBTextField* title = window.fieldWithTag(1);
    QBTextField* album = window.fieldWithTag(3);
    EXPECT_EQ(album->text(), "Kind of Blue");
    EXPECT_TRUE(album->placeholderText().isEmpty());
    EXPECT_EQ(title->text(), "");
    EXPECT_EQ(title->placeholderText(), "Multiple Values");
    // 44100 Hz is divided by 1000 and shown with three decimals, and 185 seconds are 3 * 60 + 5,
    // hence 3:05.
    EXPECT_EQ(window.fileInformationLabel("sourceSampleRate")->text(), "44.100 kHz");
    EXPECT_EQ(window.fileInformationLabel("sourceLength")->text(), "3:05");

    QTest::keyClicks(title, "Blue in Green");
    window.commitEditing();
    for (const AudioMetadataPtr& record : selection)
        EXPECT_EQ(record->trackTitle(), "Blue in Green");
    // An untouched field leaves the records' differing values alone.
    window.fieldWithTag(2)->setFocus();
    // No record has an artist, and a commit with the focus in that field must leave it unset.
    window.commitEditing();
    EXPECT_EQ(selection[0]->trackArtist(), std::nullopt);

    // A change made elsewhere (a paste, a revert) shows in the window.
    selection[2]->setAlbumTitle(QString("Milestones"));
    // Waits because the change is made on the record, behind the window's back, and need not show
    // at once. The titles are now two of one kind and one of another.
    ASSERT_TRUE(waitUntil([&] { return album->placeholderText() == "Multiple Values"; }));
    EXPECT_EQ(album->text(), "");
}

TEST_F(MetadataWindowTest, DroppedArtworkGoesToEverySelectedRecord)
{
    const QString folder = makeTempDir();
    writeFile(folder + "/cover.png", encodedImage(20, 10, "PNG", QColor::fromRgb(qRgb(0, 128, 0))));
    writeFile(folder + "/notes.txt", "not a picture");
    const auto selection = records(2);
    window.setSelectedRecords(selection);
    QBAlbumArtworkDropView* dropView = window.albumArtworkDropView();

    QMimeData textFile;
    textFile.setUrls({QUrl::fromLocalFile(folder + "/notes.txt")});
    // The result says that the drop was accepted, not that it held a picture: a text file's URL
    // gives true and leaves the artwork unset.
    EXPECT_TRUE(dropView->performDrop(&textFile));
    EXPECT_EQ(selection[0]->albumArtwork(), nullptr);

    QMimeData picture;
    picture.setUrls({QUrl::fromLocalFile(folder + "/cover.png")});
    EXPECT_TRUE(dropView->performDrop(&picture));
    ASSERT_NE(selection[0]->albumArtwork(), nullptr);
    // Compares pointers: both records share one artwork object.
    EXPECT_EQ(selection[0]->albumArtwork(), selection[1]->albumArtwork());
    EXPECT_EQ(selection[0]->albumArtwork()->originalFilename(), "cover.png");
    EXPECT_EQ(window.albumArtworkDimensionsTextField()->text(), "20 x 10");

    // Dragged image data are kept as a JPEG of the same picture.
    QMimeData tiff;
    // This drop carries image bytes and no URL. The 64 by 48 size differs from the cover's 20 by
    // 10, so the checks below cannot pass on the earlier artwork.
    tiff.setData("image/tiff", encodedImage(64, 48, "TIFF", QColor::fromRgb(qRgb(10, 20, 200))));
    EXPECT_TRUE(dropView->performDrop(&tiff));
    const AlbumArtworkPtr jpeg = selection[1]->albumArtwork();
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg, selection[0]->albumArtwork());
    EXPECT_EQ(jpeg->mimeType(), "image/jpeg");
    EXPECT_EQ(jpeg->dimensions(), "64 x 48");

    QMimeData nothing;
    nothing.setData("application/octet-stream", "???");
    EXPECT_FALSE(dropView->performDrop(&nothing));

    // Deleting the picture in the image view clears every selected record.
    window.albumArtworkImageView()->setFocus();
    QTest::keyClick(window.albumArtworkImageView(), Qt::Key_Delete);
    EXPECT_EQ(selection[0]->albumArtwork(), nullptr);
    EXPECT_EQ(selection[1]->albumArtwork(), nullptr);
    EXPECT_EQ(window.albumArtworkDropText()->text(), "Drop Artwork For 2 Files");
}

TEST_F(MetadataWindowTest, SteppingThroughTheQueueKeepsTheFocus)
{
    const auto queue = records(3);
    for (int i = 0; i < 3; ++i)
        queue[i]->setTrackTitle(QString("Track %1").arg(i + 1));
    // Stands for the selected row of the queue. The two callbacks clamp it to 0 and 2, and they
    // hold references to this test's locals, so they may run only while its body does.
    int row = 0;
    window.setSelectNextItem([&] {
        row = std::min(row + 1, 2);
        window.setSelectedRecords({queue[row]});
        window.setFocus(); // the main window's list took the focus
    });
    window.setSelectPreviousItem([&] {
        row = std::max(row - 1, 0);
        window.setSelectedRecords({queue[row]});
        window.setFocus();
    });
    window.setSelectedRecords({queue[0]});
    window.show();
    window.activateWindow();
    // A widget gets real keyboard focus only in an active window, and the hasFocus() checks below
    // rely on that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QBTextField* artist = window.fieldWithTag(2);
    artist->setFocus();
    ASSERT_TRUE(waitUntil([&] { return artist->hasFocus(); }));
    EXPECT_EQ(window.lastSelectedControl(), artist);
    QTest::keyClicks(artist, "Miles Davis");

    // The window has to commit the artist before it calls the callback, since the callback
    // replaces the selection. It also has to give the focus back afterwards, because the callback
    // moves it away.
    QTest::keySequence(&window, WindowActions::nextItemShortcut);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(queue[0]->trackArtist(), "Miles Davis"); // the edit went to the row it was made in
    EXPECT_EQ(queue[1]->trackArtist(), std::nullopt);
    EXPECT_TRUE(artist->hasFocus());
    EXPECT_EQ(window.fieldWithTag(1)->text(), "Track 2");

    window.switchToMetadataWindowTab(MetadataWindow::kLyricsTab);
    EXPECT_EQ(window.currentTabIdentifier(), MetadataWindow::kLyricsTabIdentifier);
    QPlainTextEdit* lyrics = window.lyricsTextView();
    lyrics->setFocus();
    ASSERT_TRUE(waitUntil([&] { return lyrics->hasFocus(); }));
    QTest::keyClicks(lyrics, "So what");
    // Sent to the text editor itself, so the shortcut must work while the editor handles the keys.
    // The row goes from 1 back to 0 and the lyrics stay with row 1.
    QTest::keySequence(lyrics, WindowActions::previousItemShortcut);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(queue[1]->lyrics(), "So what");
    EXPECT_TRUE(lyrics->hasFocus());
}

} // namespace
