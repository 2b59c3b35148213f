#pragma once
// Opens a local file for FFmpeg, trying a file that is not there again a few
// times: it may be on a volume that is still mounting, or still on its way.
// The decoders and the metadata reader open their files through this one
// place; tests put in a sleeper of their own so that they need not wait, and
// under the test suite (BRISOLA_TESTING=1) the pause is a millisecond.

#include "platform/FFmpegHandles.h"

#include <QString>

#include <chrono>
#include <functional>

class FFmpegInputOpener {
public:
    using Sleeper = std::function<void(std::chrono::microseconds)>;

    // Four attempts in all, with a pause of 1 to 4 seconds after each one that
    // found no file. Returns 0 or FFmpeg's error code of the last attempt.
    static int openWithRetry(AVFormatContextPtr& context, const QString& path);

    // Replaces the real pause (nullptr restores it).
    static void setSleeperForTesting(Sleeper sleeper);
};
