#pragma once
// The general-purpose decoder: FFmpeg demultiplexes the container, decodes
// its first audio stream and delivers interleaved 16-bit PCM (8-bit when the
// codec's own samples are 8-bit), one packet per fillPCMBuffer call. It serves
// RealMedia, MPEG and AVI/QuickTime video, Windows Media, and every file the
// platform audio-file decoder cannot open.

#include "decoding/QBDecoder.h"
#include "platform/FFmpegDecodeLoop.h"
#include "platform/FFmpegHandles.h"
#include "platform/PCMConverter.h"

#include <memory>

class FFMPEGDecoder final : public QBDecoder {
public:
    explicit FFMPEGDecoder(const QString& filename);

    const char* className() const override { return "FFMPEGDecoder"; }
    // The stream's length as the container states it (FFmpeg's estimate
    // where it states none), without the encoder delay the codec states; once
    // the stream has ended, exactly the frames it delivered.
    std::int64_t totalFrames() const override { return m_streamEnded ? m_framesDecodedInAll : m_totalFrames; }
    std::int64_t lengthTolerance() const override;

protected:
    void fillPCMBuffer() override;

private:
    void appendFrame(const AVFrame& frame);
    void append(const std::uint8_t* data, std::uint32_t bytes, bool flipSign);

    AVFormatContextPtr m_ic;
    AVCodecContextPtr m_c;
    const AVCodec* m_codec = nullptr;
    int m_streamIndex = -1;
    std::int64_t m_totalFrames = -1;
    bool m_lengthStated = false; // by the container's header, not estimated
    std::int64_t m_largestFrame = 0; // the most samples a decoded frame held
    std::int64_t m_framesDecodedInAll = 0; // from the start of the stream
    bool m_streamEnded = false;
    std::unique_ptr<FFmpegDecodeLoop> m_loop;
    std::unique_ptr<PCMConverter> m_converter; // made on the first frame that needs converting
    QByteArray m_converted;
};
