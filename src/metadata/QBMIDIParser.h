#pragma once
// A Standard MIDI File split into its header fields and its track chunks, as
// embedded in the "midi" user-data chunk of some audio files. Nothing is
// played; the tracks only carry the tempo and key they set.

#include "metadata/QBMIDITrack.h"

#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <memory>
#include <mutex>

class QBMIDIParser {
public:
    QBMIDIParser() = default;

    // The file in data, or none when the data are no MIDI file header. Track
    // lengths are checked against the data before a track is looked at; a
    // chunk that is not "MTrk" is skipped but counts as an announced track.
    static std::shared_ptr<QBMIDIParser> initWithData(QByteArrayView data);

    std::uint32_t headerChunkSize() const { return m_headerChunkSize; }
    void setHeaderChunkSize(std::uint32_t value) { m_headerChunkSize = value; }
    std::uint32_t format() const { return m_format; }
    void setFormat(std::uint32_t value) { m_format = value; }
    std::uint32_t trackCount() const { return m_trackCount; }
    void setTrackCount(std::uint32_t value) { m_trackCount = value; }
    std::uint32_t timeFormat() const { return m_timeFormat; } // 0 ticks per beat, 1 time code
    void setTimeFormat(std::uint32_t value) { m_timeFormat = value; }
    std::uint16_t ticksPerBeat() const { return m_ticksPerBeat; }
    void setTicksPerBeat(std::uint16_t value) { m_ticksPerBeat = value; }
    std::uint16_t framesPerSecond() const { return m_framesPerSecond; }
    void setFramesPerSecond(std::uint16_t value) { m_framesPerSecond = value; }
    std::uint16_t ticksPerFrame() const { return m_ticksPerFrame; }
    void setTicksPerFrame(std::uint16_t value) { m_ticksPerFrame = value; }

    QList<QBMIDITrackPtr> tracks() const;
    void setTracks(const QList<QBMIDITrackPtr>& tracks);

private:
    std::uint32_t m_headerChunkSize = 0;
    std::uint32_t m_format = 0;
    std::uint32_t m_trackCount = 0;
    std::uint32_t m_timeFormat = 0;
    std::uint16_t m_ticksPerBeat = 0;
    std::uint16_t m_framesPerSecond = 0;
    std::uint16_t m_ticksPerFrame = 0;
    mutable std::mutex m_tracksMutex;
    QList<QBMIDITrackPtr> m_tracks;
};

using QBMIDIParserPtr = std::shared_ptr<QBMIDIParser>;
