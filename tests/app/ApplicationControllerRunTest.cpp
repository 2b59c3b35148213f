// A dropped folder run to the end: which rows stay in the queue, and a
// cancel with jobs running and waiting.
#include "FakeUserInterface.h"
#include "TestSupport.h"

#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

// Drives the controller as a user would, from a dropped folder to written files. SetUp has to run
// before dropTones, which makes its sources in m_in and relies on an empty queue.
class DroppedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox"))
            GTEST_SKIP() << "needs sox";
        defaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
        m_in = makeTempDir();
        m_out = makeTempDir();
        defaults().setObject(m_out, SettingsKeys::destinationDirectory);
        // Outputs go to m_out and not beside the sources, so the count in outputs() stays free of
        // the tones themselves.
        defaults().setBool(false, SettingsKeys::outputSameAsSource);
        defaults().setBool(false, SettingsKeys::openOutputDirectoryWhenFinished);
        m_ui.controller = &m_controller;
        m_controller.windowDidLoad();
    }

    // Queues count files from m_in, Song0.wav upward. The size check covers the whole queue, so
    // earlier rows must be cleared first; when it fails it ends only this helper, not the calling
    // test.
    void dropTones(int count, double seconds)
    {
        // Copies of one tone: a long one is slow to make.
        const QString first = m_in + "/Song0.wav";
        makeFixture(
            "sox",
            {"-n", "-r", "44100", "-c", "2", "-b", "16", first, "synth", QString::number(seconds), "sine", "440"});
        for (int i = 1; i < count; ++i)
            QFile::copy(first, QStringLiteral("%1/Song%2.wav").arg(m_in).arg(i));
        m_controller.parseDroppedFiles({m_in});
        m_controller.waitForBackgroundWork();
        ASSERT_EQ(m_controller.operations().size(), count);
    }

    qsizetype outputs() const { return QDir(m_out).entryList(QDir::Files).size(); }

    QString m_in, m_out;
    FakeUserInterface m_ui;
    // Declared after m_ui, whose address it takes: members are destroyed in reverse order, so the
    // interface outlives the controller.
    ApplicationController m_controller{&m_ui};
};

TEST_F(DroppedRun, KeepAndDeleteSettingsDecideWhichRowsStay)
{
    struct Case {
        bool keep, deleteOriginal;
        qsizetype rowsLeft;
    };
    // Keeping matters only while the source still exists: no row stays with both settings off, two
    // stay with keep alone, and none stay once the originals are deleted.
    for (const Case c : {Case{false, false, 0}, Case{true, false, 2}, Case{true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " delete " << c.deleteOriginal);
        // The cases share one fixture, and the second leaves two rows, two sources and two outputs
        // behind, so folders and queue are emptied before new tones are made.
        QDir(m_in).removeRecursively();
        QDir().mkpath(m_in);
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        m_controller.clear();
        m_controller.waitForBackgroundWork();
        defaults().setBool(c.keep, SettingsKeys::keepFilesInQueueAfterEncoding);
        defaults().setBool(c.deleteOriginal, SettingsKeys::deleteOriginal);
        dropTones(2, 0.2);

        m_controller.encodeFilesMenuItemSelected();
        ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
        EXPECT_EQ(m_controller.successfulEncodes(), 2);
        EXPECT_EQ(m_controller.operations().size(), c.rowsLeft);
        EXPECT_EQ(outputs(), 2);
        EXPECT_EQ(QFileInfo::exists(m_in + "/Song0.wav"), !c.deleteOriginal);
        for (const auto& job : m_controller.operations())
            EXPECT_FALSE(job->isFinished()); // reset for the next run
    }
}

TEST_F(DroppedRun, FiveFilesTwoAtATime)
{
    defaults().setInteger(2, SettingsKeys::numProcesses);
    dropTones(5, 0.3);
    m_controller.encodeFilesMenuItemSelected();
    // Read with no wait after the start, so both slots have to be filled before the menu call
    // returns.
    EXPECT_EQ(m_controller.runningOperations(), 2);
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_controller.successfulEncodes(), 5);
    EXPECT_EQ(outputs(), 5);
    EXPECT_TRUE(m_controller.operations().isEmpty());
    EXPECT_TRUE(m_ui.alerts.isEmpty());
}

TEST_F(DroppedRun, CancelLeavesRunningAndWaitingJobsQueued)
{
    defaults().setInteger(3, SettingsKeys::numProcesses);
    // Long enough that no job can finish before the cancel, however fast
    // the encoder or slow the machine.
    dropTones(8, 60.0);
    m_controller.encodeFilesMenuItemSelected();
    EXPECT_EQ(m_controller.runningOperations(), 3);

    // While jobs run the window stays and quitting asks; "Continue Operations." keeps them.
    EXPECT_FALSE(m_controller.windowShouldClose());
    // Empty until the callback runs, so the comparison with false below also fails if no answer
    // came at all.
    std::optional<bool> quit;
    m_controller.applicationShouldTerminate([&](bool answer) { quit = answer; });
    EXPECT_EQ(m_ui.alerts, QStringList{"There Are Still Operations In Progress."});
    EXPECT_EQ(quit, false);
    EXPECT_EQ(m_controller.runningOperations(), 3);

    m_controller.cancel();
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));
    EXPECT_EQ(m_controller.operations().size(), 8);
    // Three of these had started and five had not; cancelling brings them to the same idle state.
    for (const auto& job : m_controller.operations()) {
        EXPECT_FALSE(job->isExecuting());
        EXPECT_FALSE(job->isFinished());
    }
    EXPECT_EQ(m_ui.alerts.size(), 1); // no end-of-run report
    // Not even a part-written file of the three started jobs may remain in the destination.
    EXPECT_EQ(outputs(), 0);
}

} // namespace
