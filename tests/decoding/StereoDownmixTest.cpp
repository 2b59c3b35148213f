#include "decoding/StereoDownmix.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double kMinus3dB = 0.70710678118654752440;

// A speaker set libswresample has no matrix for, and each channel's share
// of the left and right output before the scaling that keeps the mix from
// clipping, in the decoded order.
struct Layout {
    const char* name;
    std::uint32_t channels;
    std::uint32_t bitmap; // 0: no speakers stated
    std::vector<std::array<double, 2>> shares; // empty: every channel shared equally
};

// The shares before scaling: every channel shared equally where none is stated.
std::vector<std::array<double, 2>> sharesOf(const Layout& layout)
{
    return layout.shares.empty() ? std::vector<std::array<double, 2>>(layout.channels, {kMinus3dB, kMinus3dB})
                                 : layout.shares;
}

const double S = kMinus3dB; // a speaker beside the front pair
const Layout kLayouts[] = {
    {"nine channels without speakers", 9, 0, {}},
    // FL FR FC LFE BL BR FLC FRC BC SL: a side left without its side right.
    {"ten channels of mask 0x3FF",
     10,
     0x3FF,
     {{1, 0}, {0, 1}, {S, S}, {0, 0}, {S, 0}, {0, S}, {S, 0}, {0, S}, {S, S}, {S, 0}}},
    // FL FR FC LFE BL BR SL (no SR).
    {"seven channels of mask 0x23F", 7, 0x23F, {{1, 0}, {0, 1}, {S, S}, {0, 0}, {S, 0}, {0, S}, {S, 0}}},
    {"ten channels without speakers", 10, 0, {}},
    {"32 channels", 32, 0, {}},
    {"64 channels", 64, 0, {}},
    {"255 channels", 255, 0, {}},
};

class StereoDownmixTest : public ::testing::TestWithParam<Layout> { };

std::unique_ptr<StereoDownmix> downmixOf(const Layout& layout)
{
    AudioChannelLayout record;
    record.mChannelLayoutTag = layout.bitmap ? kAudioChannelLayoutTag_UseChannelBitmap : kAudioChannelLayoutTag_Unknown;
    record.mChannelBitmap = layout.bitmap;
    return std::make_unique<StereoDownmix>(&record, layout.channels, 48000);
}

// Each channel alone carries the same level: the outputs stand to each
// other as the channels' shares (the scale itself is the next test's).
TEST_P(StereoDownmixTest, EachChannelGoesToItsSidesByItsPosition)
{
    const Layout& layout = GetParam();
    const auto shares = sharesOf(layout);
    const auto downmix = downmixOf(layout);
    const std::uint32_t n = layout.channels;
    constexpr std::int32_t kLevel = 1 << 28;
    std::vector<std::int32_t> frames(std::size_t(n) * n, 0);
    for (std::uint32_t c = 0; c < n; ++c)
        frames[std::size_t(c) * n + c] = kLevel;
    std::vector<std::int32_t> left(n), right(n);
    downmix->mix(frames.data(), 32, n, left.data(), right.data());
    double heard = 0, shared = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
        heard += double(left[c]) + double(right[c]);
        shared += shares[c][0] + shares[c][1];
    }
    const double scale = heard / shared / kLevel;
    EXPECT_GT(scale, 0.0);
    EXPECT_LE(scale, 1.0 + 1e-6);
    for (std::uint32_t c = 0; c < n; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_NEAR(left[c], shares[c][0] * scale * kLevel, 4 + 1e-5 * kLevel);
        EXPECT_NEAR(right[c], shares[c][1] * scale * kLevel, 4 + 1e-5 * kLevel);
    }
}

// Every channel at full scale at once, of either sign: no side clips, and
// the fuller side reaches full scale.
TEST_P(StereoDownmixTest, TheMixCannotClip)
{
    const Layout& layout = GetParam();
    const auto downmix = downmixOf(layout);
    for (const std::int32_t level : {INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(level);
        std::vector<std::int32_t> frames(std::size_t(layout.channels) * 16, level);
        std::vector<std::int32_t> left(16), right(16);
        downmix->mix(frames.data(), 32, 16, left.data(), right.data());
        const double fuller = std::max(std::abs(double(left[8])), std::abs(double(right[8])));
        EXPECT_GE(fuller, 0.999 * std::abs(double(level)));
        EXPECT_LE(fuller, std::abs(double(level)));
        EXPECT_EQ(left[8] >= 0, level > 0);
        EXPECT_EQ(right[8] >= 0, level > 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StereoDownmixTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
