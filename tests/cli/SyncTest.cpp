// brisola-cli --sync on a library made here (FLAC albums with tags and
// covers, an album image with its cue sheet, an Ogg album): a second sync
// after the library changed does exactly what changed, a third writes
// nothing, another output format converts everything again, the user's own
// files survive, a sync killed midway is finished by the next, two syncs of
// one folder never run at once, and a source that fails keeps its old output.
#include "CliFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

#include <csignal>
#include <map>

using namespace brisola::test;

namespace {

class CliSync : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (IsSkipped())
            return;
        if (!haveTool("flac") || !haveTool("metaflac") || !haveTool("oggenc"))
            GTEST_SKIP() << "needs flac, metaflac and oggenc";
        m_lib = m_in + "/Library";
        m_dest = m_out + "/Copy";
        m_trash = m_root + "/data/Trash/files";
        writeFile(m_root + "/cover.png", encodedImage(16, 16, "PNG"));
    }

    QString wav(const QString& name, double seconds, int hz) const
    {
        const QString path = m_tmp + '/' + name + ".wav";
        EXPECT_EQ(run("sox",
                      {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine",
                       QString::number(hz)})
                      .exitCode,
                  0);
        return path;
    }

    void flacTrack(const QString& path, int number, const QString& title, const QString& album, int hz,
                   double seconds = 1.2) const
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_EQ(run("flac",
                      {"-s", "-f", "-o", path, "-T", "TITLE=" + title, "-T", "ARTIST=Band", "-T", "ALBUM=" + album,
                       "-T", QStringLiteral("TRACKNUMBER=%1").arg(number), "--picture", m_root + "/cover.png",
                       wav(QFileInfo(path).completeBaseName(), seconds, hz)})
                      .exitCode,
                  0);
    }

    void oggTrack(const QString& path, const QString& title, int hz) const
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_EQ(run("oggenc",
                      {"-Q", "-t", title, "-a", "Band", "-l", "Ogg Album", "-o", path,
                       wav(QFileInfo(path).completeBaseName(), 1.0, hz)})
                      .exitCode,
                  0);
    }

    // The image of three tracks and its sheet.
    void albumImage() const
    {
        QDir().mkpath(m_lib + "/Image");
        ASSERT_EQ(
            run("flac",
                {"-s", "-f", "-o", m_lib + "/Image/image.flac", "-T", "ALBUM=Image Album", wav("image", 6.0, 550)})
                .exitCode,
            0);
        writeFile(m_lib + "/Image/image.cue", sheet(3));
    }

    static QByteArray sheet(int tracks)
    {
        QByteArray text = "PERFORMER \"Image Band\"\nTITLE \"Image Album\"\nFILE \"image.flac\" WAVE\n";
        const char* titles[] = {"One", "Two", "Three"};
        const char* starts[] = {"00:00:00", "00:02:00", "00:04:00"};
        for (int i = 0; i < tracks; ++i)
            text += QStringLiteral("  TRACK %1 AUDIO\n    TITLE \"%2\"\n    INDEX 01 %3\n")
                        .arg(i + 1, 2, 10, QChar('0'))
                        .arg(titles[i], starts[i])
                        .toUtf8();
        return text;
    }

    void library()
    {
        for (int i = 1; i <= 3; ++i)
            flacTrack(m_lib + QStringLiteral("/FLAC Album/0%1.flac").arg(i), i, QStringLiteral("Song %1").arg(i),
                      "FLAC Album", 300 + 100 * i);
        albumImage();
        oggTrack(m_lib + "/Ogg Album/01.ogg", "Ogg One", 800);
        oggTrack(m_lib + "/Ogg Album/02.ogg", "Ogg Two", 900);
    }

    CommandResult sync(const QStringList& extra = {})
    {
        return cli(QStringList{"--sync", "--output", m_dest} + extra + QStringList{m_lib});
    }

    // Every file below the copy with its size and modification time; the
    // record is left out.
    std::map<QString, std::pair<qint64, qint64>> stamps() const
    {
        std::map<QString, std::pair<qint64, qint64>> result;
        for (const QString& file : filesBelow(m_dest)) {
            if (file.startsWith(".brisola-sync"))
                continue;
            struct stat info { };
            ::stat(QFile::encodeName(m_dest + '/' + file).constData(), &info);
            result[file] = {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
        }
        return result;
    }

    static QString summary(const CommandResult& result)
    {
        const auto match = QRegularExpression("(Synced|Would sync) [^\n]*").match(QString::fromUtf8(result.err));
        return match.hasMatch() ? match.captured(0) : QString();
    }

    // The summary up to its time, which differs from run to run.
    static QString counts(const CommandResult& result)
    {
        return summary(result).section(" in ", 0, 0).section(" →", 0, 0);
    }

    QString m_lib, m_dest, m_trash;
};

TEST_F(CliSync, TheSecondSyncDoesExactlyWhatChangedAndTheThirdWritesNothing)
{
    library();
    // A file of the user's own at the path a later album's output takes, and
    // one that no source made.
    writeFile(m_dest + "/Library/New Album/01.mp3", "the user's own file");
    writeFile(m_dest + "/notes.txt", "notes");

    auto first = sync({"-V", "2"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(counts(first), "Synced 8 files: 8 converted, 0 tags updated, 0 pruned, 0 up to date, 0 failed");
    const QStringList made{"Library/FLAC Album/01.mp3",  "Library/FLAC Album/02.mp3",
                           "Library/FLAC Album/03.mp3",  "Library/Image/01 - One.mp3",
                           "Library/Image/02 - Two.mp3", "Library/Image/03 - Three.mp3",
                           "Library/New Album/01.mp3",   "Library/Ogg Album/01.mp3",
                           "Library/Ogg Album/02.mp3",   "notes.txt"};
    const QStringList files = filesBelow(m_dest).filter(QRegularExpression("^(?!\\.brisola-sync)"));
    EXPECT_EQ(files, made);
    const auto before = stamps();
    const QByteArray retaggedAudio = mp3Audio(readFile(m_dest + "/Library/FLAC Album/02.mp3"));
    const QByteArray firstTrackAudio = mp3Audio(readFile(m_dest + "/Library/Image/01 - One.mp3"));
    const QByteArray replacedOutput = readFile(m_dest + "/Library/FLAC Album/03.mp3");

    // The week's changes: a new album, a title, new audio for one track, a
    // deleted track, and the image's sheet without its last track. That
    // track's output goes; the track before it now runs to the image's end
    // (new audio), and the first track's tags say 2 tracks instead of 3.
    flacTrack(m_lib + "/New Album/01.flac", 1, "New One", "New Album", 1000);
    flacTrack(m_lib + "/New Album/02.flac", 2, "New Two", "New Album", 1100);
    ASSERT_EQ(
        run("metaflac", {"--remove-tag=TITLE", "--set-tag=TITLE=Song 2 (Remastered)", m_lib + "/FLAC Album/02.flac"})
            .exitCode,
        0);
    flacTrack(m_lib + "/FLAC Album/03.flac", 3, "Song 3", "FLAC Album", 1500, 1.4);
    ASSERT_TRUE(QFile::remove(m_lib + "/Ogg Album/02.ogg"));
    writeFile(m_lib + "/Image/image.cue", sheet(2));
    QMap<QString, QByteArray> sources;
    QDirIterator walk(m_lib, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        sources[path] = md5OfFile(path);
    }

    // The dry run says what the sync will do and writes nothing.
    const auto dry = sync({"-V", "2", "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    QStringList lines = QString::fromUtf8(dry.out).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(
        lines,
        (QStringList{"convert again (audio changed) " + m_lib + "/FLAC Album/03.flac",
                     "convert again (audio changed) " + m_lib + "/Image/image.flac (track 2)",
                     "new " + m_lib + "/New Album/01.flac", "new " + m_lib + "/New Album/02.flac",
                     "prune " + m_dest + "/Library/Image/03 - Three.mp3",
                     "prune " + m_dest + "/Library/Ogg Album/02.mp3", "update tags " + m_lib + "/FLAC Album/02.flac",
                     "update tags " + m_lib + "/Image/image.flac (track 1)"}));
    EXPECT_EQ(counts(dry), "Would sync 10 files: 4 to convert, 2 tags to update, 2 to prune, 2 up to date");
    EXPECT_EQ(stamps(), before);
    const auto verbose = sync({"-V", "2", "--dry-run", "-v"});
    EXPECT_TRUE(verbose.out.contains(("keep " + m_lib + "/FLAC Album/01.flac\n").toUtf8()))
        << verbose.out.toStdString();

    const auto second = sync({"-V", "2"});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(counts(second), "Synced 10 files: 4 converted, 2 tags updated, 2 pruned, 2 up to date, 0 failed");
    EXPECT_TRUE(summary(second).endsWith(" → " + m_dest)) << summary(second).toStdString();
    // The list of what the sync wrote: the new and re-encoded outputs, and
    // those whose tags it rewrote in place.
    QStringList written = QString::fromUtf8(second.out).split('\n', Qt::SkipEmptyParts);
    written.sort();
    EXPECT_EQ(written,
              (QStringList{m_dest + "/Library/FLAC Album/02.mp3", m_dest + "/Library/FLAC Album/03.mp3",
                           m_dest + "/Library/Image/01 - One.mp3", m_dest + "/Library/Image/02 - Two.mp3",
                           m_dest + "/Library/New Album/01 2.mp3", m_dest + "/Library/New Album/02.mp3"}));
    const auto after = stamps();
    // Untouched: every output whose source did not change, and the user's files.
    for (const QString same :
         {"Library/FLAC Album/01.mp3", "Library/Ogg Album/01.mp3", "Library/New Album/01.mp3", "notes.txt"})
        EXPECT_EQ(after.at(same), before.at(same)) << same.toStdString();
    EXPECT_EQ(readFile(m_dest + "/Library/New Album/01.mp3"), "the user's own file");
    EXPECT_TRUE(second.err.contains("kept " + (m_dest + "/Library/New Album/01.mp3").toUtf8()));
    // The new album beside the user's file.
    EXPECT_TRUE(after.count("Library/New Album/01 2.mp3"));
    EXPECT_TRUE(after.count("Library/New Album/02.mp3"));
    // The re-tagged track: new tags, the same MPEG frames.
    EXPECT_NE(after.at("Library/FLAC Album/02.mp3"), before.at("Library/FLAC Album/02.mp3"));
    EXPECT_EQ(probeTags(m_dest + "/Library/FLAC Album/02.mp3")["title"].toString(), "Song 2 (Remastered)");
    EXPECT_EQ(mp3Audio(readFile(m_dest + "/Library/FLAC Album/02.mp3")), retaggedAudio);
    EXPECT_EQ(probeTags(m_dest + "/Library/Image/01 - One.mp3")["track"].toString(), "1/2");
    EXPECT_EQ(mp3Audio(readFile(m_dest + "/Library/Image/01 - One.mp3")), firstTrackAudio);
    // The new audio, and the old output in the trash.
    EXPECT_NE(readFile(m_dest + "/Library/FLAC Album/03.mp3"), replacedOutput);
    EXPECT_EQ(readFile(m_trash + "/03.mp3"), replacedOutput);
    // The pruned outputs went to the trash, never anywhere else.
    EXPECT_FALSE(after.count("Library/Ogg Album/02.mp3"));
    EXPECT_FALSE(after.count("Library/Image/03 - Three.mp3"));
    EXPECT_TRUE(QFileInfo::exists(m_trash + "/02.mp3"));
    EXPECT_TRUE(QFileInfo::exists(m_trash + "/03 - Three.mp3"));
    // No source was written.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        EXPECT_EQ(md5OfFile(it.key()), it.value()) << it.key().toStdString();

    const auto third = sync({"-V", "2"});
    ASSERT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_EQ(counts(third), "Synced 8 files: 0 converted, 0 tags updated, 0 pruned, 8 up to date, 0 failed");
    EXPECT_EQ(stamps(), after);

    // Another output format converts every output again, in place.
    const auto v0 = sync({"-V", "0"});
    ASSERT_EQ(v0.exitCode, 0) << v0.err.toStdString();
    EXPECT_EQ(counts(v0), "Synced 8 files: 8 converted, 0 tags updated, 0 pruned, 0 up to date, 0 failed");
    const auto reencoded = stamps();
    EXPECT_EQ(reencoded.size(), after.size());
    for (const auto& [file, stamp] : reencoded) {
        if (file == "notes.txt" || file == "Library/New Album/01.mp3")
            EXPECT_EQ(stamp, after.at(file)) << file.toStdString();
        else
            EXPECT_NE(stamp, after.at(file)) << file.toStdString();
    }
    EXPECT_EQ(readFile(m_dest + "/notes.txt"), "notes");
    EXPECT_EQ(readFile(m_dest + "/Library/New Album/01.mp3"), "the user's own file");
}

TEST_F(CliSync, ASyncKilledMidwayIsFinishedByTheNext)
{
    // Long enough that outputs are still being made when the first three are in.
    for (int i = 1; i <= 16; ++i)
        flacTrack(m_lib + QStringLiteral("/Album/%1.flac").arg(i, 2, 10, QChar('0')), i, QStringLiteral("T%1").arg(i),
                  "Album", 200 + 20 * i, 5.0);
    QProcess process;
    start(process, {"--sync", "-j", "2", "--output", m_dest, m_lib});
    ASSERT_TRUE(waitUntil(
        [&] { return filesBelow(m_dest).filter(QRegularExpression("^Library/Album/\\d+\\.mp3$")).size() >= 3; },
        std::chrono::seconds(120)));
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();

    const auto again = sync();
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    QStringList expected;
    for (int i = 1; i <= 16; ++i)
        expected << QStringLiteral("Library/Album/%1.mp3").arg(i, 2, 10, QChar('0'));
    // Complete, once each, and no staging copy left behind.
    EXPECT_EQ(filesBelow(m_dest).filter(QRegularExpression("^(?!\\.brisola-sync)")), expected);
    const auto settled = sync();
    EXPECT_EQ(counts(settled), "Synced 16 files: 0 converted, 0 tags updated, 0 pruned, 16 up to date, 0 failed");
}

TEST_F(CliSync, TwoSyncsOfOneFolderNeverRunAtOnce)
{
    // Long enough that the first is still running when the second starts.
    for (int i = 1; i <= 6; ++i)
        flacTrack(m_lib + QStringLiteral("/Album/%1.flac").arg(i), i, QStringLiteral("T%1").arg(i), "Album", 300, 8.0);
    QProcess first;
    start(first, {"--sync", "-j", "1", "--output", m_dest, m_lib});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(m_dest + "/.brisola-sync.lock"); }, std::chrono::seconds(60)));
    const auto second = sync();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(
        QStringLiteral("another sync of %1 is running (process %2)").arg(m_dest).arg(first.processId()).toUtf8()))
        << second.err.toStdString();
    const auto firstResult = finish(first);
    EXPECT_EQ(firstResult.exitCode, 0) << firstResult.err.toStdString();
    EXPECT_EQ(counts(sync()), "Synced 6 files: 0 converted, 0 tags updated, 0 pruned, 6 up to date, 0 failed");
}

TEST_F(CliSync, ASourceThatFailsKeepsItsOldOutputAndTheRunSaysSo)
{
    flacTrack(m_lib + "/Album/01.flac", 1, "Good", "Album", 300);
    flacTrack(m_lib + "/Album/02.flac", 2, "Bad", "Album", 400);
    ASSERT_EQ(sync().exitCode, 0);
    const QByteArray old = readFile(m_dest + "/Library/Album/02.mp3");
    // The source is damaged: its audio cannot be decoded any more.
    QByteArray damaged = readFile(m_lib + "/Album/02.flac");
    damaged.truncate(damaged.size() / 2);
    damaged.append(QByteArray(4096, '\x55'));
    writeFile(m_lib + "/Album/02.flac", damaged);

    const auto result = sync();
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(counts(result).endsWith(", 1 failed")) << summary(result).toStdString();
    EXPECT_EQ(readFile(m_dest + "/Library/Album/02.mp3"), old);
    EXPECT_FALSE(QFileInfo::exists(m_trash + "/02.mp3"));
}

TEST_F(CliSync, NoPruneKeepsTheOutputsOfSourcesThatAreGone)
{
    flacTrack(m_lib + "/Album/01.flac", 1, "One", "Album", 300);
    flacTrack(m_lib + "/Album/02.flac", 2, "Two", "Album", 400);
    ASSERT_EQ(sync().exitCode, 0);
    ASSERT_TRUE(QFile::remove(m_lib + "/Album/02.flac"));
    const auto kept = sync({"--no-prune"});
    EXPECT_EQ(counts(kept), "Synced 1 files: 0 converted, 0 tags updated, 0 pruned, 1 up to date, 0 failed");
    EXPECT_TRUE(QFileInfo::exists(m_dest + "/Library/Album/02.mp3"));
    const auto pruned = sync();
    EXPECT_EQ(counts(pruned), "Synced 2 files: 0 converted, 0 tags updated, 1 pruned, 1 up to date, 0 failed");
    EXPECT_FALSE(QFileInfo::exists(m_dest + "/Library/Album/02.mp3"));
    EXPECT_TRUE(QFileInfo::exists(m_trash + "/02.mp3"));
}

// The first sync of a copy made before it was kept in step: for each state
// the output path can be in, what the folder holds afterwards (no numbered
// copy beside an output of this source, nothing of the user's replaced), the
// record, the list on standard output; and a second sync changes nothing.
TEST_F(CliSync, TheFirstSyncOfAnEarlierCopyAdoptsItsOutputsAndNeverDoublesIt)
{
    enum class At { Nothing, OurOutput, OurOutputTagsChanged, OurOutputOtherFormat, OtherMP3, OtherFile, Folder };
    struct Row {
        const char* name;
        At at;
        QStringList files; // below the copy afterwards
        const char* counts; // of the first sync
        QStringList listed; // on standard output, below the copy
        QString output; // the record's output of the source
        bool keptLine; // a line that says the file at the name stays
    };
    const QString own = "Library/Album/01.mp3", beside = "Library/Album/01 2.mp3";
    const Row rows[] = {
        {"nothing", At::Nothing, {own}, "1 converted, 0 tags updated, 0 pruned, 0 up to date", {own}, own, false},
        {"our output", At::OurOutput, {own}, "0 converted, 0 tags updated, 0 pruned, 1 up to date", {}, own, false},
        {"our output, tags changed since",
         At::OurOutputTagsChanged,
         {own},
         "0 converted, 1 tags updated, 0 pruned, 0 up to date",
         {own},
         own,
         false},
        {"our output in another format",
         At::OurOutputOtherFormat,
         {own},
         "1 converted, 0 tags updated, 0 pruned, 0 up to date",
         {own},
         own,
         false},
        {"another MP3",
         At::OtherMP3,
         {beside, own},
         "1 converted, 0 tags updated, 0 pruned, 0 up to date",
         {beside},
         beside,
         true},
        {"a file that is no MP3",
         At::OtherFile,
         {beside, own},
         "1 converted, 0 tags updated, 0 pruned, 0 up to date",
         {beside},
         beside,
         true},
        {"a folder",
         At::Folder,
         {beside, own + "/inside.txt"},
         "1 converted, 0 tags updated, 0 pruned, 0 up to date",
         {beside},
         beside,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(m_lib).removeRecursively();
        QDir(m_dest).removeRecursively();
        QDir(m_trash).removeRecursively();
        flacTrack(m_lib + "/Album/01.flac", 1, "One", "Album", 440);
        QByteArray before;
        switch (row.at) {
        case At::Nothing:
            break;
        case At::OurOutput:
        case At::OurOutputTagsChanged:
        case At::OurOutputOtherFormat: {
            // The copy as a plain conversion made it, before any sync.
            const auto plain = cli(
                {"-V", row.at == At::OurOutputOtherFormat ? "5" : "2", "--keep-structure", "--output", m_dest, m_lib});
            ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
            ASSERT_EQ(filesBelow(m_dest), QStringList{own});
            if (row.at == At::OurOutputTagsChanged) {
                ASSERT_EQ(
                    run("metaflac", {"--remove-tag=TITLE", "--set-tag=TITLE=One (Live)", m_lib + "/Album/01.flac"})
                        .exitCode,
                    0);
            }
            break;
        }
        case At::OtherMP3: {
            // An MP3 of another sound, of another length, with the same tags.
            const QString other = wav("other", 2.0, 660);
            QDir().mkpath(m_dest + "/Library/Album");
            ASSERT_EQ(run("lame",
                          {"--silent", "-V", "2", "--tt", "One", "--ta", "Band", "--tl", "Album", "--tn", "1", other,
                           m_dest + '/' + own})
                          .exitCode,
                      0);
            break;
        }
        case At::OtherFile:
            writeFile(m_dest + '/' + own, "the user's own notes");
            break;
        case At::Folder:
            writeFile(m_dest + '/' + own + "/inside.txt", "a folder of the user's");
            break;
        }
        if (QFileInfo(m_dest + '/' + own).isFile())
            before = readFile(m_dest + '/' + own);
        const auto earlier = stamps();

        const auto first = sync({"-V", "2"});
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_EQ(counts(first), QStringLiteral("Synced 1 files: %1, 0 failed").arg(row.counts));
        EXPECT_EQ(filesBelow(m_dest).filter(QRegularExpression("^(?!\\.brisola-sync)")), row.files);
        // Only an output converted again in another format is replaced, and
        // the earlier one goes to the trash.
        if (row.at == At::OurOutputOtherFormat) {
            EXPECT_EQ(readFile(m_trash + "/01.mp3"), before);
            EXPECT_NE(readFile(m_dest + '/' + own), before);
        } else {
            EXPECT_TRUE(filesBelow(m_trash).isEmpty()) << filesBelow(m_trash).join(' ').toStdString();
        }
        QStringList listed;
        for (const QString& line : QString::fromUtf8(first.out).split('\n', Qt::SkipEmptyParts))
            listed << QDir(m_dest).relativeFilePath(line);
        EXPECT_EQ(listed, row.listed) << first.out.toStdString();
        EXPECT_EQ(first.err.contains(("kept " + m_dest + '/' + own + ": Brisola did not make it from").toUtf8()),
                  row.keptLine)
            << first.err.toStdString();

        // The record names the output made from the source.
        const auto record = run("/usr/bin/python3",
                                {"-c",
                                 "import sqlite3, sys\n"
                                 "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                                 "for source, output in db.execute('SELECT source, output FROM outputs'):\n"
                                 "    print(source + '|' + output)\n",
                                 m_dest + "/.brisola-sync.db"});
        EXPECT_EQ(QString::fromUtf8(record.out).trimmed(), m_lib + "/Album/01.flac|" + row.output)
            << record.err.toStdString();

        // The file at the name: an adopted output keeps its audio (and, with
        // its tags unchanged, every byte and its time); the user's stays as it was.
        const QString at = m_dest + '/' + own;
        if (row.at == At::OurOutput) {
            EXPECT_EQ(stamps().at(own), earlier.at(own));
        }
        if (row.at == At::OurOutputTagsChanged) {
            EXPECT_EQ(mp3Audio(readFile(at)), mp3Audio(before));
            const auto title = run("/usr/bin/python3",
                                   {"-c", "import sys, mutagen.id3; print(mutagen.id3.ID3(sys.argv[1])['TIT2'])", at});
            EXPECT_EQ(QString::fromUtf8(title.out).trimmed(), "One (Live)") << title.err.toStdString();
        }
        if (row.at == At::OtherMP3 || row.at == At::OtherFile) {
            EXPECT_EQ(readFile(at), before);
        }
        if (row.keptLine) {
            const auto title = run("/usr/bin/python3",
                                   {"-c",
                                    "import sys, mutagen.mp3; f = mutagen.mp3.MP3(sys.argv[1]); "
                                    "print(f.tags['TIT2'], round(f.info.length))",
                                    m_dest + '/' + beside});
            EXPECT_EQ(QString::fromUtf8(title.out).trimmed(), "One 1") << title.err.toStdString();
        }

        // A second sync changes nothing.
        const auto made = stamps();
        const auto second = sync({"-V", "2"});
        ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(counts(second), "Synced 1 files: 0 converted, 0 tags updated, 0 pruned, 1 up to date, 0 failed");
        EXPECT_EQ(stamps(), made);
        EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();
    }
}

} // namespace
