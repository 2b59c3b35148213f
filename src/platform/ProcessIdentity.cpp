#include "ProcessIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

QString ProcessIdentity::startTimeOf(qint64 pid)
{
    // Field 22 of /proc/PID/stat.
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

QString ProcessIdentity::ofThisProcess()
{
    const qint64 pid = ::getpid();
    return QStringLiteral("%1-%2").arg(pid).arg(startTimeOf(pid));
}

bool ProcessIdentity::isRunning(const QString& identity)
{
    const qsizetype dash = identity.indexOf(u'-');
    bool isNumber = false;
    const qint64 pid = identity.left(dash).toLongLong(&isNumber);
    if (dash < 0 || !isNumber || pid <= 0)
        return false;
    const QString start = startTimeOf(pid);
    return !start.isEmpty() && start == identity.mid(dash + 1);
}
