/*
 * Puts an FFmpegAudioStream behind the QBDecoder interface: the constructor opens the file as
 * "tta" and takes over its rate, channels and bit depth, and each fillPCMBuffer call appends one
 * batch of frames to m_pcmBuffer.
 */
#include "TrueAudioDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"

TrueAudioDecoder::TrueAudioDecoder(const QString& filename)
    : QBDecoder(filename)
{
    switch (_TTA.open(filename, "tta")) {
    case FFmpegAudioStream::OpenResult::Opened:
        break;
    case FFmpegAudioStream::OpenResult::CannotOpenFile:
        ErrorLog::logMessage(QStringLiteral("tta_open_read failed to open file: %1").arg(filename));
        throw DecoderCreationFailed{};
    case FFmpegAudioStream::OpenResult::NotDecodable:
        ErrorLog::logMessage(QStringLiteral("TTA Decoder init_get_info failed"));
        throw DecoderCreationFailed{};
    }
    totalSamples = _TTA.totalFrames();

    setDecodeFormat(double(_TTA.sampleRate()), _TTA.channels(), _TTA.bitsPerSample());
    checkBytesPerFrame();
    setDefaultChannelLayout(_TTA.channels());
}

TrueAudioDecoder::~TrueAudioDecoder() = default;

void TrueAudioDecoder::fillPCMBuffer()
{
    // For 16-bit stereo this is 4 × 5120 = 20480 bytes. Growing by the full need leaves room for a
    // whole batch, whatever is still waiting in the buffer.
    const std::uint32_t need = m_decodeFormat.mBytesPerFrame * kFramesPerCall;
    if (m_pcmBuffer->freeSpaceAvailable() < need + 4)
        m_pcmBuffer->resize(m_pcmBuffer->size() + need + 4);

    const std::int64_t frames = _TTA.read(m_pcmBuffer->exposeBufferForWriting(), kFramesPerCall);
    // Noted before the result is looked at, so errors met in a failing or final read count too.
    noteDamageUpTo(_TTA.decodeErrors(), ffmpegErrorText(_TTA.lastDecodeError()), QStringLiteral("frames"));
    if (frames < 0)
        throw BrisolaException(QStringLiteral("TTA Decoder process_stream Error"), QStringLiteral("TTAException"));
    if (frames == 0) {
        m_isEndOfFile = true;
        return;
    }
    m_pcmBuffer->wroteBytes(std::uint32_t(frames) * m_decodeFormat.mBytesPerFrame);
}
