#pragma once
// The process's own folder for temporary files, below the system's temporary
// folder and named after the user, the process id and the process's start
// time. A process that was killed cannot remove its folder; the next start
// removes the folders of processes that no longer run, so that killed runs
// never leave their temporary files for ever.

#include <QString>

class TemporaryFolder {
public:
    // The folder (mode 0700), made on first use; the system's temporary
    // folder itself when it cannot be made.
    static QString path();
    // Removes the folders of this user's processes that have ended; returns
    // how many were removed.
    static int removeStale();
    // Removes this process's folder when nothing is left in it.
    static void removeIfEmpty();
    // Removes this process's folder with what is in it, for a process about
    // to end at once: only calls that a signal handler may make.
    static void removeNow() noexcept;
};
