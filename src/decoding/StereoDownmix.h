#pragma once
// Mixes decoded PCM of more than two channels down to stereo for the MP3
// encoder, with libswresample: the source's own speaker set (ChannelOrder),
// the standard coefficients (centre and surrounds at -3 dB, LFE left out),
// scaled so that the mix cannot clip. The frame count is kept exactly.

#include "platform/AudioTypes.h"
#include "platform/FFmpegHandles.h"

#include <cstdint>
#include <vector>

class StereoDownmix {
public:
    // Throws BrisolaException when libswresample cannot mix this layout.
    StereoDownmix(const AudioChannelLayout* layout, std::uint32_t channels, double sampleRate);

    // Interleaved signed little-endian samples of bitsPerChannel (8, 16, 24
    // or 32) in, the left and right channels out as full-scale 32-bit samples.
    void mix(const void* data, std::uint32_t bitsPerChannel, std::uint32_t frames, std::int32_t* left,
             std::int32_t* right);

private:
    SwrContextPtr m_swr;
    std::uint32_t m_channels = 0;
    std::vector<int> m_sourceChannels;   // FFmpeg's channel order -> decoded channel
    std::vector<std::int32_t> m_planes;  // the source channels, one plane each, in FFmpeg's order
};
