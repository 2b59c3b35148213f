#include "FFmpegDecodeLoop.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

FFmpegDecodeLoop::FFmpegDecodeLoop(AVFormatContext* format, AVCodecContext* codec, int streamIndex)
    : m_format(format)
    , m_codec(codec)
    , m_streamIndex(streamIndex)
    , m_packet(av_packet_alloc())
    , m_frame(av_frame_alloc())
{
    if (!m_packet || !m_frame)
        throw std::bad_alloc();
    // ADTS AAC passes on nothing but its frames, found by their sync words:
    // a failure at its end is a last frame cut short, not a tag.
    m_countFailuresAtTheEnd = std::strcmp(format->iformat->name, "aac") == 0;
    if (endsWithItsLastFrame(*format, codec->codec_id)) {
        m_lastPacket.reset(av_packet_alloc());
        if (!m_lastPacket)
            throw std::bad_alloc();
    }
}

bool FFmpegDecodeLoop::endsWithItsLastFrame(const AVFormatContext& format, AVCodecID codec)
{
    // FFmpeg estimates the length of such a stream from its bit rate, and
    // has a parser that finds its frames.
    if (format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        return false;
    const AVCodecParserContextPtr parser(av_parser_init(codec));
    return bool(parser);
}

bool FFmpegDecodeLoop::isWholeFrame(const AVPacket& packet) const
{
    if (packet.size <= 0)
        return true;
    const AVCodecParserContextPtr parser(av_parser_init(m_codec->codec_id));
    const AVCodecContextPtr scratch(avcodec_alloc_context3(nullptr));
    if (!parser || !scratch)
        return true;
    scratch->codec_id = m_codec->codec_id;
    // A parser passes a frame on once it holds as many bytes as the frame's
    // header states, some only once the next frame's header follows: the
    // packet's own first bytes stand for that header (the longest sync
    // header of these codecs is seven bytes), too few to be a frame.
    constexpr int kNextHeader = 8;
    const int next = std::min(packet.size, kNextHeader);
    std::vector<std::uint8_t> bytes(std::size_t(packet.size + next + AV_INPUT_BUFFER_PADDING_SIZE), 0);
    std::copy_n(packet.data, packet.size, bytes.begin());
    std::copy_n(packet.data, next, bytes.begin() + packet.size);
    const std::uint8_t* data = bytes.data();
    int left = packet.size + next;
    std::int64_t passedOn = 0;
    while (left > 0) {
        std::uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(parser.get(), scratch.get(), &frame, &frameSize, data, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        passedOn += std::max(frameSize, 0);
        if (used <= 0)
            break;
        data += used;
        left -= used;
    }
    // The packet may hold more than one frame; a cut one is held back.
    return passedOn == packet.size;
}

void FFmpegDecodeLoop::endOfInput()
{
    m_draining = true;
    avcodec_send_packet(m_codec, nullptr);
}

void FFmpegDecodeLoop::checkTheLastFrame()
{
    // A last frame cut short, unless the container found it so already. Only
    // where the stream's last packet decoded: what fails to decode after the
    // audio is what the demuxer passes on of a tag it does not know (a
    // Lyrics3 block, an ID3v1 tag after ADTS frames), not a frame.
    if (m_lastPacket && m_lastPacket->data && m_pendingErrors == 0 && !(m_lastPacket->flags & AV_PKT_FLAG_CORRUPT)
        && !isWholeFrame(*m_lastPacket)) {
        ++m_errors;
        m_lastError = AVERROR_INVALIDDATA;
    }
    if (m_lastPacket)
        av_packet_unref(m_lastPacket.get());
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
            checkTheLastFrame();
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
            endOfInput();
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
            if (m_lastPacket) {
                av_packet_unref(m_lastPacket.get());
                if (av_packet_ref(m_lastPacket.get(), m_packet.get()) < 0)
                    throw std::bad_alloc();
            }
            const int sent = avcodec_send_packet(m_codec, m_packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                failed(sent);
        }
        av_packet_unref(m_packet.get());
    }
}
