// Files into the queue and out of it, through a fake user interface.
#include "FakeUserInterface.h"
#include "TestSupport.h"

#include "conversion/FileEncodeOperation.h"
#include "platform/ErrorLog.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace brisola::test;

namespace {

class Intake : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::standardUserDefaults().resetAll();
        m_ui.controller = &m_controller;
        m_dir = makeTempDir();
    }

    QString touch(const QString& relative)
    {
        const QString path = m_dir + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, QByteArray());
        return path;
    }

    void drop(const QStringList& paths)
    {
        m_controller.parseDroppedFiles(paths);
        m_controller.waitForBackgroundWork();
    }

    QStringList queued() const { return m_controller.operationsController().paths(); }

    FakeUserInterface m_ui;
    ApplicationController m_controller{&m_ui};
    QString m_dir;
};

TEST_F(Intake, WalksFoldersSkippingHiddenItemsAndUnlistedExtensions)
{
    const QString loud = touch("Album/Disc 2/02 LOUD.MP3");
    const QString song = touch("Album/01 Song.flac");
    const QString last = touch("Album/zz Last.wav");
    touch("Album/.hidden.flac");
    touch("Album/.cache/03 Hidden Folder.flac");
    touch("Album/notes.txt");
    touch("Album/no extension");
    QFile::link(m_dir + "/Album", m_dir + "/Album/Disc 2/Loop");

    // Each folder by name, sub-folders where they fall.
    drop({m_dir + "/Album"});
    EXPECT_EQ(queued(), (QStringList{song, loud, last}));
    for (const auto& job : m_controller.operations())
        EXPECT_EQ(job->topLevelPath(), m_dir + "/Album");
    EXPECT_TRUE(m_controller.containsMP3Files());
    EXPECT_FALSE(m_controller.encoderRunning());
    EXPECT_FALSE(m_controller.processingFiles());
    // The first row is selected when nothing was.
    EXPECT_EQ(m_controller.operationsController().selectionIndexes(), QList<qsizetype>{0});
}

// What one read of a folder tells decides each entry: a link to a file is
// that file, a linked folder is not entered, a link that leads nowhere names
// nothing, a FIFO (also behind a link) gets its line; names sort without
// regard to case.
TEST_F(Intake, EntriesAreTakenByWhatTheFolderReadTells)
{
    const QString upper = touch("Album/B.wav");
    const QString lower = touch("Album/a.wav");
    const QString other = touch("Other/c.flac");
    ASSERT_TRUE(QFile::link(other, m_dir + "/Album/linked.flac"));
    ASSERT_TRUE(QFile::link(m_dir + "/Other", m_dir + "/Album/Linked Folder"));
    ASSERT_TRUE(QFile::link(m_dir + "/nowhere.wav", m_dir + "/Album/broken.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir + "/Album/pipe.flac").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(m_dir + "/Album/pipe.flac", m_dir + "/Album/to pipe.flac"));
    const qsizetype logged = ErrorLog::sharedLog().count();

    drop({m_dir + "/Album"});
    EXPECT_EQ(queued(), (QStringList{lower, upper, m_dir + "/Album/linked.flac"}));
    QStringList lines;
    const auto entries = ErrorLog::sharedLog().errorLog();
    for (qsizetype i = logged; i < entries.size(); ++i)
        lines << entries.at(i).log;
    EXPECT_EQ(lines,
              (QStringList{"Skipped " + m_dir + "/Album/pipe.flac: it is not a regular file.",
                           "Skipped " + m_dir + "/Album/to pipe.flac: it is not a regular file."}));
}

TEST_F(Intake, RefusesDuplicatesAgainstTheQueueAsItWas)
{
    const QString song = touch("Album/01 Song.flac");
    const QString hidden = touch(".alone.wav");
    const QString missing = m_dir + "/missing.ogg";

    // A hidden file given by itself is taken; a missing file with an accepted
    // extension too (reading it fails later).
    drop({song, hidden, missing});
    EXPECT_EQ(queued(), (QStringList{song, hidden, missing}));
    EXPECT_EQ(m_controller.operations().first()->topLevelPath(), song);

    // Already queued: nothing new.
    drop({song});
    EXPECT_EQ(queued().size(), 3);

    // New in this drop: the folder and a file inside it both queue it.
    const QString other = touch("Other/02 Other.wav");
    drop({m_dir + "/Other", other, other});
    EXPECT_EQ(queued().count(other), 3);
}

TEST_F(Intake, RemovesRowsAndRecomputesTheMP3Flag)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << touch(QStringLiteral("%1.%2").arg(i).arg(i == 6 ? "mp3" : "wav"));
    drop(paths);
    ASSERT_EQ(queued(), paths);
    EXPECT_TRUE(m_controller.containsMP3Files());

    m_controller.deleteRows({5, 6, 7});
    m_controller.waitForBackgroundWork();
    EXPECT_EQ(queued(), (QStringList{paths[0], paths[1], paths[2], paths[3], paths[4], paths[8], paths[9]}));
    EXPECT_FALSE(m_controller.containsMP3Files());
    EXPECT_FALSE(m_controller.encoderRunning());
    EXPECT_TRUE(m_controller.operationsController().selectionIndexes().isEmpty());

    m_controller.operationsController().setSelectionIndexes({0, 1});
    m_controller.removeSelectedItems();
    m_controller.waitForBackgroundWork();
    EXPECT_EQ(queued().first(), paths[2]);
    m_controller.removeSelectedItems(qsizetype(0)); // the clicked row of a context menu
    m_controller.waitForBackgroundWork();
    EXPECT_EQ(queued().first(), paths[3]);
    m_controller.clear();
    m_controller.waitForBackgroundWork();
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Intake, ArrayControllerAnswersByPathAndExtension)
{
    const QString a = touch("a.FLAC");
    drop({a, touch("b.wav")});
    const auto& list = m_controller.operationsController();
    EXPECT_TRUE(list.containsFile(a));
    EXPECT_FALSE(list.containsFile(m_dir + "/./a.FLAC"));
    EXPECT_TRUE(list.containsExtension("flac"));
    EXPECT_FALSE(list.containsExtension("FLAC"));
    EXPECT_FALSE(list.containsExtension("mp3"));
}

TEST_F(Intake, MusicLibraryTracksKeepOnlyFileAddresses)
{
    const QVariantMap tracks{{"Tracks",
                              QVariantMap{{"1", QVariantMap{{"Location", "file:///music/A%20Song.m4a"}}},
                                          {"2", QVariantMap{{"Location", "http://radio.example/stream.mp3"}}},
                                          {"3", QVariantMap{{"Name", "no location"}}}}}};
    EXPECT_EQ(ApplicationController::pathsFromiTunesTracks(tracks), QStringList{"/music/A Song.m4a"});
}

TEST_F(Intake, SelectingManyRowsReadsTagsBehindTheSheet)
{
    QStringList paths;
    for (int i = 0; i < 61; ++i)
        paths << touch(QStringLiteral("%1.wav").arg(i));
    drop(paths);
    m_controller.selectionDidChange({});

    const auto rows = [](int from, int count) {
        QList<qsizetype> list;
        for (int i = from; i < from + count; ++i)
            list << i;
        return list;
    };
    m_controller.selectionDidChange(rows(0, 30)); // 30 more: on the main thread
    EXPECT_EQ(m_ui.progressSheets, 0);
    EXPECT_EQ(m_controller.operationsController().selectedObjects().size(), 30);

    m_controller.selectionDidChange(rows(0, 61)); // 31 more: behind the sheet
    m_controller.waitForBackgroundWork();
    EXPECT_EQ(m_ui.progressSheets, 1);
    EXPECT_EQ(m_ui.endedSheets, QList<int>{1});
    EXPECT_EQ(m_ui.progressTexts.last(), "Selecting 61 Files");
    EXPECT_EQ(m_controller.operationsController().selectedObjects().size(), 61);
}

TEST_F(Intake, NothingIsAddedOrRemovedWhileARunOrIntakeIsUnderWay)
{
    const QString song = touch("a.wav");
    m_controller.setEncoderRunning(true);
    drop({song});
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(m_ui.beeps, 1);
    m_controller.setEncoderRunning(false);
    drop({song});
    m_controller.setEncoderRunning(true);
    m_controller.deleteRows({0});
    EXPECT_EQ(m_ui.beeps, 2);
    EXPECT_EQ(queued().size(), 1);
    m_controller.setEncoderRunning(false);
}

// The intake's thread reads every queued row's record once the rows are in
// the queue, so that rows show their artist and album without being
// selected, and the main thread waits for none of it.
TEST_F(Intake, ReadsTheRecordsOfQueuedRowsOffTheMainThread)
{
    if (!haveTool("sox") || !haveTool("flac"))
        GTEST_SKIP() << "sox and flac make the fixtures";
    const QString tone = m_dir + "/tone.wav";
    ASSERT_EQ(run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", tone, "synth", "0.05", "sine", "440"}).exitCode,
              0);
    QStringList sources;
    for (int i = 0; i < 12; ++i) {
        const QString path = QStringLiteral("%1/Album/%2 Song.flac").arg(m_dir).arg(i, 2, 10, QLatin1Char('0'));
        QDir().mkpath(m_dir + "/Album");
        ASSERT_EQ(run("flac",
                      {"--silent", "-f", "-T", QStringLiteral("ARTIST=Artist %1").arg(i), "-T", "ALBUM=The Album", tone,
                       "-o", path})
                      .exitCode,
                  0);
        sources << path;
    }
    m_controller.parseDroppedFiles({m_dir + "/Album"});
    ASSERT_TRUE(waitUntil([&] { return !m_controller.processingFiles() && m_controller.operations().size() == 12; }));
    // From here on the main thread serves nothing: the records come all the same.
    const auto jobs = m_controller.operations();
    const auto allRead = [&] {
        return std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->metadataIfRead() != nullptr; });
    };
    for (int waited = 0; waited < 3000 && !allRead(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(allRead());
    for (const auto& job : jobs) {
        const int i = QFileInfo(job->inFilePath()).fileName().left(2).toInt();
        EXPECT_EQ(job->metadataIfRead()->trackArtist(), QStringLiteral("Artist %1").arg(i));
        EXPECT_EQ(job->metadataIfRead()->albumTitle(), QString("The Album"));
    }
    m_controller.waitForBackgroundWork();
}

// Waiting for the background work (a new drop, quitting) does not wait for
// the records of a long queue: their reading stops.
TEST_F(Intake, WaitingForTheBackgroundStopsTheReadingOfRecords)
{
    for (int i = 0; i < 300; ++i)
        touch(QStringLiteral("Many/%1.wav").arg(i));
    drop({m_dir + "/Many"});
    ASSERT_EQ(m_controller.operations().size(), 300);
    EXPECT_FALSE(m_controller.backgroundWorkRunning());
    qsizetype read = 0;
    for (const auto& job : m_controller.operations())
        read += job->metadataIfRead() != nullptr;
    EXPECT_LT(read, 300);
}

} // namespace
