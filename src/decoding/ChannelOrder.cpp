#include "ChannelOrder.h"

#include <bit>
#include <iterator>
#include <numeric>

namespace {

// The speaker of a channel label of the layout record.
AVChannel speakerOfLabel(std::uint32_t label)
{
    switch (label) {
    case 1:
        return AV_CHAN_FRONT_LEFT;
    case 2:
        return AV_CHAN_FRONT_RIGHT;
    case 3:
        return AV_CHAN_FRONT_CENTER;
    case 4:
        return AV_CHAN_LOW_FREQUENCY;
    case 5:
        return AV_CHAN_BACK_LEFT; // left surround
    case 6:
        return AV_CHAN_BACK_RIGHT; // right surround
    case 7:
        return AV_CHAN_FRONT_LEFT_OF_CENTER;
    case 8:
        return AV_CHAN_FRONT_RIGHT_OF_CENTER;
    case 9:
        return AV_CHAN_BACK_CENTER; // centre surround
    case 10:
        return AV_CHAN_SIDE_LEFT; // left surround direct
    case 11:
        return AV_CHAN_SIDE_RIGHT;
    case 12:
        return AV_CHAN_TOP_CENTER;
    case 13:
        return AV_CHAN_TOP_FRONT_LEFT;
    case 14:
        return AV_CHAN_TOP_FRONT_CENTER;
    case 15:
        return AV_CHAN_TOP_FRONT_RIGHT;
    case 16:
        return AV_CHAN_TOP_BACK_LEFT;
    case 17:
        return AV_CHAN_TOP_BACK_CENTER;
    case 18:
        return AV_CHAN_TOP_BACK_RIGHT;
    case 33:
        return AV_CHAN_SIDE_LEFT; // rear surround left, beside the surrounds
    case 34:
        return AV_CHAN_SIDE_RIGHT;
    case 38:
        return AV_CHAN_WIDE_LEFT;
    case 39:
        return AV_CHAN_WIDE_RIGHT;
    default:
        return AV_CHAN_NONE;
    }
}

// The channel labels of the layout tags the decoders and services state.
std::vector<std::uint32_t> labelsOfTag(std::uint32_t tag)
{
    switch (tag) {
    case 0x640001:
        return {3}; // mono
    case 0x650002:
        return {1, 2}; // stereo
    case 0x710003:
        return {1, 2, 3}; // MPEG 3.0 A: L R C
    case 0x720003:
        return {1, 3, 2}; // MPEG 3.0 B: L C R
    case 0x6C0004:
        return {1, 2, 5, 6}; // quadraphonic: L R Ls Rs
    case 0x740004:
        return {1, 2, 3, 9}; // MPEG 4.0 A: L R C Cs
    case 0x880004:
        return {1, 2, 3, 4}; // L R C LFE
    case 0x750005:
        return {1, 2, 3, 5, 6}; // MPEG 5.0 A: L R C Ls Rs
    case 0x770005:
        return {1, 3, 2, 5, 6}; // MPEG 5.0 C: L C R Ls Rs
    case 0x890005:
        return {1, 2, 3, 4, 9}; // L R C LFE Cs
    case 0x790006:
        return {1, 2, 3, 4, 5, 6}; // MPEG 5.1 A: L R C LFE Ls Rs
    case 0x7B0006:
        return {1, 3, 2, 5, 6, 4}; // MPEG 5.1 C: L C R Ls Rs LFE
    case 0x7D0007:
        return {1, 2, 3, 4, 5, 6, 9}; // MPEG 6.1 A: L R C LFE Ls Rs Cs
    case 0x800008:
        return {1, 2, 3, 4, 5, 6, 33, 34}; // MPEG 7.1 C: L R C LFE Ls Rs Rls Rrs
    default:
        return {};
    }
}

} // namespace

bool ChannelOrder::takeSpeakers(const std::vector<AVChannel>& speakers)
{
    std::uint64_t mask = 0;
    for (const AVChannel speaker : speakers) {
        if (speaker == AV_CHAN_NONE || speaker >= 64 || (mask & (std::uint64_t(1) << speaker)))
            return false;
        mask |= std::uint64_t(1) << speaker;
    }
    if (av_channel_layout_from_mask(&m_layout, mask) < 0)
        return false;
    // FFmpeg's order is the order of the speaker bits.
    m_sourceChannels.clear();
    for (int bit = 0; bit < 64; ++bit) {
        if (!(mask & (std::uint64_t(1) << bit)))
            continue;
        for (std::size_t c = 0; c < speakers.size(); ++c)
            if (speakers[c] == AVChannel(bit))
                m_sourceChannels.push_back(int(c));
    }
    return true;
}

ChannelOrder ChannelOrder::fromLayout(const AudioChannelLayout* layout, std::uint32_t channels)
{
    ChannelOrder order;
    if (layout) {
        // A bitmap (a WAVE channel mask) names the speakers in the order of
        // its bits, the same bits as FFmpeg's.
        const std::uint32_t bitmap = layout->mChannelBitmap;
        if (bitmap && std::uint32_t(std::popcount(bitmap)) == channels) {
            std::vector<AVChannel> speakers;
            for (int bit = 0; bit < 32; ++bit)
                if (bitmap & (1u << bit))
                    speakers.push_back(AVChannel(bit));
            if (order.takeSpeakers(speakers))
                return order;
        }
        std::vector<std::uint32_t> labels;
        if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
            for (std::uint32_t i = 0; i < layout->mNumberChannelDescriptions; ++i)
                labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
        } else {
            labels = labelsOfTag(layout->mChannelLayoutTag);
        }
        if (labels.size() == channels) {
            std::vector<AVChannel> speakers;
            for (const std::uint32_t label : labels)
                speakers.push_back(speakerOfLabel(label));
            if (order.takeSpeakers(speakers))
                return order;
        }
    }
    // No speaker set stated: the usual one of the channel count, as WAVE and
    // FLAC define it (FFmpeg's own default would take a third channel for LFE).
    static constexpr std::uint64_t kUsualMasks[] = {
        0,
        AV_CH_LAYOUT_MONO,
        AV_CH_LAYOUT_STEREO,
        AV_CH_LAYOUT_SURROUND, // L R C
        AV_CH_LAYOUT_QUAD, // L R BL BR
        AV_CH_LAYOUT_5POINT0_BACK, // L R C BL BR
        AV_CH_LAYOUT_5POINT1_BACK, // L R C LFE BL BR
        AV_CH_LAYOUT_6POINT1, // L R C LFE BC SL SR
        AV_CH_LAYOUT_7POINT1, // L R C LFE BL BR SL SR
    };
    if (channels < std::size(kUsualMasks))
        av_channel_layout_from_mask(&order.m_layout, kUsualMasks[channels]);
    else
        av_channel_layout_default(&order.m_layout, int(channels));
    order.m_sourceChannels.resize(channels);
    std::iota(order.m_sourceChannels.begin(), order.m_sourceChannels.end(), 0);
    return order;
}
