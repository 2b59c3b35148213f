/*
 * Removes extended attributes through the C library. The quarantine sweep sends the path itself,
 * then each entry found below a real folder, through removeXAttr and drops the results.
 */
#include "FileAttributes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/xattr.h>

namespace {

QByteArray attributeName(const QString& name)
{
    static const char* const namespaces[] = {"user.", "trusted.", "security.", "system."};
    const QByteArray bytes = name.toUtf8();
    // "com.apple.quarantine" becomes "user.com.apple.quarantine", while "user.note" is returned as
    // it is.
    for (const char* prefix : namespaces)
        if (bytes.startsWith(prefix))
            return bytes;
    return "user." + bytes;
}

} // namespace

int FileAttributes::removeXAttr(const QString& name, const QString& path, int options)
{
    const QByteArray fsPath = QFile::encodeName(path);
    // The C calls stop at the first zero byte, so a path holding one would act on a shorter,
    // different path.
    if (fsPath.isEmpty() || fsPath.contains('\0')) {
        errno = EDOM;
        return -1;
    }
    const QByteArray attribute = attributeName(name);
    const int result = (options & kNoFollow) ? lremovexattr(fsPath.constData(), attribute.constData())
                                             : removexattr(fsPath.constData(), attribute.constData());
    return result == 0 ? 0 : -1;
}

void FileAttributes::releaseFromQuarantine(const QString& path)
{
    removeXAttr(kQuarantineAttribute, path, kNoFollow);
    const QFileInfo info(path);
    // isDir follows links, so without the second test a link to a folder would have the target's
    // contents swept.
    if (!info.isDir() || info.isSymLink())
        return;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        removeXAttr(kQuarantineAttribute, it.next(), kNoFollow);
}
