#include "ReplacementFile.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray systemPath(const QString& path)
{
    return QFile::encodeName(path);
}

// The extended attributes of in set on out, as far as this process may set
// them (attributes of a namespace it has no right to write are left out).
bool copyAttributes(int in, int out)
{
    const ssize_t listSize = ::flistxattr(in, nullptr, 0);
    if (listSize < 0)
        return errno == ENOTSUP;
    std::vector<char> names(std::size_t(listSize) + 1, '\0');
    const ssize_t got = ::flistxattr(in, names.data(), names.size());
    if (got < 0)
        return false;
    for (const char* name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size < 0)
            continue;
        std::vector<char> value(std::size_t(size) + 1);
        const ssize_t read = ::fgetxattr(in, name, value.data(), value.size());
        if (read < 0)
            continue;
        if (::fsetxattr(out, name, value.data(), std::size_t(read), 0) != 0 && errno != EPERM && errno != ENOTSUP)
            return false;
    }
    return true;
}

} // namespace

ReplacementFile::ReplacementFile(const QString& target)
    : m_target(target)
{
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        m_target = info.canonicalFilePath();
}

ReplacementFile::~ReplacementFile()
{
    discard();
}

void ReplacementFile::discard()
{
    if (!m_copy.isEmpty() && !m_committed && !m_copyIsTheOnlyWholeContent)
        ::unlink(systemPath(m_copy).constData());
    m_listed.release();
    m_copy.clear();
}

bool ReplacementFile::fail(const QString& what)
{
    m_error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool ReplacementFile::open()
{
    const Descriptor in(::open(systemPath(m_target).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status { };
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0)
        return fail(QStringLiteral("Could not read %1").arg(m_target));

    // A hidden name in the same folder, so that the rename stays on one file system.
    const QFileInfo info(m_target);
    // The name is shortened where the file's own name leaves no room.
    QByteArray name = systemPath(info.fileName());
    if (name.size() > 200)
        name = name.left(200);
    QByteArray pattern = StagedFile::hiddenNamePattern(info.path(), name, {});
    const Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.fd < 0)
        return fail(QStringLiteral("Could not create a copy beside %1").arg(m_target));
    m_copy = QFile::decodeName(pattern);
    m_listed = StagedFile(pattern);

    if (!copyAllBytes(in.fd, out.fd))
        return fail(QStringLiteral("Could not copy %1").arg(m_target));
    // The owner first: changing it may clear the set-id bits that the mode then restores.
    if (::fchown(out.fd, status.st_uid, status.st_gid) != 0 && errno != EPERM)
        return fail(QStringLiteral("Could not keep the owner of %1").arg(m_target));
    if (::fchmod(out.fd, status.st_mode & 07777) != 0)
        return fail(QStringLiteral("Could not keep the permissions of %1").arg(m_target));
    if (!copyAttributes(in.fd, out.fd))
        return fail(QStringLiteral("Could not keep the extended attributes of %1").arg(m_target));
    return true;
}

bool ReplacementFile::commit()
{
    if (m_copy.isEmpty())
        return false;
    {
        const Descriptor copy(::open(systemPath(m_copy).constData(), O_RDONLY | O_CLOEXEC));
        if (copy.fd < 0 || ::fsync(copy.fd) != 0)
            return fail(QStringLiteral("Could not save %1").arg(m_target));
    }
    struct stat status { };
    if (::stat(systemPath(m_target).constData(), &status) != 0)
        return fail(QStringLiteral("Could not replace %1").arg(m_target));
    if (status.st_nlink > 1)
        return writeInPlace();
    if (::rename(systemPath(m_copy).constData(), systemPath(m_target).constData()) != 0)
        return fail(QStringLiteral("Could not replace %1").arg(m_target));
    m_committed = true;
    m_listed.release();
    // The rename itself reaches the disk with the folder.
    const Descriptor folder(
        ::open(systemPath(QFileInfo(m_target).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        ::fsync(folder.fd);
    return true;
}

bool ReplacementFile::writeInPlace()
{
    const Descriptor copy(::open(systemPath(m_copy).constData(), O_RDONLY | O_CLOEXEC));
    const Descriptor target(::open(systemPath(m_target).constData(), O_WRONLY | O_CLOEXEC));
    struct stat status { };
    if (copy.fd < 0 || target.fd < 0 || ::fstat(copy.fd, &status) != 0)
        return fail(QStringLiteral("Could not replace %1").arg(m_target));
    // From here the copy may be the only complete content: a quick exit
    // during the write leaves it.
    m_listed.release();
    // The room first: a full disk or a file-size limit fails here, before a
    // byte of the file has changed.
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(status.st_size) > limit.rlim_cur) {
        errno = EFBIG;
        return fail(QStringLiteral("Could not replace %1").arg(m_target));
    }
    if (::fallocate(target.fd, FALLOC_FL_KEEP_SIZE, 0, status.st_size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(QStringLiteral("Could not replace %1").arg(m_target));
    if (!copyAllBytes(copy.fd, target.fd) || ::ftruncate(target.fd, status.st_size) != 0 || ::fsync(target.fd) != 0) {
        // The file may be mixed now: the copy, which the message names, stays.
        m_copyIsTheOnlyWholeContent = true;
        return fail(QStringLiteral("Could not replace %1; its new content is in %2").arg(m_target, m_copy));
    }
    m_committed = true;
    ::unlink(systemPath(m_copy).constData());
    return true;
}
