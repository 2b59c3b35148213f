#pragma once
// Decodes Opus audio in Ogg: the packets of OggPacketDecoder's loop through
// libopus's multistream decoder at 48 kHz in floating point, a speexdsp
// resampler to the input rate the header announces, and a noise-shaping
// dither to 16-bit. The header's pre-skip is dropped at the start and the end
// is trimmed to the last page's granule position, so the output has the
// length and rate of what the encoder was given.

#include "decoding/OggLinkConverter.h"
#include "decoding/OggPacketDecoder.h"

#include "decoding/SpeexResamplerLibrary.h"
#include <opus/opus_multistream.h>

#include <memory>
#include <optional>
#include <vector>

struct OpusHead;

class OggOpusDecoder final : public OggPacketDecoder {
public:
    // range: the link of a chained file to decode, when not the whole file.
    explicit OggOpusDecoder(const QString& filename, OggRange range = {});
    ~OggOpusDecoder() override;
    const char* className() const override { return "OggOpusDecoder"; }

protected:
    void fillPCMBuffer() override;

private:
    struct DecoderDeleter {
        void operator()(OpusMSDecoder* decoder) const { opus_multistream_decoder_destroy(decoder); }
    };
    struct ResamplerDeleter {
        void operator()(SpeexResamplerState* resampler) const { SpeexResamplerLibrary::shared()->destroy(resampler); }
    };

    // The error-feedback state of the dither to 16-bit.
    struct ShapeState {
        std::vector<float> a; // 4 per channel: past quantisation errors
        std::vector<float> b; // 4 per channel: past filter outputs
        int fs = 0;
        int mute = 960;
    };

    void processHeader(const ogg_packet& packet);
    // The multistream decoder of a header (at 48 kHz), with its gain.
    void makeDecoder(const OpusHead& head);
    void startLink(const ogg_packet& packet);
    // The resampler gives out what it holds of the link that ended.
    void endOfLink();
    void decodeAudioPacket(const ogg_packet& packet);
    // Sets the end of the input and lets the resampler give out what it holds.
    void endOfInput();
    void drainResampler();
    std::int64_t maxOut() const;
    // Writes decoded 48 kHz frames to dest as 16-bit: resampled, with the
    // pre-skip dropped when useSkip, dithered, at most maxout (and capacity)
    // frames. Returns the frames written.
    std::int64_t writeOut(const float* pcm, int frames, std::uint8_t* dest, std::int64_t capacity, bool useSkip,
                          std::int64_t maxout);
    void ditherToShort(const float* in, int frames, std::int16_t* out);
    std::uint32_t nextRandom();

    std::unique_ptr<OpusMSDecoder, DecoderDeleter> m_st;
    std::vector<float> m_output;
    int m_granOffset = 0;
    std::int64_t m_pageGranule = 0;
    std::int64_t m_lastGranule = 0;
    int m_opusSerialno = 0;
    std::int64_t m_linkOut = 0;
    std::int64_t m_packetCount = 0;
    int m_preskip = 0;
    ShapeState m_shapemem;
    std::unique_ptr<SpeexResamplerState, ResamplerDeleter> m_resampler;
    std::uint32_t m_randomState = 22222;

    int m_channels = 0;
    int m_rate = 48000;
    std::vector<float> m_resampled;
    int m_linkChannels = 0; // of the link being decoded
    std::unique_ptr<OggLinkConverter> m_linkConverter; // when they are not the first link's
    std::vector<float> m_linkOutput;
    std::vector<float> m_converted;
    std::vector<std::int16_t> m_dithered;
};
