#pragma once
// The one way a libswresample context is made here: the channel layout,
// sample format and rate of each side, how channels are mixed where the
// layouts differ, and then the context ready to convert, or libswresample's
// reason for refusing it. Used by PCMConverter (sample formats),
// OggLinkConverter (channels and rates of chained Ogg links) and
// StereoDownmix (a speaker set to two channels).

#include "platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <vector>

class SwrSetup {
public:
    // The layouts are read while the context is made, not held.
    SwrSetup(const AVChannelLayout* inLayout, AVSampleFormat inFormat, int inRate, const AVChannelLayout* outLayout,
             AVSampleFormat outFormat, int outRate);

    // libswresample's own matrix is scaled so that a mix of full-scale
    // channels cannot clip (its rematrix_maxval at 1).
    SwrSetup& mixWithoutClipping();
    // A matrix of our own instead of libswresample's, for speaker sets it
    // has none for or mixes otherwise than we mean: the share of input
    // channel i in output channel o at [o * stride + i].
    SwrSetup& withMatrix(std::vector<double> matrix, int stride);

    struct Made {
        SwrContextPtr context; // null when libswresample refused
        int error = 0; // then libswresample's code (ffmpegErrorText words it)
    };
    // Allocates, sets and initialises the context.
    Made make() const;

private:
    const AVChannelLayout* m_inLayout;
    AVSampleFormat m_inFormat;
    int m_inRate;
    const AVChannelLayout* m_outLayout;
    AVSampleFormat m_outFormat;
    int m_outRate;
    bool m_mixWithoutClipping = false;
    std::vector<double> m_matrix; // empty: libswresample's own
    int m_matrixStride = 0;
};
