#pragma once
// On Linux: a table of our own gives the display names of data formats (the
// audio format service).

#include "platform/AudioServiceCodes.h"

#include <QString>

// Format information.
class AudioFormat {
public:
    // The display name of a data format ("fnam"); only mFormatID and
    // mFormatFlags are looked at.
    static OSStatus formatName(const AudioStreamBasicDescription& format, QString& name);
};
