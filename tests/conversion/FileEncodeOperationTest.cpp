/*
 * Runs whole conversion jobs on small generated sound files in temporary folders and checks what
 * is left on disk and in the job's own state. A test puts settings into the shared SettingsStore
 * and formats into the delegate, starts a FileEncodeOperation and waits until it is finished. The
 * job makes its operations, as a rule one per format, on a thread of its own, so results may be
 * read only after that wait. The last test needs neither files nor tools and checks the property
 * announcements.
 */
#include "ConversionTestSupport.h"

#include "conversion/FileEncodeOperation.h"
#include "metadata/AudioMetadata.h"
#include "platform/FourCharCode.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

class ConversionJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on both
        // tools and on the two folders.
        if (!haveTool("sox") || !haveTool("lame"))
            GTEST_SKIP() << "needs sox and lame";
        // The settings outlive a single test, so a deleteOriginal left on by one would delete
        // sources in the next. The reset has to come before the destination is stored below, or it
        // would wipe that too.
        SettingsStore::standardUserDefaults().resetAll();
        m_in = makeTempDir();
        m_out = makeTempDir();
        SettingsStore::standardUserDefaults().setObject(m_out, SettingsKeys::destinationDirectory);
    }

    // The delegate must be set before start(), as it supplies the formats. The wait is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value; after a timeout the
    // caller gets an unfinished job.
    std::shared_ptr<FileEncodeOperation> runJob(const QString& source)
    {
        auto job = std::make_shared<FileEncodeOperation>(source, source);
        job->setDelegate(&m_delegate);
        job->start();
        EXPECT_TRUE(waitUntil([&] { return job->isFinished(); }));
        return job;
    }

    QString makeMP3(const QString& name)
    {
        const QString wav = makeTone(m_in + "/" + name + ".wav", 0.5);
        const QString mp3 = m_in + "/" + name + ".mp3";
        makeFixture("lame", {"--quiet", wav, mp3});
        QFile::remove(wav);
        return mp3;
    }

    // A job whose row status and progress are recorded as they change (on
    // the main thread only).
    struct RecordedJob {
        std::shared_ptr<FileEncodeOperation> job;
        // The lists are shared with the observers, so they stay valid when the struct is returned
        // by value or goes away before the job.
        std::shared_ptr<QStringList> statuses = std::make_shared<QStringList>();
        std::shared_ptr<QList<float>> progress = std::make_shared<QList<float>>();
    };
    RecordedJob recordedJob(const QString& source)
    {
        RecordedJob r{std::make_shared<FileEncodeOperation>(source, source)};
        r.job->setDelegate(&m_delegate);
        // The observers live inside the job, so they take a plain pointer: a shared one would make
        // the job own itself and it would not be freed.
        FileEncodeOperation* job = r.job.get();
        r.job->addObserver(FileEncodeOperation::kCurrentStatus,
                           [job, list = r.statuses](const QString&) { *list << job->currentStatus(); });
        r.job->addObserver(FileEncodeOperation::kPercentComplete,
                           [job, list = r.progress](const QString&) { *list << job->percentComplete(); });
        return r;
    }

    // How often the job announces that it has finished (on any thread).
    static std::shared_ptr<std::atomic<int>> countFinishes(FileEncodeOperation& job)
    {
        auto count = std::make_shared<std::atomic<int>>(0);
        FileEncodeOperation* raw = &job;
        // The key may also be announced while the job is not finished, so the state is checked
        // before counting. The counter is atomic because the call can come from another thread.
        job.addObserver(AsyncOperation::kIsFinished, [raw, count](const QString&) {
            if (raw->isFinished())
                ++*count;
        });
        return count;
    }

    QString m_in, m_out;
    // Jobs keep a pointer to it; as a fixture member it outlives the jobs local to a test body.
    TestDelegate m_delegate;
};

TEST_F(ConversionJob, WithoutAnEnabledFormatFinishesAtOnceAsSuccessful)
{
    auto format = mp3Format();
    format->setEnabled(false);
    m_delegate.formats = {format};
    auto job = runJob(makeTone(m_in + "/Song.wav", 0.2));
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes() + job->failedEncodes(), 0);
    EXPECT_TRUE(QDir(m_out).isEmpty());
}

TEST_F(ConversionJob, TagOnlyActionMakesOneOperationWhateverTheFormats)
{
    // Three formats, but a file's tags need updating just once, so the count below must be 1 and
    // not 3.
    m_delegate.formats = {mp3Format(), mp3Format(128), mp3Format(320)};
    for (const auto& format : m_delegate.formats)
        format->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    const QString mp3 = makeMP3("Tagged");
    auto job = runJob(mp3);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 1);
    EXPECT_EQ(job->inFilePath(), mp3);
    EXPECT_TRUE(QFileInfo::exists(mp3));

    // Renamed by the naming scheme, the row follows the file to its new name.
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setBool(true, SettingsKeys::useCustomNamingScheme);
    defaults.setBool(true, SettingsKeys::renameAfterUpdatingMetadata);
    // The placeholder stands for the source's name without its extension: "Tagged" becomes
    // "Renamed Tagged.mp3". The file also moves from its own folder to the destination folder.
    defaults.setObject(QStringLiteral("Renamed {sourceFilename}"), SettingsKeys::customNamingScheme);
    // Needed before a second run: it clears the finished state, without which the wait below could
    // return at once with the results of the first run.
    job->resetOperation();
    job->start();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->inFilePath(), m_out + "/Renamed Tagged.mp3");
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Renamed Tagged.mp3"));
    EXPECT_FALSE(QFileInfo::exists(mp3));
}

TEST_F(ConversionJob, SkipsSourcesOfTheSameType)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::skipFilesOfSameType);
    m_delegate.formats = {mp3Format()};
    const QString mp3 = makeMP3("Same");
    auto job = runJob(mp3);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 0);
    EXPECT_TRUE(QDir(m_out).isEmpty());

    // The tag-only action still updates it.
    job->resetOperation();
    m_delegate.formats.first()->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    job->start();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(job->successfulEncodes(), 1);

    // A WAV source and a WAV-named format of the same data format are
    // skipped; an MP3 format for the WAV source is used.
    const QString wav = makeTone(m_in + "/Pcm.wav", 0.2);
    // To count as the same type as the WAV source this format gets both its extension and its data
    // format; the encoder type stays MP3.
    auto sameType = mp3Format();
    sameType->setExtension("wav");
    sameType->setFormatID(fourCharCode("lpcm"));
    m_delegate.formats = {sameType, mp3Format()};
    auto wavJob = runJob(wav);
    EXPECT_EQ(wavJob->successfulEncodes(), 1);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Pcm.mp3"));
    EXPECT_FALSE(QFileInfo::exists(m_out + "/Pcm.wav"));
}

TEST_F(ConversionJob, AFailedOutputKeepsTheSourceOutOfTheTrash)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::deleteOriginal);
    // A name longer than any file system takes: the move into place fails.
    auto failing = mp3Format();
    failing->setExtension(QString(300, 'x'));
    // The failing format comes first, which shows that the job goes on to the next one. A single
    // failure still makes the whole job unsuccessful and keeps the source.
    m_delegate.formats = {failing, mp3Format()};
    const QString source = makeTone(m_in + "/Song.wav", 0.3);
    const QByteArray before = md5OfFile(source);
    auto job = runJob(source);
    EXPECT_FALSE(job->success());
    EXPECT_EQ(job->failedEncodes(), 1);
    EXPECT_EQ(job->successfulEncodes(), 1);
    EXPECT_EQ(md5OfFile(source), before);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song.mp3"));
}

TEST_F(ConversionJob, DeletesTheOriginalOnceEveryOutputIsWritten)
{
    SettingsStore::standardUserDefaults().setBool(true, SettingsKeys::deleteOriginal);
    m_delegate.formats = {mp3Format(), mp3Format(128)};
    const QString source = makeTone(m_in + "/Song.wav", 0.3);
    auto job = runJob(source);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 2);
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song.mp3"));
    // Both formats want the name Song.mp3, so one output moves on to the next free name instead of
    // replacing the other.
    EXPECT_TRUE(QFileInfo::exists(m_out + "/Song 2.mp3"));
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(ConversionJob, AnOutputOfThisRunIsNotReplacedAsTheSource)
{
    // Two formats beside an MP3 source with originals deleted: the source
    // stays until the last format has decoded it, and that format's output
    // takes its place; the first one's keeps the next free name and is never
    // replaced. Both are made from the original, not one from the other.
    auto& defaults = SettingsStore::standardUserDefaults();
    defaults.setBool(true, SettingsKeys::deleteOriginal);
    defaults.setBool(true, SettingsKeys::outputSameAsSource);
    m_delegate.formats = {mp3Format(), mp3Format(128)};
    const QString source = makeMP3("Track");
    // A second copy of the source, because the run puts the source itself in the trash and the
    // comparison below still has to encode from it.
    const QString original = m_out + "/original.mp3";
    ASSERT_TRUE(QFile::copy(source, original));
    auto job = runJob(source);
    EXPECT_TRUE(job->success());
    EXPECT_EQ(job->successfulEncodes(), 2);
    // The order matters: the first output finds Track.mp3 taken by the source and becomes "Track
    // 2.mp3"; the last one may take the source's own name.
    EXPECT_EQ(m_delegate.created, (QStringList{m_in + "/Track 2.mp3", m_in + "/Track.mp3"}));
    // The trash folder of the Linux desktop. A "Track 2.mp3" in it would mean that an output had
    // been thrown away.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(QDir(trash).entryList({"Track*"}, QDir::Files), QStringList{"Track.mp3"}); // the original only

    // Each output is what its format alone makes of the original.
    defaults.setBool(false, SettingsKeys::deleteOriginal);
    // With both settings off, the copy survives the two runs below and their outputs go to the
    // destination folder, away from the files they are compared with.
    defaults.setBool(false, SettingsKeys::outputSameAsSource);
    const std::pair<std::shared_ptr<EncoderSettings>, QString> outputs[] = {{mp3Format(), m_in + "/Track 2.mp3"},
                                                                            {mp3Format(128), m_in + "/Track.mp3"}};
    for (const auto& [format, output] : outputs) {
        SCOPED_TRACE(output.toStdString());
        m_delegate.formats = {format};
        m_delegate.created.clear();
        auto alone = runJob(original);
        ASSERT_TRUE(alone->success());
        ASSERT_EQ(m_delegate.created.size(), 1);
        // The comparison is wrapped in EXPECT_TRUE so that a failure does not print whole files of
        // audio bytes.
        EXPECT_TRUE(mp3Audio(readFile(output)) == mp3Audio(readFile(m_delegate.created.first())));
        QFile::remove(m_delegate.created.first());
    }
}

TEST_F(ConversionJob, StatusAndProgressOfTheRow)
{
    m_delegate.formats = {mp3Format(), mp3Format(128)};
    const QString source = makeTone(m_in + "/Song.wav", 4);
    const auto recorded = recordedJob(source);
    const auto& job = recorded.job;
    const QStringList& statuses = *recorded.statuses;
    const QList<float>& progress = *recorded.progress;
    EXPECT_EQ(job->currentStatus(), "Song.wav");
    job->start();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    // The recorded changes arrive as calls posted to the main thread, and some may still be
    // waiting when the job is finished. Reading the lists before this could miss the last ones.
    ASSERT_TRUE(waitForPostedCalls());
    EXPECT_FALSE(statuses.filter(QRegularExpression("^Song\\.wav - Encoding MP3 - \\d+\\.\\d%$")).isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    // The first operation moves the bar below one half, the second above it.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.0f && p < 0.5f; }));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float p) { return p > 0.5f && p <= 1.0f; }));

    // A reset keeps the record read in the first run.
    const auto record = job->metadata();
    job->resetOperation();
    EXPECT_FALSE(job->isFinished());
    EXPECT_EQ(job->percentComplete(), 0.0f);
    EXPECT_EQ(job->currentStatus(), "Song.wav");
    EXPECT_EQ(job->metadata(), record);
}

// Progress is measured against the stated length, which can be wrong. A length of 0 could lead to
// a division by zero, and 1000 frames are soon passed by a tone of 3 seconds, so that the share
// would exceed 100%.
TEST_F(ConversionJob, ProgressStaysInRangeWhenTheSourceMisstatesItsLength)
{
    if (!haveTool("flac"))
        GTEST_SKIP() << "needs flac";
    m_delegate.formats = {mp3Format()};
    // The stream information states no length (0) or one far too short.
    for (const quint64 statedFrames : {quint64(0), quint64(1000)}) {
        const QString flac = m_in + QStringLiteral("/Song%1.flac").arg(statedFrames);
        ASSERT_EQ(makeFixture("flac", {"-s", "-f", makeTone(m_in + "/tone.wav", 3), "-o", flac}).exitCode, 0);
        QByteArray bytes = readFile(flac);
        // The offsets used below count from the "fLaC" marker at the start of the file, with the
        // stream information as the first block after it.
        ASSERT_EQ(bytes.left(4), "fLaC");
        bytes[21] = char(uchar(bytes[21]) & 0xF0); // 36-bit total: low nibble of byte 21, then bytes 22-25
        // Writes the low 32 bits with the highest byte first: 1000 becomes 0, 0, 3, 232, as 3 *
        // 256 + 232 = 1000.
        for (int i = 0; i < 4; ++i)
            bytes[22 + i] = char(statedFrames >> (8 * (3 - i)));
        writeFile(flac, bytes);

        const auto recorded = recordedJob(flac);
        const auto& job = recorded.job;
        job->start();
        ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
        ASSERT_TRUE(waitForPostedCalls());
        EXPECT_TRUE(job->success()) << statedFrames;
        for (const QString& status : *recorded.statuses) {
            // The number is matched loosely on purpose: a text such as "nan" is caught too and
            // then fails the check below, because comparisons with NaN are false. A strict pattern
            // would pass over it.
            const auto match = QRegularExpression(" - Encoding MP3 - (.*)%$").match(status);
            if (match.hasMatch()) {
                bool ok = false;
                const double percent = match.captured(1).toDouble(&ok);
                EXPECT_TRUE(ok && percent >= 0.0 && percent <= 100.0) << status.toStdString();
            }
        }
        for (const float p : *recorded.progress)
            EXPECT_TRUE(std::isfinite(p) && p <= 1.0f) << statedFrames << ": " << p;
    }
}

TEST_F(ConversionJob, CancelledBeforeStartFinishesAsSuccessful)
{
    m_delegate.formats = {mp3Format()};
    auto job = std::make_shared<FileEncodeOperation>(m_in + "/none.wav", m_in + "/none.wav");
    job->setDelegate(&m_delegate);
    job->cancel();
    job->start();
    // There is no wait here: a job cancelled beforehand has to be finished when start() returns.
    // The source does not exist, so an attempt to convert it could not succeed.
    EXPECT_TRUE(job->isFinished());
    EXPECT_TRUE(job->success());
}

// The job makes its operations on a thread of its own after start() has
// returned: a cancel at any moment of that still stops every one of them, and
// the job finishes without an output.
TEST_F(ConversionJob, CancelledRightAfterStartLeavesNoOutput)
{
    m_delegate.formats = {mp3Format(), mp3Format(128), mp3Format(320)};
    const QString source = makeTone(m_in + "/Song.wav", 2);
    // How far the job's thread has got when the cancel arrives differs from run to run, so several
    // attempts cover more of the possible moments.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto job = std::make_shared<FileEncodeOperation>(source, source);
        job->setDelegate(&m_delegate);
        const auto finishes = countFinishes(*job);
        job->start();
        job->cancel();
        ASSERT_TRUE(waitUntil([&] { return job->isFinished(); })) << attempt;
        EXPECT_TRUE(job->operations().isEmpty()) << attempt;
        // Hidden files are listed too, so an unfinished output left under a name with a leading
        // dot would also be found.
        EXPECT_TRUE(QDir(m_out).entryList(QDir::Files | QDir::Hidden).isEmpty()) << attempt;
        EXPECT_EQ(*finishes, 1) << attempt;
    }
    EXPECT_TRUE(QFileInfo::exists(source));
}

// An operation that ends at once (here: a source no decoder takes) must not
// end its job while the job's other operations are still being made.
TEST_F(ConversionJob, AnOperationThatEndsAtOnceWaitsForItsSiblings)
{
    m_delegate.formats = {mp3Format(), mp3Format(128), mp3Format(320)};
    const QString source = m_in + "/Broken.wav";
    writeFile(source, QByteArray(4096, 'x'));
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto job = std::make_shared<FileEncodeOperation>(source, source);
        job->setDelegate(&m_delegate);
        const auto finishes = countFinishes(*job);
        job->start();
        ASSERT_TRUE(waitUntil([&] { return job->isFinished(); })) << attempt;
        // All three failures must be counted. A job that ended with its first operation would
        // report fewer, or announce its end more than once.
        EXPECT_EQ(job->failedEncodes(), 3) << attempt;
        EXPECT_TRUE(job->operations().isEmpty()) << attempt;
        EXPECT_EQ(*finishes, 1) << attempt;
    }
}

TEST(ConversionJobProperties, EverySetterAnnouncesItsKey)
{
    // The paths need not exist, because the job is never started.
    FileEncodeOperation job("/In/Song.wav", "/In");
    expectEverySetterAnnounces(job,
                               {
                                   {"inFilePath", [&] { job.setInFilePath("/In/Other.wav"); }},
                                   {"topLevelPath", [&] { job.setTopLevelPath("/"); }},
                                   {"currentStatus", [&] { job.setCurrentStatus("x"); }},
                                   {"percentComplete", [&] { job.setPercentComplete(0.0f); }}, // also when unchanged
                                   {"progressUnknown", [&] { job.setProgressUnknown(false); }},
                                   {"success", [&] { job.setSuccess(true); }},
                                   {"skipped", [&] { job.setSkipped(false); }},
                                   {"successfulEncodes", [&] { job.setSuccessfulEncodes(2); }},
                                   {"failedEncodes", [&] { job.setFailedEncodes(1); }},
                               });
    EXPECT_EQ(job.successfulEncodes(), 2);
    EXPECT_EQ(job.failedEncodes(), 1);
}

} // namespace
