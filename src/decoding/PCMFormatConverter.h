#pragma once
// Converts 16-bit interleaved PCM of one channel set and rate to another with
// libswresample: for the links of a chained Ogg file whose format differs
// from the first link's, which sets the format of the whole decode. Channels
// are matched by speaker (ChannelOrder), mixed without clipping; the rate is
// resampled, and flush() gives out what the resampler still holds at the end
// of a link, so that no audio of the link is lost.

#include "platform/AudioTypes.h"
#include "platform/FFmpegHandles.h"

#include <cstdint>
#include <vector>

class PCMFormatConverter {
public:
    // Throws BrisolaException when libswresample refuses the conversion.
    PCMFormatConverter(const AudioChannelLayout* inLayout, std::uint32_t inChannels, int inRate,
                       const AudioChannelLayout* outLayout, std::uint32_t outChannels, int outRate);

    // Appends the converted frames of frames input frames to out.
    void convert(const std::int16_t* in, int frames, std::vector<std::int16_t>& out);
    // Appends what the resampler holds back.
    void flush(std::vector<std::int16_t>& out);

private:
    void run(const std::uint8_t* const* planes, int frames, std::vector<std::int16_t>& out);

    SwrContextPtr m_swr;
    std::uint32_t m_inChannels;
    std::uint32_t m_outChannels;
    std::vector<int> m_inSource;    // FFmpeg's order -> input channel
    std::vector<int> m_outTarget;   // FFmpeg's order -> output channel
    std::vector<std::int16_t> m_inPlanes;
    std::vector<std::int16_t> m_outPlanes;
};
