#pragma once
// The encoder delay and padding an MP3 file states in the LAME extension of
// its Xing/Info frame (the first frame, after any ID3v2 tag): the samples
// the encoder put before the audio and after it, which a gapless decoder
// leaves out.

#include <QString>

#include <optional>

class MP3GaplessInfo {
public:
    // Read from the file's first frame; nothing when it has no such frame or
    // the frame states no encoder delay and padding.
    static std::optional<MP3GaplessInfo> read(const QString& path);

    int delay = 0; // samples before the audio
    int padding = 0; // samples after it
};
