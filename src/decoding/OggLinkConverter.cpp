#include "OggLinkConverter.h"

#include "decoding/ChannelOrder.h"
#include "platform/Exception.h"
#include "platform/SwrSetup.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

[[noreturn]] void conversionFailed(int code)
{
    throw BrisolaException(QStringLiteral("Could Not Convert A Link Of The Ogg File: %1").arg(ffmpegErrorText(code)));
}

} // namespace

OggLinkConverter::OggLinkConverter(Samples samples, const AudioChannelLayout* inLayout, std::uint32_t inChannels,
                                   int inRate, const AudioChannelLayout* outLayout, std::uint32_t outChannels,
                                   int outRate)
    : m_sampleBytes(samples == Samples::Int16 ? 2 : 4)
    , m_inChannels(inChannels)
    , m_outChannels(outChannels)
{
    const ChannelOrder inOrder = ChannelOrder::fromLayout(inLayout, inChannels);
    const ChannelOrder outOrder = ChannelOrder::fromLayout(outLayout, outChannels);
    m_inSource = inOrder.sourceChannels();
    m_outTarget = outOrder.sourceChannels();

    const AVSampleFormat format = samples == Samples::Int16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_FLTP;
    AVChannelLayout in = inOrder.layout(); // native order: nothing to free
    AVChannelLayout out = outOrder.layout();
    // A mix of several channels into one is scaled so that it cannot clip.
    SwrSetup setup(&in, format, inRate, &out, format, outRate);
    setup.mixWithoutClipping();
    // A mono link is spread to every speaker at its own level: it is one
    // voice heard from everywhere, not a centre channel to be shared out
    // 3 dB down.
    // (libswresample mixes a lone centre into left and right at -3 dB
    // whatever its centre level is set to, so the matrix is given.)
    if (inChannels == 1) {
        std::vector<double> matrix(outChannels, 1.0);
        const int lfe = av_channel_layout_index_from_channel(&out, AV_CHAN_LOW_FREQUENCY);
        if (lfe >= 0 && std::uint32_t(lfe) < outChannels)
            matrix[std::size_t(lfe)] = 0.0;
        setup.withMatrix(std::move(matrix), 1);
    }
    SwrSetup::Made made = setup.make();
    if (!made.context)
        conversionFailed(made.error);
    m_swr = std::move(made.context);
}

std::size_t OggLinkConverter::outFramesBound(int frames) const
{
    const int room = swr_get_out_samples(m_swr.get(), frames);
    if (room < 0)
        conversionFailed(room);
    return std::size_t(room) + 1;
}

int OggLinkConverter::convertBytes(const void* in, int frames, void* out)
{
    const std::size_t bytes = m_sampleBytes;
    std::vector<const std::uint8_t*> planes(m_inChannels);
    if (in && frames > 0) {
        m_inPlanes.resize(std::size_t(frames) * m_inChannels * bytes);
        for (std::uint32_t p = 0; p < m_inChannels; ++p) {
            std::uint8_t* plane = m_inPlanes.data() + std::size_t(p) * std::size_t(frames) * bytes;
            const auto* sample = static_cast<const std::uint8_t*>(in) + std::size_t(m_inSource[p]) * bytes;
            for (int i = 0; i < frames; ++i, sample += m_inChannels * bytes)
                std::memcpy(plane + std::size_t(i) * bytes, sample, bytes);
            planes[p] = plane;
        }
    } else {
        frames = 0;
    }

    const std::size_t room = outFramesBound(frames);
    m_outPlanes.resize(room * m_outChannels * bytes);
    std::vector<std::uint8_t*> outPlanes(m_outChannels);
    for (std::uint32_t p = 0; p < m_outChannels; ++p)
        outPlanes[p] = m_outPlanes.data() + std::size_t(p) * room * bytes;
    const int made = swr_convert(m_swr.get(), outPlanes.data(), int(room), frames ? planes.data() : nullptr, frames);
    if (made < 0)
        conversionFailed(made);
    for (std::uint32_t p = 0; p < m_outChannels; ++p) {
        auto* sample = static_cast<std::uint8_t*>(out) + std::size_t(m_outTarget[p]) * bytes;
        for (int i = 0; i < made; ++i, sample += m_outChannels * bytes)
            std::memcpy(sample, outPlanes[p] + std::size_t(i) * bytes, bytes);
    }
    return made;
}
