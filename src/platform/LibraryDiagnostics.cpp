#include "LibraryDiagnostics.h"

#include "platform/ErrorLog.h"
#include "platform/FileDescriptor.h"

#include <QString>

extern "C" {
#include <libavutil/log.h>
}

#include <taglib/tdebuglistener.h>
#include <taglib/tstring.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_verbose{false};
// FFmpeg's messages above this level (less severe) are dropped.
std::atomic<int> g_ffmpegLevel{AV_LOG_VERBOSE};

// A line that grows this long without its line feed is logged as it is.
constexpr qsizetype kLongestLine = 64 * 1024;

// The line a thread's FFmpeg calls are assembling, and FFmpeg's note of
// whether the next part starts a line (and so gets the "[name @ 0x...]" prefix).
struct PendingLine {
    QByteArray text;
    int printPrefix = 1;
};
thread_local PendingLine t_ffmpegLine;

// Held while the standard error stream is taken aside, and by the programs'
// own writes there, so that their lines are never taken for a library's.
std::mutex g_standardError;

class TagLibListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String& message) override
    {
        LibraryDiagnostics::logLines(QByteArray(message.toCString(true)));
    }
};

// Emits the complete lines of pending and keeps the rest.
void logCompleteLines(QByteArray& pending)
{
    const qsizetype lastFeed = pending.lastIndexOf('\n');
    if (lastFeed >= 0) {
        LibraryDiagnostics::logLines(pending.left(lastFeed + 1));
        pending.remove(0, lastFeed + 1);
    }
    if (pending.size() >= kLongestLine) {
        LibraryDiagnostics::logLines(pending);
        pending.clear();
    }
}

} // namespace

void LibraryDiagnostics::install(bool verbose)
{
    g_verbose.store(verbose);
    g_ffmpegLevel.store(verbose ? AV_LOG_DEBUG : AV_LOG_VERBOSE);
    av_log_set_callback(ffmpegLogCallback);
    TagLib::setDebugListener(&tagLibListener());
}

bool LibraryDiagnostics::verbose()
{
    return g_verbose.load();
}

TagLib::DebugListener& LibraryDiagnostics::tagLibListener()
{
    static TagLibListener* listener = new TagLibListener;
    return *listener;
}

void LibraryDiagnostics::ffmpegLogCallback(void* context, int level, const char* format, std::va_list arguments)
{
    if (level > g_ffmpegLevel.load(std::memory_order_relaxed) || !format)
        return;
    PendingLine& line = t_ffmpegLine;
    const int printPrefix = line.printPrefix;
    char buffer[1024];
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = av_log_format_line2(context, level, format, copy, buffer, int(sizeof buffer), &line.printPrefix);
    va_end(copy);
    if (length < 0)
        return;
    if (std::size_t(length) < sizeof buffer) {
        line.text.append(buffer, length);
    } else {
        // Too long for the buffer: formatted again, whole.
        std::vector<char> whole(std::size_t(length) + 1);
        line.printPrefix = printPrefix;
        va_copy(copy, arguments);
        const int written =
            av_log_format_line2(context, level, format, copy, whole.data(), int(whole.size()), &line.printPrefix);
        va_end(copy);
        if (written > 0)
            line.text.append(whole.data(), std::min(written, length));
    }
    logCompleteLines(line.text);
}

void LibraryDiagnostics::logFormatted(const char* format, std::va_list arguments)
{
    if (!format)
        return;
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return;
    std::vector<char> text(std::size_t(length) + 1);
    va_copy(copy, arguments);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    logLines(QByteArray(text.data(), length));
}

void LibraryDiagnostics::logLines(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            ErrorLog::logDebugMessage(QString::fromUtf8(trimmed));
    }
}

void LibraryDiagnostics::writeStandardError(const QByteArray& bytes)
{
    std::lock_guard lock(g_standardError);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void LibraryDiagnostics::withStandardErrorCaptured(const std::function<void()>& work)
{
    QByteArray text;
    {
        std::unique_lock lock(g_standardError);
        std::fflush(stderr);
        Descriptor capture(::memfd_create("brisola-stderr", MFD_CLOEXEC));
        Descriptor saved(capture.fd >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1);
        if (saved.fd < 0 || ::dup2(capture.fd, STDERR_FILENO) < 0) {
            lock.unlock();
            work();
            return;
        }
        {
            // The stream is given back however work ends.
            struct Restore {
                int saved;
                ~Restore()
                {
                    std::fflush(stderr);
                    ::dup2(saved, STDERR_FILENO);
                }
            } restore{saved.fd};
            work();
        }
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(capture.fd, buffer, sizeof buffer, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || text.size() >= kLongestLine * 16)
                break;
            text.append(buffer, got);
            offset += got;
        }
    }
    // Logged with the stream given back: a console that prints the log as
    // it comes writes there.
    logLines(text);
}
