#pragma once
// On Linux: libswresample and packing of our own convert PCM between two
// formats (the audio converter service).

#include "platform/AudioServiceCodes.h"

#include <cstdint>
#include <functional>
#include <memory>

class PCMConverter; // sample conversion and packing between two PCM formats

// Converts linear PCM to linear PCM of the same rate and channel count (for
// example interleaved float32 to 24-bit packed signed integer).
class AudioConverter {
public:
    // Asked for input packets (frames): sets packets to the number supplied
    // (0 at the end of input) and points the first buffer at them.
    using InputProc = std::function<OSStatus(std::uint32_t& packets, AudioBufferList& data)>;

    AudioConverter();
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    OSStatus create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination);
    // Writes up to packets packets into the first output buffer, pulling input
    // through the callback; lowers packets to those written.
    OSStatus fillComplexBuffer(const InputProc& input, std::uint32_t& packets, AudioBufferList* output);

private:
    std::unique_ptr<PCMConverter> m_converter;
    AudioStreamBasicDescription m_source{};
    AudioStreamBasicDescription m_destination{};
};
