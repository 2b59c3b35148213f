#include "TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("Brisola-");

// The start time of a running process (field 22 of /proc/PID/stat, in clock
// ticks since boot); empty when no process of that id runs.
QString startTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces: count from its end.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Fields after the name start at field 3.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

QString prefixOfUser()
{
    return kPrefix + QString::asprintf("%.8x-", unsigned(::getuid()));
}

// The folder's path, made once; never destroyed, so that it is still there
// for the removal at the process's exit, after other statics have gone.
struct OwnFolder {
    QByteArray path;   // empty: none could be made
    QString text;
};

std::atomic<OwnFolder*> g_made{nullptr};

OwnFolder& ownFolder()
{
    static OwnFolder* folder = [] {
        auto* made = new OwnFolder;
        const qint64 pid = ::getpid();
        const QString candidate = QDir::tempPath() + u'/' + prefixOfUser()
            + QStringLiteral("%1-%2").arg(pid).arg(startTimeOf(pid));
        const QByteArray path = QFile::encodeName(candidate);
        if (::mkdir(path.constData(), 0700) == 0 || QDir(candidate).exists()) {
            made->path = path;
            made->text = candidate;
        } else {
            made->text = QDir::tempPath();
        }
        g_made = made;
        return made;
    }();
    return *folder;
}

} // namespace

QString TemporaryFolder::path()
{
    return ownFolder().text;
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
        if (startTimeOf(pid) == parts.at(1))
            continue;
        QDir folder(temp.filePath(name));
        if (folder.removeRecursively())
            ++removed;
    }
    return removed;
}

void TemporaryFolder::removeIfEmpty()
{
    // Only a folder this process made; none is made now.
    const OwnFolder* folder = g_made;
    if (folder && !folder->path.isEmpty())
        ::rmdir(folder->path.constData());
}
