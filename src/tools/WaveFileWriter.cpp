#include "WaveFileWriter.h"

#include <QSaveFile>
#include <QtEndian>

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

bool WaveFileWriter::write(const QString& path, const AudioStreamBasicDescription& format, QByteArray pcm)
{
    const std::uint32_t channels = format.mChannelsPerFrame;
    const std::uint32_t bytesPerSample = format.mBitsPerChannel / 8;
    const bool extensible = channels > 2 || format.mBitsPerChannel > 16;
    if (bytesPerSample == 1)
        for (char& c : pcm)
            c = char(c ^ 0x80);

    QByteArray fmt;
    put16(fmt, extensible ? 0xFFFE : 1);
    put16(fmt, std::uint16_t(channels));
    put32(fmt, std::uint32_t(format.mSampleRate));
    put32(fmt, std::uint32_t(format.mSampleRate) * format.mBytesPerFrame);
    put16(fmt, std::uint16_t(format.mBytesPerFrame));
    put16(fmt, std::uint16_t(bytesPerSample * 8));
    if (extensible) {
        put16(fmt, 22);
        put16(fmt, std::uint16_t(format.mBitsPerChannel));
        put32(fmt, 0);   // no speaker positions
        // KSDATAFORMAT_SUBTYPE_PCM
        put32(fmt, 0x00000001);
        fmt.append("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    }

    QByteArray header("RIFF");
    put32(header, std::uint32_t(4 + 8 + fmt.size() + 8 + pcm.size() + (pcm.size() & 1)));
    header.append("WAVEfmt ");
    put32(header, std::uint32_t(fmt.size()));
    header.append(fmt);
    header.append("data");
    put32(header, std::uint32_t(pcm.size()));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(header);
    file.write(pcm);
    if (pcm.size() & 1)
        file.write("\0", 1);
    return file.commit();
}
