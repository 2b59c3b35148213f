#include "MPEGAudioSpan.h"

#include <QFile>

#include <cstring>

namespace {

std::uint32_t syncSafe(const unsigned char* b)
{
    return std::uint32_t(b[0] & 0x7f) << 21 | std::uint32_t(b[1] & 0x7f) << 14 | std::uint32_t(b[2] & 0x7f) << 7
        | std::uint32_t(b[3] & 0x7f);
}

std::uint32_t littleEndian32(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

bool readAt(QFile& file, std::int64_t offset, unsigned char* into, std::int64_t size)
{
    return offset >= 0 && file.seek(offset) && file.read(reinterpret_cast<char*>(into), size) == size;
}

} // namespace

std::optional<MPEGAudioSpan> MPEGAudioSpan::ofFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::int64_t start = 0;
    std::int64_t end = file.size();

    // Leading ID3v2 tags (a file may carry more than one).
    unsigned char header[10];
    while (end - start >= 10 && readAt(file, start, header, 10) && std::memcmp(header, "ID3", 3) == 0
           && header[3] < 0xff && header[4] < 0xff) {
        const std::int64_t size = 10 + std::int64_t(syncSafe(header + 6)) + ((header[5] & 0x10) ? 10 : 0);
        if (start + size > end)
            break;
        start += size;
    }

    // Trailing ID3v1 and APE tags, in either order.
    for (bool found = true; found;) {
        found = false;
        unsigned char tail[32];
        if (end - start >= 128 && readAt(file, end - 128, tail, 3) && std::memcmp(tail, "TAG", 3) == 0) {
            end -= 128;
            found = true;
        }
        if (end - start >= 32 && readAt(file, end - 32, tail, 32) && std::memcmp(tail, "APETAGEX", 8) == 0) {
            const std::int64_t size = std::int64_t(littleEndian32(tail + 12))
                + ((littleEndian32(tail + 20) & 0x80000000u) ? 32 : 0);
            if (size >= 32 && size <= end - start) {
                end -= size;
                found = true;
            }
        }
    }
    return MPEGAudioSpan{start, end - start};
}

bool MPEGAudioSpan::sameAudio(const QString& a, const QString& b)
{
    const auto spanA = ofFile(a);
    const auto spanB = ofFile(b);
    if (!spanA || !spanB || spanA->length != spanB->length || spanA->length == 0)
        return false;
    QFile fileA(a), fileB(b);
    if (!fileA.open(QIODevice::ReadOnly) || !fileB.open(QIODevice::ReadOnly) || !fileA.seek(spanA->offset)
        || !fileB.seek(spanB->offset))
        return false;
    constexpr qint64 chunk = 1 << 18;
    for (std::int64_t left = spanA->length; left > 0;) {
        const qint64 size = std::min<qint64>(chunk, left);
        const QByteArray bytesA = fileA.read(size);
        const QByteArray bytesB = fileB.read(size);
        if (bytesA.size() != size || bytesA != bytesB)
            return false;
        left -= size;
    }
    return true;
}
