#pragma once
// The decoder base: every source format reaches the encoder as interleaved,
// signed, little-endian integer PCM pulled through readAudio. A concrete
// decoder opens its file in its constructor, fills decodeFormat and the channel
// layout, and appends decoded frames to the ring buffer in fillPCMBuffer.
//
// Construction failures: a decoder either writes a line to the error log and
// throws DecoderCreationFailed (which the factory turns into "no decoder"), or
// throws BrisolaException with the message (which passes to the caller).

#include "platform/AudioTypes.h"
#include "RingBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Thrown by a decoder's constructor after it has logged why it cannot decode
// the file: the "yields none" outcome.
struct DecoderCreationFailed {};

class QBDecoder {
public:
    explicit QBDecoder(const QString& filename);
    virtual ~QBDecoder();
    QBDecoder(const QBDecoder&) = delete;
    QBDecoder& operator=(const QBDecoder&) = delete;

    // The factory: the format table picks the decoder class by extension (and,
    // for Ogg files, by the first packet); QBDecoderFactory makes it. Returns
    // null when the chosen decoder cannot be made; BrisolaException from
    // oggStreamType or a constructor passes through.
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
    std::int64_t currentFrame() const { return m_currentFrame; }
    bool isEndOfFile() const { return m_isEndOfFile; }
    // Shared builders of the channel-layout record.
    static AudioChannelLayoutPtr channelLayoutWithTag(std::uint32_t tag);
    static AudioChannelLayoutPtr channelLayoutWithLabels(const std::vector<std::uint32_t>& labels);

protected:
    // Decodes some more input into the ring buffer: whole frames, or nothing
    // while input is consumed, or sets m_isEndOfFile.
    virtual void fillPCMBuffer() {}

    // Sets the usual lpcm description (flags 12, one frame per packet).
    void setDecodeFormat(double sampleRate, std::uint32_t channels, std::uint32_t bitsPerChannel);
    // Mono, stereo or unknown by channel count.
    void setDefaultChannelLayout(std::uint32_t channels);
    // For decoders whose frame size comes from the file: logs "Failed To
    // Determine mBytesPerFrame." and fails construction when it is 0.
    void checkBytesPerFrame() const;

    QString m_inFilePath;
    AudioStreamBasicDescription m_decodeFormat{};
    AudioChannelLayoutPtr m_channelLayout;
    std::unique_ptr<RingBuffer> m_pcmBuffer;
    std::int64_t m_currentFrame = 0;
    bool m_isEndOfFile = false;
    std::atomic<bool> m_cancelled{false};
};
