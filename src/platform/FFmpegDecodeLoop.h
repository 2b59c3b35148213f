#pragma once
// The one loop that pulls decoded audio out of FFmpeg, shared by every
// decoder built on it: packets of one stream are read from the container and
// sent to its decoder, frames are received, and at the end of the input the
// decoder gives up the frames it still holds. A packet the decoder refuses,
// or a container that stops with a read error before its end, is damage: it
// is counted, and decoding goes on with what follows.

#include "platform/FFmpegHandles.h"

#include <cstdint>

class FFmpegDecodeLoop {
public:
    // Neither the container nor the decoder is held: both outlive the loop.
    FFmpegDecodeLoop(AVFormatContext* format, AVCodecContext* codec, int streamIndex);

    // The next decoded frame (valid until the next call), or null at the end.
    AVFrame* nextFrame();

    // Packets or frames the decoder refused, and container reads that failed.
    std::int64_t errors() const { return m_errors; }
    // FFmpeg's code of the last of them (0: none).
    int lastError() const { return m_lastError; }

private:
    AVFormatContext* m_format;
    AVCodecContext* m_codec;
    int m_streamIndex;
    AVPacketPtr m_packet;
    AVFramePtr m_frame;
    bool m_draining = false;
    std::int64_t m_errors = 0;
    int m_lastError = 0;
    int m_failuresInARow = 0;
    static constexpr int kMostFailuresInARow = 10000;
};
