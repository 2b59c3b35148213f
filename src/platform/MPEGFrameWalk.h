#pragma once
// The MPEG audio frames of a file, found by their headers alone: a frame is a
// valid header whose stated length ends where the next header of the same
// stream begins (or where the frame before it led). Nothing about tags is
// assumed, so a count taken here is a witness for the audio that does not
// share the tag parsing of MPEGAudioSpan: a tag-only update compares the
// walk of the copy with the walk of the file before the copy replaces it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

class MPEGFrameWalk {
public:
    std::int64_t frameCount = 0;
    std::int64_t audioBytes = 0;
    // SHA-256 of the frames' bytes, in file order.
    QByteArray digest;

    static MPEGFrameWalk ofBytes(QByteArrayView bytes);
    // None when the file cannot be read.
    static std::optional<MPEGFrameWalk> ofFile(const QString& path);

    // The same frames, byte for byte.
    bool operator==(const MPEGFrameWalk& other) const = default;
};
