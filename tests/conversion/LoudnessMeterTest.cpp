// The loudness meter on signals whose loudness is known: a 1 kHz stereo sine
// at -23 dBFS reads -23 LUFS (EBU Tech 3341), whatever the sample size.
#include "conversion/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Interleaved stereo PCM of a sine at the given peak, little-endian.
std::vector<unsigned char> stereoSine(double peak, unsigned bits, double rate, double seconds)
{
    const std::size_t frames = std::size_t(rate * seconds);
    const unsigned bytes = bits / 8;
    std::vector<unsigned char> pcm(frames * 2 * bytes);
    const double full = std::ldexp(1.0, int(bits) - 1) - 1.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = std::int64_t(std::lround(peak * full * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate)));
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned b = 0; b < bytes; ++b)
                pcm[(i * 2 + c) * bytes + b] = static_cast<unsigned char>((std::uint64_t(value) >> (8 * b)) & 0xff);
    }
    return pcm;
}

TEST(LoudnessMeter, SineAtMinus23ReadsMinus23LUFSAtEverySampleSize)
{
    const double peak = std::pow(10.0, -23.0 / 20.0);
    for (const unsigned bits : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        const auto pcm = stereoSine(peak, bits, 48000.0, 5.0);
        LoudnessMeter meter(2, 48000.0);
        // In uneven pieces, as the decoders deliver it.
        const std::size_t frameBytes = 2 * bits / 8;
        const std::size_t frames = pcm.size() / frameBytes;
        for (std::size_t at = 0; at < frames;) {
            const std::size_t n = std::min<std::size_t>(frames - at, 1000 + at % 777);
            meter.addFrames(pcm.data() + at * frameBytes, bits, std::uint32_t(n));
            at += n;
        }
        ASSERT_TRUE(meter.loudness());
        EXPECT_NEAR(*meter.loudness(), -23.0, bits == 8 ? 0.2 : 0.05);
        EXPECT_NEAR(*meter.gain(), 5.0, bits == 8 ? 0.2 : 0.05);
        EXPECT_NEAR(meter.peak(), peak, bits == 8 ? 0.01 : 1e-4);
    }
}

TEST(LoudnessMeter, SilenceHasNoGainAndAlbumsCombineTheirTracks)
{
    std::vector<std::int16_t> silence(44100 * 2 * 3, 0);
    LoudnessMeter quiet(2, 44100.0);
    quiet.addFrames(silence.data(), 16, 44100 * 3);
    EXPECT_FALSE(quiet.gain());
    EXPECT_EQ(quiet.peak(), 0.0);

    // A silent track does not pull the album down: the gate leaves it out.
    const auto pcm = stereoSine(std::pow(10.0, -23.0 / 20.0), 16, 44100.0, 4.0);
    LoudnessMeter tone(2, 44100.0);
    tone.addFrames(pcm.data(), 16, std::uint32_t(pcm.size() / 4));
    const auto album = LoudnessMeter::albumGain({&quiet, &tone});
    ASSERT_TRUE(album);
    EXPECT_NEAR(*album, *tone.gain(), 0.01);
    EXPECT_NEAR(LoudnessMeter::albumPeak({&quiet, &tone}), tone.peak(), 1e-9);
    EXPECT_FALSE(LoudnessMeter::albumGain({&quiet}));
}

} // namespace
