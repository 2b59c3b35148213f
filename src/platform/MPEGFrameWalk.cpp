#include "platform/MPEGFrameWalk.h"

#include "platform/MPEGFrameHeader.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// The longest MPEG audio frame is 1,729 bytes (layer 2 at 384 kbit/s and
// 32 kHz): a frame and the header after it always fit in this much.
constexpr qsizetype kLookahead = 8192;

// The header at offset with the length of its frame, when the whole frame
// lies within the bytes.
std::optional<MPEGFrameHeader> frameAt(QByteArrayView bytes, qsizetype offset)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return std::nullopt;
    const auto header = MPEGFrameHeader::parse(bytes.sliced(offset, 4));
    if (!header || header->frameLength() < 4 || header->frameLength() > bytes.size() - offset)
        return std::nullopt;
    return header;
}

// Walks the bytes that refill appends to the buffer (it returns how many it
// added, 0 at the end, -1 when reading fails).
template <typename Refill>
std::optional<MPEGFrameWalk> walkFrames(QByteArray buffer, Refill refill)
{
    MPEGFrameWalk walk;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::optional<MPEGFrameHeader> previous; // the frame just taken, while a run of frames lasts
    bool more = true;
    for (qsizetype at = 0;;) {
        if (more && buffer.size() - at < kLookahead) {
            buffer.remove(0, at);
            at = 0;
            const qsizetype added = refill(buffer);
            if (added < 0)
                return std::nullopt;
            more = added > 0;
            continue;
        }
        if (at + 4 > buffer.size())
            break;
        const QByteArrayView bytes(buffer);
        if (const auto header = frameAt(bytes, at)) {
            const qsizetype length = header->frameLength();
            const auto next = frameAt(bytes, at + length);
            // A lone header-like pattern (in a tag's text or picture) is no
            // frame: it needs a frame of the same stream after it, or it ends
            // a run of frames.
            if ((next && next->continues(*header)) || (previous && header->continues(*previous))) {
                ++walk.frameCount;
                walk.audioBytes += length;
                hash.addData(bytes.sliced(at, length));
                previous = header;
                at += length;
                continue;
            }
        }
        previous.reset();
        ++at;
    }
    walk.digest = hash.result();
    return walk;
}

} // namespace

MPEGFrameWalk MPEGFrameWalk::ofBytes(QByteArrayView bytes)
{
    return *walkFrames(bytes.toByteArray(), [](QByteArray&) { return qsizetype(0); });
}

std::optional<MPEGFrameWalk> MPEGFrameWalk::ofFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return walkFrames(QByteArray(), [&file](QByteArray& buffer) -> qsizetype {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            return file.error() == QFileDevice::NoError ? 0 : -1;
        buffer.append(chunk);
        return chunk.size();
    });
}
