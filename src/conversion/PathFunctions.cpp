/*
 * Cuts and joins paths as plain text, without looking at the disk. Trailing slashes are dropped
 * through withoutTrailingSlashes() first, so "/a/b/" and "/a/b" give the same results.
 */
#include "PathFunctions.h"

#include <QFileInfo>

namespace PathFunctions {

namespace {

QString withoutTrailingSlashes(QString path)
{
    // The size check keeps the root: "//" becomes "/", not an empty text.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

QString appendingPathComponent(const QString& path, const QString& component)
{
    QString tail = component;
    while (tail.startsWith('/'))
        tail.remove(0, 1);
    tail = withoutTrailingSlashes(tail);
    if (tail.isEmpty())
        return withoutTrailingSlashes(path);
    if (path.isEmpty())
        return tail;
    const QString head = withoutTrailingSlashes(path);
    // The root already ends in its slash, so "/" and "b" give "/b", not "//b".
    return head == QLatin1String("/") ? head + tail : head + "/" + tail;
}

QString deletingLastPathComponent(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString lastPathComponent(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    if (p == QLatin1String("/"))
        return p;
    return p.mid(p.lastIndexOf('/') + 1);
}

QString deletingPathExtension(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf('/');
    // With no dot (-1), or a dot only in a folder's name as in "/a.b/c" (dot 2, slash 4), the
    // check below returns the path whole.
    const qsizetype dot = p.lastIndexOf('.');
    // A leading dot names a hidden file, it starts no extension.
    if (dot <= slash + 1)
        return p;
    return p.left(dot);
}

QString displayName(const QString& path)
{
    return lastPathComponent(path);
}

} // namespace PathFunctions
