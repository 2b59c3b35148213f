#pragma once
// One invocation of brisola-cli: stores the options' settings, queues the
// given files and folders, runs the conversion over the application
// controller with the console face, and reports how it went.

#include "cli/CommandLineOptions.h"

class ApplicationController;

class CommandLineRun {
public:
    // The exit status: 0 when every output was written or skipped, 1 when
    // any failed (or --save could not store the settings), 2 for a usage
    // error, 130 when Ctrl-C interrupted the run.
    static int exec(const CommandLineOptions& options);

    // Queues the paths as the desktop intake does: folders are walked
    // (hidden items skipped), files need an accepted extension. Returns the
    // paths that were neither a folder nor an accepted file. The folders
    // below structureBase are kept when it is given (--keep-structure=DIR),
    // else those below the paths' common parent.
    static QStringList queuePaths(ApplicationController& controller, const QStringList& paths,
                                  const QString& structureBase = QString());
};
