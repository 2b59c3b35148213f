#pragma once
// The decoder base: every source format reaches the encoder as interleaved,
// signed, little-endian integer PCM pulled through readAudio. A concrete
// decoder opens its file in its constructor, fills decodeFormat and the channel
// layout, and appends decoded frames to the ring buffer in fillPCMBuffer.
//
// Construction failures: a decoder either writes a line to the error log and
// throws DecoderCreationFailed, or throws BrisolaException with the message.
// The factory (QBDecoderFactory) logs the second and, for either, tries the
// FFmpeg decoder before it gives up.
//
// Threads: one thread at a time drives a decoder (its operation's, or the
// ReadAheadReader's while it lives); only cancel() comes from elsewhere,
// through the atomic m_cancelled.

#include "platform/AudioTypes.h"
#include "RingBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Thrown by a decoder's constructor after it has logged why it cannot decode
// the file: the factory then gives no decoder of that class (and may try
// another one); the log already says why.
struct DecoderCreationFailed { };

// What a decoder found wrong with its source while decoding it: parts that
// could not be decoded (and were left out or replaced by silence), and a
// stream that ended before the length it states. Positions are frames of the
// decode format. A decoder goes on after damage with what it can decode.
struct DecodeDamage {
    std::int64_t lostParts = 0; // frames, blocks, packets or pages
    QString partName; // what lostParts counts ("frames", ...)
    QString problem; // what was wrong at the first of them
    std::int64_t firstDamagedFrame = -1;
    std::int64_t statedFrames = -1; // the stated length, when the stream ended before it
    std::int64_t endFrame = -1; // where it ended then

    bool isDamaged() const { return lostParts > 0 || endFrame >= 0; }
    // The damage in words, positions as times at the given rate, e.g. "3 frames
    // could not be decoded (lost sync) from 0:12.4".
    QString description(double sampleRate) const;
    // A position as minutes, seconds and tenths ("1:02.5").
    static QString timeText(std::int64_t frame, double sampleRate);
};

class QBDecoder {
public:
    explicit QBDecoder(const QString& filename);
    virtual ~QBDecoder();
    QBDecoder(const QBDecoder&) = delete;
    QBDecoder& operator=(const QBDecoder&) = delete;

    // The factory: the format table picks the decoder class by extension (and,
    // for Ogg files, by the first packet); QBDecoderFactory makes it, with its
    // fall-backs. Returns null when no decoder can be made; BrisolaException
    // from oggStreamType, or from the platform or the FFmpeg decoder, passes
    // through.
    static std::unique_ptr<QBDecoder> decoderWithFilename(const QString& filename);

    // The class name of a decoder ("FLACDecoder", ...), for tools and tests.
    virtual const char* className() const = 0;

    const QString& inFilePath() const { return m_inFilePath; }
    RingBuffer& pcmBuffer() { return *m_pcmBuffer; }
    AudioStreamBasicDescription decodeFormat() const { return m_decodeFormat; }
    const AudioChannelLayout* channelLayout() const { return m_channelLayout.get(); }

    std::uint32_t readAudio(AudioBufferList* bufferList, std::uint32_t frameCount);
    virtual void cancel() { m_cancelled = true; }
    virtual std::int64_t totalFrames() const { return -1; }
    // How many frames short of totalFrames() a complete decode may end: 0
    // where the source states its length exactly (a PCM container's data
    // size, FLAC's STREAMINFO, an Ogg stream's last granule, ...), a few
    // codec frames where a lossy container states it to within them, -1
    // where totalFrames() is only an estimate or unknown. Where it is stated,
    // a decode that ends short of it is damage (see damage()).
    virtual std::int64_t lengthTolerance() const { return -1; }
    std::int64_t currentFrame() const { return m_currentFrame; }
    bool isEndOfFile() const { return m_isEndOfFile; }

    // The damage found so far; complete once readAudio has returned 0 at the end.
    const DecodeDamage& damage() const { return m_damage; }

    // Delivers only the frames [start, start + count) of the stream (count
    // negative: to its end), as for one track of an album image. A decoder
    // that can seek exactly goes to start at once; the others decode and
    // discard up to it. Before the first readAudio.
    void setFrameRange(std::int64_t start, std::int64_t count);
    // The frames readAudio delivers in all: the range's length, or
    // totalFrames() without a range (-1 when unknown).
    std::int64_t framesInRange() const;
    // The length the source stated before decoding began (totalFrames() then,
    // where lengthTolerance() says it is stated), -1 when it states none.
    std::int64_t statedFrames();

    // Shared builders of the channel-layout record.
    static AudioChannelLayoutPtr channelLayoutWithTag(std::uint32_t tag);
    static AudioChannelLayoutPtr channelLayoutWithLabels(const std::vector<std::uint32_t>& labels);

protected:
    // Decodes some more input into the ring buffer: whole frames, or nothing
    // while input is consumed, or sets m_isEndOfFile.
    virtual void fillPCMBuffer() { }
    // Goes exactly to a frame of the stream, so that the next frames the ring
    // buffer receives start there. False when the decoder cannot seek (then
    // it has not moved); throws when a seek was tried and failed.
    virtual bool seekToFrame(std::int64_t frame)
    {
        (void)frame;
        return false;
    }

    // Sets the usual lpcm description (flags 12, one frame per packet).
    void setDecodeFormat(double sampleRate, std::uint32_t channels, std::uint32_t bitsPerChannel);
    // Mono, stereo or unknown by channel count.
    void setDefaultChannelLayout(std::uint32_t channels);
    // For decoders whose frame size comes from the file: logs "Failed To
    // Determine mBytesPerFrame." and fails construction when it is 0.
    void checkBytesPerFrame() const;

    // Records damage at the frame now being decoded (the next frame the ring
    // buffer receives): count parts of the kind partName lost to the problem.
    void noteDamage(const QString& problem, std::int64_t count = 1, const QString& partName = QStringLiteral("frames"));
    // For a decoder whose library counts the failures: notes those of
    // countSoFar that are not noted yet.
    void noteDamageUpTo(std::int64_t countSoFar, const QString& problem, const QString& partName);
    // Frames decoded so far: handed out plus still in the ring buffer.
    std::int64_t framesDecoded() const;

    QString m_inFilePath;
    AudioStreamBasicDescription m_decodeFormat{};
    AudioChannelLayoutPtr m_channelLayout;
    std::unique_ptr<RingBuffer> m_pcmBuffer;
    std::int64_t m_currentFrame = 0;
    bool m_isEndOfFile = false;
    DecodeDamage m_damage;
    std::int64_t m_countedDamage = 0; // of the library's count, already noted
    std::atomic<bool> m_cancelled{false};

private:
    // Takes the length the source states, once, before anything is decoded:
    // what a file states at its start is its promise, whatever happens to
    // the file while it is read (cut short, or grown).
    void takeStatedLength();
    // Drops frames of the ring buffer (and decodes more) up to the range's start.
    void discardUpToRangeStart();
    void dropBufferedBytes(std::uint32_t count);

    bool m_statedLengthTaken = false;
    std::int64_t m_statedFrames = -1; // the stated length, -1 when none is stated
    std::int64_t m_lengthTolerance = 0;
    std::int64_t m_rangeStart = 0;
    std::int64_t m_rangeLength = -1;
    std::int64_t m_framesToDiscard = 0;
    std::int64_t m_rangeFramesLeft = -1;
};
