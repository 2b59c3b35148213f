// The record of a library sync: entries survive a reopen, a run that died
// between "pending" and "done" is finished by the next open whichever side
// of the rename it died on, a second writer is refused with a clear reason,
// and the reader takes only well-formed entries.
#include "TestSupport.h"

#include "conversion/SyncRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace brisola::test;

namespace {

class SyncRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = makeTempDir();
        QDir().mkpath(m_folder + "/Album");
    }

    SyncRecordEntry entry(const QString& source, const QString& output) const
    {
        SyncRecordEntry e;
        e.source = source;
        e.output = output;
        e.sourceStamp = {1234, 5678};
        e.audioDigest = QByteArray("audio");
        e.tagDigest = QByteArray("tags");
        e.format = "V2";
        return e;
    }

    // A complete output file beside the record, as a staging copy would be.
    QString writeOutput(const QString& relative, const QByteArray& bytes) const
    {
        writeFile(m_folder + '/' + relative, bytes);
        return m_folder + '/' + relative;
    }

    QString m_folder;
};

TEST_F(SyncRecordTest, EntriesSurviveAReopenWithOutputsRelativeToTheFolder)
{
    QString error;
    {
        auto record = SyncRecord::open(m_folder, &error);
        ASSERT_TRUE(record) << error.toStdString();
        SyncRecordEntry track = entry("/music/image.flac", "Album/02 - Two.mp3");
        track.sheet = "/music/image.cue";
        track.track = 2;
        track.outputStamp = FileStamp::of(writeOutput(track.output, "mp3"));
        ASSERT_TRUE(record->writeEntry(track, &error)) << error.toStdString();
        ASSERT_TRUE(record->writeEntry(entry("/music/a.flac", "Album/a.mp3"), &error));
    }
    auto again = SyncRecord::open(m_folder, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->entries().size(), 2);
    const SyncRecordEntry* track = again->find(SyncRecordEntry::keyOf("/music/image.flac", "/music/image.cue", 2));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->output, "Album/02 - Two.mp3");
    EXPECT_EQ(again->absoluteOutput(*track), m_folder + "/Album/02 - Two.mp3");
    EXPECT_EQ(track->outputStamp, FileStamp::of(m_folder + "/Album/02 - Two.mp3"));
    EXPECT_EQ(track->audioDigest, QByteArray("audio"));
    EXPECT_TRUE(again->find("/music/a.flac"));
    EXPECT_FALSE(again->find("/music/image.flac"));
}

// The two sides of the rename an interrupted run may have died on, and the
// older output at another name that the finished entry leaves to the trash.
TEST_F(SyncRecordTest, APendingEntryIsSettledByTheNextOpen)
{
    struct Case {
        const char* name;
        bool renamed; // the output took its name before the run died
        bool elsewhere; // the older output has another name
    };
    for (const Case& c : {Case{"died before the rename", false, false}, Case{"died after the rename", true, false},
                          Case{"died after the rename, old output elsewhere", true, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        QString error;
        const QString oldPath = c.elsewhere ? "Album/old name.mp3" : "Album/a.mp3";
        SyncRecordEntry done = entry("/music/a.flac", oldPath);
        done.outputStamp = FileStamp::of(writeOutput(oldPath, "old output"));
        {
            auto record = SyncRecord::open(m_folder, &error);
            ASSERT_TRUE(record) << error.toStdString();
            ASSERT_TRUE(record->writeEntry(done, &error));
            // The staging copy is complete; the pending entry names it.
            const QString staged = writeOutput("Album/.brisola-abc123.mp3", "new output, longer");
            SyncRecordEntry pending = entry("/music/a.flac", "Album/a.mp3");
            pending.format = "V0";
            pending.outputStamp = FileStamp::of(staged);
            pending.staged = "Album/.brisola-abc123.mp3";
            ASSERT_TRUE(record->writePending(pending, &error)) << error.toStdString();
            if (c.renamed) {
                QFile::remove(m_folder + "/Album/a.mp3");
                ASSERT_TRUE(QFile::rename(staged, m_folder + "/Album/a.mp3"));
            }
            // The process dies here: the record is closed without a word.
        }
        auto record = SyncRecord::open(m_folder, &error);
        ASSERT_TRUE(record) << error.toStdString();
        const SyncRecordEntry* settled = record->find("/music/a.flac");
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->format, c.renamed ? "V0" : "V2");
        EXPECT_EQ(settled->output, c.renamed ? "Album/a.mp3" : oldPath);
        EXPECT_TRUE(settled->staged.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(m_folder + "/Album/.brisola-abc123.mp3"));
        EXPECT_EQ(record->supersededOutputs(),
                  c.renamed && c.elsewhere ? QStringList{m_folder + "/Album/old name.mp3"} : QStringList());
        // Settled once: a third open finds nothing pending.
        record.reset();
        auto third = SyncRecord::open(m_folder, &error);
        ASSERT_TRUE(third);
        EXPECT_TRUE(third->supersededOutputs().isEmpty());
        const auto contents = SyncRecord::load(m_folder + '/' + SyncRecord::kFileName, &error);
        ASSERT_TRUE(contents);
        EXPECT_TRUE(contents->pending.isEmpty());
    }
}

TEST_F(SyncRecordTest, ASecondWriterIsRefusedWhileTheFirstHoldsTheRecord)
{
    QString error;
    auto first = SyncRecord::open(m_folder, &error);
    ASSERT_TRUE(first) << error.toStdString();
    auto second = SyncRecord::open(m_folder, &error);
    EXPECT_FALSE(second);
    EXPECT_TRUE(error.contains(QStringLiteral("another sync of %1 is running (process %2)")
                                   .arg(QDir::cleanPath(m_folder))
                                   .arg(QCoreApplication::applicationPid())))
        << error.toStdString();
    // A reader for a dry run takes no lock.
    EXPECT_TRUE(SyncRecord::read(m_folder, &error));
    first.reset();
    EXPECT_TRUE(SyncRecord::open(m_folder, &error)) << error.toStdString();
}

TEST_F(SyncRecordTest, AReadOnlyRecordWritesNothing)
{
    QString error;
    auto record = SyncRecord::read(m_folder, &error);
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_TRUE(record->entries().isEmpty());
    EXPECT_TRUE(record->writeEntry(entry("/music/a.flac", "a.mp3"), &error));
    EXPECT_FALSE(QFileInfo::exists(m_folder + '/' + SyncRecord::kFileName));
    EXPECT_FALSE(QFileInfo::exists(m_folder + '/' + SyncRecord::kLockName));
}

// The reader takes what a damaged or hostile file holds without trusting
// it: rows of the wrong kinds and outputs outside the folder are skipped,
// a file that is no record is refused.
TEST_F(SyncRecordTest, TheReaderSkipsMalformedEntriesAndRefusesOtherFiles)
{
    QString error;
    {
        auto record = SyncRecord::open(m_folder, &error);
        ASSERT_TRUE(record) << error.toStdString();
        ASSERT_TRUE(record->writeEntry(entry("/music/good.flac", "good.mp3"), &error));
    }
    const QString file = m_folder + '/' + SyncRecord::kFileName;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "malformed");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        const QString insert = "INSERT INTO outputs VALUES (%1, '', -1, %2, 1, 1, -1, 0, x'00', x'00', 'V2', 1, 1, '')";
        for (const auto& [source, output] :
             {std::pair{"'/music/up.flac'", "'../outside.mp3'"}, std::pair{"'/music/abs.flac'", "'/etc/passwd'"},
              std::pair{"'relative.flac'", "'r.mp3'"}, std::pair{"42", "'n.mp3'"},
              std::pair{"'/music/dot.flac'", "'a/../../b.mp3'"}})
            ASSERT_TRUE(query.exec(insert.arg(source, output))) << source;
        ASSERT_TRUE(query.exec("INSERT INTO outputs VALUES ('/music/size.flac', '', -1, 's.mp3', 'big', 1, -1, 0, "
                               "x'00', x'00', 'V2', 1, 1, '')"));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("malformed");
    const auto contents = SyncRecord::load(file, &error);
    ASSERT_TRUE(contents) << error.toStdString();
    ASSERT_EQ(contents->entries.size(), 1);
    EXPECT_EQ(contents->entries.first().source, "/music/good.flac");
    EXPECT_EQ(contents->skipped, 6);

    const QString other = m_folder + "/other.db";
    writeFile(other, QByteArray("SQLite format 3") + QByteArray(200, '\x7f'));
    EXPECT_FALSE(SyncRecord::load(other, &error));
    writeFile(other, "not a database at all");
    EXPECT_FALSE(SyncRecord::load(other, &error));
    EXPECT_FALSE(SyncRecord::load(m_folder + "/missing.db", &error));
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/missing.db"));
}

// A run killed while it copied an output into place leaves the hidden copy
// that no entry names yet; the next writer removes it, and nothing else.
TEST_F(SyncRecordTest, StagingCopiesOfAKilledRunGoAndOtherHiddenFilesStay)
{
    const QStringList left{"Album/.brisola-AbC123.mp3", ".brisola-x1Y2z3.mp3", "Album/Deep/.brisola-000000"};
    const QStringList kept{"Album/.brisola-notes.txt", "Album/my.brisola-AbC123.mp3", "Album/.hidden.mp3",
                           "Album/a.mp3"};
    for (const QString& file : left + kept)
        writeOutput(file, "bytes");
    QString error;
    {
        auto reader = SyncRecord::read(m_folder, &error);
        ASSERT_TRUE(reader);
    }
    for (const QString& file : left)
        EXPECT_TRUE(QFileInfo::exists(m_folder + '/' + file)) << "a dry run removed " << file.toStdString();
    auto record = SyncRecord::open(m_folder, &error);
    ASSERT_TRUE(record) << error.toStdString();
    for (const QString& file : left)
        EXPECT_FALSE(QFileInfo::exists(m_folder + '/' + file)) << file.toStdString();
    for (const QString& file : kept)
        EXPECT_TRUE(QFileInfo::exists(m_folder + '/' + file)) << file.toStdString();
}

} // namespace
