#pragma once
// The reader of the RealMedia family: the container's properties and its
// metadata dictionary as FFmpeg's libavformat reports them.

#include "metadata/AudioMetadata.h"

#include <chrono>
#include <functional>

class FFmpegMetadataReader {
public:
    static AudioMetadataPtr metadataFromFFMPEGFile(const QString& path);

    // A file that is not there yet may still be arriving (a network volume);
    // opening is retried with a pause of 1 to 4 seconds after each failure.
    // Tests replace the pause to run without waiting; null restores it.
    using Sleeper = std::function<void(std::chrono::microseconds)>;
    static void setRetrySleeperForTesting(Sleeper sleeper);
};
