#include "TestSupport.h"

#include "platform/ReplacementFile.h"
#include "platform/StagedFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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

} // namespace
