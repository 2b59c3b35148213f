#pragma once
// The reader of the RealMedia family: the container's properties and its
// metadata dictionary as FFmpeg's libavformat reports them.

#include "metadata/AudioMetadata.h"

class FFmpegMetadataReader {
public:
    static AudioMetadataPtr metadataFromFFMPEGFile(const QString& path);
};
