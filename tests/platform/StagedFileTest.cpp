#include "TestSupport.h"

#include "platform/ReplacementFile.h"
#include "platform/StagedFile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brisola::test;

namespace {

// What a quick exit removes: the files listed at that moment (also one handed
// on by a move, and a tag update's copy), never one taken off the list, never
// the file a copy was made of.
TEST(StagedFile, QuickExitRemovesTheListedFilesOnly)
{
    const QString dir = makeTempDir();
    for (const char* name : {".listed", ".released", ".moved", "song.mp3"})
        writeFile(dir + "/" + name, "content");

    StagedFile listed(QFile::encodeName(dir + "/.listed"));
    EXPECT_EQ(listed.path(), dir + "/.listed");
    StagedFile released(QFile::encodeName(dir + "/.released"));
    released.release();
    StagedFile moved;
    {
        StagedFile first(QFile::encodeName(dir + "/.moved"));
        moved = std::move(first);
    }
    ReplacementFile replacement(dir + "/song.mp3");
    ASSERT_TRUE(replacement.open()) << replacement.error().toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 5);

    StagedFile::removeAllNow();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{".released", "song.mp3"}));
    EXPECT_EQ(readFile(dir + "/song.mp3"), "content");
}

// The identity a process's hidden names carry: "PID-START" as /proc states it.
QString identityOf(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return QStringLiteral("%1-%2").arg(pid).arg(
        QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2).split(' ').at(19)));
}

// Hidden copies carry the id and start time of the process that writes them;
// the first copy a process makes in a folder sweeps it of the copies of
// processes killed (kill -9) before they could remove theirs. Copies of
// processes that run, this one's own, other users' files, links and names
// that only look alike stay.
TEST(StagedFile, TheFirstCopyInAFolderSweepsItOfTheCopiesOfKilledProcesses)
{
    const QString dir = makeTempDir();
    // Plain fork and exec: QProcess starts its children in a way the thread
    // sanitizer does not follow, which spoils its view of later tests.
    const auto startSleep = [] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const pid_t killed = startSleep();
    const pid_t alive = startSleep();
    ASSERT_GT(killed, 0);
    ASSERT_GT(alive, 0);
    const QString dead = identityOf(killed);
    const QString living = identityOf(alive);
    ::kill(killed, SIGKILL);
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);

    const QStringList gone = {".brisola-" + dead + "-Ab12Cd.mp3", ".Song.mp3.brisola-" + dead + "-xY9zQ0",
                              ".a.b.brisola-" + dead + "-000000"};
    const QStringList staying = {".brisola-" + living + "-Ab12Cd.mp3",
                                 ".Song.mp3.brisola-" + living + "-xY9zQ0",
                                 ".brisola-Ab12Cd.mp3", // of a version that named no process
                                 "brisola-" + dead + "-Ab12Cd.mp3", // not hidden
                                 ".brisola-" + dead + "-Ab1.mp3", // not a name mkstemp makes
                                 "Song.mp3"};
    for (const QString& name : gone + staying)
        writeFile(dir + "/" + name, "content");
    // A link of that name and a file of another user stay too.
    const QString link = ".brisola-" + dead + "-LiNk00.mp3";
    ASSERT_TRUE(QFile::link(dir + "/Song.mp3", dir + "/" + link));
    QStringList expected = staying + QStringList{link};
    if (::getuid() == 0) {
        const QString foreign = ".brisola-" + dead + "-OtHeR0.mp3";
        writeFile(dir + "/" + foreign, "content");
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/" + foreign).constData(), 65534, 65534), 0);
        expected << foreign;
    }

    const QByteArray pattern = StagedFile::hiddenNamePattern(dir, {}, ".mp3");
    EXPECT_EQ(pattern, QFile::encodeName(dir + "/.brisola-" + identityOf(::getpid()) + "-XXXXXX.mp3"));
    EXPECT_EQ(StagedFile::hiddenNamePattern(dir, "Song.mp3", {}),
              QFile::encodeName(dir + "/.Song.mp3.brisola-" + identityOf(::getpid()) + "-XXXXXX"));
    QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);

    // A copy this process makes there, as a tag update makes it, is named for it.
    ReplacementFile replacement(dir + "/Song.mp3");
    ASSERT_TRUE(replacement.open()) << replacement.error().toStdString();
    EXPECT_TRUE(
        QDir(dir).entryList({".Song.mp3.brisola-" + identityOf(::getpid()) + "-*"}, QDir::Files | QDir::Hidden).size()
        == 1);
    EXPECT_EQ(StagedFile::removeLeftovers(dir), 0);
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

} // namespace
