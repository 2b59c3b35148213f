#pragma once
// One invocation of brisola-cli: stores the options' settings, queues the
// given files and folders, runs the conversion over the application
// controller with the console face, and reports how it went.

#include "cli/CommandLineOptions.h"

class ApplicationController;

class CommandLineRun {
public:
    // The exit status: 0 when every output was written or skipped, 1 when
    // any failed, a path named could not be taken (or --save could not store
    // the settings), 2 for a usage
    // error, 130 when Ctrl-C interrupted the run.
    static int exec(const CommandLineOptions& options);

    // What became of the paths named.
    struct Intake {
        QStringList ignored; // neither a folder nor a file of an accepted type
        QStringList notTaken; // missing, not a regular file or folder, unreadable
        qsizetype intakeErrors = 0; // error-log lines of the walk (a cue sheet, a name)
    };
    // Queues the paths as the desktop intake does: folders are walked
    // (hidden items skipped), files need an accepted extension. A path that
    // cannot be taken is not queued: its line ("nosuch.flac: No such file or
    // directory") is printed at once. The folders below structureBase are
    // kept when it is given (--keep-structure=DIR), else those below the
    // paths' common parent.
    static Intake queuePaths(ApplicationController& controller, const QStringList& paths,
                             const QString& structureBase = QString());
};
