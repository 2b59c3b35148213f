#pragma once
// Writes interleaved little-endian integer PCM as a WAV file: plain PCM for
// up to two channels of up to 16 bits, WAVE_FORMAT_EXTENSIBLE otherwise.
// Samples of 8 bits arrive signed and are stored unsigned, as WAV has them.

#include "decoding/AudioTypes.h"

#include <QByteArray>
#include <QString>

class WaveFileWriter {
public:
    // False when the file cannot be written.
    static bool write(const QString& path, const AudioStreamBasicDescription& format, QByteArray pcm);
};
