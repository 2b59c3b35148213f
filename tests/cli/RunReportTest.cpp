// What brisola-cli says about a run and how it ends: paths named that cannot
// be taken are one line each at once and fail the run, a failed file is one
// line with its most specific reason (every line with -v), and one summary
// line ends every run.
#include "CliFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace brisola::test;

namespace {

class RunReport : public CliFixture {
protected:
    // The lines of a run's standard error that hold text.
    static QStringList linesHolding(const QByteArray& err, const QString& text)
    {
        QStringList found;
        for (const QString& line : QString::fromUtf8(err).split(u'\n'))
            if (line.contains(text))
                found << line;
        return found;
    }

    static qsizetype summaryLines(const QByteArray& err)
    {
        qsizetype count = 0;
        for (const QString& line : QString::fromUtf8(err).split(u'\n'))
            if (line.startsWith("Converted ") || line.startsWith("Updated the tags of ")
                || line.startsWith("Failed To Encode") || line.startsWith("Failed To Update"))
                ++count;
        return count;
    }
};

// Named paths are checked before anything is queued: each one that cannot be
// taken is one line, the others are converted, and the run exits 1.
TEST_F(RunReport, PathsNamedThatCannotBeTakenAreOneLineEachAndFailTheRun)
{
    const QString real = tone("real.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_root + "/pipe.wav").constData(), 0644), 0);
    writeFile(m_root + "/locked.wav", readFile(real));
    QFile::setPermissions(m_root + "/locked.wav", QFileDevice::WriteOwner);
    QDir().mkpath(m_root + "/locked");
    QFile::setPermissions(m_root + "/locked", QFileDevice::WriteOwner);
    const bool privileged = ::geteuid() == 0;

    struct Case {
        const char* what;
        QString given;
        QString line; // the line it gives
        bool needsUnprivileged = false;
    };
    const QList<Case> cases{
        {"a file that is not there", "nosuch.flac", "brisola-cli: nosuch.flac: No such file or directory"},
        {"a folder that is not there", "no/such/folder", "brisola-cli: no/such/folder: No such file or directory"},
        {"below a file", "real.wav/x.wav", "brisola-cli: real.wav/x.wav: Not a directory"},
        {"a FIFO", "pipe.wav", "brisola-cli: pipe.wav: Not a regular file or folder"},
        {"a device", "/dev/null", "brisola-cli: /dev/null: Not a regular file or folder"},
        {"a file that cannot be read", "locked.wav", "brisola-cli: locked.wav: Permission denied", true},
        {"a folder that cannot be read", "locked", "brisola-cli: locked: Permission denied", true},
    };
    QFile::copy(real, m_root + "/real.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUnprivileged && privileged)
            continue; // root reads everything
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        const CommandResult result = cli({"--output", m_out, c.given, "real.wav"});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        // The path's line comes first, before the run, and is its only line.
        EXPECT_TRUE(result.err.startsWith((c.line + "\n").toUtf8())) << result.err.toStdString();
        EXPECT_EQ(linesHolding(result.err, c.given).size(), 1) << result.err.toStdString();
        // No decoder tried it (a missing file no longer waits for retries).
        EXPECT_FALSE(result.err.contains("Decoder")) << result.err.toStdString();
        EXPECT_EQ(filesBelow(m_out), QStringList{"real.mp3"});
        EXPECT_EQ(summaryLines(result.err), 1) << result.err.toStdString();
    }

    // An argument whose bytes are not UTF-8 names no file it can be read by.
    QDir(m_out).removeRecursively();
    m_launcher = {"bash", "-c", "exec \"$@\" \"$(printf 'caf\\351.wav')\"", "latin1"};
    const CommandResult latin1 = cli({"--output", m_out, "real.wav"});
    m_launcher.clear();
    EXPECT_EQ(latin1.exitCode, 1) << latin1.err.toStdString();
    EXPECT_TRUE(latin1.err.contains(".wav: Its name is not valid UTF-8\n")) << latin1.err.toStdString();
    EXPECT_EQ(filesBelow(m_out), QStringList{"real.mp3"});

    // With nothing left to convert the run still fails.
    const CommandResult alone = cli({"--output", m_out, "nosuch.flac"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_EQ(alone.err, "brisola-cli: nosuch.flac: No such file or directory\nbrisola-cli: nothing to convert\n");
}

// Cue sheets that cannot be taken fail the run with their line; one without
// a final newline is read like any other.
TEST_F(RunReport, CueSheetsThatCannotBeTakenFailTheRun)
{
    tone("album/image.wav", 4);
    const QByteArray sheet = "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:02:00";
    struct Case {
        const char* what;
        QByteArray text;
        int exitCode;
        QString line;
        QStringList outputs;
    };
    const QList<Case> cases{
        {"no final newline", sheet, 0, QString(), {"01 - One.mp3", "02 - Two.mp3"}},
        {"not a cue sheet",
         "this is not a cue sheet",
         1,
         "Could Not Read The Cue Sheet: " + m_in + "/album/x.cue.",
         {"image.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        writeFile(m_in + "/album/x.cue", c.text);
        const CommandResult result = cli({"--output", m_out, m_in + "/album"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(result.err.contains(c.line.toUtf8())) << result.err.toStdString();
        }
        EXPECT_EQ(filesBelow(m_out), c.outputs) << result.err.toStdString();
    }

    // A sheet whose image is nowhere: named, or found in a folder.
    QDir(m_in).removeRecursively();
    QDir().mkpath(m_in + "/lost");
    writeFile(m_in + "/lost/lost.cue", QByteArray(sheet).replace("image.wav", "gone.wav"));
    for (const QString& given : {m_in + "/lost/lost.cue", m_in + "/lost"}) {
        SCOPED_TRACE(given.toStdString());
        const CommandResult result = cli({"--output", m_out, given});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("Could Not Find The Audio File \"gone.wav\" Of The Cue Sheet"))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("nothing to convert")) << result.err.toStdString();
    }
}

// A failed file is one line with its reason; -v prints every line besides.
// Every run ends with one summary line, tag updates with their own.
TEST_F(RunReport, OneFailureOneLineAndOneSummary)
{
    tone("Good.wav");
    writeFile(m_in + "/Broken.wav", QByteArray(6000, 'x'));
    // An ID3v2 header that claims far more bytes than the file has, then no
    // MPEG audio; and an empty file.
    QByteArray garbage("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10);
    for (int i = 0; i < 6000; ++i)
        garbage += char((i * 7919) % 251);
    writeFile(m_in + "/garbage.mp3", garbage);
    writeFile(m_in + "/empty.mp3", QByteArray());

    struct Case {
        const char* what;
        QStringList args;
        QString failed; // the failed file
        QString reasonHolds; // what its reason says
        QString mustNotSay; // what no line says
        QString summary;
    };
    const QList<Case> cases{
        {"a source that cannot be decoded",
         {m_in + "/Good.wav", m_in + "/Broken.wav"},
         m_in + "/Broken.wav",
         "Invalid data found when processing input",
         "Failed To Encode",
         "Converted 1 of 2 files (1 failed, 0 skipped)"},
        {"a tag update of a file that is not MPEG audio",
         {"--update-tags", m_in + "/garbage.mp3"},
         m_in + "/garbage.mp3",
         "garbage.mp3",
         "disk",
         "Updated the tags of 0 of 1 files (1 failed, 0 skipped)"},
        {"a tag update of an empty file",
         {"--update-tags", m_in + "/empty.mp3"},
         m_in + "/empty.mp3",
         "No MPEG audio",
         "Failed To",
         "Updated the tags of 0 of 1 files (1 failed, 0 skipped)"},
    };
    for (const bool verbose : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (verbose ? " with -v" : ""));
            QDir(m_out).removeRecursively();
            QDir().mkpath(m_out);
            QStringList args{"--output", m_out};
            if (verbose)
                args << "-v";
            const CommandResult result = cli(args + c.args);
            EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
            const QStringList failed = linesHolding(result.err, "failed: " + c.failed + ": ");
            ASSERT_EQ(failed.size(), 1) << result.err.toStdString();
            EXPECT_TRUE(failed.first().mid(QString("failed: " + c.failed + ": ").size()).contains(c.reasonHolds))
                << failed.first().toStdString();
            EXPECT_FALSE(result.err.contains(c.mustNotSay.toUtf8())) << result.err.toStdString();
            EXPECT_EQ(summaryLines(result.err), 1) << result.err.toStdString();
            EXPECT_TRUE(result.err.contains(c.summary.toUtf8())) << result.err.toStdString();
            // By default the failure is that line alone; -v prints its log lines too.
            const QStringList errors = linesHolding(result.err, "error: ");
            if (verbose) {
                EXPECT_FALSE(errors.isEmpty()) << result.err.toStdString();
            } else {
                EXPECT_EQ(errors, QStringList()) << result.err.toStdString();
            }
        }
    }
}

// A tag update that renames its file, with originals going to the trash:
// the renamed file is the update's result, nothing is trashed or said of it.
TEST_F(RunReport, RenamedTagUpdateIsNotTrashed)
{
    if (!haveTool("lame"))
        GTEST_SKIP() << "needs lame";
    const QString wav = tone("t.wav");
    ASSERT_EQ(makeFixture("lame", {"--quiet", "--tt", "Tune", "--ta", "Band", wav, m_in + "/b.mp3"}).exitCode, 0);
    QFile::remove(wav);
    const CommandResult result = cli({"--beside-source", "--update-tags", "--set", "useCustomNamingScheme=1", "--set",
                                      "renameAfterUpdatingMetadata=1", "--set", "deleteOriginal=1", "--set",
                                      "customNamingScheme={trackArtist} - {trackTitle}", m_in + "/b.mp3"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Trash")) << result.err.toStdString();
    EXPECT_EQ(filesBelow(m_in), QStringList{"Band - Tune.mp3"});
    EXPECT_FALSE(QDir(m_root + "/data/Trash/files").exists() && !QDir(m_root + "/data/Trash/files").isEmpty());
}

// The tracks of an image are named as tracks, each once.
TEST_F(RunReport, TracksOfAnImageAreNamedByTrack)
{
    tone("album/image.wav", 4);
    writeFile(m_in + "/album/image.cue",
              "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
              "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
              "    INDEX 01 00:02:00\n");
    ASSERT_EQ(cli({"--output", m_out, m_in}).exitCode, 0);
    const CommandResult again = cli({"--output", m_out, "--overwrite", "skip", m_in});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    const QString sheet = m_in + "/album/image.cue";
    QStringList skipped = linesHolding(again.err, "skipped: ");
    skipped.sort(); // the tracks run side by side
    EXPECT_EQ(skipped, (QStringList{"skipped: " + sheet + " (01 - One)", "skipped: " + sheet + " (02 - Two)"}))
        << again.err.toStdString();
}

} // namespace
