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

// APE tag flags, in the header and the footer alike.
constexpr std::uint32_t kAPEIsHeader = 0x20000000u;

bool isAPEBlock(QFile& file, std::int64_t offset, std::uint32_t* size, std::uint32_t* flags)
{
    unsigned char block[32];
    if (!readAt(file, offset, block, 32) || std::memcmp(block, "APETAGEX", 8) != 0)
        return false;
    *size = littleEndian32(block + 12);
    *flags = littleEndian32(block + 20);
    return true;
}

// Where the APE tag that ends at end begins, if one does. The footer's size
// counts its items and itself; the header in front of them is found by its
// bytes and its own flag, not by the footer's "contains header" flag, which
// taggers get wrong both ways. A header where a footer belongs is a header
// left behind by a tagger that removed the rest of its tag: 32 bytes that are
// no audio, never a size to cut.
std::optional<std::int64_t> apeTagStart(QFile& file, std::int64_t start, std::int64_t end)
{
    std::uint32_t size = 0, flags = 0;
    if (end - start < 32 || !isAPEBlock(file, end - 32, &size, &flags))
        return std::nullopt;
    if (flags & kAPEIsHeader)
        return end - 32;
    if (size < 32 || size > end - start)
        return std::nullopt;
    std::int64_t tagStart = end - size;
    std::uint32_t headerSize = 0, headerFlags = 0;
    if (tagStart - start >= 32 && isAPEBlock(file, tagStart - 32, &headerSize, &headerFlags)
        && (headerFlags & kAPEIsHeader))
        tagStart -= 32;
    return tagStart;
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

    // Trailing APE and ID3v1 tags, in either order. The APE footer is looked
    // for first: its eight-byte mark is the surer of the two.
    for (bool found = true; found;) {
        found = false;
        if (const auto apeStart = apeTagStart(file, start, end)) {
            end = *apeStart;
            found = true;
            continue;
        }
        unsigned char tail[3];
        if (end - start >= 128 && readAt(file, end - 128, tail, 3) && std::memcmp(tail, "TAG", 3) == 0) {
            end -= 128;
            found = true;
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
