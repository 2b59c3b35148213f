/*
 * Splits a Standard MIDI File into its header fields and its tracks. initWithData decodes the
 * header, then walks the chunks behind it, giving each one to QBMIDITrack and keeping those it
 * accepts. A chunk that would reach past the data ends the walk, and the tracks found before it
 * are kept. The mutex guards the track list alone, not the header fields.
 */
#include "metadata/QBMIDIParser.h"

#include <QtEndian>

namespace {

constexpr qsizetype kHeaderBytes = 14; // "MThd", length, format, track count, division

// Does no bounds check: the caller makes sure that four bytes are there from pos on.
std::uint32_t bigEndian32(QByteArrayView data, qsizetype pos)
{
    return qFromBigEndian<std::uint32_t>(data.data() + pos);
}

std::uint16_t bigEndian16(QByteArrayView data, qsizetype pos)
{
    return qFromBigEndian<std::uint16_t>(data.data() + pos);
}

} // namespace

std::shared_ptr<QBMIDIParser> QBMIDIParser::initWithData(QByteArrayView data)
{
    // The header's fields are read, so all fourteen bytes of it must be there.
    if (data.size() < kHeaderBytes || !data.startsWith("MThd"))
        return nullptr;

    auto parser = std::make_shared<QBMIDIParser>();
    parser->setHeaderChunkSize(bigEndian32(data, 4));
    parser->setFormat(bigEndian16(data, 8));
    parser->setTrackCount(bigEndian16(data, 10));
    const std::uint16_t division = bigEndian16(data, 12);
    // With the top bit set, the high byte is a negated frame rate. In 0xE728, 0xE7 is -25, so 25
    // frames per second, and 0x28 makes 40 ticks per frame.
    if (division & 0x8000) {
        parser->setTimeFormat(1);
        parser->setFramesPerSecond(std::uint16_t(-static_cast<signed char>(division >> 8)));
        parser->setTicksPerFrame(division & 0xFF);
    } else {
        parser->setTimeFormat(0);
        parser->setTicksPerBeat(division);
    }

    // Positions are 64-bit so that no announced length can wrap them around.
    const std::uint64_t size = std::uint64_t(data.size());
    // The announced header length places the first track, not the fixed fourteen bytes; with the
    // usual length of 6 both agree.
    std::uint64_t pos = 8 + std::uint64_t(parser->headerChunkSize());
    QList<QBMIDITrackPtr> tracks;
    for (std::uint32_t i = 0; i < parser->trackCount(); ++i) {
        // Comparing pos with size first keeps the unsigned subtraction from wrapping around.
        if (pos > size || size - pos < 8)
            break;
        const std::uint64_t length = bigEndian32(data, qsizetype(pos + 4));
        if (pos + 8 + length > size)
            break;
        if (auto track = QBMIDITrack::initWithData(data.sliced(qsizetype(pos), qsizetype(8 + length))))
            tracks.append(track);
        pos += 8 + length;
    }
    parser->setTracks(tracks);
    return parser;
}

QList<QBMIDITrackPtr> QBMIDIParser::tracks() const
{
    std::lock_guard lock(m_tracksMutex);
    return m_tracks;
}

void QBMIDIParser::setTracks(const QList<QBMIDITrackPtr>& tracks)
{
    std::lock_guard lock(m_tracksMutex);
    m_tracks = tracks;
}
