#pragma once
// Measures the loudness of the audio an encode operation feeds to LAME, by the
// ReplayGain 2.0 rules: integrated loudness with EBU R128 gating (libebur128),
// a reference level of -18 LUFS, and the sample peak of the decoded audio. One
// meter per output; the meters of the tracks of one album combine into the
// album's figures.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LoudnessMeter {
public:
    // The ReplayGain 2.0 reference level.
    static constexpr double kReferenceLoudness = -18.0;

    // Throws BrisolaException when libebur128 refuses the format.
    LoudnessMeter(std::uint32_t channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved, signed, little-endian integer PCM of 8, 16, 24 or 32 bits
    // per sample, as the decoders deliver it.
    void addFrames(const void* interleaved, std::uint32_t bitsPerChannel, std::uint32_t frames);

    // Gated integrated loudness in LUFS; none for silence (nothing above the
    // absolute gate).
    std::optional<double> loudness() const;
    // The largest sample magnitude of any channel, 1.0 being full scale.
    double peak() const;
    // The gain that brings the loudness to the reference; none for silence.
    std::optional<double> gain() const;

    // Album figures over several meters: gated over the blocks of all of them
    // as one programme, and the largest peak.
    static std::optional<double> albumGain(const std::vector<const LoudnessMeter*>& meters);
    static double albumPeak(const std::vector<const LoudnessMeter*>& meters);

private:
    // Owns libebur128's state (its type is an unnamed struct: no forward declaration).
    struct State;
    std::unique_ptr<State> m_state;
    std::uint32_t m_channels;
    std::vector<std::int32_t> m_scratch32;
    std::vector<std::int16_t> m_scratch16;
};
