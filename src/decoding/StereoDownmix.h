#pragma once
// Mixes decoded PCM of more than two channels down to stereo for the MP3
// encoder, with libswresample: the source's own speaker set (ChannelOrder),
// the standard coefficients (centre and surrounds at -3 dB, LFE left out),
// scaled so that the mix cannot clip. The frame count is kept exactly.
//
// A speaker set libswresample has no matrix for (a side left without its
// side right, channels of no known position, more channels than it takes)
// is mixed with a matrix of our own: front left and right to their sides,
// every other speaker at -3 dB by its position (left, right, or both for a
// centre), the LFE left out, channels without a known position shared
// equally by both sides, scaled so that the mix cannot clip. libswresample
// applies it where it takes the channel count; beyond that it is applied here.

#include "platform/AudioTypes.h"
#include "platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <array>
#include <cstdint>
#include <vector>

class StereoDownmix {
public:
    // Throws BrisolaException when the layout cannot be mixed at all.
    StereoDownmix(const AudioChannelLayout* layout, std::uint32_t channels, double sampleRate);

    // Interleaved signed little-endian samples of bitsPerChannel (8, 16, 24
    // or 32) in, the left and right channels out as full-scale 32-bit samples.
    void mix(const void* data, std::uint32_t bitsPerChannel, std::uint32_t frames, std::int32_t* left,
             std::int32_t* right);

    // The matrix of our own for a speaker set, by channel of the layout's
    // order: each one's share of the left and of the right output.
    static std::vector<std::array<double, 2>> matrixOf(const AVChannelLayout& layout);

private:
    SwrContextPtr m_swr; // none: the matrix is applied here
    std::uint32_t m_channels = 0;
    std::vector<int> m_sourceChannels; // FFmpeg's channel order -> decoded channel
    std::vector<std::int32_t> m_planes; // the source channels, one plane each, in FFmpeg's order
    std::vector<std::array<double, 2>> m_matrix; // when applied here
};
