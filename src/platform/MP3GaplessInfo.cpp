#include "MP3GaplessInfo.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The bytes of an ID3v2 tag at the start of a file (header, body and
// footer), 0 when there is none.
qint64 id3v2Size(const QByteArray& header)
{
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (std::uint8_t(header[i]) & 0x7F);
    const bool footer = std::uint8_t(header[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

constexpr int kXingFrames = 0x1, kXingBytes = 0x2, kXingTOC = 0x4, kXingQuality = 0x8;

} // namespace

std::optional<MP3GaplessInfo> MP3GaplessInfo::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (!file.seek(id3v2Size(file.read(10))))
        return std::nullopt;
    // The frame header, the side information and the Xing/Info frame with
    // its LAME extension fit in 4 + 2 + 32 + 120 + 36 bytes.
    const QByteArray frame = file.read(256);
    if (frame.size() < 4)
        return std::nullopt;
    const std::uint32_t header = bigEndian32(frame.constData());
    const std::uint32_t sync = header >> 21, version = (header >> 19) & 3, layer = (header >> 17) & 3;
    if (sync != 0x7FF || version == 1 || layer != 1)   // MPEG audio layer III only
        return std::nullopt;
    const bool mpeg1 = version == 3, mono = ((header >> 6) & 3) == 3, crc = !((header >> 16) & 1);
    const int sideInformation = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    int at = 4 + (crc ? 2 : 0) + sideInformation;
    if (frame.size() < at + 8 || (std::memcmp(frame.constData() + at, "Xing", 4) && std::memcmp(frame.constData() + at, "Info", 4)))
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
