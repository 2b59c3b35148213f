/*
 * Streams PCM into a WAV file whose sizes are known only at the end. Opening writes a header with
 * unknown sizes, appending adds samples and counts their bytes, and finishing pads the data and
 * writes the header again over the first one. The calls must come in that order, since the format
 * given at opening shapes both headers.
 */
#include "WaveFileWriter.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <sys/stat.h>

namespace {

void put16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

WaveFileWriter::WaveFileWriter(const QString& path)
{
    struct stat st { };
    // A path that does not exist yet counts as a regular file to be made.
    m_replacing = ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode);
    if (m_replacing)
        m_file = std::make_unique<QSaveFile>(path);
    else
        m_file = std::make_unique<QFile>(path);
}

QByteArray WaveFileWriter::header(std::uint32_t dataSize) const
{
    const std::uint32_t channels = m_format.mChannelsPerFrame;
    const std::uint32_t bytesPerSample = m_format.mBitsPerChannel / 8;
    // 16-bit stereo gets the plain header; 24-bit mono or 16-bit with six channels gets the
    // extensible one.
    const bool extensible = channels > 2 || m_format.mBitsPerChannel > 16;

    QByteArray fmt;
    put16(fmt, extensible ? 0xFFFE : 1);
    put16(fmt, std::uint16_t(channels));
    put32(fmt, std::uint32_t(m_format.mSampleRate));
    put32(fmt, std::uint32_t(m_format.mSampleRate) * m_format.mBytesPerFrame);
    put16(fmt, std::uint16_t(m_format.mBytesPerFrame));
    put16(fmt, std::uint16_t(bytesPerSample * 8));
    if (extensible) {
        // Size of the extension that follows: 2 + 4 + 16 bytes. It brings the fmt chunk from 18 to
        // 40 bytes with this field.
        put16(fmt, 22);
        put16(fmt, std::uint16_t(m_format.mBitsPerChannel));
        put32(fmt, 0); // no speaker positions
        // KSDATAFORMAT_SUBTYPE_PCM
        put32(fmt, 0x00000001);
        fmt.append("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    }

    QByteArray out("RIFF");
    // A size of all ones, as streamed WAV has it, stands for "unknown".
    put32(out, dataSize == 0xFFFFFFFF ? dataSize : std::uint32_t(4 + 8 + fmt.size() + 8 + dataSize + (dataSize & 1)));
    out.append("WAVEfmt ");
    put32(out, std::uint32_t(fmt.size()));
    out.append(fmt);
    out.append("data");
    put32(out, dataSize);
    return out;
}

bool WaveFileWriter::open(const AudioStreamBasicDescription& format)
{
    m_format = format;
    m_dataSize = 0;
    // Sizes not known yet: what cannot seek back keeps the streaming header.
    return m_file->open(QIODevice::WriteOnly) && m_file->write(header(0xFFFFFFFF)) > 0;
}

bool WaveFileWriter::append(const char* data, qsizetype size)
{
    m_dataSize += size;
    if (m_format.mBitsPerChannel != 8)
        return m_file->write(data, size) == size;
    m_scratch = QByteArray(data, size);
    // Flipping the top bit adds 128: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    for (char& c : m_scratch)
        c = char(c ^ 0x80);
    return m_file->write(m_scratch) == size;
}

bool WaveFileWriter::finish()
{
    if (m_dataSize > 0xFFFFFFF0LL)
        return false;
    const auto dataSize = std::uint32_t(m_dataSize);
    // RIFF chunks start at even offsets; the pad byte counts in the RIFF size but not in the data
    // size.
    if ((dataSize & 1) && m_file->write("\0", 1) != 1)
        return false;
    if (!m_replacing) {
        const bool written = m_file->isSequential() || (m_file->seek(0) && m_file->write(header(dataSize)) > 0);
        m_file->close();
        return written && m_file->error() == QFileDevice::NoError;
    }
    // The format is unchanged, so this header is as long as the first and covers it exactly. Until
    // commit, the file at the path keeps its old content.
    return m_file->seek(0) && m_file->write(header(dataSize)) > 0 && static_cast<QSaveFile&>(*m_file).commit();
}
