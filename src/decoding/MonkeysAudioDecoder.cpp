/*
 * Decodes Monkey's Audio through an FFmpeg stream. The constructor opens it and takes over its
 * rate, channels and depth; fillPCMBuffer then reads as many blocks as fit into the ring buffer.
 */
#include "MonkeysAudioDecoder.h"

#include "platform/Exception.h"

namespace {

const QString kAssertion = QStringLiteral("NSInternalInconsistencyException");

} // namespace

MonkeysAudioDecoder::MonkeysAudioDecoder(const QString& filename)
    : QBDecoder(filename)
{
    // Every result other than Opened is treated alike and raised as an exception.
    if (_decompressor.open(filename, "ape") != FFmpegAudioStream::OpenResult::Opened)
        throw BrisolaException(QStringLiteral("Unable to open the input file."), kAssertion);

    setDecodeFormat(double(_decompressor.sampleRate()), _decompressor.channels(), _decompressor.bitsPerSample());
    checkBytesPerFrame();
    setDefaultChannelLayout(_decompressor.channels());
}

MonkeysAudioDecoder::~MonkeysAudioDecoder() = default;

void MonkeysAudioDecoder::fillPCMBuffer()
{
    // One block is one frame of all channels.
    const std::uint32_t blockAlign = m_decodeFormat.mBytesPerFrame;
    if (blockAlign == 0)
        throw BrisolaException(QStringLiteral("Unable to determine the Monkey's Audio block size."), kAssertion);

    // Less room than one block: nothing to decode now (this is not the end).
    const std::uint32_t blocks = m_pcmBuffer->freeSpaceAvailable() / blockAlign;
    if (blocks == 0)
        return;

    const std::int64_t retrieved = _decompressor.read(m_pcmBuffer->exposeBufferForWriting(), blocks);
    // Noted before the result is looked at, so that decoding errors are recorded even when this
    // read fails or meets the end.
    noteDamageUpTo(_decompressor.decodeErrors(), ffmpegErrorText(_decompressor.lastDecodeError()),
                   QStringLiteral("frames"));
    if (retrieved < 0)
        throw BrisolaException(
            QStringLiteral("Error Decoding Monkey's Audio Frame: %1. Error %2").arg(m_currentFrame).arg(retrieved),
            kAssertion);
    // Zero blocks means the end only because a request for none has already returned above.
    if (retrieved == 0) {
        m_isEndOfFile = true;
        return;
    }
    // read counts blocks, the buffer counts bytes: 1000 blocks of 16-bit stereo are 4000 bytes.
    m_pcmBuffer->wroteBytes(std::uint32_t(retrieved) * blockAlign);
}
