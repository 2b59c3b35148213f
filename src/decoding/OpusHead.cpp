#include "OpusHead.h"

#include <cstring>

std::optional<OpusHead> OpusHead::parse(const unsigned char* data, std::size_t size)
{
    // Magic, version, channels, pre-skip, rate, gain, mapping family.
    constexpr std::size_t kFixedSize = 19;
    if (!data || size < kFixedSize || std::memcmp(data, "OpusHead", 8) != 0)
        return std::nullopt;

    OpusHead head;
    head.version = data[8];
    // Versions sharing the major version 0 stay readable.
    if (head.version > 15)
        return std::nullopt;
    head.channels = data[9];
    if (head.channels == 0)
        return std::nullopt;
    head.preskip = data[10] | (data[11] << 8);
    head.inputSampleRate = std::uint32_t(data[12]) | (std::uint32_t(data[13]) << 8) | (std::uint32_t(data[14]) << 16)
        | (std::uint32_t(data[15]) << 24);
    head.gain = std::int16_t(std::uint16_t(data[16] | (data[17] << 8)));
    head.channelMapping = data[18];

    if (head.channelMapping == 0) {
        if (head.channels > 2)
            return std::nullopt;
        head.nbStreams = 1;
        head.nbCoupled = head.channels - 1;
        head.streamMap[0] = 0;
        head.streamMap[1] = 1;
        return head;
    }

    // Stream count, coupled count and one map entry per channel follow.
    if (size < kFixedSize + 2 + std::size_t(head.channels))
        return std::nullopt;
    head.nbStreams = data[19];
    head.nbCoupled = data[20];
    if (head.nbStreams < 1 || head.nbCoupled > head.nbStreams || head.nbStreams + head.nbCoupled > 255)
        return std::nullopt;
    for (int i = 0; i < head.channels; ++i) {
        const unsigned char entry = data[21 + i];
        // 255 is a silent channel; any other entry names a decoded channel.
        if (entry != 255 && entry >= head.nbStreams + head.nbCoupled)
            return std::nullopt;
        head.streamMap[std::size_t(i)] = entry;
    }
    return head;
}
