#pragma once
// Path text operations in the forms the conversion rules are written in:
// joining a component, the last component, the folder part, removing the
// extension, and a file's display name.

#include <QString>

namespace PathFunctions {

// Joins with exactly one "/" between; an empty component leaves the path.
QString appendingPathComponent(const QString& path, const QString& component);
// The path without its last component ("/a/b" -> "/a", "b" -> "", "/a" -> "/").
QString deletingLastPathComponent(const QString& path);
QString lastPathComponent(const QString& path);
// The path without the extension of its last component ("/a/b.c.d" -> "/a/b.c").
QString deletingPathExtension(const QString& path);
// The name the file manager shows for the item.
QString displayName(const QString& path);

} // namespace PathFunctions
