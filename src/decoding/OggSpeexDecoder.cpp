/*
 * Decodes Speex packets from an Ogg file into 16-bit little-endian interleaved PCM in the ring
 * buffer. The constructor takes the first packet as a header, and that link fixes the output
 * format for the whole file. fillPCMBuffer then pulls packets page by page, passes over the header
 * packets and hands the audio ones to decodeAudioPacket. Each further link of a chained file goes
 * through startLink again, which replaces the decoder and its frame settings. Where that link's
 * rate or channel count differs from the first's, its samples pass through m_linkConverter, which
 * endOfLink drains and drops.
 */
#include "OggSpeexDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QFile>
#include <QtEndian>

#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>

#include <cstring>

namespace {
// The header is allocated by libspeex, so it has to go back through speex_header_free and not
// through delete.
struct HeaderDeleter {
    void operator()(SpeexHeader* header) const { speex_header_free(header); }
};

// More frames than this in one packet is not a Speex stream but a damaged header.
constexpr int kMaximumFramesPerPacket = 1000;

// The length is tested first, so a packet shorter than five bytes is never read past its end.
bool beginsWithSpeex(const ogg_packet& packet)
{
    return packet.bytes >= 5 && std::memcmp(packet.packet, "Speex", 5) == 0;
}
} // namespace

OggSpeexDecoder::OggSpeexDecoder(const QString& filename, OggRange range)
    : OggPacketDecoder(filename, range)
    , m_stereo(speex_stereo_state_init())
{
    m_reader.readChunk();

    if (!m_reader.takePage())
        throw BrisolaException(QStringLiteral("The file does not appear to be an Ogg bitstream."));
    m_reader.followSerial(ogg_page_serialno(&m_reader.page()));
    m_reader.submitPage();

    ogg_packet packet{};
    if (m_reader.takePacket(packet) != 1)
        throw BrisolaException(QStringLiteral("Error reading initial Ogg packet header."));
    if (beginsWithSpeex(packet))
        m_speexSerialno = m_reader.streamSerial();

    const SpeexHeader header = startLink(packet);
    // A negative channel count becomes 0 here; cast directly it would turn into a huge unsigned
    // number.
    setDecodeFormat(double(header.rate), std::uint32_t(std::max(0, header.nb_channels)), 16);
    if (m_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }
    setDefaultChannelLayout(m_decodeFormat.mChannelsPerFrame);

    // Whole packets go into the ring buffer, so it must hold at least one.
    const std::uint32_t packetBytes =
        std::uint32_t(m_nframes) * std::uint32_t(m_frameSize) * m_decodeFormat.mBytesPerFrame;
    // For example, 2 frames of 160 samples at 2 bytes per mono frame need 640 bytes. With a
    // smaller buffer, fillPCMBuffer would work out a room of 0 packets and never decode anything.
    if (m_pcmBuffer->size() < packetBytes)
        m_pcmBuffer->resize(packetBytes);
}

// Checks the header before any decoder state is touched, so a header that is refused leaves the
// members as they were. It returns a copy, since the libspeex header is freed on leaving, by
// return or by throw.
SpeexHeader OggSpeexDecoder::startLink(const ogg_packet& packet)
{
    std::unique_ptr<SpeexHeader, HeaderDeleter> header(
        speex_packet_to_header(reinterpret_cast<char*>(packet.packet), int(packet.bytes)));
    if (!header)
        throw BrisolaException(QStringLiteral("Cannot read Speex header."));
    // The range has to be checked before the mode is looked up, because the mode pointer is
    // dereferenced for the bitstream version further down.
    if (header->mode > 2 || header->mode < 0)
        throw BrisolaException(
            QStringLiteral("Mode number %1 does not (yet/any longer) exist in this version.").arg(header->mode));
    const SpeexMode* mode = header->mode == 0 ? &speex_nb_mode : speex_lib_get_mode(header->mode);
    if (header->speex_version_id > 1)
        throw BrisolaException(
            QStringLiteral("This file was encoded with Speex bit-stream version %1, which I don't know how to decode")
                .arg(header->speex_version_id));
    if (mode->bitstream_version != header->mode_bitstream_version)
        throw BrisolaException(QStringLiteral("The file was encoded with a different version of Speex."));
    // A frame decodes to one or two channels; more cannot be delivered.
    if (header->nb_channels > 2)
        throw BrisolaException(
            QStringLiteral("Speex Header Announces %1 Channels; Only Mono And Stereo Can Be Decoded.")
                .arg(header->nb_channels));
    if (header->frames_per_packet < 0 || header->frames_per_packet > kMaximumFramesPerPacket)
        throw BrisolaException(
            QStringLiteral("Speex Header Announces %1 Frames Per Packet.").arg(header->frames_per_packet));

    // This destroys the decoder of the previous link, so no prediction state carries over into the
    // new one.
    m_st.reset(speex_decoder_init(mode));
    if (!m_st)
        throw BrisolaException(QStringLiteral("Speex decoder initialization failed."));
    int enhance = 1;
    speex_decoder_ctl(m_st.get(), SPEEX_SET_ENH, &enhance);
    // The frame size counts samples per channel and follows from the mode: 160 for narrowband, 320
    // for wideband.
    speex_decoder_ctl(m_st.get(), SPEEX_GET_FRAME_SIZE, &m_frameSize);
    spx_int32_t rate = header->rate;
    speex_decoder_ctl(m_st.get(), SPEEX_SET_SAMPLING_RATE, &rate);
    int lookahead = 0;
    speex_decoder_ctl(m_st.get(), SPEEX_GET_LOOKAHEAD, &lookahead);
    if (header->nb_channels == 2) {
        // Stereo frames carry their balance in-band; the stereo state takes it.
        SpeexCallback callback{};
        callback.callback_id = SPEEX_INBAND_STEREO;
        callback.func = speex_std_stereo_request_handler;
        // The decoder keeps this pointer. m_stereo is declared before m_st and so is destroyed
        // after it, which keeps the pointer valid for the decoder's whole life.
        callback.data = m_stereo.get();
        speex_decoder_ctl(m_st.get(), SPEEX_SET_HANDLER, &callback);
    }

    // A header may state 0 frames per packet; it counts as 1, which also keeps the packet size
    // that fillPCMBuffer divides by from becoming 0.
    m_nframes = header->frames_per_packet == 0 ? 1 : header->frames_per_packet;
    m_extraHeaders = header->extra_headers;
    m_linkChannels = std::max(1, header->nb_channels);
    // Room for two channels even in a mono link: libspeex decodes one channel, and the stereo step
    // widens it in place, from 160 samples to 320 for example.
    m_frame.resize(std::size_t(m_frameSize) * 2);
    return *header;
}

// Decodes up to m_nframes frames from one packet and appends each to the ring buffer as soon as it
// is ready. Frames delivered before a damaged one stay delivered.
void OggSpeexDecoder::decodeAudioPacket(ogg_packet& packet)
{
    const std::uint32_t channels = std::uint32_t(m_linkChannels);
    speex_bits_read_from(&m_bits.bits, reinterpret_cast<char*>(packet.packet), int(packet.bytes));
    for (int j = 0; j < m_nframes; ++j) {
        const int result = speex_decode_int(m_st.get(), &m_bits.bits, m_frame.data());
        // -1 means the packet has no more frames. It may hold fewer than the header announced, so
        // this is not noted as damage.
        if (result == -1)
            break;
        // A frame that does not decode ends its packet, as in speexdec.
        if (result == -2) {
            noteDamage(QStringLiteral("Speex decoding error"), 1, QStringLiteral("packets"));
            break;
        }
        // A negative count means the frame read beyond the packet's bits, so its samples are
        // dropped and not delivered.
        if (speex_bits_remaining(&m_bits.bits) < 0) {
            noteDamage(QStringLiteral("Speex decoding overflow"), 1, QStringLiteral("packets"));
            break;
        }
        if (channels == 2)
            speex_decode_stereo_int(m_frame.data(), m_frameSize, m_stereo.get());

        const std::uint32_t samples = std::uint32_t(m_frameSize) * channels;
        if (m_linkConverter) {
            m_converted.clear();
            // The converter takes frames per channel, not the total number of samples.
            m_linkConverter->convert(m_frame.data(), m_frameSize, m_converted);
            append(m_converted);
            continue;
        }
        // A later link may bring more frames per packet than the first.
        if (m_pcmBuffer->freeSpaceAvailable() < samples * 2)
            m_pcmBuffer->resize(m_pcmBuffer->size() + samples * 2);
        // The write pointer is fetched after any resize, so it belongs to the buffer as it now
        // stands. A stereo frame of 160 samples per channel writes 320 samples, or 640 bytes.
        qToLittleEndian<qint16>(m_frame.data(), samples, m_pcmBuffer->exposeBufferForWriting());
        m_pcmBuffer->wroteBytes(samples * 2);
    }
}

// Writes converted samples, growing the buffer when they don't fit: resampling to a higher rate
// gives more samples than the frame had.
void OggSpeexDecoder::append(const std::vector<std::int16_t>& samples)
{
    const auto bytes = std::uint32_t(samples.size() * 2);
    if (m_pcmBuffer->freeSpaceAvailable() < bytes)
        m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);
    qToLittleEndian<qint16>(samples.data(), qsizetype(samples.size()), m_pcmBuffer->exposeBufferForWriting());
    m_pcmBuffer->wroteBytes(bytes);
}

// Does nothing without a converter, so it may run both at a link's last packet and again at the
// end of the file. Dropping the converter lets a following link in the first link's format go
// straight to the buffer.
void OggSpeexDecoder::endOfLink()
{
    if (m_linkConverter) {
        m_converted.clear();
        m_linkConverter->flush(m_converted);
        append(m_converted);
        m_linkConverter.reset();
    }
}

void OggSpeexDecoder::fillPCMBuffer()
{
    const std::uint32_t packetBytes =
        std::uint32_t(m_nframes) * std::uint32_t(m_frameSize) * m_decodeFormat.mBytesPerFrame;
    // Room is counted in whole packets of the current link: 1000 free bytes and packets of 320
    // bytes give 3. It is not worked out again if a new link begins during the call;
    // decodeAudioPacket grows the buffer instead.
    std::uint32_t room = m_pcmBuffer->freeSpaceAvailable() / packetBytes;

    while (room > 0) {
        if (m_isEndOfFile)
            return;

        ogg_packet packet{};
        while (!m_isEndOfFile && takePacket(packet)) {
            // The beginning-of-stream flag is needed too, since audio data could happen to start
            // with the same five bytes.
            if (beginsWithSpeex(packet) && packet.b_o_s) {
                // The next link of a chained file (the first link's header
                // was taken when the file was opened): its own decoder, in
                // the first link's format.
                m_speexSerialno = m_reader.streamSerial();
                const SpeexHeader header = startLink(packet);
                // startLink has just set m_linkChannels for this link, so it must run before this
                // comparison. After a first link at 16000 Hz mono, one at 8000 Hz mono gets a
                // converter.
                if (header.rate != spx_int32_t(m_decodeFormat.mSampleRate)
                    || std::uint32_t(m_linkChannels) != m_decodeFormat.mChannelsPerFrame)
                    m_linkConverter = std::make_unique<OggLinkConverter>(
                        OggLinkConverter::Samples::Int16,
                        channelLayoutWithTag(m_linkChannels == 1 ? kAudioChannelLayoutTag_Mono
                                                                 : kAudioChannelLayoutTag_Stereo)
                            .get(),
                        std::uint32_t(m_linkChannels), int(header.rate), m_channelLayout.get(),
                        m_decodeFormat.mChannelsPerFrame, int(m_decodeFormat.mSampleRate));
                // The header was packet 0, so the next packet is number 1, as it is after the
                // constructor.
                m_packetCount = 1;
                continue;
            }
            if (m_speexSerialno == -1 || m_speexSerialno != m_reader.streamSerial())
                break;

            // Packet 1 is the comment header, then come the announced extra headers.
            if (m_packetCount > 1 + m_extraHeaders) {
                decodeAudioPacket(packet);
                // The end of a link; another may follow.
                if (packet.e_o_s)
                    endOfLink();
                // A packet uses up its share of room even when it decoded to fewer frames than
                // announced.
                --room;
            }
            ++m_packetCount;
            if (room == 0)
                return;
        }
        if (m_isEndOfFile)
            return;

        // The end of the file, with or without the stream's end-of-stream
        // flag: a complete stream, as speexdec takes it, unless the file is
        // cut off inside a page.
        if (!readNextPage()) {
            // Covers a last link without an end-of-stream flag, whose converter would otherwise
            // keep its final samples.
            endOfLink();
            m_isEndOfFile = true;
            return;
        }
    }
}
