#include "FFmpegLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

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

void FFmpegLibrary::fail(const QString& text)
{
    // Any thread may get here, mid-decode: no destructors of statics (other
    // threads still use them), only the line and the status of a failed run.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}
