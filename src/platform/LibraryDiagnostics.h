#pragma once
// What the libraries print on their own — FFmpeg's log ("timescale not set",
// "Incorrect BOM value", "EOI missing"), TagLib's debug messages, LAME's
// messages, libcue's parser errors — goes to the error log at the debug level
// instead of the standard error stream, where it would break into the
// programs' own output. The faces show those entries only when asked to
// (brisola-cli -v, brisola --verbose).

#include <QByteArray>

#include <cstdarg>
#include <functional>

namespace TagLib {
class DebugListener;
}

class LibraryDiagnostics {
public:
    // Installs FFmpeg's log callback and TagLib's debug listener; both
    // programs call it at start-up, before any library is used. verbose:
    // FFmpeg's debug-level messages are kept too (they are dropped otherwise).
    static void install(bool verbose);
    static bool verbose();

    // FFmpeg's log callback (av_log_set_callback). It is called from every
    // thread that decodes, often with a part of a line: each thread
    // assembles its own lines, and a whole line becomes one entry.
    static void ffmpegLogCallback(void* context, int level, const char* format, std::va_list arguments);

    // A printf-style message of a library that takes such a sink (LAME's
    // lame_set_errorf, lame_set_debugf, lame_set_msgf): one entry per line.
    static void logFormatted(const char* format, std::va_list arguments);

    // The listener that install() gives TagLib.
    static TagLib::DebugListener& tagLibListener();

    // Runs work with the process's standard error stream taken aside, and
    // logs what was written there meanwhile, one entry per line: for a
    // library that prints on stderr and offers no other way (libcue's
    // parser). One work at a time, process-wide. The programs write their
    // own lines through writeStandardError, which waits while the stream is
    // taken aside; only what others write there meanwhile lands in the log.
    static void withStandardErrorCaptured(const std::function<void()>& work);

    // Writes bytes to the standard error stream and flushes it, never while
    // the stream is taken aside.
    static void writeStandardError(const QByteArray& bytes);

    // Logs each line of text at the debug level, blank lines left out.
    static void logLines(const QByteArray& text);
};
