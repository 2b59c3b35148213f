#pragma once
// On Linux: reads through platform/ExtAudioFile, which FFmpeg serves, in place of the platform's own.
// The decoder of every file the platform's audio-file service reads (WAV,
// AIFF, CAF, AU, MP3, AAC and Apple Lossless in MPEG-4, 3GP, AMR, ...): the
// service converts on read into integer PCM of the file's own rate, channels
// and bit depth, straight into the ring buffer.

#include "decoding/QBDecoder.h"
#include "platform/AudioFileService.h"

class CoreAudioDecoder final : public QBDecoder {
public:
    explicit CoreAudioDecoder(const QString& filename);

    const char* className() const override { return "CoreAudioDecoder"; }
    std::int64_t totalFrames() const override;
    std::int64_t lengthTolerance() const override;

protected:
    void fillPCMBuffer() override;

private:
    AudioStreamBasicDescription m_sourceFormat{};
    ExtAudioFile m_extAudioFile;
};
