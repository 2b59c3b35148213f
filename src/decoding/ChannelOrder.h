#pragma once
// A decoded stream's channels in FFmpeg's terms, for libswresample: the
// speaker set as a native-order layout, and for each of its channels (in
// FFmpeg's order) the decoded channel that carries it. Built from the
// decoder's channel-layout record (a channel bitmap such as a WAVE channel
// mask, a layout tag, or channel labels); a record that names no speaker set
// of the right size gives FFmpeg's default layout of the channel count in the
// decoded order.

#include "platform/AudioTypes.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cstdint>
#include <vector>

class ChannelOrder {
public:
    static ChannelOrder fromLayout(const AudioChannelLayout* layout, std::uint32_t channels);

    const AVChannelLayout& layout() const { return m_layout; }
    // The decoded channel of each of the layout's channels, in the layout's order.
    const std::vector<int>& sourceChannels() const { return m_sourceChannels; }

private:
    // True when the speakers are distinct and known: then they make the layout.
    bool takeSpeakers(const std::vector<AVChannel>& speakers);

    AVChannelLayout m_layout{};
    std::vector<int> m_sourceChannels;
};
