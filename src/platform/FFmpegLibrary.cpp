#include "FFmpegLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The log callback given before libavutil opened, and whether it has.
std::mutex g_logMutex;
FFmpegLibrary::LogCallback g_logCallback = nullptr;
bool g_avutilOpened = false;

template <typename Functions>
bool load(QString* reason)
{
    if (LoadedLibrary<Functions>::functions())
        return true;
    if (reason)
        *reason = LoadedLibrary<Functions>::missingText();
    return false;
}

} // namespace

QStringList FFmpegLibrary::sonames()
{
    return {QString::fromLatin1(AVUtil::kSoname), QString::fromLatin1(AVCodec::kSoname),
            QString::fromLatin1(AVFormat::kSoname), QString::fromLatin1(SwResample::kSoname),
            QString::fromLatin1(SwScale::kSoname)};
}

bool FFmpegLibrary::loadAll(QString* reason)
{
    return load<AVUtil>(reason) && load<AVCodec>(reason) && load<AVFormat>(reason) && load<SwResample>(reason)
        && load<SwScale>(reason);
}

void FFmpegLibrary::setLogCallback(LogCallback callback)
{
    const std::lock_guard lock(g_logMutex);
    g_logCallback = callback;
    // Once opened() has run, the library's functions are there (or in the
    // last steps of being made, which no longer take this lock).
    if (g_avutilOpened)
        functions<AVUtil>().av_log_set_callback(callback);
}

bool FFmpegLibrary::opened(const AVUtil& avutil)
{
    const std::lock_guard lock(g_logMutex);
    if (g_logCallback)
        avutil.av_log_set_callback(g_logCallback);
    g_avutilOpened = true;
    return true;
}

void FFmpegLibrary::fail(const QString& text)
{
    // Any thread may get here, mid-decode: no destructors of statics (other
    // threads still use them), only the line and the status of a failed run.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}
