/*
 * Scans the events of one MIDI track chunk for its tempo and key signature. Each pass of the loop
 * in initWithData skips a delta time, settles the status byte and consumes one event through a
 * ByteCursor. When the bytes run out inside an event the scan stops, and the track keeps what was
 * found until then. The two results sit behind a mutex that their getters and setters take.
 */
#include "metadata/QBMIDITrack.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// A cursor over the chunk bytes that refuses to move past their end.
class ByteCursor {
public:
    explicit ByteCursor(QByteArrayView data)
        : m_data(data)
    {
    }

    bool atEnd() const { return m_pos >= m_data.size(); }
    // Relies on the position not being past the end; a negative difference would turn into a huge
    // unsigned count.
    bool has(std::uint64_t count) const { return std::uint64_t(m_data.size() - m_pos) >= count; }
    // peek, next and take check nothing themselves, so atEnd or has must be asked first.
    unsigned char peek() const { return static_cast<unsigned char>(m_data[m_pos]); }
    unsigned char next() { return static_cast<unsigned char>(m_data[m_pos++]); }
    QByteArrayView take(qsizetype count)
    {
        const QByteArrayView bytes = m_data.sliced(m_pos, count);
        m_pos += count;
        return bytes;
    }
    void seek(qsizetype pos) { m_pos = pos; }

    // Skips a delta time: bytes with the top bit set continue it.
    bool skipDeltaTime()
    {
        // Timing plays no part in the scan, so the bytes are dropped undecoded. False means that
        // they ran out before a final byte.
        while (!atEnd()) {
            if ((next() & 0x80) == 0)
                return true;
        }
        return false;
    }

    // A variable-length quantity (seven bits per byte, most significant first).
    // Four bytes at most, as the file format allows; none when it runs out.
    std::optional<std::uint32_t> readVariableLength()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (atEnd())
                return std::nullopt;
            const unsigned char byte = next();
            // The bytes 0x81 0x48 give (1 << 7) | 0x48 = 200.
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return value;
        }
        // The fourth byte still announced another one, so this is no valid quantity.
        return std::nullopt;
    }

    // Skips count bytes; false (and nothing moved) when they are not there.
    bool skip(std::uint64_t count)
    {
        if (!has(count))
            return false;
        m_pos += qsizetype(count);
        return true;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// Indexed by the number of sharps, the next table by the number of flats. Both must stay equally
// long, because the index is checked against this one only.
const std::array<const char*, 11> kSharpKeys = {"C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#"};
const std::array<const char*, 11> kFlatKeys = {"C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb", "Fb", "Bbb", "Ebb"};

} // namespace

std::shared_ptr<QBMIDITrack> QBMIDITrack::initWithData(QByteArrayView data)
{
    if (!data.startsWith("MTrk"))
        return nullptr;

    auto track = std::make_shared<QBMIDITrack>();
    ByteCursor cursor(data);
    // The eight bytes are the chunk's name and length. The minimum keeps a shorter chunk from
    // placing the cursor past its end.
    cursor.seek(std::min<qsizetype>(8, data.size()));
    unsigned char runningStatus = 0;

    while (!cursor.atEnd()) {
        if (!cursor.skipDeltaTime() || cursor.atEnd())
            break;
        unsigned char status = runningStatus;
        // A byte without the top bit already belongs to the event's data, and the previous status
        // applies again; hence it is only peeked at.
        if (cursor.peek() & 0x80)
            status = cursor.next();
        runningStatus = status;

        if (status == 0xF0 || status == 0xF7) {
            const auto length = cursor.readVariableLength();
            if (!length || !cursor.skip(*length))
                break;
        } else if (status == 0xFF) {
            if (cursor.atEnd())
                break;
            const unsigned char type = cursor.next();
            const auto length = cursor.readVariableLength();
            if (!length || !cursor.has(*length))
                break;
            // The event is taken whole whatever its type, which leaves the cursor at the next
            // delta time.
            const QByteArrayView event = cursor.take(qsizetype(*length));
            const auto byte = [&event](int i) { return static_cast<unsigned char>(event[i]); };
            if (type == 0x51 && event.size() >= 3) {
                // The bytes 07 A1 20 make 500000 microseconds per beat, and 60000000 / 500000 =
                // 120. Zero is ruled out before the division.
                const std::uint32_t microsecondsPerBeat = (std::uint32_t(byte(0)) << 16) | (byte(1) << 8) | byte(2);
                if (microsecondsPerBeat > 0)
                    track->setBpm(60000000 / microsecondsPerBeat);
            } else if (type == 0x59 && event.size() >= 2) {
                // The count is signed, with flats negative: 0xFD is -3 and picks "Eb" from the
                // flat table.
                const int sharpsOrFlats = static_cast<signed char>(byte(0));
                const unsigned n = unsigned(std::abs(sharpsOrFlats));
                if (n < kSharpKeys.size()) {
                    const char* name = sharpsOrFlats >= 0 ? kSharpKeys[n] : kFlatKeys[n];
                    const QString pattern = byte(1) == 0 ? QStringLiteral("%1 Major") : QStringLiteral("%1 Minor");
                    track->setKey(pattern.arg(QLatin1String(name)));
                }
            }
        } else {
            const int kind = status >> 4;
            // Notes, key pressure, controllers and pitch bend carry two data bytes, program change
            // and channel pressure one. With none to skip the loop still advances, since each pass
            // consumes at least one byte of delta time.
            const int dataBytes = (kind == 0x8 || kind == 0x9 || kind == 0xA || kind == 0xB || kind == 0xE) ? 2
                : (kind == 0xC || kind == 0xD)                                                              ? 1
                                                                                                            : 0;
            if (!cursor.skip(dataBytes))
                break;
        }
    }
    return track;
}

std::uint32_t QBMIDITrack::bpm() const
{
    std::lock_guard lock(m_mutex);
    return m_bpm;
}

void QBMIDITrack::setBpm(std::uint32_t bpm)
{
    std::lock_guard lock(m_mutex);
    m_bpm = bpm;
}

std::optional<QString> QBMIDITrack::key() const
{
    std::lock_guard lock(m_mutex);
    return m_key;
}

void QBMIDITrack::setKey(const std::optional<QString>& key)
{
    std::lock_guard lock(m_mutex);
    m_key = key;
}
