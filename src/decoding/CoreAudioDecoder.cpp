/*
 * Opens a media file through ExtAudioFile, derives an integer PCM format from the source format
 * and lets the service write converted frames straight into the ring buffer. The constructor works
 * in a fixed order: open, read the source format, settle the sample size, set the client format,
 * store the channel layout. A failure up to the client format is logged and ends in
 * DecoderCreationFailed. After that, fillPCMBuffer does at most one read per call, sized by the
 * frame size that the constructor has checked.
 */
#include "CoreAudioDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"
#include "platform/FFmpegHandles.h"

#include <QFileInfo>

namespace {

[[noreturn]] void fail(const QString& message)
{
    // The exception carries no text, so the log is where the reason is kept.
    ErrorLog::logMessage(message);
    throw DecoderCreationFailed{};
}

QString statusText(OSStatus status)
{
    return fourCharCodeText(std::uint32_t(status));
}

// The tag stored for a layout the service reports by bitmap or by
// descriptions: the standard layout of that channel count.
std::uint32_t replacedLayoutTag(std::uint32_t tag, std::uint32_t channels)
{
    static constexpr std::uint32_t kBitmapTags[] = {0x640001, 0x650002, 0x710003, 0x880004,
                                                    0x890005, 0x790006, 0x7D0007, 0x800008};
    // Six channels pick entry 5, 0x790006, which ChannelOrder reads as L R C LFE Ls Rs. The range
    // test keeps the index inside the table.
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap && channels >= 1 && channels <= 8)
        return kBitmapTags[channels - 1];
    // From three channels on the descriptions tag stays, because ChannelOrder reads the record's
    // labels under that tag alone.
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions && channels >= 1 && channels <= 2)
        return kBitmapTags[channels - 1];
    return tag;
}

} // namespace

CoreAudioDecoder::CoreAudioDecoder(const QString& filename)
    : QBDecoder(filename)
{
    const QFileInfo file(filename);
    // A missing file passes this test and is left to open to report.
    if (filename.isEmpty() || file.isDir())
        fail(QStringLiteral("Failed To Make Path Into File URL: %1").arg(filename));

    if (const OSStatus status = m_extAudioFile.open(filename))
        fail(QStringLiteral("ExtAudioFileOpenURL Failed With Error: %1").arg(statusText(status)));

    if (const OSStatus status = m_extAudioFile.fileDataFormat(m_sourceFormat))
        fail(QStringLiteral("Failed To Get Audio File Property File Data Format.  Error: %1").arg(statusText(status)));

    // Integer PCM of the file's own rate and channels. Compressed data states
    // no bit depth and becomes 16-bit; Apple Lossless states its source depth
    // in its flags.
    std::uint32_t bits = m_sourceFormat.mBitsPerChannel ? m_sourceFormat.mBitsPerChannel : 16;
    // Whole bytes, rounded down: 24 bits give 3, while fewer than 8 bits give 0 and end at the
    // mBytesPerFrame test below.
    std::uint32_t bytesPerSample = bits / 8;
    if (m_sourceFormat.mFormatID == kAudioFormatAppleLossless) {
        switch (m_sourceFormat.mFormatFlags) {
        case 1:
            bits = 16;
            bytesPerSample = 2;
            break;
        case 2:
            bits = 20;
            bytesPerSample = 2;
            break;
        case 3:
            bits = 24;
            bytesPerSample = 3;
            break;
        case 4:
            bits = 32;
            bytesPerSample = 4;
            break;
        default:
            bits = 16;
            bytesPerSample = 2;
            break;
        }
    }
    setDecodeFormat(m_sourceFormat.mSampleRate, m_sourceFormat.mChannelsPerFrame, bits);
    // Set after setDecodeFormat so that the frame size follows bytesPerSample: 24-bit stereo gives
    // 3 × 2 = 6 bytes.
    m_decodeFormat.mBytesPerFrame = bytesPerSample * m_sourceFormat.mChannelsPerFrame;
    m_decodeFormat.mBytesPerPacket = m_decodeFormat.mBytesPerFrame;
    // A channel count of 0 also ends here; fillPCMBuffer divides by this value.
    if (m_decodeFormat.mBytesPerFrame == 0)
        fail(QStringLiteral("Failed To Determine mBytesPerFrame."));

    // The service refuses a client format whose bits do not fill its bytes
    // (20-bit Apple Lossless): such files go to the FFmpeg decoder.
    if (const OSStatus status = m_extAudioFile.setClientFormat(m_decodeFormat))
        fail(
            QStringLiteral("Audio File Set Property Client Data Format Failed With Error: %1").arg(statusText(status)));

    AudioChannelLayoutPtr layout;
    // A layout the service cannot give does not fail the file: a record tagged Unknown takes its
    // place, and replacedLayoutTag leaves that tag alone.
    if (m_extAudioFile.channelLayout(layout) != kAudioServicesNoError || !layout)
        layout = channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    layout->mChannelLayoutTag = replacedLayoutTag(layout->mChannelLayoutTag, m_sourceFormat.mChannelsPerFrame);
    m_channelLayout = std::move(layout);
}

std::int64_t CoreAudioDecoder::lengthTolerance() const
{
    return m_extAudioFile.lengthTolerance();
}

std::int64_t CoreAudioDecoder::totalFrames() const
{
    std::int64_t frames = 0;
    if (const OSStatus status = m_extAudioFile.lengthInFrames(frames))
        throw BrisolaException(
            QStringLiteral("ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) failed: %1")
                .arg(statusText(status)),
            QStringLiteral("NSInternalInconsistencyException"));
    return frames;
}

void CoreAudioDecoder::fillPCMBuffer()
{
    RingBuffer& buffer = pcmBuffer();
    // Rounded down to whole frames: 1000 free bytes at 6 bytes a frame ask for 166 frames.
    std::uint32_t frames = buffer.freeSpaceAvailable() / m_decodeFormat.mBytesPerFrame;
    // No room for a whole frame is not the end of the file: the consumer
    // drains first.
    if (frames == 0)
        return;

    AudioBufferList bufferList;
    bufferList.mNumberBuffers = 1;
    bufferList.mBuffers[0].mNumberChannels = m_decodeFormat.mChannelsPerFrame;
    bufferList.mBuffers[0].mData = buffer.exposeBufferForWriting();
    bufferList.mBuffers[0].mDataByteSize = buffer.freeSpaceAvailable();

    m_extAudioFile.read(frames, &bufferList);
    // Done before the end test, so that errors met by a read that delivers nothing are passed on
    // too.
    noteDamageUpTo(m_extAudioFile.decodeErrors(), ffmpegErrorText(m_extAudioFile.lastDecodeError()),
                   QStringLiteral("packets"));
    // The read has replaced the requested count with the delivered one. A request for zero frames
    // returned earlier, so zero here means the end.
    if (frames == 0) {
        m_isEndOfFile = true;
        // The size was preset to the free space; left like that, it could be counted as decoded
        // audio.
        bufferList.mBuffers[0].mDataByteSize = 0;
    }
    buffer.wroteBytes(bufferList.mBuffers[0].mDataByteSize);
}
