/*
 * Checks how the controller schedules jobs, using real encodes of generated tones and a user
 * interface that records what it is shown. The fixture directs output to a temporary folder and
 * sets one MP3 format; a test then queues sources, starts a run and waits for the controller to
 * report its end. Jobs work on other threads, while result counts, queue changes and questions
 * reach the main thread, so checks on those follow a wait. Settings live in one shared store,
 * which the fixture resets before each test.
 */
#include "TestSupport.h"

#include "app/ApplicationController.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace brisola::test;

namespace {

// Records what the controller shows; overwrite questions wait for the test.
class FakeInterface : public UserInterfacePort {
public:
    QStringList alerts;
    // Each entry pairs the name shown with the callback that answers it. Until a test calls that
    // callback, the operation that asked stays waiting.
    QList<QPair<QString, OverwriteDecision>> questions;
    int beeps = 0;

    // The answer is given inside the call, so a run that ends in an alert finishes without help
    // from the test.
    void showAlert(const Alert& alert, AlertAnswer answer) override
    {
        alerts << alert.messageText;
        answer(0, false);
    }
    void askOverwrite(const QString& displayName, OverwriteDecision decision) override
    {
        questions.append({displayName, decision});
    }
    void beep() override { ++beeps; }
    void openFolder(const QString&) override { }
    void showErrorLog() override { }
    void showPreferences() override { }
};

// With one enabled format each source gives at most one output, so the encode counts in these
// tests equal numbers of jobs. SetUp starts the tagging thread and hands over the format list
// itself.
class Scheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox"))
            GTEST_SKIP() << "needs sox";
        auto& defaults = SettingsStore::standardUserDefaults();
        defaults.resetAll();
        m_in = makeTempDir();
        m_out = makeTempDir();
        defaults.setObject(m_out, SettingsKeys::destinationDirectory);
        m_controller.startTaggingThread();
        auto format = std::make_shared<EncoderSettings>();
        format->setEnabled(true);
        format->setExtension("mp3");
        format->setBitrate(128);
        format->setQuality(5);
        m_controller.setEncoderSettings({format});
    }

    // A short tone NAME.wav in the source folder.
    QString addToneFile(const QString& name, double seconds = 0.3)
    {
        const QString path = m_in + "/" + name + ".wav";
        makeFixture(
            "sox",
            {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine", "440"});
        return path;
    }

    // The same, queued.
    QString addTone(const QString& name, double seconds = 0.3)
    {
        const QString path = addToneFile(name, seconds);
        // Queued directly, without the background intake, so the row is in operations() as soon as
        // this returns.
        m_controller.addFileEncodeOperationToQueueWithFilePath(path, path);
        return path;
    }

    bool runToEnd()
    {
        m_controller.encodeFilesMenuItemSelected();
        return waitUntil([&] { return !m_controller.encoderRunning(); });
    }

    QString m_in, m_out;
    FakeInterface m_ui;
    ApplicationController m_controller{&m_ui};
};

TEST_F(Scheduler, RunsAtMostNumProcessesJobsAtOnce)
{
    // Two slots for five jobs, so a third start has to wait for a finish. The number is stored as
    // text here and still has to be read as 2.
    SettingsStore::standardUserDefaults().setObject(QStringLiteral("2"), SettingsKeys::numProcesses);
    for (int i = 0; i < 5; ++i)
        addTone(QStringLiteral("Song%1").arg(i), 1.0);
    // Jobs start and finish on the threads of the jobs before them.
    std::mutex lock;
    // The first goes up on a start and down on an end, as in 1, 2, 1, 2, and the second keeps the
    // peak. A peak above 2 means the limit was broken, one below it that the jobs did not overlap.
    int executing = 0, most = 0;
    // The observers are attached before the run, or the first starts would be missed. They hold a
    // raw pointer because a shared one, kept by the job itself, would stop the job from being
    // freed.
    for (const auto& job : m_controller.operations())
        job->addObserver(AsyncOperation::kIsExecuting, [&, raw = job.get()](const QString&) {
            std::lock_guard guard(lock);
            executing += raw->isExecuting() ? 1 : -1;
            most = std::max(most, executing);
        });
    ASSERT_TRUE(runToEnd());
    std::lock_guard guard(lock);
    EXPECT_EQ(most, 2);
    EXPECT_EQ(m_controller.successfulEncodes(), 5);
    EXPECT_EQ(m_controller.failedEncodes(), 0);
    EXPECT_TRUE(m_controller.operations().isEmpty());
    EXPECT_TRUE(m_ui.alerts.isEmpty());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("%1/Song%2.mp3").arg(m_out).arg(i)));
}

// A freed slot goes to the next job on the thread of the job that freed it:
// a whole run goes through with the main thread serving nothing, in queue
// order, and the main thread then hears of every job, in the order they
// finished.
TEST_F(Scheduler, JobsStartWithoutTheMainThread)
{
    // With one slot the jobs cannot overlap, so start order and finish order are both the queue
    // order.
    SettingsStore::standardUserDefaults().setObject(QStringLiteral("1"), SettingsKeys::numProcesses);
    // Not alphabetical, so a queue that sorted its names would fail the test.
    const QStringList names{"D", "B", "A", "C"};
    std::mutex lock;
    QStringList started;
    for (const QString& name : names) {
        addTone(name, 0.2);
        const auto job = m_controller.operations().last();
        job->addObserver(AsyncOperation::kIsExecuting, [&, raw = job.get()](const QString&) {
            std::lock_guard guard(lock);
            if (raw->isExecuting())
                started << QFileInfo(raw->inFilePath()).baseName();
        });
    }
    m_controller.encodeFilesMenuItemSelected();
    ASSERT_TRUE(m_controller.encoderRunning());
    // No event is processed here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto allWritten = [&] {
        return std::all_of(names.begin(), names.end(),
                           [&](const QString& name) { return QFileInfo::exists(m_out + "/" + name + ".mp3"); });
    };
    // Both conditions are needed: a file can exist while its job is still at work, and a running
    // count of 0 does not prove that the four outputs were written. The deadline turns a hang into
    // failed checks.
    while ((m_controller.runningOperations() > 0 || !allWritten()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_controller.runningOperations(), 0);
    EXPECT_TRUE(allWritten());
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(started, names);
    }
    // The main thread has heard of none of it yet.
    EXPECT_TRUE(m_controller.encoderRunning());
    // Slots are freed on the job threads, so runningOperations is already 0, but counting results,
    // removing rows and ending the run wait for the main thread.
    EXPECT_EQ(m_controller.successfulEncodes(), 0);
    EXPECT_EQ(m_controller.operations().size(), names.size());

    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_controller.successfulEncodes(), names.size());
    EXPECT_EQ(m_controller.failedEncodes(), 0);
    EXPECT_TRUE(m_controller.operations().isEmpty());
    EXPECT_TRUE(m_ui.alerts.isEmpty());
    // The outputs are listed in the order they were made.
    QStringList listed;
    for (const QString& path : m_controller.createdOutputPaths())
        listed << QFileInfo(path).baseName();
    EXPECT_EQ(listed, names);
}

TEST_F(Scheduler, CountsOutputsAndReportsFailures)
{
    addTone("Good");
    // Not audio under an accepted extension.
    writeFile(m_in + "/Broken.wav", QByteArray(4000, 'x'));
    // Queueing does not test the content, so this row is accepted and fails only when it is
    // encoded. With one success and one failure the report reads 1 of 2.
    m_controller.addFileEncodeOperationToQueueWithFilePath(m_in + "/Broken.wav", m_in + "/Broken.wav");
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(m_controller.successfulEncodes(), 1);
    EXPECT_EQ(m_controller.failedEncodes(), 1);
    EXPECT_EQ(m_ui.alerts, QStringList{"Failed To Encode 1 of 2 Files."});
}

TEST_F(Scheduler, RefusesToStartWithoutUsableFormatsOrFolder)
{
    m_controller.encode();
    EXPECT_EQ(m_ui.beeps, 1); // empty queue

    addTone("Song");
    m_controller.encoderSettings().first()->setEnabled(false);
    m_controller.encode();
    SettingsStore::standardUserDefaults().setObject("~/nowhere", SettingsKeys::destinationDirectory);
    // Enabled again so that the folder is the only thing wrong in the third attempt.
    m_controller.encoderSettings().first()->setEnabled(true);
    m_controller.encode();
    EXPECT_EQ(m_ui.alerts, (QStringList{"No Output Formats Enabled.", "Output Folder Not Found"}));
    EXPECT_FALSE(m_controller.encoderRunning());
    EXPECT_EQ(m_controller.operations().size(), 1);
}

// An answer can leave the existing file in three ways. Skip keeps it and writes nothing, Yes
// replaces it, and No keeps it and writes the new output beside it, as A 2.mp3 next to A.mp3.
struct OverwriteCase {
    const char* name;
    UserInterfacePort::OverwriteAnswer answer;
    bool replaced; // the existing files hold new outputs
    bool renamed; // new outputs beside them as "Name 2.mp3"
};

class OverwriteDialogue : public Scheduler, public ::testing::WithParamInterface<OverwriteCase> { };

TEST_P(OverwriteDialogue, OneAnswerAppliesToTheWholeBatch)
{
    const OverwriteCase& c = GetParam();
    auto& defaults = SettingsStore::standardUserDefaults();
    // Three slots let the three jobs reach their conflict together, so one answer has three
    // waiting operations to settle.
    defaults.setObject(QStringLiteral("3"), SettingsKeys::numProcesses);
    defaults.setBool(true, SettingsKeys::overwriteOutputFiles);
    defaults.setBool(true, SettingsKeys::promptBeforeOverwriting);
    const QStringList names{"A", "B", "C"};
    for (const QString& name : names) {
        addTone(name);
        writeFile(m_out + "/" + name + ".mp3", "existing");
    }
    m_controller.encodeFilesMenuItemSelected();
    // All three wait; only one question is up at a time. An operation starts
    // waiting on its own thread and then tells the main thread, so the
    // question may come a moment after the third one waits.
    ASSERT_TRUE(waitUntil([&] {
        int waiting = 0;
        for (const auto& job : m_controller.operations())
            for (const auto& op : job->operations())
                waiting += op->waitingUserInput() ? 1 : 0;
        return waiting == 3 && !m_ui.questions.isEmpty();
    }));
    ASSERT_EQ(m_ui.questions.size(), 1);
    // The true applies the answer to the whole batch, so the two operations whose question was not
    // shown are settled by it as well and the question count stays 1.
    m_ui.questions.first().second(c.answer, true);
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_ui.questions.size(), 1);
    EXPECT_EQ(m_controller.failedEncodes(), 0);
    // Three in each case, Skip included: a skipped output counts as a success, not as a failure.
    EXPECT_EQ(m_controller.successfulEncodes(), 3);
    for (const QString& name : names) {
        EXPECT_EQ(readFile(m_out + "/" + name + ".mp3") != "existing", c.replaced) << name.toStdString();
        EXPECT_EQ(QFileInfo::exists(m_out + "/" + name + " 2.mp3"), c.renamed) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteDialogue,
                         ::testing::Values(OverwriteCase{"Skip", UserInterfacePort::OverwriteAnswer::Skip, false,
                                                         false},
                                           OverwriteCase{"Yes", UserInterfacePort::OverwriteAnswer::Yes, true, false},
                                           OverwriteCase{"No", UserInterfacePort::OverwriteAnswer::No, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scheduler, QuestionsWithoutApplyToAllComeOneAfterAnother)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setObject(QStringLiteral("2"), SettingsKeys::numProcesses);
    defaults.setBool(true, SettingsKeys::overwriteOutputFiles);
    defaults.setBool(true, SettingsKeys::promptBeforeOverwriting);
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        addTone(name);
        writeFile(m_out + "/" + name + ".mp3", "existing");
    }
    m_controller.encodeFilesMenuItemSelected();
    ASSERT_TRUE(waitUntil([&] { return m_ui.questions.size() == 1; }));
    // The false limits the answer to this file, so the other one has to ask for itself. The next
    // wait would run out if the answer were carried over.
    m_ui.questions.first().second(UserInterfacePort::OverwriteAnswer::Skip, false);
    ASSERT_TRUE(waitUntil([&] { return m_ui.questions.size() == 2; }));
    m_ui.questions.last().second(UserInterfacePort::OverwriteAnswer::Skip, false);
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_ui.questions.size(), 2);
    EXPECT_EQ(readFile(m_out + "/A.mp3"), "existing");
    EXPECT_EQ(readFile(m_out + "/B.mp3"), "existing");
}

// Rows that stay in the queue after they ran are reset; with the two keep
// settings different, a run mixing MP3 and other sources keeps some rows and
// removes others. Each row still runs once and the report counts true.
struct KeepCase {
    const char* name;
    bool keepAfterWritingMetadata, keepAfterEncoding;
    QStringList rowsLeft;
};

class MixedKeepRun : public Scheduler, public ::testing::WithParamInterface<KeepCase> { };

TEST_P(MixedKeepRun, EveryRowRunsOnce)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const KeepCase& c = GetParam();
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setObject(QStringLiteral("1"), SettingsKeys::numProcesses);
    defaults.setBool(c.keepAfterWritingMetadata, SettingsKeys::keepFilesInQueueAfterWritingMetadata);
    defaults.setBool(c.keepAfterEncoding, SettingsKeys::keepFilesInQueueAfterEncoding);
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("C")}) {
        const QString wav = m_in + "/" + name + "-source.wav", mp3 = m_in + "/" + name + ".mp3";
        makeFixture("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "440"});
        makeFixture("lame", {"--quiet", wav, mp3});
    }
    // Queue order A.mp3, B.wav, C.mp3; only MP3 sources take a tag update,
    // so B fails.
    QMap<QString, int> starts;
    // Counts starts only, as the observer is also called when the job stops executing. The single
    // slot makes the jobs take turns, so the map is changed by one job at a time.
    const auto add = [&](const QString& path) {
        auto job = m_controller.addFileEncodeOperationToQueueWithFilePath(path, path);
        job->addObserver(AsyncOperation::kIsExecuting, [&starts, raw = job.get()](const QString&) {
            if (raw->isExecuting())
                ++starts[QFileInfo(raw->inFilePath()).fileName()];
        });
    };
    add(m_in + "/A.mp3");
    add(addToneFile("B"));
    add(m_in + "/C.mp3");

    m_controller.updateMetadataMenuItemSelected();
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    // Comparing the whole map catches a row that ran twice as well as one that was passed over
    // when a row before it left the queue.
    EXPECT_EQ(starts, (QMap<QString, int>{{"A.mp3", 1}, {"B.wav", 1}, {"C.mp3", 1}}));
    EXPECT_EQ(m_controller.failedEncodes(), 1);
    EXPECT_EQ(m_controller.successfulEncodes(), 2);
    // A tag update encodes nothing: its alert says what failed.
    EXPECT_EQ(m_ui.alerts, QStringList{"Failed To Update The Metadata Of 1 of 3 Files."});
    QStringList left;
    for (const auto& job : m_controller.operations())
        left << QFileInfo(job->inFilePath()).fileName();
    EXPECT_EQ(left, c.rowsLeft);
}

// The source type decides which setting applies to a row, even in a tag update. With only
// tag-updated rows kept, A.mp3 and C.mp3 stay and B.wav goes; the other way round B.wav stays,
// although it failed.
INSTANTIATE_TEST_SUITE_P(KeepSettings, MixedKeepRun,
                         ::testing::Values(KeepCase{"KeepTagUpdatedOnly", true, false, {"A.mp3", "C.mp3"}},
                                           KeepCase{"KeepEncodedOnly", false, true, {"B.wav"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scheduler, ApplyToAllLeavesRowsThatAlreadyRanAlone)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setObject(QStringLiteral("1"), SettingsKeys::numProcesses);
    defaults.setBool(true, SettingsKeys::keepFilesInQueueAfterEncoding);
    defaults.setBool(true, SettingsKeys::overwriteOutputFiles);
    defaults.setBool(true, SettingsKeys::promptBeforeOverwriting);
    addTone("A");
    addTone("B");
    writeFile(m_out + "/B.mp3", "existing");
    m_controller.encodeFilesMenuItemSelected();
    // A is written and stays in the queue, reset; B asks.
    ASSERT_TRUE(waitUntil([&] { return m_ui.questions.size() == 1; }));
    // The answer is meant for B and for rows yet to run. A has been reset and looks unstarted, so
    // it must not pick up the No and be encoded again as A 2.mp3.
    m_ui.questions.first().second(UserInterfacePort::OverwriteAnswer::No, true);
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_controller.successfulEncodes(), 2);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/A.mp3"));
    EXPECT_FALSE(QFileInfo::exists(m_out + "/A 2.mp3"));
    EXPECT_TRUE(QFileInfo::exists(m_out + "/B 2.mp3"));
    EXPECT_EQ(readFile(m_out + "/B.mp3"), "existing");
}

TEST_F(Scheduler, EveryOutputJoinsThePlaylistOfItsName)
{
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setBool(true, SettingsKeys::addToiTunesPlaylist);
    // The name is a pattern filled in for each output. The tones are given no album, so both land
    // in Unknown Album and share one playlist.
    defaults.setObject(QStringLiteral("{albumTitle}"), SettingsKeys::iTunesPlaylistName);
    addTone("A");
    addTone("B");
    ASSERT_TRUE(runToEnd());
    const QString playlist = QDir::homePath() + "/Music/Playlists/Unknown Album.m3u8";
    const QList<QByteArray> lines = readFile(playlist).split('\n');
    ASSERT_GE(lines.size(), 5) << playlist.toStdString();
    EXPECT_EQ(lines.at(0), "#EXTM3U");
    QStringList entries;
    for (const QByteArray& line : lines)
        if (!line.isEmpty() && !line.startsWith('#'))
            entries << QString::fromUtf8(line);
    // The number of slots is not set here, so the order in which the two jobs finish is not fixed;
    // sorting makes the comparison independent of it.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{m_out + "/A.mp3", m_out + "/B.mp3"}));
    // The playlist lies under the home folder, outside the temporary ones, and entries left in it
    // could turn up in the next run of this test.
    QFile::remove(playlist);
}

TEST_F(Scheduler, CancelLeavesTheJobsQueuedAndReset)
{
    SettingsStore::standardUserDefaults().setObject(QStringLiteral("1"), SettingsKeys::numProcesses);
    // Long enough to be still encoding when the cancel comes; with one slot, the second job has
    // not started by then.
    addTone("Long", 20);
    addTone("Waiting");
    m_controller.encodeFilesMenuItemSelected();
    const auto first = m_controller.operations().first();
    // Progress above zero shows that the encoder is at work, which makes this a cancel in the
    // middle of an encode.
    ASSERT_TRUE(waitUntil([&] { return first->percentComplete() > 0.0f; }));
    m_controller.cancel();
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_controller.operations().size(), 2);
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(first->isExecuting());
    // The part-written output of the cancelled encode has to be gone too.
    EXPECT_TRUE(QDir(m_out).isEmpty());
}

} // namespace
