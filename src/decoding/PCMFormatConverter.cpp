/*
 * Converts interleaved 16-bit PCM from one rate and channel layout to another with libswresample.
 * The constructor sets up the resampler and the channel order of both sides. convert splits its
 * input into one plane per channel and run resamples these and interleaves the result; flush uses
 * run without input to get the samples still held back.
 */
#include "PCMFormatConverter.h"

#include "decoding/ChannelOrder.h"
#include "platform/Exception.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

[[noreturn]] void conversionFailed(int code)
{
    throw BrisolaException(QStringLiteral("Could Not Convert A Link Of The Ogg File: %1").arg(ffmpegErrorText(code)));
}

} // namespace

PCMFormatConverter::PCMFormatConverter(const AudioChannelLayout* inLayout, std::uint32_t inChannels, int inRate,
                                       const AudioChannelLayout* outLayout, std::uint32_t outChannels, int outRate)
    : m_inChannels(inChannels)
    , m_outChannels(outChannels)
{
    const ChannelOrder inOrder = ChannelOrder::fromLayout(inLayout, inChannels);
    const ChannelOrder outOrder = ChannelOrder::fromLayout(outLayout, outChannels);
    // Entry p is the position within an interleaved frame that belongs to plane p; m_outTarget
    // serves the same way for the output.
    m_inSource = inOrder.sourceChannels();
    m_outTarget = outOrder.sourceChannels();

    AVChannelLayout in = inOrder.layout();     // native order: nothing to free
    AVChannelLayout out = outOrder.layout();
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16P, outRate, &in, AV_SAMPLE_FMT_S16P, inRate, 0,
                                     nullptr);
    // m_swr takes the context before the result is checked, so it is already owned if a later step
    // throws.
    m_swr.reset(raw);
    if (result >= 0)
        result = av_opt_set_double(m_swr.get(), "rematrix_maxval", 1.0, 0);
    if (result >= 0)
        result = swr_init(m_swr.get());
    if (result < 0)
        conversionFailed(result);
}

// frames counts samples per channel, and the result is appended to out without clearing it.
void PCMFormatConverter::convert(const std::int16_t* in, int frames, std::vector<std::int16_t>& out)
{
    if (frames <= 0)
        return;
    m_inPlanes.resize(std::size_t(frames) * m_inChannels);
    std::vector<const std::uint8_t*> planes(m_inChannels);
    for (std::uint32_t p = 0; p < m_inChannels; ++p) {
        std::int16_t* plane = m_inPlanes.data() + std::size_t(p) * std::size_t(frames);
        const std::int16_t* sample = in + m_inSource[p];
        // In stereo, a plane whose source is 1 collects samples 1, 3, 5 and so on.
        for (int i = 0; i < frames; ++i, sample += m_inChannels)
            plane[i] = *sample;
        planes[p] = reinterpret_cast<const std::uint8_t*>(plane);
    }
    run(planes.data(), frames, out);
}

void PCMFormatConverter::flush(std::vector<std::int16_t>& out)
{
    // Null input tells libswresample to drain its delay, so this belongs after the last convert.
    run(nullptr, 0, out);
}

void PCMFormatConverter::run(const std::uint8_t* const* planes, int frames, std::vector<std::int16_t>& out)
{
    const int room = swr_get_out_samples(m_swr.get(), frames);
    if (room < 0)
        conversionFailed(room);
    // room is an upper bound on the frames per channel. The extra element keeps the vector from
    // being empty when room is 0, so the plane pointers are not null.
    m_outPlanes.resize(std::size_t(room) * m_outChannels + 1);
    std::vector<std::uint8_t*> outPlanes(m_outChannels);
    for (std::uint32_t p = 0; p < m_outChannels; ++p)
        outPlanes[p] = reinterpret_cast<std::uint8_t*>(m_outPlanes.data() + std::size_t(p) * std::size_t(room));
    const int made = swr_convert(m_swr.get(), outPlanes.data(), room, const_cast<const std::uint8_t**>(planes), frames);
    if (made < 0)
        conversionFailed(made);
    const std::size_t start = out.size();
    out.resize(start + std::size_t(made) * m_outChannels);
    for (std::uint32_t p = 0; p < m_outChannels; ++p) {
        // Planes lie room samples apart, even when fewer were made. With 100 frames made in
        // stereo, out grows by 200 samples.
        const std::int16_t* plane = m_outPlanes.data() + std::size_t(p) * std::size_t(room);
        std::int16_t* sample = out.data() + start + std::size_t(m_outTarget[p]);
        for (int i = 0; i < made; ++i, sample += m_outChannels)
            *sample = plane[i];
    }
}
