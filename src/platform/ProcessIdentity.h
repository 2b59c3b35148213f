#pragma once
// A process named so that the name outlives it without ever naming another:
// its id and its start time (clock ticks since boot), "PID-START". Files and
// folders that a process names this way can be told apart, once it has been
// killed, from those of a process that still runs, even one that reuses its id.

#include <QString>

class ProcessIdentity {
public:
    // "PID-START" of this process.
    static QString ofThisProcess();
    // The start time of a running process; empty when no process of that id runs.
    static QString startTimeOf(qint64 pid);
    // Whether the process that a "PID-START" names still runs (false for
    // text that is no such name).
    static bool isRunning(const QString& identity);
};
