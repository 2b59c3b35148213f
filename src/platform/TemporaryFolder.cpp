#include "TemporaryFolder.h"

#include "platform/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("Brisola-");

QString prefixOfUser()
{
    return kPrefix + QString::asprintf("%.8x-", unsigned(::getuid()));
}

// The folders made, one per system temporary folder (TMPDIR may change while
// the process runs). Never destroyed, so that they are still known to the
// removal at the process's exit, after other statics have gone.
struct OwnFolders {
    std::mutex mutex;
    QString base; // the system temporary folder of the last one made
    QString current; // the folder for base
    std::vector<QByteArray> made;
};

OwnFolders& ownFolders()
{
    static auto* folders = new OwnFolders;
    return *folders;
}

// The last folder made, for removeNow(), which may take no lock: written
// before it is published, never changed once published.
char g_lastMade[PATH_MAX];
std::atomic<bool> g_lastMadePublished{false};

} // namespace

QString TemporaryFolder::path()
{
    OwnFolders& folders = ownFolders();
    const QString base = QDir::tempPath();
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return base; // no folder to make one in: the caller reports it
    std::lock_guard lock(folders.mutex);
    if (folders.current.isEmpty() || folders.base != base) {
        const QString candidate = base + u'/' + prefixOfUser() + ProcessIdentity::ofThisProcess();
        const QByteArray path = QFile::encodeName(candidate);
        folders.base = base;
        if (::mkdir(path.constData(), 0700) == 0) {
            folders.made.push_back(path);
            folders.current = candidate;
            if (!g_lastMadePublished && std::size_t(path.size()) < sizeof g_lastMade) {
                std::memcpy(g_lastMade, path.constData(), std::size_t(path.size()) + 1);
                g_lastMadePublished = true;
            }
        } else {
            folders.current = QDir(candidate).exists() ? candidate : base;
        }
    }
    return folders.current;
}

int TemporaryFolder::removeStale()
{
    int removed = 0;
    const QDir temp(QDir::tempPath());
    const QString prefix = prefixOfUser();
    for (const QString& name : temp.entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QStringList parts = name.mid(prefix.size()).split(u'-');
        bool isNumber = false;
        const qint64 pid = parts.value(0).toLongLong(&isNumber);
        if (parts.size() != 2 || !isNumber || pid <= 0)
            continue;
        // A folder of a process that runs (the same id started at the same
        // moment) stays.
        if (ProcessIdentity::isRunning(name.mid(prefix.size())))
            continue;
        QDir folder(temp.filePath(name));
        if (folder.removeRecursively())
            ++removed;
    }
    return removed;
}

void TemporaryFolder::removeIfEmpty()
{
    // Only folders this process made; none is made now.
    OwnFolders& folders = ownFolders();
    std::lock_guard lock(folders.mutex);
    for (const QByteArray& folder : folders.made)
        ::rmdir(folder.constData());
}

void TemporaryFolder::removeNow() noexcept
{
    if (!g_lastMadePublished)
        return;
    const int folder = ::open(g_lastMade, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    // The folder holds files only. Entries go while it is read, and the
    // encoders go on until the process ends, so one may make a file after a
    // pass: read again from the start until a pass finds nothing more to
    // remove and the folder itself can go (a bounded number of times).
    alignas(dirent64) char buffer[8192];
    for (int attempt = 0; attempt < 8; ++attempt) {
        for (int pass = 0; pass < 8; ++pass) {
            bool removed = false;
            ::lseek(folder, 0, SEEK_SET);
            for (ssize_t got; (got = ::getdents64(folder, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < got;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                        removed |= ::unlinkat(folder, entry->d_name, 0) == 0;
                }
            }
            if (!removed)
                break;
        }
        if (::rmdir(g_lastMade) == 0 || errno != ENOTEMPTY)
            break;
    }
    ::close(folder);
}
