// brisola-cli: the conversion engine of Brisola without windows.
#include "cli/CommandLineOptions.h"
#include "cli/CommandLineRun.h"

#include <QCoreApplication>

#include "platform/LibraryDiagnostics.h"
#include "platform/TemporaryFolder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails (and the encode with it, logged,
    // its temporary file removed) instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brisola"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISOLA_VERSION));
    const CommandLineOptions options = CommandLineOptions::parse(QCoreApplication::arguments());
    if (options.help) {
        std::fputs(CommandLineOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("brisola-cli %s\n", BRISOLA_VERSION);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "brisola-cli: %s\n%s", options.error.toLocal8Bit().constData(),
                     CommandLineOptions::usage().toLocal8Bit().constData());
        return 2;
    }
    // Temporary files of runs that were killed go; this run's folder goes
    // at the end when it is empty. (Not for --help or --version: the scan of
    // the temporary folder would be most of what they cost.)
    TemporaryFolder::removeStale();
    std::atexit(TemporaryFolder::removeIfEmpty);
    // The libraries' own messages go to the log; -v prints them.
    LibraryDiagnostics::install(options.verbose);
    return CommandLineRun::exec(options);
}
