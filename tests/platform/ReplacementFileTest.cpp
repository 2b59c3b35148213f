/*
 * Checks that ReplacementFile lets a file be changed through a copy beside it. open() makes the
 * copy, the test writes to it at path(), and commit() renames it over the target with the old
 * mode, owner and extended attributes. Without a commit the copy goes with the object and the
 * target stays as it was.
 */
#include "TestSupport.h"

#include "platform/ReplacementFile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace brisola::test;

namespace {

QStringList entries(const QString& dir)
{
    // Hidden files are listed too, so that a copy left behind under a dot name would be noticed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ReplacementFile, CommitPutsTheChangedCopyInPlaceWithTheFilesAttributes)
{
    const QString dir = makeTempDir();
    const QString target = dir + "/song.mp3";
    writeFile(target, "old content");
    const QByteArray path = QFile::encodeName(target);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    // Giving a file to another owner takes root, so other users check with their own ids.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    // Not every file system takes user attributes; where this fails, the check at the end is left
    // out.
    const bool haveXattr = ::setxattr(path.constData(), "user.brisola.test", "kept", 4, 0) == 0;
    struct stat before { };
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    ReplacementFile replacement(target);
    ASSERT_TRUE(replacement.open()) << replacement.error().toStdString();
    // A rename replaces a file in one step only within one file system, hence the same directory.
    EXPECT_EQ(QFileInfo(replacement.path()).path(), dir);
    EXPECT_EQ(readFile(replacement.path()), "old content");
    writeFile(replacement.path(), "new content");
    // Until the commit the file keeps its old content.
    EXPECT_EQ(readFile(target), "old content");
    ASSERT_TRUE(replacement.commit()) << replacement.error().toStdString();

    EXPECT_EQ(readFile(target), "new content");
    EXPECT_EQ(entries(dir), QStringList{"song.mp3"});
    struct stat after { };
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file, renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (haveXattr) {
        // The attribute is stored without a closing zero; the zeroed buffer supplies it for the
        // string comparison.
        char value[8] = {};
        EXPECT_EQ(::getxattr(path.constData(), "user.brisola.test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

TEST(ReplacementFile, AnUncommittedCopyGoesAndTheFileStays)
{
    const QString dir = makeTempDir();
    const QString target = dir + "/song.mp3";
    writeFile(target, "old content");
    {
        // The block ends the object's life without a commit, and its destructor has to remove the
        // copy.
        ReplacementFile replacement(target);
        ASSERT_TRUE(replacement.open());
        writeFile(replacement.path(), "half");
    }
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_EQ(entries(dir), QStringList{"song.mp3"});

    ReplacementFile missing(dir + "/missing.mp3");
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(missing.error().startsWith("Could not read")) << missing.error().toStdString();
    // A commit after a failed open has to fail as well and must not create the file.
    EXPECT_FALSE(missing.commit());
    EXPECT_EQ(entries(dir), QStringList{"song.mp3"});
}

} // namespace
