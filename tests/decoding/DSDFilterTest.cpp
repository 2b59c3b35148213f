// The DSD decimation filters: their designed response, and the table-driven
// filter against a plain convolution of the same taps.
#include "decoding/DSDFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr double kDSD64 = 2822400.0;

double responseDb(std::span<const double> half, double frequency)
{
    const double w = 2 * std::numbers::pi * frequency / kDSD64;
    double sum = 0;
    for (std::size_t k = 0; k < half.size(); ++k)
        sum += 2 * half[k] * std::cos(w * (double(k) + 0.5));
    return 20 * std::log10(std::abs(sum));
}

TEST(DSDFilter, DesignedResponse)
{
    // Pass band and stop band at DSD64, per decimation.
    struct Case {
        std::uint32_t decimation;
        std::size_t halfTaps;
        double passBand; // flat within 0.1 dB up to here
        double stopBand; // at least 60 dB down from here
    } cases[] = {{32, 288, 27000, 56700}, {16, 112, 55000, 115000}, {8, 48, 90000, 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimation);
        const auto half = DSDFilter::halfTaps(c.decimation);
        ASSERT_EQ(half.size(), c.halfTaps);
        EXPECT_NEAR(std::accumulate(half.begin(), half.end(), 0.0), 0.5, 1e-12); // unit DC gain
        for (double f = 0; f <= c.passBand; f += 250)
            ASSERT_GT(responseDb(half, f), -0.1) << f;
        for (double f = c.stopBand; f < kDSD64 / 2; f += 250)
            ASSERT_LT(responseDb(half, f), -60) << f;
    }
    EXPECT_EQ(DSDFilter::halfTaps(4).size(), 48u); // anything else filters as decimation 8
}

// Every path, decimation and bit order against a plain double-precision
// convolution of the same taps over the same bits, from the first output on
// (the filter starts on DSD silence). The source is read with a stride and the
// outputs written with one, and the calls' lengths do not fill whole vectors.
TEST(DSDFilter, MatchesDirectConvolution)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(4000);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    constexpr std::uint8_t silence = 0x69;
    constexpr std::ptrdiff_t stride = 2; // two channels' worth
    std::vector<std::uint8_t> interleaved(stride * bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k)
        interleaved[stride * k] = bytes[k];

    for (DSDFilter::Path path : {DSDFilter::Path::portable, DSDFilter::Path::avx2, DSDFilter::Path::avx512}) {
        if (!DSDFilter::supports(path)) {
            std::printf("filter path %d not supported here, not tested\n", int(path));
            continue;
        }
        for (std::uint32_t decimation : {32u, 16u, 8u}) {
            for (bool lsbFirst : {true, false}) {
                SCOPED_TRACE(testing::Message() << "path " << int(path) << ", decimation " << decimation
                                                << (lsbFirst ? ", LSB first" : ", MSB first"));
                const auto half = DSDFilter::halfTaps(decimation);
                const std::size_t taps = 2 * half.size();
                const std::uint32_t bytesPerOutput = decimation / 8;
                const auto outputs = std::uint32_t(bytes.size() / bytesPerOutput);

                DSDFilter filter(decimation, lsbFirst, path);
                ASSERT_EQ(filter.path(), path);
                std::vector<float> out(stride * outputs);
                std::uint32_t done = 0;
                for (std::uint32_t length : {10u, 1u, 37u, outputs}) {
                    length = std::min(length, outputs - done);
                    filter.filter(interleaved.data() + stride * done * bytesPerOutput, stride,
                                  out.data() + stride * done, stride, length);
                    done += length;
                }

                // The stream as the filter sees it: the silence it starts on, then the bytes.
                std::vector<std::uint8_t> stream(taps / 8 - 1, silence);
                stream.insert(stream.end(), bytes.begin(), bytes.end());
                auto bit = [&](std::size_t index) {
                    const unsigned shift = lsbFirst ? index % 8 : 7 - index % 8;
                    return (stream[index / 8] >> shift) & 1 ? 1.0 : -1.0;
                };
                for (std::uint32_t k = 0; k < outputs; ++k) {
                    const std::size_t newest = 8 * (taps / 8 - 1 + std::size_t(k + 1) * bytesPerOutput) - 1;
                    double expected = 0;
                    for (std::size_t age = 0; age < taps; ++age) {
                        const std::size_t tap = age < taps / 2 ? taps / 2 - 1 - age : age - taps / 2;
                        expected += half[tap] * bit(newest - age);
                    }
                    ASSERT_NEAR(out[stride * k], expected, 1e-6) << k;
                    ASSERT_EQ(out[stride * k + 1], 0.0f) << k; // the other channel's outputs are left alone
                }
            }
        }
    }
}

} // namespace
