#pragma once
// Moving a user's file to the desktop's trash. The home trash is made first
// when it is missing, as the freedesktop trash rules describe it (folders of
// mode 0700 below $XDG_DATA_HOME), so that a file never lands in a trash the
// desktop does not look at (Qt otherwise falls back to the working folder).
// A file that cannot be trashed stays where it is: it is never deleted.

#include <QString>

class Trash {
public:
    // True when the file is in the trash; false with the reason in error and
    // the file untouched.
    static bool moveToTrash(const QString& path, QString* error = nullptr);
    // $XDG_DATA_HOME/Trash (or ~/.local/share/Trash), made with its files/ and
    // info/ folders when missing; empty when it cannot be made.
    static QString homeTrash(QString* error = nullptr);
};
