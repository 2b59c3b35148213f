#pragma once
// Where the audio of an MP3 file lies: after its leading ID3v2 tags and
// before its trailing APE and ID3v1 tags. A tag-only update may change
// everything around this span and nothing in it, which is how a rewritten
// copy is checked before it takes the file's place.

#include <QString>

#include <cstdint>
#include <optional>

class MPEGAudioSpan {
public:
    std::int64_t offset = 0;
    std::int64_t length = 0;

    // The span of the file; none when it cannot be read.
    static std::optional<MPEGAudioSpan> ofFile(const QString& path);
    // Whether both files hold the same audio bytes (and some).
    static bool sameAudio(const QString& a, const QString& b);
};
