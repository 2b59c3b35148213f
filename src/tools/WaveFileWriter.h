#pragma once
// Writes interleaved little-endian integer PCM as a WAV file: plain PCM for
// up to two channels of up to 16 bits, WAVE_FORMAT_EXTENSIBLE otherwise.
// Samples of 8 bits arrive signed and are stored unsigned, as WAV has them.
// The PCM is streamed to the file; the sizes are filled in by finish. A
// regular file is written beside its place and renamed into it; a path that
// names something else (a device, a pipe) is written to as it is, never
// replaced, with the sizes filled in where it can seek.

#include "platform/AudioTypes.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>

class WaveFileWriter {
public:
    explicit WaveFileWriter(const QString& path);

    bool open(const AudioStreamBasicDescription& format);
    bool append(const char* data, qsizetype size);
    // Completes the header and puts the file in place; false on any failure.
    bool finish();

private:
    QByteArray header(std::uint32_t dataSize) const;

    std::unique_ptr<QFileDevice> m_file;
    bool m_replacing = true; // through a QSaveFile
    AudioStreamBasicDescription m_format{};
    qint64 m_dataSize = 0;
    QByteArray m_scratch;
};
