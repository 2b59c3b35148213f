/*
 * Hands out decoded PCM from the ring buffer that a subclass fills, cuts it to a requested frame
 * range, and keeps the record of what the source lost. setFrameRange comes before the first
 * readAudio: it either seeks or leaves a count of frames to throw away, which the first readAudio
 * works off. Each readAudio then refills the buffer at most once, copies out what is there and
 * moves the frame counters. The stated length is taken once, before decoding, and compared with
 * the position reached when the stream ends. Subclasses report damage through noteDamage, and
 * description turns the record into words.
 */
#include "QBDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

QBDecoder::QBDecoder(const QString& filename)
    : m_inFilePath(filename)
    , m_pcmBuffer(std::make_unique<RingBuffer>())
{
}

QBDecoder::~QBDecoder() = default;

// Returns the frames copied, which may be fewer than frameCount. A return of 0 means the end only
// when isEndOfFile() is also true; otherwise the decoder consumed input without output and the
// caller has to ask again.
std::uint32_t QBDecoder::readAudio(AudioBufferList* bufferList, std::uint32_t frameCount)
{
    brisolaAssert(bufferList != nullptr, "NULL != bufferList");
    brisolaAssert(0 < bufferList->mNumberBuffers, "0 < bufferList->mNumberBuffers");
    brisolaAssert(0 < frameCount, "0 < frameCount");

    std::uint32_t byteCount = m_decodeFormat.mBytesPerFrame * frameCount;
    brisolaAssert(bufferList->mBuffers[0].mDataByteSize >= byteCount,
                  "bufferList->mBuffers[0].mDataByteSize >= byteCount");

    takeStatedLength();
    if (m_framesToDiscard > 0)
        discardUpToRangeStart();
    // The range is used up, or was set with a count of 0. Without a limit the value stays at -1
    // and passes both this test and the next.
    if (m_rangeFramesLeft == 0) {
        m_isEndOfFile = true;
        bufferList->mBuffers[0].mDataByteSize = 0;
        return 0;
    }
    // With 4-byte frames, 4096 frames asked and 1000 left in the range, the request shrinks from
    // 16384 to 4000 bytes.
    if (m_rangeFramesLeft > 0)
        byteCount = std::uint32_t(std::min<std::int64_t>(byteCount, m_rangeFramesLeft * m_decodeFormat.mBytesPerFrame));

    // One refill per call: a codec block smaller than the request gives a short read, not a loop,
    // so a caller can look for a stop between reads.
    if (m_pcmBuffer->bytesAvailable() < byteCount)
        fillPCMBuffer();
    byteCount = std::min(byteCount, m_pcmBuffer->bytesAvailable());

    const std::uint32_t copied = m_pcmBuffer->getData(bufferList->mBuffers[0].mData, byteCount);
    bufferList->mBuffers[0].mNumberChannels = m_decodeFormat.mChannelsPerFrame;
    bufferList->mBuffers[0].mDataByteSize = copied;

    const std::uint32_t frames = m_decodeFormat.mBytesPerFrame ? copied / m_decodeFormat.mBytesPerFrame : 0;
    m_currentFrame += frames;
    // The one check of every decoder's length: a decode that ends before
    // the length its source states has lost the rest.
    if (frames == 0 && m_isEndOfFile && m_statedFrames - m_lengthTolerance > m_rangeStart + m_currentFrame
        && m_damage.endFrame < 0 && !m_cancelled) {
        // Frames are counted from the start of the stream, so the range's start is added to what
        // was handed out. With 441000 frames stated, a tolerance of 0 and an end at 440000, both
        // numbers are recorded. A cancelled decode ends early by request and is not counted as
        // damage.
        m_damage.statedFrames = m_statedFrames;
        m_damage.endFrame = m_rangeStart + m_currentFrame;
    }
    if (m_rangeFramesLeft > 0) {
        m_rangeFramesLeft -= frames;
        // A track whose range reaches past the real end of the audio fails here instead of passing
        // as a shorter track.
        if (m_rangeFramesLeft > 0 && frames == 0 && m_isEndOfFile)
            throw BrisolaException(
                QStringLiteral("The Audio Ends %1 Frames Before The Track Does.").arg(m_rangeFramesLeft));
        // Set together with the last frames, so the end is known without a further read, even
        // where the stream itself goes on.
        if (m_rangeFramesLeft == 0)
            m_isEndOfFile = true;
    }
    return frames;
}

void QBDecoder::takeStatedLength()
{
    if (m_statedLengthTaken)
        return;
    // Set before the virtual calls, so a later call keeps the first answer even if totalFrames()
    // changes while decoding.
    m_statedLengthTaken = true;
    m_lengthTolerance = lengthTolerance();
    const std::int64_t total = totalFrames();
    // Without a stated length this is -1. If the tolerance is -1 too, readAudio's comparison
    // starts from -1 - (-1) = 0, which is never above a position, so no early end is reported.
    m_statedFrames = m_lengthTolerance >= 0 && total > 0 ? total : -1;
}

std::int64_t QBDecoder::statedFrames()
{
    takeStatedLength();
    return m_statedFrames;
}

std::int64_t QBDecoder::framesDecoded() const
{
    const std::uint32_t bytesPerFrame = m_decodeFormat.mBytesPerFrame;
    return m_currentFrame + (bytesPerFrame ? std::int64_t(m_pcmBuffer->bytesAvailable() / bytesPerFrame) : 0);
}

void QBDecoder::noteDamage(const QString& problem, std::int64_t count, const QString& partName)
{
    if (count <= 0)
        return;
    // Only the first damage sets the text and the position; later calls add to the count, even
    // when their problem is a different one.
    if (m_damage.lostParts == 0) {
        m_damage.problem = problem;
        m_damage.partName = partName;
        m_damage.firstDamagedFrame = framesDecoded();
    }
    m_damage.lostParts += count;
}

// countSoFar is a running total. Totals of 3, 3 and 5 note three parts, none, and then two.
void QBDecoder::noteDamageUpTo(std::int64_t countSoFar, const QString& problem, const QString& partName)
{
    if (countSoFar <= m_countedDamage)
        return;
    noteDamage(problem, countSoFar - m_countedDamage, partName);
    m_countedDamage = countSoFar;
}

QString DecodeDamage::timeText(std::int64_t frame, double sampleRate)
{
    const double seconds = sampleRate > 0 ? double(std::max<std::int64_t>(frame, 0)) / sampleRate : 0.0;
    // Rounding to tenths comes before the split, so that 59.96 seconds becomes 600 tenths and
    // reads "1:00.0", not "0:60.0". For 62.5 seconds, 625 tenths give 1 minute, 02 seconds and 5
    // tenths.
    const auto tenths = std::llround(seconds * 10.0);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString DecodeDamage::description(double sampleRate) const
{
    QStringList parts;
    if (lostParts > 0) {
        // A single part takes the singular: "frames" loses its last letter and reads "1 frame".
        const QString name = lostParts == 1 && partName.endsWith(QLatin1Char('s')) ? partName.chopped(1) : partName;
        // The three texts go in with one arg call, so a percent sign with a digit inside the
        // problem text is not taken for a placeholder.
        parts << QStringLiteral("%1 %2 could not be decoded (%3) from %4")
                     .arg(lostParts)
                     .arg(name, problem, timeText(firstDamagedFrame, sampleRate));
    }
    if (endFrame >= 0)
        parts << QStringLiteral("the stream ends at %1, before its stated length of %2")
                     .arg(timeText(endFrame, sampleRate), timeText(statedFrames, sampleRate));
    return parts.join(QStringLiteral("; "));
}

void QBDecoder::setFrameRange(std::int64_t start, std::int64_t count)
{
    brisolaAssert(0 <= start, "0 <= start");
    m_rangeStart = start;
    m_rangeLength = count;
    m_rangeFramesLeft = count;
    m_framesToDiscard = 0;
    // The length is taken before the seek below moves the decoder.
    takeStatedLength();
    if (start == 0)
        return;
    // Whatever the decoder holds from before the seek is not the track's.
    dropBufferedBytes(m_pcmBuffer->bytesAvailable());
    // A decoder that cannot seek has not moved, so all frames before start are still to come. The
    // work waits until readAudio, where cancel() can interrupt it.
    if (!seekToFrame(start))
        m_framesToDiscard = start;
}

std::int64_t QBDecoder::framesInRange() const
{
    if (m_rangeLength >= 0)
        return m_rangeLength;
    const std::int64_t total = totalFrames();
    if (total < 0)
        return -1;
    // A range that starts beyond the total holds no frames: 0, not a negative number that would
    // read as unknown.
    return std::max<std::int64_t>(0, total - m_rangeStart);
}

void QBDecoder::dropBufferedBytes(std::uint32_t count)
{
    std::uint8_t scratch[4096];
    while (count > 0) {
        const std::uint32_t dropped = m_pcmBuffer->getData(scratch, std::min<std::uint32_t>(count, sizeof scratch));
        // Asking for more than is buffered would otherwise loop forever on empty reads.
        if (dropped == 0)
            break;
        count -= dropped;
    }
}

// Decodes and drops in turns. With 10000 frames to discard and 8192 buffered, it drops 8192,
// refills, and then drops only 1808, so the next byte in the buffer belongs to the range's first
// frame.
void QBDecoder::discardUpToRangeStart()
{
    const std::uint32_t frameBytes = m_decodeFormat.mBytesPerFrame;
    while (m_framesToDiscard > 0) {
        if (m_cancelled)
            return;
        const std::uint32_t buffered = frameBytes ? m_pcmBuffer->bytesAvailable() / frameBytes : 0;
        // The end counts only once the buffer is empty, because the decoder may set it while its
        // last frames still wait there.
        if (buffered == 0) {
            if (m_isEndOfFile)
                throw BrisolaException(
                    QStringLiteral("The Audio Ends %1 Frames Before The Track Starts.").arg(m_framesToDiscard));
            fillPCMBuffer();
            continue;
        }
        const auto frames = std::uint32_t(std::min<std::int64_t>(buffered, m_framesToDiscard));
        dropBufferedBytes(frames * frameBytes);
        m_framesToDiscard -= frames;
    }
}

void QBDecoder::setDecodeFormat(double sampleRate, std::uint32_t channels, std::uint32_t bitsPerChannel)
{
    m_decodeFormat = {};
    m_decodeFormat.mSampleRate = sampleRate;
    m_decodeFormat.mFormatID = kAudioFormatLinearPCM;
    m_decodeFormat.mFormatFlags = kDecoderPCMFormatFlags;
    m_decodeFormat.mChannelsPerFrame = channels;
    m_decodeFormat.mBitsPerChannel = bitsPerChannel;
    // 24 bits and two channels give 6 bytes. Zero bits or channels give 0, which
    // checkBytesPerFrame turns into a failed construction.
    m_decodeFormat.mBytesPerFrame = (bitsPerChannel / 8) * channels;
    m_decodeFormat.mBytesPerPacket = m_decodeFormat.mBytesPerFrame;
    m_decodeFormat.mFramesPerPacket = 1;
}

void QBDecoder::setDefaultChannelLayout(std::uint32_t channels)
{
    m_channelLayout = channelLayoutWithTag(channels == 1       ? kAudioChannelLayoutTag_Mono
                                               : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                                               : kAudioChannelLayoutTag_Unknown);
}

void QBDecoder::checkBytesPerFrame() const
{
    if (m_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }
}

AudioChannelLayoutPtr QBDecoder::channelLayoutWithTag(std::uint32_t tag)
{
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, sizeof(AudioChannelLayout)));
    if (!layout)
        throw std::bad_alloc();
    layout->mChannelLayoutTag = tag;
    return AudioChannelLayoutPtr(layout);
}

AudioChannelLayoutPtr QBDecoder::channelLayoutWithLabels(const std::vector<std::uint32_t>& labels)
{
    // The record ends in an array of variable length, so its size is the offset of that array plus
    // one description per label. An empty list still gets room for one, which the struct itself
    // declares.
    const std::size_t bytes = offsetof(AudioChannelLayout, mChannelDescriptions)
        + std::max<std::size_t>(1, labels.size()) * sizeof(AudioChannelDescription);
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, bytes));
    if (!layout)
        throw std::bad_alloc();
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = std::uint32_t(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        layout->mChannelDescriptions[i].mChannelLabel = labels[i];
    return AudioChannelLayoutPtr(layout);
}
