#pragma once
// One track chunk ("MTrk") of a Standard MIDI File, scanned for the two meta
// events the metadata reader wants: the tempo and the key signature. The last
// of each in the track wins.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QBMIDITrack {
public:
    QBMIDITrack() = default;

    // The track in data (its chunk header included), or none when the data do
    // not begin with "MTrk". Never reads outside data: an event that would
    // reach past its end ends the scan.
    static std::shared_ptr<QBMIDITrack> initWithData(QByteArrayView data);

    std::uint32_t bpm() const; // 0 when the track sets no tempo
    void setBpm(std::uint32_t bpm);
    std::optional<QString> key() const; // "D Major", "Eb Minor", ... or none
    void setKey(const std::optional<QString>& key);

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_bpm = 0;
    std::optional<QString> m_key;
};

using QBMIDITrackPtr = std::shared_ptr<QBMIDITrack>;
