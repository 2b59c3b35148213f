// The one maker of libswresample contexts: every kind of set-up its users
// ask for (a sample format, a rate, libswresample's own mix with and
// without the scaling that keeps it from clipping, a matrix of our own) is
// made and converts as asked, and what libswresample refuses comes back
// without a context and with its reason.
#include "platform/SwrSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 4096;

AVChannelLayout unspecified(int channels)
{
    AVChannelLayout layout{};
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
    return layout;
}

// kFrames frames of a constant value per channel, as planes of doubles or
// interleaved 16-bit samples.
std::vector<std::uint8_t> samplesOf(AVSampleFormat format, const std::vector<double>& values)
{
    const std::size_t channels = values.size();
    std::vector<std::uint8_t> bytes;
    if (format == AV_SAMPLE_FMT_DBLP) {
        bytes.resize(channels * kFrames * sizeof(double));
        auto* planes = reinterpret_cast<double*>(bytes.data());
        for (std::size_t c = 0; c < channels; ++c)
            for (int i = 0; i < kFrames; ++i)
                planes[c * kFrames + std::size_t(i)] = values[c];
    } else { // AV_SAMPLE_FMT_S16
        bytes.resize(channels * kFrames * sizeof(std::int16_t));
        auto* samples = reinterpret_cast<std::int16_t*>(bytes.data());
        for (int i = 0; i < kFrames; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                samples[std::size_t(i) * channels + c] = std::int16_t(std::lrint(values[c] * 32768));
    }
    return bytes;
}

// Converts the constant frames and gives each output channel's value at
// the middle of the output (past a resampler's start).
std::vector<double> convertedMiddle(SwrContext* swr, AVSampleFormat inFormat, const std::vector<double>& in,
                                    AVSampleFormat outFormat, int outChannels)
{
    std::vector<std::uint8_t> input = samplesOf(inFormat, in);
    std::vector<const std::uint8_t*> inPlanes;
    const bool planarIn = inFormat == AV_SAMPLE_FMT_DBLP;
    for (std::size_t c = 0; c < (planarIn ? in.size() : 1); ++c)
        inPlanes.push_back(input.data() + c * kFrames * sizeof(double));
    const int room = swr_get_out_samples(swr, kFrames);
    EXPECT_GT(room, 0);
    const std::size_t bytes = std::size_t(room) * std::size_t(outChannels) * sizeof(double);
    std::vector<std::uint8_t> output(bytes);
    std::vector<std::uint8_t*> outPlanes;
    const bool planarOut = outFormat == AV_SAMPLE_FMT_DBLP;
    for (int c = 0; c < (planarOut ? outChannels : 1); ++c)
        outPlanes.push_back(output.data() + std::size_t(c) * std::size_t(room) * sizeof(double));
    const int made = swr_convert(swr, outPlanes.data(), room, inPlanes.data(), kFrames);
    EXPECT_GT(made, 0);
    std::vector<double> middle;
    const std::size_t at = std::size_t(std::max(made, 0) / 2);
    for (int c = 0; c < outChannels; ++c) {
        if (planarOut)
            middle.push_back(reinterpret_cast<const double*>(outPlanes[std::size_t(c)])[at]);
        else // AV_SAMPLE_FMT_FLT
            middle.push_back(
                reinterpret_cast<const float*>(output.data())[at * std::size_t(outChannels) + std::size_t(c)]);
    }
    return middle;
}

constexpr double kHalf = 0.5;
constexpr double kMinus3dB = 0.70710678118654752440;

// One side of a conversion.
struct Side {
    AVChannelLayout layout;
    AVSampleFormat format;
    int rate;
};

// How channels are mixed: libswresample's own matrix (scaled or not), or ours.
struct Mix {
    bool scaled;
    std::vector<double> matrix;
    int stride;
};

struct SetupCase {
    std::string what;
    Side in, out;
    Mix mix;
    std::vector<double> inValues; // each input channel's
    std::vector<double> expected; // each output channel's; empty: refused
    double tolerance; // the coefficients of libswresample's own mixes are floats
};

TEST(SwrSetup, MakesEveryKindOfConversionItsUsersAskForAndRefusesWithTheReason)
{
    constexpr AVSampleFormat kPlanes = AV_SAMPLE_FMT_DBLP;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout surround = AV_CHANNEL_LAYOUT_5POINT1;
    const Side mono44{mono, kPlanes, 44100};
    const Side mono48{mono, kPlanes, 48000};
    const Side stereo48{stereo, kPlanes, 48000};
    const Side surround48{surround, kPlanes, 48000};
    const Side stereo16Bit{stereo, AV_SAMPLE_FMT_S16, 44100};
    const Side stereoFloat{stereo, AV_SAMPLE_FMT_FLT, 44100};
    const Side noRate{stereo, kPlanes, 0};
    const Side unknown3{unspecified(3), kPlanes, 48000};
    const Side unknown65{unspecified(65), kPlanes, 48000};

    const Mix own{false, {}, 0};
    const Mix scaled{true, {}, 0};
    const Mix monoEverywhere{true, {1.0, 1.0}, 1};
    const Mix byPosition{false, {0.5, 0.25, 0.25, 0.25, 0.25, 0.5}, 3};

    const std::vector<double> allHalf(6, kHalf);
    // Front left, centre and side left at full share, the LFE left out.
    const double unscaled = kHalf * (1 + 2 * kMinus3dB);
    const SetupCase cases[] = {
        {"the sample format alone", stereo16Bit, stereoFloat, own, {kHalf, -0.25}, {kHalf, -0.25}, 0},
        {"the rate", mono44, mono48, own, {0.25}, {0.25}, 1e-3},
        {"libswresample's own mix", surround48, stereo48, own, allHalf, {unscaled, unscaled}, 1e-6},
        {"its mix scaled so that it cannot clip", surround48, stereo48, scaled, allHalf, {kHalf, kHalf}, 1e-6},
        {"a matrix of our own", mono48, stereo48, monoEverywhere, {kHalf}, {kHalf, kHalf}, 0},
        {"channels of no known position", unknown3, stereo48, byPosition, {kHalf, kHalf, kHalf}, {kHalf, kHalf}, 0},
        {"no rate", noRate, noRate, own, {0, 0}, {}, 0},
        {"more channels than libswresample takes", unknown65, stereo48, scaled, std::vector<double>(65, 0.0), {}, 0},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.what);
        SwrSetup setup(&c.in.layout, c.in.format, c.in.rate, &c.out.layout, c.out.format, c.out.rate);
        if (c.mix.scaled)
            setup.mixWithoutClipping();
        if (!c.mix.matrix.empty())
            setup.withMatrix(c.mix.matrix, c.mix.stride);
        const SwrSetup::Made made = setup.make();
        if (c.expected.empty()) {
            EXPECT_EQ(made.context, nullptr);
            EXPECT_LT(made.error, 0);
            EXPECT_FALSE(ffmpegErrorText(made.error).isEmpty());
            continue;
        }
        ASSERT_NE(made.context, nullptr) << ffmpegErrorText(made.error).toStdString();
        EXPECT_EQ(made.error, 0);
        const std::vector<double> out =
            convertedMiddle(made.context.get(), c.in.format, c.inValues, c.out.format, c.out.layout.nb_channels);
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], c.tolerance) << "output channel " << i;
    }
}

} // namespace
