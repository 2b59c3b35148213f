/*
 * Puts files in place in two independent steps: a synced copy under a temporary name, and a rename
 * that refuses a taken name. Failures go through setError, which reads errno, so it has to run
 * before any other call that could change it.
 */
#include "FilePlacement.h"

#include "platform/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void setError(QString* error, const QString& what)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool FilePlacement::renameWithoutReplacing(const QString& from, const QString& to, QString* error, bool* exists)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a new link fails the
        // same way when the name is taken.
        result = ::link(source.constData(), target.constData());
        // For a moment both names lead to the same file; the old one goes only once the new one
        // exists.
        if (result == 0)
            ::unlink(source.constData());
    }
    // errno is meaningful only after a failure, hence the test of result first.
    if (exists)
        *exists = result != 0 && errno == EEXIST;
    if (result != 0) {
        setError(error, QStringLiteral("Could not rename %1 to %2").arg(from, to));
        return false;
    }
    return true;
}

std::optional<StagedFile> FilePlacement::stagingCopy(const QString& file, const QString& folder, const QString& suffix,
                                                     QString* error)
{
    const Descriptor in(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        setError(error, QStringLiteral("Could not read %1").arg(file));
        return std::nullopt;
    }
    const QByteArray ending = QFile::encodeName(suffix);
    QByteArray pattern = StagedFile::hiddenNamePattern(folder, {}, ending);
    // mkostemps writes the name it chose into pattern, so pattern is the real path from here on.
    // The length tells it how many bytes after the X's to keep: 4 for ".m4a".
    const Descriptor out(::mkostemps(pattern.data(), int(ending.size()), O_CLOEXEC));
    if (out.fd < 0) {
        setError(error, QStringLiteral("Could not create a file in %1").arg(folder));
        return std::nullopt;
    }
    StagedFile staged(pattern);
    // mkostemps creates the file with mode 0600, so the mode is widened here. The sync comes last,
    // so success means the data has been flushed.
    if (!copyAllBytes(in.fd, out.fd) || ::fchmod(out.fd, 0644) != 0 || ::fsync(out.fd) != 0) {
        // The message is built before unlink, which may overwrite errno.
        setError(error, QStringLiteral("Could not copy %1 to %2").arg(file, folder));
        ::unlink(pattern.constData());
        return std::nullopt;
    }
    return staged;
}

bool FilePlacement::isRegularFile(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}
