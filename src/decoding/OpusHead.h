#pragma once
// The identification header of an Ogg Opus stream ("OpusHead"): a pure parser
// over bytes, bounded by the given size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct OpusHead {
    int version = 0;
    int channels = 0;
    int preskip = 0;
    std::uint32_t inputSampleRate = 0;
    int gain = 0; // Q7.8 dB
    int channelMapping = 0;
    int nbStreams = 0;
    int nbCoupled = 0;
    std::array<unsigned char, 255> streamMap{};

    // The header's fields, or none when the bytes are not a header this
    // decoder can use (wrong magic, unknown major version, inconsistent counts).
    static std::optional<OpusHead> parse(const unsigned char* data, std::size_t size);
};
