#pragma once
// Decodes Speex speech audio in Ogg: the packets of OggPacketDecoder's loop
// through libspeex's decoder, 16-bit signed interleaved PCM at the header's rate.
// The decoder's lookahead at the start and the padding of the last frame are
// delivered as decoded.

#include "decoding/OggLinkConverter.h"
#include "decoding/OggPacketDecoder.h"

#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <memory>
#include <vector>

class OggSpeexDecoder final : public OggPacketDecoder {
public:
    // range: the link of a chained file to decode, when not the whole file.
    explicit OggSpeexDecoder(const QString& filename, OggRange range = {});
    const char* className() const override { return "OggSpeexDecoder"; }

    int nframes() const { return m_nframes; }

protected:
    void fillPCMBuffer() override;

private:
    struct StereoStateDeleter {
        void operator()(SpeexStereoState* state) const { speex_stereo_state_destroy(state); }
    };
    struct DecoderStateDeleter {
        void operator()(void* state) const { speex_decoder_destroy(state); }
    };

    // libspeex's bit buffer of the current packet, released when it goes.
    struct Bits {
        SpeexBits bits{};
        Bits() { speex_bits_init(&bits); }
        Bits(const Bits&) = delete;
        Bits& operator=(const Bits&) = delete;
        ~Bits() { speex_bits_destroy(&bits); }
    };

    // Reads a link's header packet and makes its decoder; raises the reason
    // when it cannot.
    SpeexHeader startLink(const ogg_packet& packet);
    void decodeAudioPacket(ogg_packet& packet);
    void append(const std::vector<std::int16_t>& samples);
    // The converter of a link gives out what it holds.
    void endOfLink();

    int m_nframes = 1;
    int m_extraHeaders = 0;
    int m_packetCount = 1;
    std::unique_ptr<SpeexStereoState, StereoStateDeleter> m_stereo;
    Bits m_bits;
    std::unique_ptr<void, DecoderStateDeleter> m_st;
    int m_frameSize = 0;
    int m_speexSerialno = -1;
    std::vector<spx_int16_t> m_frame;
    int m_linkChannels = 1; // of the link being decoded
    std::unique_ptr<OggLinkConverter> m_linkConverter; // when its format is not the first link's
    std::vector<std::int16_t> m_converted;
};
