#pragma once
// Decodes Monkey's Audio files in their own bit depth (8-bit samples signed).
// The Monkey's Audio SDK is not packaged here, so FFmpeg's ape decoder does
// the work behind this class.

#include "FFmpegAudioStream.h"
#include "QBDecoder.h"

class MonkeysAudioDecoder final : public QBDecoder {
public:
    explicit MonkeysAudioDecoder(const QString& filename);
    ~MonkeysAudioDecoder() override;

    const char* className() const override { return "MonkeysAudioDecoder"; }
    std::int64_t totalFrames() const override { return _decompressor.totalFrames(); }
    std::int64_t lengthTolerance() const override { return 0; }

protected:
    void fillPCMBuffer() override;

private:
    FFmpegAudioStream _decompressor;
};
