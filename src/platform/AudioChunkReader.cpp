/*
 * Indexes the chunks of AIFF, AIFC, WAVE and CAF files without loading their bodies. open
 * recognises the container by its leading codes and lets one of two walkers fill m_chunks; the
 * lookups work on that list, and read goes back to the file, which stays open, for a body. Opening
 * again drops the earlier list, so pointers from find end with it.
 */
#include "AudioChunkReader.h"

#include "platform/FourCharCode.h"

#include <QtEndian>

namespace {

// Codes are big-endian in the RIFF family too, so just the sizes differ in byte order between the
// formats.
std::uint32_t codeAt(const char* bytes)
{
    return qFromBigEndian<std::uint32_t>(bytes);
}

} // namespace

bool AudioChunkReader::open(const QString& path)
{
    m_container = Container::None;
    m_chunks.clear();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;

    const QByteArray header = m_file.read(12);
    // Eight bytes will do for CAF; RIFF and FORM files also need the form code in bytes 8 to 11.
    if (header.size() < 8)
        return false;
    const std::uint32_t magic = codeAt(header.constData());
    if (magic == fourCharCode("caff"))
        return readCaf();
    if (header.size() < 12)
        return false;
    const std::uint32_t form = codeAt(header.constData() + 8);
    if (magic == fourCharCode("RIFF") && form == fourCharCode("WAVE")) {
        m_container = Container::WAVE;
        return readRiffOrAiff(false);
    }
    if (magic == fourCharCode("FORM") && (form == fourCharCode("AIFF") || form == fourCharCode("AIFC"))) {
        m_container = form == fourCharCode("AIFF") ? Container::AIFF : Container::AIFC;
        return readRiffOrAiff(true);
    }
    return false;
}

// Chunks of 8-byte headers (code, 32-bit size) after the 12-byte form header;
// bodies of odd size are padded to even. A truncated last chunk keeps what the
// file holds.
bool AudioChunkReader::readRiffOrAiff(bool bigEndian)
{
    const qint64 fileSize = m_file.size();
    qint64 position = 12;
    while (position + 8 <= fileSize) {
        m_file.seek(position);
        const QByteArray head = m_file.read(8);
        if (head.size() < 8)
            break;
        const std::uint32_t size = bigEndian ? qFromBigEndian<std::uint32_t>(head.constData() + 4)
                                             : qFromLittleEndian<std::uint32_t>(head.constData() + 4);
        Chunk chunk{codeAt(head.constData()), position + 8, std::min<qint64>(size, fileSize - position - 8),
                    qint64(size)};
        m_chunks.push_back(chunk);
        // The step uses the stated size, in 64 bits so that it can't wrap: a 5-byte body at
        // position 12 leads to 12 + 8 + 5 + 1 = 26.
        position += 8 + qint64(size) + (size & 1);
    }
    return true;
}

// CAF: an 8-byte file header, then chunks of 12-byte headers (code, 64-bit
// size); the audio data chunk may state -1, meaning "to the end of the file".
bool AudioChunkReader::readCaf()
{
    m_container = Container::CAF;
    const qint64 fileSize = m_file.size();
    qint64 position = 8;
    while (position + 12 <= fileSize) {
        m_file.seek(position);
        const QByteArray head = m_file.read(12);
        if (head.size() < 12)
            break;
        const qint64 stated = qFromBigEndian<qint64>(head.constData() + 4);
        const qint64 room = fileSize - position - 12;
        // A negative or oversized length takes the rest of the file, which ends the walk after
        // this chunk.
        const qint64 size = stated < 0 || stated > room ? room : stated;
        m_chunks.push_back(Chunk{codeAt(head.constData()), position + 12, size, stated < 0 ? -1 : stated});
        position += 12 + size;
    }
    return true;
}

std::vector<std::uint32_t> AudioChunkReader::chunkIDs() const
{
    std::vector<std::uint32_t> ids;
    for (const Chunk& chunk : m_chunks)
        if (std::find(ids.begin(), ids.end(), chunk.id) == ids.end())
            ids.push_back(chunk.id);
    return ids;
}

std::uint32_t AudioChunkReader::count(std::uint32_t id) const
{
    return std::uint32_t(std::count_if(m_chunks.begin(), m_chunks.end(), [id](const Chunk& c) { return c.id == id; }));
}

const AudioChunkReader::Chunk* AudioChunkReader::find(std::uint32_t id, std::uint32_t index) const
{
    // index drops at matching codes alone, since && skips the decrement elsewhere: index 1 passes
    // the first match and returns the second.
    for (const Chunk& chunk : m_chunks)
        if (chunk.id == id && index-- == 0)
            return &chunk;
    return nullptr;
}

QByteArray AudioChunkReader::read(const Chunk& chunk)
{
    if (!m_file.seek(chunk.offset))
        return {};
    QByteArray bytes = m_file.read(chunk.size);
    // A short read yields nothing, not a partial body.
    return bytes.size() == chunk.size ? bytes : QByteArray();
}
