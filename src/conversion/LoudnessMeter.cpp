/*
 * Feeds decoded PCM to libebur128 and turns its measurements into ReplayGain figures. The
 * constructor creates the library state that the other methods share, addFrames accumulates blocks
 * in it, and the result methods query what has been added so far. The album functions combine the
 * states of several meters, so those meters must still exist when an album is finished.
 */
#include "LoudnessMeter.h"

#include "platform/Exception.h"

#include "conversion/EBUR128Library.h"

#include <algorithm>
#include <cmath>

// Not copyable, because two owners would destroy the same handle twice.
struct LoudnessMeter::State {
    explicit State(ebur128_state* state)
        : handle(state)
    {
    }
    ~State() { EBUR128Library::shared()->destroy(&handle); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ebur128_state* handle;
};

LoudnessMeter::LoudnessMeter(std::uint32_t channels, double sampleRate)
    : m_channels(channels)
{
    // Exact block energies, not libebur128's histogram (whose 0.1 LU bins
    // cost up to 0.05 dB): ten values a second, some 300 KB for an hour.
    const EBUR128Library* ebur128 = EBUR128Library::shared();
    // Later calls use shared() without a check: a meter that was constructed proves the library
    // was there.
    if (!ebur128)
        throw BrisolaException(
            QStringLiteral("The loudness cannot be measured: %1.").arg(LoadedLibrary<EBUR128Library>::missingText()));
    ebur128_state* state = nullptr;
    // Zero channels or a rate below 1 Hz never reach the library; the state stays null and takes
    // the same exception as a refused format.
    if (channels > 0 && sampleRate >= 1.0)
        state = ebur128->init(channels, static_cast<unsigned long>(std::lround(sampleRate)),
                              EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    if (!state)
        throw BrisolaException(
            QStringLiteral("Unable to measure the loudness of %1 channels at %2 Hz.").arg(channels).arg(sampleRate));
    m_state = std::make_unique<State>(state);
    // Six channels are taken in the usual order L R C LFE Ls Rs: the LFE
    // channel does not count, and channels past the sixth are not known.
    if (channels >= 6) {
        // Channel numbers start at 0, so 3 is the LFE and 4 and 5 are the surrounds.
        EBUR128Library::shared()->setChannel(m_state->handle, 3, EBUR128_UNUSED);
        EBUR128Library::shared()->setChannel(m_state->handle, 4, EBUR128_LEFT_SURROUND);
        EBUR128Library::shared()->setChannel(m_state->handle, 5, EBUR128_RIGHT_SURROUND);
        for (std::uint32_t c = 6; c < channels; ++c)
            EBUR128Library::shared()->setChannel(m_state->handle, c, EBUR128_UNUSED);
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addFrames(const void* interleaved, std::uint32_t bitsPerChannel, std::uint32_t frames)
{
    if (frames == 0)
        return;
    // Widened before multiplying, so that a large chunk cannot overflow 32 bits.
    const std::size_t samples = std::size_t(frames) * m_channels;
    int result = EBUR128_SUCCESS;
    switch (bitsPerChannel) {
    case 8: {
        // The scratch buffers only grow, so a shorter chunk reuses the memory of a longer one.
        m_scratch16.resize(std::max(m_scratch16.size(), samples));
        const auto* in = static_cast<const std::int8_t*>(interleaved);
        // Scales 8-bit samples to the 16-bit range: -128 becomes -32768 and 127 becomes 32512.
        for (std::size_t i = 0; i < samples; ++i)
            m_scratch16[i] = std::int16_t(in[i] * 256);
        result = EBUR128Library::shared()->addFramesShort(m_state->handle, m_scratch16.data(), frames);
        break;
    }
    case 16:
        result =
            EBUR128Library::shared()->addFramesShort(m_state->handle, static_cast<const short*>(interleaved), frames);
        break;
    case 24: {
        m_scratch32.resize(std::max(m_scratch32.size(), samples));
        const auto* in = static_cast<const std::uint8_t*>(interleaved);
        // The three bytes fill the top of a 32-bit sample and the lowest byte stays zero, which
        // keeps sign and scale: 00 00 80 becomes -2^31, negative full scale. Shifting unsigned
        // values avoids signed overflow.
        for (std::size_t i = 0; i < samples; ++i, in += 3)
            m_scratch32[i] =
                std::int32_t(std::uint32_t(in[0]) << 8 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 24);
        result = EBUR128Library::shared()->addFramesInt(m_state->handle, m_scratch32.data(), frames);
        break;
    }
    case 32:
        result = EBUR128Library::shared()->addFramesInt(m_state->handle, static_cast<const int*>(interleaved), frames);
        break;
    default:
        throw BrisolaException(QStringLiteral("Sample size not supported"), QStringLiteral("IllegalInputException"));
    }
    if (result != EBUR128_SUCCESS)
        throw BrisolaException(QStringLiteral("Unable to measure the loudness."));
}

std::optional<double> LoudnessMeter::loudness() const
{
    // libebur128 reports silence as minus infinity with a success code, hence the separate test
    // for a finite value.
    double value = 0.0;
    if (EBUR128Library::shared()->loudnessGlobal(m_state->handle, &value) != EBUR128_SUCCESS || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double LoudnessMeter::peak() const
{
    double peak = 0.0;
    // Covers every channel, also those marked unused for the loudness. A channel whose query fails
    // leaves the maximum as it is.
    for (std::uint32_t c = 0; c < m_channels; ++c) {
        double value = 0.0;
        if (EBUR128Library::shared()->samplePeak(m_state->handle, c, &value) == EBUR128_SUCCESS)
            peak = std::max(peak, value);
    }
    return peak;
}

std::optional<double> LoudnessMeter::gain() const
{
    const auto value = loudness();
    if (!value)
        return std::nullopt;
    // Audio at -10 LUFS gets -18 - (-10) = -8 dB, and audio at -23 LUFS gets +5 dB.
    return kReferenceLoudness - *value;
}

// Not an average of track gains: the library gates all blocks together, so long tracks weigh more.
// Null meters are skipped, and the handles are only borrowed for the call.
std::optional<double> LoudnessMeter::albumGain(const std::vector<const LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* meter : meters)
        if (meter)
            states.push_back(meter->m_state->handle);
    if (states.empty())
        return std::nullopt;
    double value = 0.0;
    if (EBUR128Library::shared()->loudnessGlobalMultiple(states.data(), states.size(), &value) != EBUR128_SUCCESS
        || !std::isfinite(value))
        return std::nullopt;
    return kReferenceLoudness - value;
}

// Without any meter this gives 0.0, where albumGain gives none.
double LoudnessMeter::albumPeak(const std::vector<const LoudnessMeter*>& meters)
{
    double peak = 0.0;
    for (const LoudnessMeter* meter : meters)
        if (meter)
            peak = std::max(peak, meter->peak());
    return peak;
}
