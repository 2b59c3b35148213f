#include "MP3GaplessInfo.h"

#include "platform/MPEGAudioSpan.h"
#include "platform/MPEGFrameHeader.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>

namespace {

std::uint32_t bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

constexpr int kXingFrames = 0x1, kXingBytes = 0x2, kXingTOC = 0x4, kXingQuality = 0x8;

} // namespace

std::optional<MP3GaplessInfo> MP3GaplessInfo::read(const QString& path)
{
    const std::optional<MPEGAudioSpan> audio = MPEGAudioSpan::ofFile(path);
    QFile file(path);
    if (!audio || !file.open(QIODevice::ReadOnly) || !file.seek(audio->offset))
        return std::nullopt;
    // The frame header, the side information and the Xing/Info frame with
    // its LAME extension fit in 36 + 120 + 24 bytes.
    const QByteArray frame = file.read(256);
    const std::optional<MPEGFrameHeader> header = MPEGFrameHeader::parse(frame);
    if (!header || header->layer != 3)
        return std::nullopt;
    int at = header->xingHeaderOffset();
    if (frame.size() < at + 8 || !(frame.sliced(at).startsWith("Xing") || frame.sliced(at).startsWith("Info")))
        return std::nullopt;
    const std::uint32_t flags = bigEndian32(frame.constData() + at + 4);
    at += 8 + (flags & kXingFrames ? 4 : 0) + (flags & kXingBytes ? 4 : 0) + (flags & kXingTOC ? 100 : 0)
        + (flags & kXingQuality ? 4 : 0);
    // The extension: a 9-byte encoder name, 12 bytes of settings and gains,
    // then delay and padding as two 12-bit numbers.
    if (frame.size() < at + 24)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.constData() + at + 21);
    MP3GaplessInfo info;
    info.delay = int(bytes[0]) << 4 | bytes[1] >> 4;
    info.padding = (int(bytes[1]) & 0x0F) << 8 | bytes[2];
    return info;
}
