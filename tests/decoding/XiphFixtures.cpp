/*
 * Makes WAV inputs, inspects and repairs Ogg pages, and turns formats, exceptions and log entries
 * into values that tests can compare. Tone files come from sox through runTool, which records a
 * failed command as a test failure but lets the caller go on, while the file with fewer valid bits
 * than its container is put together byte by byte. The Ogg functions work on a whole file in
 * memory: oggPageOffsets finds the pages, a test changes one, and fixOggChecksum must run after
 * the last change to that page.
 */
#include "XiphFixtures.h"

#include "decoding/QBDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace brisola::test {

QString makeToneWav(const QString& dir, const QString& name, int rate, int channels, int bits, double seconds,
                    bool tonesOnly)
{
    const QString path = dir + "/" + name;
    QStringList args{
        "-n", "-r",    QString::number(rate),   "-b", QString::number(bits), "-c", QString::number(channels),
        path, "synth", QString::number(seconds)};
    if (tonesOnly)
        args << "sine"
             << "220";
    else
        args << "whitenoise";
    // The first channel has its source already. The others get tones 110 Hz apart, 330 Hz on
    // channel 1 and 440 Hz on channel 2, so that no two channels are alike.
    for (int c = 1; c < channels; ++c)
        args << "sine" << QString::number(220 + 110 * c);
    args << "vol"
         << "0.5";
    runTool("sox", args);
    return path;
}

QString referenceOutputPath(const QString& source, const QString& suffix)
{
    return makeTempDir() + "/" + QFileInfo(source).fileName() + suffix;
}

QString makeValidBitsWav(const QString& dir, const QString& name, int validBits)
{
    // The smallest whole-byte container used here: 20 valid bits go into 24, and 12 go into 16.
    const int container = validBits > 16 ? 24 : 16;
    const int bytes = container / 8;
    const int rate = 8000;
    QByteArray data;
    for (int i = 0; i < 1600; ++i) {
        // A sine at half of full scale, moved to the top of the container so that the unused low
        // bits are zero. With 20 valid bits in 24 the peak is 262144 * 16 = 4194304. Multiplying
        // instead of shifting keeps negative samples well defined.
        const auto sample = qint32(std::sin(i / 10.0) * (1 << (validBits - 2))) * (1 << (container - validBits));
        for (int b = 0; b < bytes; ++b)
            data.append(char(sample >> (8 * b)));
    }
    QByteArray fmt(40, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, fmt.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, fmt.data() + at); };
    put16(0, 0xFFFE);
    put16(2, 1);
    put32(4, rate);
    put32(8, rate * bytes);
    put16(12, quint16(bytes));
    put16(14, quint16(container));
    // The bytes that follow this field: 18 + 22 = 40, the size of fmt. The valid bits are stated
    // among them, apart from the container size at offset 14.
    put16(16, 22);
    put16(18, quint16(validBits));
    put32(20, 4); // front centre
    const char pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, char(0x80), 0, 0, char(0xAA), 0, 0x38, char(0x9B), 0x71};
    fmt.replace(24, 16, QByteArray(pcmGuid, 16));

    QByteArray riff = "WAVEfmt ";
    QByteArray size(4, '\0');
    qToLittleEndian(quint32(fmt.size()), size.data());
    riff += size + fmt + "data";
    qToLittleEndian(quint32(data.size()), size.data());
    riff += size + data;
    // The outer size leaves out "RIFF" and itself. For a 16-bit container it is 4 + 48 + 3208 =
    // 3260. The size buffer is reused for each chunk, which works because its bytes are appended
    // before the next value is written.
    qToLittleEndian(quint32(riff.size()), size.data());
    const QString path = dir + "/" + name;
    writeFile(path, "RIFF" + size + riff);
    return path;
}

void expectDecodeFormat(const AudioStreamBasicDescription& format, double rate, int channels, int bits)
{
    EXPECT_EQ(format.mSampleRate, rate);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    EXPECT_EQ(format.mChannelsPerFrame, std::uint32_t(channels));
    EXPECT_EQ(format.mBitsPerChannel, std::uint32_t(bits));
    // Samples are packed without padding: 24-bit stereo takes 6 bytes per frame, not 8.
    EXPECT_EQ(format.mBytesPerFrame, std::uint32_t(bits / 8 * channels));
    EXPECT_EQ(format.mBytesPerPacket, format.mBytesPerFrame);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
}

bool runTool(const QString& program, const QStringList& args)
{
    const CommandResult result = makeFixture(program, args);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                  << result.err.toStdString();
    return result.exitCode == 0;
}

// Gives an empty string if the action throws nothing. The exception's name is put before the
// reason unless it is empty or the general one, as in "TTAException: TTA Decoder process_stream
// Error". Exceptions of other types pass through to the caller.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const BrisolaException& e) {
        const QString named = e.name().isEmpty() || e.name() == "NSInternalInconsistencyException"
            ? e.reason()
            : e.name() + ": " + e.reason();
        return named.toStdString();
    } catch (const DecoderCreationFailed&) {
        return "<DecoderCreationFailed>";
    }
    return {};
}

QList<qsizetype> oggPageOffsets(const QByteArray& bytes)
{
    QList<qsizetype> offsets;
    for (qsizetype at = bytes.indexOf("OggS"); at >= 0; at = bytes.indexOf("OggS", at + 4))
        offsets << at;
    return offsets;
}

qint64 lastGranule(const QByteArray& oggBytes)
{
    const qsizetype at = oggBytes.lastIndexOf("OggS");
    // The granule position is 8 little-endian bytes at offset 6 of a page header, so the last page
    // must have at least its first 14 bytes. Without a page the result is -1.
    return at < 0 ? -1 : qFromLittleEndian<qint64>(oggBytes.constData() + at + 6);
}

void fixOggChecksum(QByteArray& bytes, qsizetype offset)
{
    const auto segments = quint8(bytes[offset + 26]);
    // A page is 27 fixed bytes, a table of one byte per segment, and the segments themselves:
    // sizes 255 and 10 give 27 + 2 + 265 = 294. The whole page must be present in bytes.
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i)
        length += quint8(bytes[offset + 27 + i]);
    // Ogg defines the checksum over the page with this field set to zero; leaving the old value in
    // would give a wrong result.
    bytes.replace(offset + 22, 4, QByteArray(4, '\0'));
    quint32 crc = 0;
    for (qsizetype i = offset; i < offset + length; ++i) {
        // Ogg's CRC takes the highest bit first, starts at 0 and has no final inversion, so the
        // common reflected CRC-32 routines cannot replace this loop.
        crc ^= quint32(quint8(bytes[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    qToLittleEndian(crc, bytes.data() + offset + 22);
}

std::string lastLogLine()
{
    const auto log = ErrorLog::sharedLog().errorLog();
    // last() must not be called on an empty list, so an empty log gives an empty string.
    return log.isEmpty() ? std::string() : log.last().log.toStdString();
}

} // namespace brisola::test
