#include "FFmpegDecodeLoop.h"

#include <new>

FFmpegDecodeLoop::FFmpegDecodeLoop(AVFormatContext* format, AVCodecContext* codec, int streamIndex)
    : m_format(format)
    , m_codec(codec)
    , m_streamIndex(streamIndex)
    , m_packet(av_packet_alloc())
    , m_frame(av_frame_alloc())
{
    if (!m_packet || !m_frame)
        throw std::bad_alloc();
}

void FFmpegDecodeLoop::requestChecksums(AVCodecContext* codec)
{
    codec->err_recognition |= AV_EF_CRCCHECK;
    // These decoders log a checksum mismatch and hand out the frame as it
    // decoded: only "explode" makes them refuse it.
    switch (codec->codec_id) {
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA:
        codec->err_recognition |= AV_EF_EXPLODE;
        break;
    default:
        break;
    }
}

void FFmpegDecodeLoop::failed(int code)
{
    ++m_pendingErrors;
    m_lastError = code;
}

AVFrame* FFmpegDecodeLoop::nextFrame()
{
    for (;;) {
        const int received = avcodec_receive_frame(m_codec, m_frame.get());
        if (received == 0) {
            // Audio after a failure: what failed was a hole in the stream.
            m_errors += m_pendingErrors;
            m_pendingErrors = 0;
            m_failuresInARow = 0;
            return m_frame.get();
        }
        if (received == AVERROR_EOF) {
            if (m_countFailuresAtTheEnd) {
                m_errors += m_pendingErrors;
                m_pendingErrors = 0;
            }
            return nullptr;
        }
        if (received != AVERROR(EAGAIN)) {
            // A frame that could not be decoded: the next packets may. A
            // decoder that only fails any more has nothing left to give.
            failed(received);
            if (++m_failuresInARow > kMostFailuresInARow)
                return nullptr;
            continue;
        }
        if (m_draining)
            return nullptr;

        // The end of the input, or a read that failed (which ends it as
        // well): what the decoder holds is given up first.
        if (av_read_frame(m_format, m_packet.get()) < 0) {
            m_draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            // A packet the container found damaged (cut short at the end of
            // a file, or failing the container's own check) is lost audio,
            // wherever it is.
            if (m_packet->flags & AV_PKT_FLAG_CORRUPT) {
                ++m_errors;
                m_lastError = AVERROR_INVALIDDATA;
            }
            const int sent = avcodec_send_packet(m_codec, m_packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                failed(sent);
        }
        av_packet_unref(m_packet.get());
    }
}
