/*
 * Converts in up to three steps: unpack brings source PCM into a sample layout libswresample can
 * read, convert runs the samples through it, and pack appends them to the output in the
 * destination's byte layout. Decoded frames skip unpack, since they already are in an FFmpeg
 * format. Both append calls first go through prepare, which keeps the context for following calls
 * with the same input format and rate. setDestination has to succeed before either of them,
 * because the later steps size and pack their data by it.
 */
#include "PCMConverter.h"

#include "platform/SwrSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace {

// The float flag wins when both flags are set.
bool isSignedInteger(const AudioStreamBasicDescription& format)
{
    return (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) && !(format.mFormatFlags & kAudioFormatFlagIsFloat);
}

} // namespace

bool PCMConverter::isLinearPCM(const AudioStreamBasicDescription& format)
{
    return format.mFormatID == kAudioFormatLinearPCM;
}

AVSampleFormat PCMConverter::workingFormat(const AudioStreamBasicDescription& format)
{
    if (!isLinearPCM(format) || format.mChannelsPerFrame == 0)
        return AV_SAMPLE_FMT_NONE;
    // With one channel, interleaved and non-interleaved data are the same bytes, so mono passes
    // with either flag.
    if ((format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && format.mChannelsPerFrame > 1)
        return AV_SAMPLE_FMT_NONE;
    // Samples must be tightly packed in whole bytes: 24-bit stereo needs 24 / 8 * 2 = 6 bytes per
    // frame, so 24-bit samples padded to 4 bytes (8 per frame) are refused.
    if (format.mBytesPerFrame != format.mBitsPerChannel / 8 * format.mChannelsPerFrame || format.mBitsPerChannel % 8)
        return AV_SAMPLE_FMT_NONE;
    if (format.mFormatFlags & kAudioFormatFlagIsFloat) {
        if (format.mBitsPerChannel == 32)
            return AV_SAMPLE_FMT_FLT;
        if (format.mBitsPerChannel == 64)
            return AV_SAMPLE_FMT_DBL;
        return AV_SAMPLE_FMT_NONE;
    }
    switch (format.mBitsPerChannel) {
    case 8:
        return AV_SAMPLE_FMT_U8;
    case 16:
        return AV_SAMPLE_FMT_S16;
    // FFmpeg has no 24-bit sample format, so 24-bit samples travel as 32-bit ones and are widened
    // and narrowed in unpack and pack.
    case 24:
    case 32:
        return AV_SAMPLE_FMT_S32;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

bool PCMConverter::setDestination(const AudioStreamBasicDescription& destination)
{
    // Both members are overwritten even when the description is refused, so after a false return
    // the earlier destination is no longer in force.
    m_outFormat = workingFormat(destination);
    m_destination = destination;
    return m_outFormat != AV_SAMPLE_FMT_NONE;
}

bool PCMConverter::appendFrame(const AVFrame& frame, QByteArray& out)
{
    // Channels are neither mixed nor dropped, so a frame with another channel count is refused.
    if (frame.ch_layout.nb_channels != int(m_destination.mChannelsPerFrame))
        return false;
    if (!prepare(AVSampleFormat(frame.format), frame.ch_layout, frame.sample_rate))
        return false;
    return convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples, out);
}

bool PCMConverter::appendPCM(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames,
                             QByteArray& out)
{
    // Each working format is interleaved, so prepare takes its one-channel path and does not read
    // the layout filled in here.
    const AVSampleFormat inFormat = workingFormat(source);
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, int(source.mChannelsPerFrame));
    if (inFormat == AV_SAMPLE_FMT_NONE || !prepare(inFormat, layout, int(source.mSampleRate)))
        return false;
    unpack(source, data, frames);
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(m_unpacked.constData())};
    return convert(planes, frames, out);
}

bool PCMConverter::prepare(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int rate)
{
    if (m_swr && inFormat == m_inFormat && rate == m_rate)
        return true;
    // Interleaved samples in and out, the same layout on both sides: each
    // sample is converted on its own, so the frames are taken as one channel
    // of samples. libswresample then takes any channel count (its layouts
    // end at 64 channels).
    const bool asOneChannel = !av_sample_fmt_is_planar(inFormat);
    AVChannelLayout layout{};
    if (asOneChannel)
        layout = AV_CHANNEL_LAYOUT_MONO;
    else if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, inLayout.nb_channels);
    else if (av_channel_layout_copy(&layout, &inLayout) < 0)
        return false;
    // The same layout on both sides: samples are converted, never remixed.
    SwrSetup::Made made = SwrSetup(&layout, inFormat, rate, &layout, m_outFormat, rate).make();
    // Copying a custom layout can allocate a channel map, so it is released before the result is
    // checked, on success and failure alike.
    av_channel_layout_uninit(&layout);
    if (!made.context)
        return false;
    // The members change only once a new context exists, so a failure leaves the old context
    // together with the format and rate it was made for.
    m_swr = std::move(made.context);
    m_samplesAsOneChannel = asOneChannel;
    m_inFormat = inFormat;
    m_rate = rate;
    return true;
}

bool PCMConverter::convert(const std::uint8_t** planes, int frames, QByteArray& out)
{
    if (frames <= 0)
        return true;
    const int channels = int(m_destination.mChannelsPerFrame);
    const int workBytes = av_get_bytes_per_sample(m_outFormat);
    // The output side is interleaved, so one plane holds it all. 1024 stereo frames bound for
    // 24-bit need 1024 * 2 * 4 = 8192 bytes here, as the work sample is 32-bit.
    m_work.resize(qsizetype(frames) * channels * workBytes);
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(m_work.data())};
    // Units are samples on the one-channel path and frames for planar input: 2048 or 1024 for
    // those 1024 stereo frames. pack counts samples, so only the planar result is multiplied by
    // the channels. Equal rates on both sides let the input count serve as the output capacity.
    const int units = m_samplesAsOneChannel ? frames * channels : frames;
    const int converted = swr_convert(m_swr.get(), outPlanes, units, planes, units);
    if (converted < 0)
        return false;
    pack(m_samplesAsOneChannel ? converted : converted * channels, out);
    return true;
}

void PCMConverter::unpack(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames)
{
    const std::size_t samples = std::size_t(frames) * source.mChannelsPerFrame;
    const bool big = source.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const std::uint32_t bytes = source.mBitsPerChannel / 8;
    const std::size_t workBytes = bytes == 3 ? 4 : bytes;
    m_unpacked.resize(qsizetype(samples * workBytes));
    auto* out = reinterpret_cast<std::uint8_t*>(m_unpacked.data());
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint8_t* in = data + i * bytes;
        std::uint8_t* o = out + i * workBytes;
        if (bytes == 1) {
            // Flipping the top bit moves the signed range onto the unsigned one: -128 (0x80)
            // becomes 0, 0 becomes 128 and 127 becomes 255.
            o[0] = isSignedInteger(source) ? std::uint8_t(in[0] ^ 0x80) : in[0];
        } else if (bytes == 3) {
            // Little-endian bytes 56 34 12 (hex) become 0x12345600. The sample's sign bit lands in
            // the top bit of the 32, so negative values stay negative.
            const std::uint32_t v = big
                ? (std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8)
                : (std::uint32_t(in[2]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[0]) << 8);
            std::memcpy(o, &v, 4);
        } else if (big) {
            // Reversing the bytes gives native order on a little-endian machine, which the plain
            // copy below also relies on.
            for (std::uint32_t b = 0; b < bytes; ++b)
                o[b] = in[bytes - 1 - b];
        } else {
            std::memcpy(o, in, bytes);
        }
    }
}

void PCMConverter::pack(int samples, QByteArray& out)
{
    const std::uint32_t bytes = m_destination.mBitsPerChannel / 8;
    const bool big = m_destination.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const qsizetype start = out.size();
    // Resized before the pointer is taken, because growing the array may move its data.
    out.resize(start + qsizetype(samples) * bytes);
    auto* o = reinterpret_cast<std::uint8_t*>(out.data()) + start;
    const auto* w = reinterpret_cast<const std::uint8_t*>(m_work.constData());
    if (bytes == 1) {
        const bool flip = isSignedInteger(m_destination);
        for (int i = 0; i < samples; ++i)
            o[i] = flip ? std::uint8_t(w[i] ^ 0x80) : w[i];
        return;
    }
    if (bytes == 3) {
        for (int i = 0; i < samples; ++i) {
            // The sum is made in 64 bits because adding 128 to 0x7FFFFFFF overflows 32; it shifts
            // down to 0x800000 and is capped at 0x7FFFFF. The lowest value gives -0x800000, which
            // still fits, so the bottom needs no cap.
            std::int32_t v;
            std::memcpy(&v, w + 4 * i, 4);
            // Round to 24 bits, saturating at the top.
            const std::int64_t rounded = std::min<std::int64_t>((std::int64_t(v) + 128) >> 8, 0x7FFFFF);
            const auto u = std::uint32_t(rounded);
            std::uint8_t* s = o + 3 * i;
            // Byte 1 is the middle one in either order; only the outer two trade places.
            s[big ? 2 : 0] = std::uint8_t(u);
            s[1] = std::uint8_t(u >> 8);
            s[big ? 0 : 2] = std::uint8_t(u >> 16);
        }
        return;
    }
    if (!big) {
        std::memcpy(o, w, std::size_t(samples) * bytes);
        return;
    }
    for (int i = 0; i < samples; ++i)
        for (std::uint32_t b = 0; b < bytes; ++b)
            o[i * bytes + b] = w[i * bytes + bytes - 1 - b];
}
