/*
 * Serves decoded audio in pieces of the size the caller asks for. open() sets up an AudioSource
 * and setClientFormat() a PCMConverter, and read() needs both: it pulls decoded frames from the
 * source, has them converted onto the end of m_pending and hands out bytes from its front. What
 * exceeds the request waits there for the next read. The same loop counts samples and notes the
 * end of the source, on which lengthInFrames() and lengthTolerance() draw.
 */
#include "ExtAudioFile.h"

#include "platform/AudioSource.h"
#include "platform/LengthTolerance.h"
#include "platform/PCMConverter.h"

#include <algorithm>
#include <cstring>

ExtAudioFile::ExtAudioFile() = default;
ExtAudioFile::~ExtAudioFile() = default;

OSStatus ExtAudioFile::open(const QString& path)
{
    // Opened apart from m_source, so that a failure leaves the file opened before, its position
    // and its client format as they were.
    auto source = std::make_unique<AudioSource>();
    if (const OSStatus status = source->open(path))
        return status;
    m_source = std::move(source);
    m_converter.reset();
    m_pending.clear();
    m_atEnd = false;
    m_containerLength.reset();
    m_framesRead = 0;
    m_largestFrame = 0;
    // Linear PCM files read in their own format until told otherwise.
    const AudioStreamBasicDescription format = m_source->dataFormat();
    // For compressed data, or a PCM format that setClientFormat() refuses, m_converter stays null,
    // and read() returns kAudioFileUnsupportedDataFormatError until the caller has set a format.
    if (PCMConverter::isLinearPCM(format))
        setClientFormat(format);
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::fileDataFormat(AudioStreamBasicDescription& format) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    format = m_source->dataFormat();
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::setClientFormat(const AudioStreamBasicDescription& format)
{
    if (!m_source)
        return kAudioFileNotOpenError;
    const AudioStreamBasicDescription file = m_source->dataFormat();
    // Neither rate nor channel count is converted: a 44100 Hz stereo file takes no client format
    // of 48000 Hz or of one channel.
    if (format.mSampleRate != file.mSampleRate || format.mChannelsPerFrame != file.mChannelsPerFrame)
        return kAudioFileUnsupportedDataFormatError;
    auto converter = std::make_unique<PCMConverter>();
    if (!converter->setDestination(format))
        return kAudioFileUnsupportedDataFormatError;
    // Replaced after the new format was accepted, so a refused one leaves the old converter,
    // format and pending bytes in use.
    m_converter = std::move(converter);
    m_clientFormat = format;
    // These bytes are in the old format; handed out after the change, they would be read as
    // samples of the new one.
    m_pending.clear();
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::clientFormat(AudioStreamBasicDescription& format) const
{
    if (!m_converter)
        return kAudioFileUnsupportedDataFormatError;
    format = m_clientFormat;
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::channelLayout(AudioChannelLayoutPtr& layout) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    layout = m_source->channelLayout();
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::lengthInFrames(std::int64_t& frames) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    // Once reading has reached the end, what it delivered; before, what the
    // container states (or estimates) without decoding.
    if (m_atEnd) {
        frames = m_framesRead;
        return kAudioServicesNoError;
    }
    if (!m_containerLength)
        m_containerLength = m_source->containerLength().frames;
    // A negative length from the container is reported as 0 frames.
    frames = std::max<std::int64_t>(*m_containerLength, 0);
    return kAudioServicesNoError;
}

std::int64_t ExtAudioFile::decodeErrors() const
{
    return m_source ? m_source->decodeErrors() : 0;
}

int ExtAudioFile::lastDecodeError() const
{
    return m_source ? m_source->lastDecodeError() : 0;
}

std::int64_t ExtAudioFile::lengthTolerance() const
{
    if (!m_source)
        return -1;
    if (!m_containerLength)
        m_containerLength = m_source->containerLength().frames;
    if (!m_source->containerLength().exact)
        return -1;
    AudioStreamBasicDescription format{};
    if (fileDataFormat(format) == kAudioServicesNoError && format.mFormatID == kAudioFormatLinearPCM)
        return 0;
    // The allowance takes in the largest frame decoded so far, which is 0 before the first read,
    // so ask after reading to have it count.
    return LengthTolerance::ofStatedLength(*m_source->stream(), *m_source->codec(), m_largestFrame);
}

OSStatus ExtAudioFile::read(std::uint32_t& frames, AudioBufferList* bufferList)
{
    if (!m_source)
        return kAudioFileNotOpenError;
    if (!m_converter)
        return kAudioFileUnsupportedDataFormatError;
    // A null data pointer is accepted when no frames are asked for, as nothing is then written
    // through it.
    if (!bufferList || bufferList->mNumberBuffers < 1 || (!bufferList->mBuffers[0].mData && frames)) {
        frames = 0;
        return kAudioFileUnspecifiedError;
    }
    AudioBuffer& buffer = bufferList->mBuffers[0];
    const std::uint32_t bytesPerFrame = m_clientFormat.mBytesPerFrame;
    // Rounded down to whole client frames, so no sample is split between two reads. With 16-bit
    // stereo (4 bytes a frame), 1000 frames asked for and room for 2050 bytes, 2050 / 4 gives 512
    // frames, thus 2048 bytes.
    const std::uint32_t wanted = std::min(frames, buffer.mDataByteSize / bytesPerFrame) * bytesPerFrame;
    while (std::uint32_t(m_pending.size()) < wanted && !m_atEnd) {
        const AVFrame* frame = m_source->nextFrame();
        if (!frame)
            m_atEnd = true;
        else {
            // Counted when decoded, not when handed out: once the source has ended, the total
            // includes frames still waiting in m_pending.
            m_framesRead += frame->nb_samples;
            m_largestFrame = std::max<std::int64_t>(m_largestFrame, frame->nb_samples);
            m_converter->appendFrame(*frame, m_pending);
        }
    }
    // A decoded frame seldom matches the request. With 2048 bytes wanted and 1152 stereo 16-bit
    // samples decoded (4608 bytes), 2560 bytes stay pending. At the end of the source fewer than
    // wanted may be left, and finally 0, which tells the caller to stop.
    const std::uint32_t bytes = std::min(wanted, std::uint32_t(m_pending.size()));
    std::memcpy(buffer.mData, m_pending.constData(), bytes);
    m_pending.remove(0, bytes);
    buffer.mDataByteSize = bytes;
    buffer.mNumberChannels = m_clientFormat.mChannelsPerFrame;
    frames = bytes / bytesPerFrame;
    return kAudioServicesNoError;
}
