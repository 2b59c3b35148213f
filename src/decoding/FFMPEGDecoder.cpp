#include "FFMPEGDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/FFmpegInputOpener.h"
#include "platform/LengthTolerance.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

void logLine(const QString& message)
{
    ErrorLog::logMessage(message);
}

// The second line after some construction failures: the path and FFmpeg's
// text for the code.
void logErrorText(const QString& path, int code)
{
    logLine(QStringLiteral("%1: %2").arg(path, ffmpegErrorText(code)));
}

} // namespace

FFMPEGDecoder::FFMPEGDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const int result = FFmpegInputOpener::openWithRetry(m_ic, filename);
    if (result != 0) {
        logLine(QStringLiteral("FFMPEG Could Not Open Input For File: %1 ERROR: %2").arg(filename).arg(result));
        logErrorText(filename, result);
        throw DecoderCreationFailed{};
    }

    // What probing finds does not decide anything by itself.
    takePCMAsStated(m_ic.get());
    avformat_find_stream_info(m_ic.get(), nullptr);

    // The first audio stream; without one the last stream stays chosen and
    // fails below (it has no decoder, or no channels).
    if (m_ic->nb_streams == 0) {
        logLine(QStringLiteral("FFMPEG Could Not Find A Valid Codec In File: %1").arg(filename));
        throw DecoderCreationFailed{};
    }
    for (unsigned i = 0; i < m_ic->nb_streams; ++i) {
        m_streamIndex = int(i);
        if (m_ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            break;
    }
    const AVStream* stream = m_ic->streams[m_streamIndex];

    m_codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!m_codec) {
        logLine(QStringLiteral("FFMPEG Could Not Find A Valid Decoder For File: %1").arg(filename));
        logErrorText(filename, 0);
        throw DecoderCreationFailed{};
    }
    m_c.reset(avcodec_alloc_context3(m_codec));
    int opened = m_c ? avcodec_parameters_to_context(m_c.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (opened >= 0) {
        m_c->pkt_timebase = stream->time_base;
        FFmpegDecodeLoop::requestChecksums(m_c.get());
        opened = avcodec_open2(m_c.get(), m_codec, nullptr);
    }
    if (opened != 0) {
        logLine(QStringLiteral("FFMPEG Could Not Open Audio Codec File: %1").arg(filename));
        logErrorText(filename, opened);
        throw DecoderCreationFailed{};
    }

    // Unsigned 8-bit and signed 16-bit interleaved samples are taken as they
    // are; everything else is converted to signed 16-bit.
    const AVSampleFormat format = m_c->sample_fmt;
    const std::uint32_t bits = format == AV_SAMPLE_FMT_U8 || format == AV_SAMPLE_FMT_S16
        ? 8 * std::uint32_t(av_get_bytes_per_sample(format))
        : 16;
    const int channels = std::max(m_c->ch_layout.nb_channels, 0);
    setDecodeFormat(m_c->sample_rate, std::uint32_t(channels), bits);
    if (m_decodeFormat.mBytesPerFrame == 0) {
        logLine(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }

    // The stream's duration in frames, or the container's; unknown when
    // neither is stated. The codec's delay (Opus's pre-skip) is not delivered.
    if (m_c->sample_rate <= 0)
        m_totalFrames = -1;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_totalFrames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_c->sample_rate});
    else if (m_ic->duration != AV_NOPTS_VALUE && m_ic->duration > 0)
        m_totalFrames = av_rescale(m_ic->duration, m_c->sample_rate, AV_TIME_BASE);
    if (m_totalFrames > 0)
        m_totalFrames = std::max<std::int64_t>(0, m_totalFrames - std::max(stream->codecpar->initial_padding, 0));
    // The length is the container's statement where its header states it
    // (not an estimate from the bit rate or the file's size); see
    // LengthTolerance for how near. A module's length is what rendering it
    // gives, which no header states.
    const bool rendered = std::strncmp(m_ic->iformat->name, "lib", 3) == 0;
    m_lengthStated = m_totalFrames > 0 && m_ic->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && !rendered;
    setDefaultChannelLayout(std::uint32_t(channels));
    // More than two channels keep the codec's speaker set, for the downmix.
    if (channels > 2 && m_c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && m_c->ch_layout.u.mask <= 0xFFFFFFFFu) {
        m_channelLayout = channelLayoutWithTag(kAudioChannelLayoutTag_UseChannelBitmap);
        m_channelLayout->mChannelBitmap = std::uint32_t(m_c->ch_layout.u.mask);
    }

    m_loop = std::make_unique<FFmpegDecodeLoop>(m_ic.get(), m_c.get(), m_streamIndex);
    // Many codecs (Windows Media Audio among them) state their frame size
    // nowhere before they decode: the first frame tells it, so that the
    // length's allowance is known before reading begins.
    fillPCMBuffer();
}

std::int64_t FFMPEGDecoder::lengthTolerance() const
{
    return m_lengthStated ? LengthTolerance::ofStatedLength(*m_ic->streams[m_streamIndex], *m_c, m_largestFrame) : -1;
}

// One decoded frame per call. Packets that fail to decode are passed over
// and noted as damage.
void FFMPEGDecoder::fillPCMBuffer()
{
    const AVFrame* frame = m_loop->nextFrame();
    noteDamageUpTo(m_loop->errors(), ffmpegErrorText(m_loop->lastError()), QStringLiteral("packets"));
    if (!frame) {
        m_isEndOfFile = true;
        m_streamEnded = true;
        return;
    }
    appendFrame(*frame);
}

void FFMPEGDecoder::appendFrame(const AVFrame& frame)
{
    const int channels = int(m_decodeFormat.mChannelsPerFrame);
    if (frame.ch_layout.nb_channels != channels || frame.nb_samples <= 0)
        return;
    m_framesDecodedInAll += frame.nb_samples;
    m_largestFrame = std::max<std::int64_t>(m_largestFrame, frame.nb_samples);
    const auto format = AVSampleFormat(frame.format);
    if (format == AV_SAMPLE_FMT_U8 || format == AV_SAMPLE_FMT_S16) {
        const int size = av_samples_get_buffer_size(nullptr, channels, frame.nb_samples, format, 1);
        // The decode format declares signed samples: unsigned 8-bit bytes are
        // moved to signed ones on the way.
        if (size > 0 && m_decodeFormat.mBitsPerChannel == 8 * std::uint32_t(av_get_bytes_per_sample(format)))
            append(frame.data[0], std::uint32_t(size), format == AV_SAMPLE_FMT_U8);
        return;
    }

    // Everything else to signed 16-bit; a frame that cannot be converted
    // gives no output.
    if (!m_converter) {
        m_converter = std::make_unique<PCMConverter>();
        m_converter->setDestination(m_decodeFormat);
    }
    m_converted.clear();
    if (m_converter->appendFrame(frame, m_converted) && !m_converted.isEmpty())
        append(reinterpret_cast<const std::uint8_t*>(m_converted.constData()), std::uint32_t(m_converted.size()),
               false);
}

void FFMPEGDecoder::append(const std::uint8_t* data, std::uint32_t bytes, bool flipSign)
{
    RingBuffer& buffer = pcmBuffer();
    if (buffer.freeSpaceAvailable() < bytes)
        buffer.resize(buffer.size() + bytes);
    std::uint8_t* out = buffer.exposeBufferForWriting();
    if (flipSign) {
        for (std::uint32_t i = 0; i < bytes; ++i)
            out[i] = std::uint8_t(data[i] ^ 0x80);
    } else {
        std::memcpy(out, data, bytes);
    }
    buffer.wroteBytes(bytes);
}
