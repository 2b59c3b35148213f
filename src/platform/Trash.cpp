/*
 * Makes sure the home trash exists before a file is handed to Qt's trash call. The move first asks
 * for the trash folder, which is built level by level from the nearest parent that exists. A
 * failure at either step ends the move and leaves its reason in error, if the caller passed one.
 */
#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the folder and its missing parents; the folders made get the mode.
bool makeFolder(const QString& path, mode_t mode, QString* error)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // exists() follows links, so a dangling link is caught by isSymLink().
    if (info.exists() || info.isSymLink()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    const QString parent = info.path();
    if (parent != path && !makeFolder(parent, 0700, error))
        return false;
    // Another process may have made the folder since the check above, so EEXIST counts as success.
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

} // namespace

QString Trash::homeTrash(QString* error)
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString trash = dataHome + QStringLiteral("/Trash");
    for (const QString& folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (!makeFolder(folder, 0700, error))
            return {};
    }
    return trash;
}

bool Trash::moveToTrash(const QString& path, QString* error)
{
    QString reason;
    if (homeTrash(&reason).isEmpty()) {
        if (error)
            *error = QStringLiteral("No trash can be made (%1)").arg(reason);
        return false;
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
