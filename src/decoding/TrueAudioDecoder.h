#pragma once
// Decodes TrueAudio files in their own bit depth (8-bit samples signed). The
// TrueAudio library is not packaged here, so FFmpeg's tta decoder does the
// work behind this class.

#include "FFmpegAudioStream.h"
#include "QBDecoder.h"

class TrueAudioDecoder final : public QBDecoder {
public:
    explicit TrueAudioDecoder(const QString& filename);
    ~TrueAudioDecoder() override;

    const char* className() const override { return "TrueAudioDecoder"; }
    std::int64_t totalFrames() const override { return totalSamples; }
    std::int64_t lengthTolerance() const override { return 0; }

protected:
    void fillPCMBuffer() override;

private:
    // Frames decoded per call.
    static constexpr std::uint32_t kFramesPerCall = 5120;

    FFmpegAudioStream _TTA;
    std::int64_t totalSamples = -1;
};
