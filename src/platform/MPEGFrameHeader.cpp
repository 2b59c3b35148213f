/*
 * Decodes the four bytes that open an MPEG audio frame and derives rates, length and names from
 * the indexes kept. The table lookups have no range checks of their own: they rely on parse having
 * turned away the reserved values. bitrateModeOfFrame goes through parse first, then looks for a
 * marker at xingHeaderOffset.
 */
#include "platform/MPEGFrameHeader.h"

#include <algorithm>
#include <array>

std::optional<MPEGFrameHeader> MPEGFrameHeader::parse(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    // Plain char may be signed, and 0xFF would then compare as -1.
    const auto b = [&bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
    // Eleven set bits of frame sync.
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0)
        return std::nullopt;

    MPEGFrameHeader header;
    switch ((b(1) >> 3) & 0x03) {
    case 0:
        header.version = 2;
        break; // MPEG-2.5
    case 2:
        header.version = 1;
        break; // MPEG-2
    case 3:
        header.version = 0;
        break; // MPEG-1
    default:
        return std::nullopt; // reserved
    }
    const int layerBits = (b(1) >> 1) & 0x03;
    if (layerBits == 0)
        return std::nullopt;
    // The bits count downwards: 3 means layer 1, and 1 means layer 3.
    header.layer = 4 - layerBits;

    const int bitrateIndex = b(2) >> 4;
    const int sampleRateIndex = (b(2) >> 2) & 0x03;
    if (bitrateIndex == 0x0F || sampleRateIndex == 0x03)
        return std::nullopt;

    header.bitrateIndex = bitrateIndex;
    header.sampleRateIndex = sampleRateIndex;
    header.padded = (b(2) & 0x02) != 0;
    header.channelMode = b(3) >> 6;
    return header;
}

int MPEGFrameHeader::bitrate() const
{
    // Kilobits per second by bit-rate index: MPEG-1 layers 1, 2, 3, then
    // MPEG-2 and 2.5 layer 1, then their layers 2 and 3.
    static constexpr int table[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    // Layer must be 1 to 3 here. MPEG-2 layer 3 takes row 4, where index 8 gives 64,000.
    const int row = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
    return table[row][bitrateIndex] * 1000;
}

int MPEGFrameHeader::sampleRate() const
{
    static constexpr int table[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    return table[version][sampleRateIndex];
}

int MPEGFrameHeader::frameLength() const
{
    const int rate = bitrate();
    if (rate == 0)
        return 0;
    // Layer 1 counts in four-byte slots, so the division is cut to whole slots before multiplying,
    // and padding adds four bytes.
    if (layer == 1)
        return (12 * rate / sampleRate() + (padded ? 1 : 0)) * 4;
    // Layer 3 of MPEG-2 and 2.5 carries half the samples per frame.
    const int factor = layer == 3 && version != 0 ? 72 : 144;
    // MPEG-1 layer 3 at 128,000 and 44,100 Hz gives 417 bytes, or 418 when padded.
    return factor * rate / sampleRate() + (padded ? 1 : 0);
}

bool MPEGFrameHeader::continues(const MPEGFrameHeader& other) const
{
    // Padding and channel mode are not compared either, so both may differ between neighbouring
    // frames.
    return version == other.version && layer == other.layer && sampleRateIndex == other.sampleRateIndex;
}

int MPEGFrameHeader::xingHeaderOffset() const
{
    const bool mono = channelMode == 3;
    // Four header bytes plus 32 of side information, or 17 for mono; the later versions have 17
    // and 9.
    if (version == 0)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

QString MPEGFrameHeader::formatName() const
{
    static const std::array<const char*, 3> versions = {"1", "2", "2.5"};
    return QStringLiteral("MPEG Version %1 Audio Layer %2").arg(QLatin1String(versions.at(version))).arg(layer);
}

QString MPEGFrameHeader::channelModeName() const
{
    static const std::array<const char*, 4> names = {"Stereo", "Joint Stereo", "Dual Mono", "Mono"};
    return QString::fromLatin1(names.at(channelMode));
}

std::optional<QString> MPEGFrameHeader::bitrateModeOfFrame(QByteArrayView frame)
{
    const auto header = parse(frame);
    if (!header)
        return std::nullopt;
    // The offset is capped at the frame's size because sliced must not start past the end; a short
    // frame leaves an empty view that matches neither marker.
    const QByteArrayView rest = frame.sliced(std::min<qsizetype>(header->xingHeaderOffset(), frame.size()));
    if (rest.startsWith("Xing"))
        return QStringLiteral("VBR");
    if (rest.startsWith("Info"))
        return QStringLiteral("CBR");
    return std::nullopt;
}
