#pragma once
// On Linux: reads through platform/AudioFile, which FFmpeg and our chunk reader serve.
// What the platform audio-file service reports about a file, put into a
// metadata record: its audio properties and user-data chunks, and the tags of
// its information dictionary, of loop-library "uuid" chunks and of Standard
// MIDI Files in "midi" chunks. Nothing here throws or logs; a file the service
// cannot open leaves the record as it was.

#include "metadata/AudioMetadata.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

class AudioFile;

class PlatformAudioFileInfo {
public:
    // Kind, sample rate, channels, sample size, length, bit rate and user
    // data; format and channel mode only where still absent.
    static void getCoreAudioInfoFromFile(const QString& path, AudioMetadata* metadata);
    // Tags of the information dictionary, loop metadata and embedded MIDI,
    // each field only where still absent.
    static void getCoreAudioMetadataFromFile(const QString& path, AudioMetadata* metadata);
    // Both of the above over one opening of the file.
    static void getCoreAudioInfoAndMetadataFromFile(const QString& path, AudioMetadata* metadata);

    // The pieces of the two operations above, over values already read.

    // "Mono", "Stereo", ... for a channel-layout tag; none for other tags.
    static std::optional<QString> channelModeForLayoutTag(std::uint32_t layoutTag);
    static void addInfoDictionary(const QMap<QString, QString>& info, AudioMetadata* metadata);
    // The key/value texts of a loop-library "uuid" chunk; empty when the chunk
    // is not one. The announced entry count never reads past the chunk.
    static QMap<QString, QString> loopMetadataFromChunk(QByteArrayView chunk);
    static void addLoopMetadata(const QMap<QString, QString>& loop, AudioMetadata* metadata);
    // Tempo and key of the first track of a Standard MIDI File.
    static void addMIDIMetadata(QByteArrayView chunk, AudioMetadata* metadata);

private:
    static void addCoreAudioInfo(const AudioFile& file, AudioMetadata* metadata);
    static void addCoreAudioMetadata(const AudioFile& file, AudioMetadata* metadata);
};
