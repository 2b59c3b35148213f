// What a run gives, file by file: the outputs it leaves, what goes to the
// trash, and how each file and the run are counted and reported, for the
// settings and file sets where the result once said more or less than
// happened.
#include "FakeUserInterface.h"
#include "TestSupport.h"

#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ApplicationDefaults.h"
#include "platform/ErrorLog.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

// Counts each finished file the way the command line reports it.
class CountingInterface : public FakeUserInterface {
public:
    int done = 0, failed = 0, skipped = 0;
    QStringList reasons;

    void jobDidFinish(const FileEncodeOperation& job) override
    {
        if (!job.success()) {
            ++failed;
            reasons << job.failureReason();
        } else if (job.skipped()) {
            ++skipped;
        } else {
            ++done;
        }
    }
};

// What a test looks at after the run, beyond the table's own columns.
struct Folders {
    QString in, out, trash;
};

struct EngineCase {
    const char* name;
    // Sources in the source folder, queued in this order: "Name.ext" or
    // "Name.ext@SECONDS" (a tone of that length; 0.4 s otherwise).
    QStringList sources{};
    // Files already in the output folder (or beside the sources, for
    // outputs there), with the user's own bytes.
    QStringList existing{};
    QVariantMap settings{};
    int overwriteHandling = ApplicationController::AskUser;
    // The second output format writes under a name no file system takes.
    bool failingSecondFormat = false;
    // Expected: the files of the output folder (the source folder when
    // outputs go beside the sources), sorted.
    QStringList files{};
    int done = 0, failed = 0, skipped = 0;
    QStringList alerts{};
    // A text the alert's informative text, the error log and the failed
    // files' reasons must hold (empty: none).
    QString alertText{};
    QString logLine{}; // appears exactly once in the error log
    QString reason{};
    // The user's files that must be in the trash afterwards (by content).
    int trashedUserFiles = 0;
    std::function<void(const Folders&)> check{};
};

void PrintTo(const EngineCase& c, std::ostream* out)
{
    *out << c.name;
}

// The items of the APE tag of an MP3 and whether it has an ID3v2 tag, as mutagen reads them.
QString tagsByMutagen(const QString& path)
{
    const auto result = run("/usr/bin/python3",
                            {"-c",
                             "import sys, mutagen.apev2, mutagen.id3\n"
                             "p = sys.argv[1]\n"
                             "try:\n  keys = sorted(k.upper() for k in mutagen.apev2.APEv2(p).keys())\n"
                             "except mutagen.apev2.APENoHeaderError:\n  keys = []\n"
                             "try:\n  mutagen.id3.ID3(p, load_v1=False); id3 = 'id3v2'\n"
                             "except mutagen.id3.ID3NoHeaderError:\n  id3 = 'no id3v2'\n"
                             "print(id3, ' '.join(keys))\n",
                             path});
    return QString::fromUtf8(result.out).trimmed();
}

class EngineResults : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override
    {
        if (!haveTool("sox") || !haveTool("lame"))
            GTEST_SKIP() << "needs sox and lame";
        defaults().resetAll();
        ApplicationDefaults::registerApplicationDefaults();
        m_folders.in = makeTempDir();
        m_folders.out = makeTempDir();
        m_folders.trash = QDir::homePath() + "/.local/share/Trash/files";
        if (const QByteArray data = qgetenv("XDG_DATA_HOME"); !data.isEmpty())
            m_folders.trash = QString::fromLocal8Bit(data) + "/Trash/files";
        defaults().setObject(m_folders.out, SettingsKeys::destinationDirectory);
        defaults().setBool(false, SettingsKeys::outputSameAsSource);
        defaults().setBool(false, SettingsKeys::openOutputDirectoryWhenFinished);
        m_controller.startTaggingThread();
    }

    static std::shared_ptr<EncoderSettings> mp3Format(const QString& extension = QStringLiteral("mp3"))
    {
        auto format = std::make_shared<EncoderSettings>();
        format->setEnabled(true);
        format->setEncoderType(EncoderSettings::MP3);
        format->setExtension(extension);
        format->setBitrate(128);
        format->setQuality(5);
        return format;
    }

    // A tone under the name, its length after an "@".
    QString makeSource(const QString& spec)
    {
        const QStringList parts = spec.split(u'@');
        const QString name = parts.first();
        const QString seconds = parts.size() > 1 ? parts.at(1) : QStringLiteral("0.4");
        const QString path = m_folders.in + "/" + name;
        if (name.endsWith(".mp3")) {
            const QString wav = m_folders.in + "/.tone.wav";
            makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", seconds, "sine", "880"});
            EXPECT_EQ(makeFixture("lame", {"--quiet", wav, path}).exitCode, 0);
            QFile::remove(wav);
        } else {
            EXPECT_EQ(
                makeFixture("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds, "sine", "440"})
                    .exitCode,
                0);
        }
        return path;
    }

    Folders m_folders;
    CountingInterface m_ui;
    ApplicationController m_controller{&m_ui};
};

QStringList filesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    return files;
}

int filesInTrashWithContent(const QString& trash, const QList<QByteArray>& sums)
{
    int found = 0;
    for (const QString& name : filesIn(trash))
        if (sums.contains(md5OfFile(trash + "/" + name)))
            ++found;
    return found;
}

TEST_P(EngineResults, GiveTheFilesAndCountsThatHappened)
{
    const EngineCase& c = GetParam();
    for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
        defaults().setObject(it.value(), it.key());
    const bool beside = defaults().boolForKey(SettingsKeys::outputSameAsSource);
    const QString outputs = beside ? m_folders.in : m_folders.out;

    QStringList sources;
    for (const QString& spec : c.sources)
        sources << makeSource(spec);
    QList<QByteArray> userSums;
    for (const QString& name : c.existing) {
        const QString path = outputs + "/" + name;
        if (!QFileInfo::exists(path))
            writeFile(path, QByteArray("the user's own ") + name.toUtf8());
        userSums << md5OfFile(path);
    }
    const int trashedBefore = filesInTrashWithContent(m_folders.trash, userSums);

    QList<std::shared_ptr<EncoderSettings>> formats{mp3Format()};
    if (c.failingSecondFormat)
        formats << mp3Format(QString(300, u'x'));
    m_controller.setEncoderSettings(formats);
    m_controller.setInitialOverwriteHandling(c.overwriteHandling);
    for (const QString& path : sources)
        m_controller.addFileEncodeOperationToQueueWithFilePath(path, path);

    m_controller.encodeFilesMenuItemSelected();
    ASSERT_TRUE(waitUntil([&] { return !m_controller.encoderRunning(); }));

    QStringList expected = c.files;
    if (beside)
        for (const QString& spec : c.sources)
            if (!expected.contains(spec.split(u'@').first()))
                expected << spec.split(u'@').first();
    expected.sort();
    EXPECT_EQ(filesIn(outputs), expected);
    EXPECT_EQ(m_ui.done, c.done);
    EXPECT_EQ(m_ui.failed, c.failed);
    EXPECT_EQ(m_ui.skipped, c.skipped);
    // The run counts files: one with any failed output is a failed file.
    EXPECT_EQ(m_controller.failedEncodes(), c.failed);
    EXPECT_EQ(m_controller.successfulEncodes(), c.done + c.skipped);
    EXPECT_EQ(m_ui.alerts, c.alerts);
    if (!c.alertText.isEmpty()) {
        ASSERT_FALSE(m_ui.alertTexts.isEmpty());
        EXPECT_TRUE(m_ui.alertTexts.last().contains(QString(c.alertText).replace("OUT", outputs)))
            << m_ui.alertTexts.last().toStdString();
    }
    if (!c.reason.isEmpty()) {
        ASSERT_EQ(m_ui.reasons.size(), 1);
        EXPECT_TRUE(m_ui.reasons.first().contains(QString(c.reason).replace("OUT", outputs)))
            << m_ui.reasons.first().toStdString();
    }
    if (!c.logLine.isEmpty()) {
        int lines = 0;
        for (const auto& entry : ErrorLog::sharedLog().errorLog(ErrorLog::Level::Error))
            lines += entry.log.contains(c.logLine) ? 1 : 0;
        EXPECT_EQ(lines, 1) << ErrorLog::sharedLog().errorLogAsString().toStdString();
    }
    EXPECT_EQ(filesInTrashWithContent(m_folders.trash, userSums) - trashedBefore, c.trashedUserFiles);
    if (c.check)
        c.check(m_folders);
}

// A queued source is not replaced by another job's output before its own
// job has read it: the FLAC's output takes a free name, and the user's MP3
// is converted (and replaced, as asked) by its own job, for any number of
// jobs at a time.
EngineCase queuedSourceBesideItself(const char* name, int jobs)
{
    return EngineCase{.name = name,
                      .sources = {"Song.flac@0.4", "Song.mp3@1.2"},
                      .existing = {"Song.mp3"},
                      .settings = {{SettingsKeys::numProcesses, jobs},
                                   {SettingsKeys::outputSameAsSource, true},
                                   {SettingsKeys::overwriteOutputFiles, true},
                                   {SettingsKeys::promptBeforeOverwriting, true}},
                      .overwriteHandling = ApplicationController::OverwriteExisting,
                      .files = {"Song 2.mp3"},
                      .done = 2,
                      .trashedUserFiles = 1,
                      .check = [](const Folders& f) {
                          // The long MP3 became Song.mp3, the short FLAC Song 2.mp3.
                          EXPECT_GT(QFileInfo(f.in + "/Song.mp3").size(), 2 * QFileInfo(f.in + "/Song 2.mp3").size());
                      }};
}

INSTANTIATE_TEST_SUITE_P(
    Table, EngineResults,
    ::testing::Values(
        // A source of the output's own type is skipped, and said to be.
        EngineCase{.name = "sourceOfTheSameTypeIsSkipped",
                   .sources = {"Song.mp3"},
                   .settings = {{SettingsKeys::skipFilesOfSameType, true}},
                   .skipped = 1},
        EngineCase{.name = "sameTypeSkippedBesideAConvertedOne",
                   .sources = {"Song.mp3", "Other.wav"},
                   .settings = {{SettingsKeys::skipFilesOfSameType, true}},
                   .files = {"Other.mp3"},
                   .done = 1,
                   .skipped = 1},
        // Album figures go wherever the track figures go: here only into the APE tag.
        EngineCase{.name = "albumReplayGainIntoTheAPETag",
                   .sources = {"A.wav", "B.wav@0.8"},
                   .settings = {{SettingsKeys::replayGain, 2},
                                {SettingsKeys::writeMP3ID3v2Tag, false},
                                {SettingsKeys::writeMP3ApeTag, true}},
                   .files = {"A.mp3", "B.mp3"},
                   .done = 2,
                   .check =
                       [](const Folders& f) {
                           for (const QString name : {"A.mp3", "B.mp3"})
                               EXPECT_EQ(tagsByMutagen(f.out + "/" + name),
                                         "no id3v2 ENCODEDBY REPLAYGAIN_ALBUM_GAIN REPLAYGAIN_ALBUM_PEAK "
                                         "REPLAYGAIN_TRACK_GAIN REPLAYGAIN_TRACK_PEAK TITLE");
                       }},
        EngineCase{.name = "albumReplayGainBothTags",
                   .sources = {"A.wav", "B.wav@0.8"},
                   .settings = {{SettingsKeys::replayGain, 2}, {SettingsKeys::writeMP3ApeTag, true}},
                   .files = {"A.mp3", "B.mp3"},
                   .done = 2,
                   .check =
                       [](const Folders& f) {
                           EXPECT_EQ(tagsByMutagen(f.out + "/A.mp3"),
                                     "id3v2 ENCODEDBY REPLAYGAIN_ALBUM_GAIN REPLAYGAIN_ALBUM_PEAK "
                                     "REPLAYGAIN_TRACK_GAIN REPLAYGAIN_TRACK_PEAK TITLE");
                           // The ID3v2 tag has the album's figures too.
                           const auto id3 = run("/usr/bin/python3",
                                                {"-c",
                                                 "import sys, mutagen.id3\n"
                                                 "t = mutagen.id3.ID3(sys.argv[1], load_v1=False)\n"
                                                 "print(sorted(k for k in t.keys() if 'REPLAYGAIN' in k.upper()))\n",
                                                 f.out + "/A.mp3"});
                           EXPECT_EQ(id3.out.trimmed(),
                                     "['TXXX:REPLAYGAIN_ALBUM_GAIN', 'TXXX:REPLAYGAIN_ALBUM_PEAK', "
                                     "'TXXX:REPLAYGAIN_TRACK_GAIN', 'TXXX:REPLAYGAIN_TRACK_PEAK']");
                       }},
        // No tag takes the figures: the run says so once, whatever the number of files.
        EngineCase{.name = "replayGainWithoutATagIsSaidOnce",
                   .sources = {"A.wav", "B.wav"},
                   .settings = {{SettingsKeys::replayGain, 2},
                                {SettingsKeys::writeMP3ID3v2Tag, false},
                                {SettingsKeys::writeMP3ApeTag, false}},
                   .files = {"A.mp3", "B.mp3"},
                   .done = 2,
                   .logLine = "No ReplayGain figures are written"},
        // Free names beside a user's file are the same however many jobs run at once.
        EngineCase{.name = "freeNamesOneJobAtATime",
                   .sources = {"Song.wav", "Song.flac"},
                   .existing = {"Song.mp3"},
                   .settings = {{SettingsKeys::numProcesses, 1}},
                   .files = {"Song 2.mp3", "Song 3.mp3", "Song.mp3"},
                   .done = 2},
        EngineCase{.name = "freeNamesFifteenJobs",
                   .sources = {"Song.wav", "Song.flac"},
                   .existing = {"Song.mp3"},
                   .settings = {{SettingsKeys::numProcesses, 15}},
                   .files = {"Song 2.mp3", "Song 3.mp3", "Song.mp3"},
                   .done = 2},
        EngineCase{.name = "freeNamesByTheRenameDecision",
                   .sources = {"Song.wav", "Song.flac", "Song.aiff"},
                   .existing = {"Song.mp3"},
                   .settings = {{SettingsKeys::numProcesses, 15},
                                {SettingsKeys::overwriteOutputFiles, true},
                                {SettingsKeys::promptBeforeOverwriting, true}},
                   .overwriteHandling = ApplicationController::NewName,
                   .files = {"Song 2.mp3", "Song 3.mp3", "Song 4.mp3", "Song.mp3"},
                   .done = 3},
        queuedSourceBesideItself("queuedSourceBesideItselfOneJob", 1),
        queuedSourceBesideItself("queuedSourceBesideItselfTwoJobs", 2),
        // Some outputs written, one failed: the file is failed, and both are said.
        EngineCase{.name = "someOutputsWrittenOneFailed",
                   .sources = {"Song.wav"},
                   .failingSecondFormat = true,
                   .files = {"Song.mp3"},
                   .failed = 1,
                   .alerts = {"Failed To Encode 1 of 1 Files."},
                   .alertText = "Written all the same: OUT/Song.mp3",
                   .logLine = "1 of 2 outputs failed: Could Not Move",
                   .reason = "written: OUT/Song.mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
