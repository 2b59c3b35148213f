/*
 * Opening checks the file, sets up demuxer and decoder, and settles the output width and stream
 * figures that reading relies on, so it must succeed before the first read. Reading pulls decoded
 * frames from the loop one at a time and packs as much of each as the caller has room for. The
 * current frame and the offset into it persist between reads, so a frame may be spread over
 * several calls.
 */
#include "FFmpegAudioStream.h"

#include <QFile>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

FFmpegAudioStream::FFmpegAudioStream() = default;

FFmpegAudioStream::~FFmpegAudioStream() = default;

FFmpegAudioStream::OpenResult FFmpegAudioStream::open(const QString& path, const char* formatName)
{
    // Opening the file on its own first tells an unreadable file apart from one FFmpeg rejects,
    // since a later failure is reported as NotDecodable.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return OpenResult::CannotOpenFile;
    probe.close();

    if (openLocalInput(m_format, path, av_find_input_format(formatName)) < 0)
        return OpenResult::NotDecodable;
    AVFormatContext* format = m_format.get();
    if (avformat_find_stream_info(format, nullptr) < 0)
        return OpenResult::NotDecodable;

    const AVCodec* codec = nullptr;
    m_streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || !codec)
        return OpenResult::NotDecodable;
    const AVStream* stream = format->streams[m_streamIndex];

    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0)
        return OpenResult::NotDecodable;
    FFmpegDecodeLoop::requestChecksums(m_codec.get());
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0)
        return OpenResult::NotDecodable;

    // Comparing the packed equivalent lets planar and interleaved variants pass the same test;
    // floating-point formats are refused because pack handles integers only.
    const AVSampleFormat sampleFormat = av_get_packed_sample_fmt(m_codec->sample_fmt);
    if (sampleFormat != AV_SAMPLE_FMT_U8 && sampleFormat != AV_SAMPLE_FMT_S16 && sampleFormat != AV_SAMPLE_FMT_S32)
        return OpenResult::NotDecodable;
    const int containerBits = 8 * av_get_bytes_per_sample(sampleFormat);
    const int rawBits = stream->codecpar->bits_per_raw_sample;
    // For example, 20 raw bits in a 32-bit container give (20 + 7) / 8 * 8 = 24; the minimum keeps
    // the result from exceeding the container.
    const int bits = rawBits > 0 ? std::min(containerBits, (rawBits + 7) / 8 * 8) : containerBits;

    // The loop is given plain pointers to contexts this object owns; m_loop is declared after
    // them, so it is destroyed first.
    m_loop = std::make_unique<FFmpegDecodeLoop>(format, m_codec.get(), m_streamIndex);
    m_sampleRate = std::uint32_t(std::max(0, m_codec->sample_rate));
    m_channels = std::uint32_t(std::max(0, m_codec->ch_layout.nb_channels));
    m_bitsPerSample = std::uint32_t(bits);
    if (stream->duration != AV_NOPTS_VALUE && m_sampleRate > 0)
        m_totalFrames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, int(m_sampleRate)});
    return OpenResult::Opened;
}

std::int64_t FFmpegAudioStream::read(std::uint8_t* out, std::uint32_t maxFrames)
{
    const std::size_t bytesPerFrame = std::size_t(m_bitsPerSample / 8) * m_channels;
    std::uint32_t written = 0;
    while (written < maxFrames) {
        // Also true for a frame of no samples, which is thus skipped rather than taken for the
        // end.
        if (!m_frame || m_frameOffset >= m_frame->nb_samples) {
            const int result = nextFrame();
            if (result < 0)
                return result;
            if (result == 0)
                break;
        }
        // With maxFrames 1000 and frames of 600, the passes take 600 and then 400, leaving 200 for
        // the next read.
        const int count = int(std::min<std::int64_t>(maxFrames - written, m_frame->nb_samples - m_frameOffset));
        pack(out + written * bytesPerFrame, m_frameOffset, count);
        m_frameOffset += count;
        written += std::uint32_t(count);
    }
    return written;
}

int FFmpegAudioStream::nextFrame()
{
    m_frameOffset = 0;
    m_frame = m_loop->nextFrame();
    if (!m_frame)
        return 0;
    // A frame whose layout differs from the stream's cannot be packed.
    if (m_frame->ch_layout.nb_channels != int(m_channels) || m_frame->format != m_codec->sample_fmt)
        return AVERROR_INVALIDDATA;
    return 1;
}

void FFmpegAudioStream::pack(std::uint8_t* out, int first, int count) const
{
    const auto format = AVSampleFormat(m_frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const int inBytes = av_get_bytes_per_sample(packed);
    const int channels = int(m_channels);
    const unsigned outBytes = m_bitsPerSample / 8;
    // For 24-bit output from 32-bit samples the shift is 8, so 0x12345600 becomes 0x123456.
    const unsigned shift = 8 * unsigned(inBytes) - m_bitsPerSample; // left-justified samples

    for (int i = first; i < first + count; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar frames hold one array per channel; interleaved ones hold all channels in the
            // first array.
            const std::uint8_t* in = planar
                ? m_frame->extended_data[c] + std::size_t(i) * unsigned(inBytes)
                : m_frame->extended_data[0] + (std::size_t(i) * unsigned(channels) + unsigned(c)) * unsigned(inBytes);
            std::int32_t value;
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                // Unsigned 8-bit silence is 128, so the subtraction maps 0..255 to -128..127.
                value = std::int32_t(*in) - 128;
                break;
            case AV_SAMPLE_FMT_S16: {
                std::int16_t sample;
                std::memcpy(&sample, in, 2);
                value = sample >> shift;
                break;
            }
            default: {
                std::int32_t sample;
                std::memcpy(&sample, in, 4);
                value = sample >> shift;
                break;
            }
            }
            // Low byte first whatever the host's byte order: 0x123456 is written as 56, 34, 12.
            for (unsigned b = 0; b < outBytes; ++b)
                *out++ = std::uint8_t(std::uint32_t(value) >> (8 * b));
        }
    }
}
