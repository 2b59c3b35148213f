/*
 * Checks that the quarantine attribute is removed from single files and whole folder trees. The
 * helpers set and look for it through the system calls themselves, so the class is not tested
 * against itself. Where the file system refuses user attributes, the tests are skipped.
 */
#include "platform/FileAttributes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

using namespace brisola::test;

namespace {

// Linux lets ordinary programs set attributes only under "user.", so the attribute is stored with
// that prefix.
const char* const kStoredName = "user.com.apple.quarantine";

bool setAttribute(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    return setxattr(p.constData(), kStoredName, "0081;x", 6, 0) == 0;
}

bool hasAttribute(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // A size of zero asks only for the value's length, so an empty value counts as present too.
    return getxattr(p.constData(), kStoredName, nullptr, 0) >= 0;
}

TEST(FileAttributesTest, RemoveXAttrReportsSuccessAndErrors)
{
    const QString dir = makeTempDir();
    const QString file = dir + "/out.mp3";
    writeFile(file, "x");
    if (!setAttribute(file))
        GTEST_SKIP() << "this file system keeps no user attributes";

    EXPECT_EQ(FileAttributes::removeXAttr(FileAttributes::kQuarantineAttribute, file, FileAttributes::kNoFollow), 0);
    EXPECT_FALSE(hasAttribute(file));

    // Cleared before each call, so that an error left by an earlier one cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(FileAttributes::removeXAttr(FileAttributes::kQuarantineAttribute, file, 0), -1);
    EXPECT_EQ(errno, ENODATA);
    errno = 0;
    EXPECT_EQ(FileAttributes::removeXAttr(FileAttributes::kQuarantineAttribute, dir + "/missing", 0), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(FileAttributes::removeXAttr(FileAttributes::kQuarantineAttribute, QString(), 0), -1);
    EXPECT_EQ(errno, EDOM);
}

TEST(FileAttributesTest, ReleaseFromQuarantineWalksFoldersWithoutFollowingLinks)
{
    const QString dir = makeTempDir();
    const QString outside = makeTempDir() + "/elsewhere.mp3";
    writeFile(outside, "x");
    const QStringList files = {dir + "/a.mp3", dir + "/Artist/Album/b.mp3", dir + "/Artist/.hidden.mp3"};
    for (const QString& f : files)
        writeFile(f, "x");
    // The link's target lies outside the folder and is marked too; it must keep its mark when the
    // tree is released.
    QFile::link(outside, dir + "/Artist/link.mp3");
    // The folders themselves carry the mark, not just the files in them.
    const QStringList released = QStringList(files) << dir << dir + "/Artist";
    const QStringList marked = QStringList(released) << outside;
    for (const QString& f : marked)
        if (!setAttribute(f))
            GTEST_SKIP() << "this file system keeps no user attributes";

    FileAttributes::releaseFromQuarantine(dir);
    for (const QString& f : released)
        EXPECT_FALSE(hasAttribute(f)) << f.toStdString();
    EXPECT_TRUE(hasAttribute(outside));

    // A single file, a missing path: silent either way.
    FileAttributes::releaseFromQuarantine(outside);
    EXPECT_FALSE(hasAttribute(outside));
    FileAttributes::releaseFromQuarantine(dir + "/missing");
}

} // namespace
