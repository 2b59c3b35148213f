#pragma once
// On Linux: FFmpeg's demuxers and our own chunk reader give a file's
// properties, information dictionary and user-data chunks (the audio file
// service).

#include "platform/AudioServiceCodes.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class AudioChunkReader;
class AudioSource; // the open container and decoder behind both file classes

// A file's properties and user-data chunks.
class AudioFile {
public:
    AudioFile();
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    OSStatus open(const QString& path);

    OSStatus fileType(std::uint32_t& type) const; // "ffmt"
    OSStatus dataFormat(AudioStreamBasicDescription& format) const; // "dfmt"
    OSStatus estimatedDuration(double& seconds) const; // "edur"
    OSStatus bitRate(std::uint32_t& bitsPerSecond) const; // "brat"
    OSStatus channelLayout(AudioChannelLayoutPtr& layout) const; // "cmap"
    OSStatus chunkIDs(std::vector<std::uint32_t>& ids) const; // "chid"
    // "info": the keys "artist", "album", "title", "genre", "comments",
    // "year", "track number", "composer", "copyright", "tempo",
    // "key signature", "encoding application", "ISRC", ... as present.
    OSStatus infoDictionary(QMap<QString, QString>& info) const;

    OSStatus countUserData(std::uint32_t chunkID, std::uint32_t& count) const;
    OSStatus userDataSize(std::uint32_t chunkID, std::uint32_t index, std::uint32_t& size) const;
    OSStatus userData(std::uint32_t chunkID, std::uint32_t index, QByteArray& bytes) const;

    // The display name of a file type code ("ftnm").
    static OSStatus fileTypeName(std::uint32_t fileType, QString& name);

private:
    // The chunk directory, read on first use; null for files without one.
    AudioChunkReader* chunks() const;

    std::unique_ptr<AudioSource> m_source;
    QString m_path;
    mutable std::unique_ptr<AudioChunkReader> m_chunks;
    mutable bool m_chunksRead = false;
};
