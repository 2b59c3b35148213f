#pragma once
// Converts the links of a chained Ogg file whose format differs from the
// first link's, which sets the format of the whole decode: interleaved PCM
// (16-bit integer or 32-bit float samples) of one channel set and rate to
// another with libswresample. Channels are matched by speaker (ChannelOrder),
// mixed without clipping; the rate is resampled, and flush() gives out what
// the resampler still holds at the end of a link, so that no audio of the
// link is lost. (PCMConverter, in platform/, changes sample formats and
// packing alone.)

#include "platform/AudioTypes.h"
#include "platform/FFmpegHandles.h"

#include <cstdint>
#include <vector>

class OggLinkConverter {
public:
    enum class Samples { Int16, Float32 };

    // Throws BrisolaException when libswresample refuses the conversion.
    OggLinkConverter(Samples samples, const AudioChannelLayout* inLayout, std::uint32_t inChannels, int inRate,
                     const AudioChannelLayout* outLayout, std::uint32_t outChannels, int outRate);

    // Appends the converted frames of frames input frames to out (samples of
    // the type given at construction).
    template <typename Sample>
    void convert(const Sample* in, int frames, std::vector<Sample>& out)
    {
        const std::size_t start = out.size();
        out.resize(start + outFramesBound(frames) * m_outChannels);
        out.resize(start + std::size_t(convertBytes(in, frames, out.data() + start)) * m_outChannels);
    }
    // Appends what the resampler holds back.
    template <typename Sample>
    void flush(std::vector<Sample>& out)
    {
        convert<Sample>(nullptr, 0, out);
    }

private:
    std::size_t outFramesBound(int frames) const;
    // Converts into out (room for outFramesBound(frames) frames); the frames written.
    int convertBytes(const void* in, int frames, void* out);

    SwrContextPtr m_swr;
    std::size_t m_sampleBytes;
    std::uint32_t m_inChannels;
    std::uint32_t m_outChannels;
    std::vector<int> m_inSource; // FFmpeg's order -> input channel
    std::vector<int> m_outTarget; // FFmpeg's order -> output channel
    std::vector<std::uint8_t> m_inPlanes;
    std::vector<std::uint8_t> m_outPlanes;
};
