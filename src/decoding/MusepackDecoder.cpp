/*
 * Turns a Musepack file into little-endian 16-bit PCM, one demuxer frame per fill. The constructor
 * opens the stdio reader, builds the demuxer on it and then reads the stream info that sets the
 * decode format, so that order is fixed. Each fill decodes a frame to floats, clips them and
 * appends them to the PCM buffer.
 */
#include "MusepackDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

const QString kAssertion = QStringLiteral("NSInternalInconsistencyException");

} // namespace

MusepackDecoder::StdioReader::~StdioReader()
{
    // isOpen is set only once the init has succeeded, so a reader that failed to open is not
    // exited.
    if (isOpen)
        MusepackLibrary::shared()->readerExitStdio(&reader);
}

MusepackDecoder::MusepackDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const MusepackLibrary* mpc = MusepackLibrary::shared();
    if (!mpc) {
        ErrorLog::logMessage(QStringLiteral("MusepackDecoder: Musepack files cannot be decoded: %1.  File: %2")
                                 .arg(LoadedLibrary<MusepackLibrary>::missingText(), filename));
        throw DecoderCreationFailed{};
    }
    if (mpc->readerInitStdio(&reader.reader, QFile::encodeName(filename).constData()) < 0)
        throw BrisolaException(QStringLiteral("Could Not Initialize MCP Reader."), kAssertion);
    reader.isOpen = true;

    // If a later step throws, the members already built clean up after themselves, the demuxer
    // first and then its reader.
    demux.reset(mpc->demuxInit(&reader.reader));
    if (!demux)
        throw BrisolaException(QStringLiteral("Could Not Create MPC Demuxer."), kAssertion);
    mpc->demuxGetInfo(demux.get(), &si);

    setDecodeFormat(double(si.sample_freq), si.channels, 16);
    checkBytesPerFrame();
    setDefaultChannelLayout(si.channels);
}

MusepackDecoder::~MusepackDecoder() = default;

std::int16_t MusepackDecoder::sampleFromFloat(float value)
{
    const double scaled = std::trunc(double(value) * 32768.0);
    // Only NaN differs from itself; it would pass through the clamp, and converting it to an
    // integer is undefined.
    if (!(scaled == scaled))
        return 0;
    return std::int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

void MusepackDecoder::fillPCMBuffer()
{
    // A frame is decoded whole and no remainder is kept, so the longest one must fit first.
    if (m_pcmBuffer->freeSpaceAvailable() < m_decodeFormat.mBytesPerFrame * MPC_FRAME_LENGTH)
        return;

    MPC_SAMPLE_FORMAT samples[MPC_DECODER_BUFFER_LENGTH];
    mpc_frame_info frame{};
    frame.buffer = samples;
    // A frame that fails to decode is damage. libmpcdec does not find its
    // way back into the stream after one (mpcdec stops there too), so the
    // decode ends with it.
    if (MusepackLibrary::shared()->demuxDecode(demux.get(), &frame) != MPC_STATUS_OK) {
        noteDamage(QStringLiteral("decode failure"));
        m_isEndOfFile = true;
        return;
    }
    // The end of the stream comes with an OK status and is told only by bits being -1.
    if (frame.bits == -1) {
        m_isEndOfFile = true;
        return;
    }

    // frame.samples counts per channel: 1000 samples in stereo are 2000 values and 4000 bytes.
    const std::uint32_t count = frame.samples * m_decodeFormat.mChannelsPerFrame;
    std::uint8_t* out = m_pcmBuffer->exposeBufferForWriting();
    for (std::uint32_t i = 0; i < count; ++i, out += 2) {
        const std::int16_t value = sampleFromFloat(samples[i]);
        out[0] = std::uint8_t(value);
        out[1] = std::uint8_t(std::uint16_t(value) >> 8);
    }
    m_pcmBuffer->wroteBytes(count * 2);
}
