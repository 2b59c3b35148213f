#include "StereoDownmix.h"

#include "decoding/ChannelOrder.h"
#include "platform/Exception.h"

extern "C" {
#include <libavutil/opt.h>
}

StereoDownmix::StereoDownmix(const AudioChannelLayout* layout, std::uint32_t channels, double sampleRate)
    : m_channels(channels)
{
    const ChannelOrder order = ChannelOrder::fromLayout(layout, channels);
    m_sourceChannels = order.sourceChannels();

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout source = order.layout();   // native order: nothing to free
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S32P, int(sampleRate), &source,
                                     AV_SAMPLE_FMT_S32P, int(sampleRate), 0, nullptr);
    m_swr.reset(raw);
    // The mix is scaled so that no sum of full-scale channels exceeds full scale.
    if (result >= 0)
        result = av_opt_set_double(m_swr.get(), "rematrix_maxval", 1.0, 0);
    if (result >= 0)
        result = swr_init(m_swr.get());
    if (result < 0)
        throw BrisolaException(QStringLiteral("Could Not Mix %1 Channels Down To Stereo: %2")
                                   .arg(channels)
                                   .arg(ffmpegErrorText(result)));
}

void StereoDownmix::mix(const void* data, std::uint32_t bitsPerChannel, std::uint32_t frames, std::int32_t* left,
                        std::int32_t* right)
{
    m_planes.resize(std::size_t(frames) * m_channels);
    const std::uint32_t bytes = bitsPerChannel / 8;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::vector<const std::uint8_t*> planes(m_channels);
    for (std::uint32_t p = 0; p < m_channels; ++p) {
        std::int32_t* plane = m_planes.data() + std::size_t(p) * frames;
        planes[p] = reinterpret_cast<const std::uint8_t*>(plane);
        const std::uint8_t* sample = in + std::size_t(m_sourceChannels[p]) * bytes;
        const std::size_t stride = std::size_t(m_channels) * bytes;
        for (std::uint32_t i = 0; i < frames; ++i, sample += stride) {
            std::uint32_t value = 0;
            for (std::uint32_t b = 0; b < bytes; ++b)
                value |= std::uint32_t(sample[b]) << (8 * (4 - bytes + b));
            plane[i] = std::int32_t(value);
        }
    }
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left), reinterpret_cast<std::uint8_t*>(right)};
    const int mixed = swr_convert(m_swr.get(), out, int(frames), planes.data(), int(frames));
    if (mixed != int(frames))
        throw BrisolaException(QStringLiteral("Could Not Mix %1 Channels Down To Stereo: %2")
                                   .arg(m_channels)
                                   .arg(ffmpegErrorText(mixed < 0 ? mixed : AVERROR_BUG)));
}
