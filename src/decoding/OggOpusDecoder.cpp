/*
 * Turns the packets of an Ogg Opus stream into 16-bit PCM at one rate and channel count, both
 * fixed by the first link's header. The constructor reads that header; afterwards fillPCMBuffer()
 * takes pages and packets, and decodeAudioPacket() passes what it decodes to writeOut(), which
 * resamples, dithers and copies it into m_pcmBuffer. Trimming rests on shared counters: m_preskip
 * runs down as frames are dropped, m_granOffset keeps its starting value, m_linkOut counts the
 * frames written for the link, and m_pageGranule belongs to the page in hand. A link's tail has to
 * be drained before startLink() resets the first three.
 */
#include "OggOpusDecoder.h"

#include "decoding/OggVorbisDecoder.h"
#include "decoding/OpusHead.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"

#include <QFile>
#include <QtEndian>

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace {
constexpr int kDecodeRate = 48000;
constexpr int kMaxFramesPerPacket = 5760; // 120 ms at 48 kHz
constexpr int kResampleChunk = 1024;
constexpr int kDrainChunk = 100;

// Noise-shaping filters by output rate: 48000, 44100, any other.
constexpr float kDitherGain[3] = {32753.0f, 32753.0f, 32765.0f};
// The first four weights of a row apply to past quantisation errors and the last four, subtracted,
// to past filter outputs. The third row comes down to feeding back the previous error alone.
constexpr float kDitherCoefficients[3][8] = {
    {2.2374f, -0.7339f, -0.1251f, -0.6033f, 0.9030f, 0.0116f, -0.5853f, -0.2571f},
    {2.2061f, -0.4706f, -0.2534f, -0.6214f, 1.0587f, 0.0676f, -0.6054f, -0.2738f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

bool isOpusHead(const ogg_packet& packet)
{
    return packet.b_o_s && packet.bytes >= 8 && std::memcmp(packet.packet, "OpusHead", 8) == 0;
}

BrisolaException headerFailed()
{
    return BrisolaException(QStringLiteral("Opus Proces Header Failed."));
}
// Samples at the decode rate counted at the output rate, rounded toward zero.
// Granule positions come from the file and may be near the ends of the 64-bit
// range, so the product is never formed whole.
std::int64_t atOutputRate(std::int64_t samples, int rate)
{
    // Whole seconds and the remainder are scaled apart: 100000 samples at 44100 Hz give 2 * 44100
    // + 4000 * 44100 / 48000 = 88200 + 3675 = 91875. With a rate of at most 48000 the sum never
    // exceeds the input's magnitude.
    return samples / kDecodeRate * rate + samples % kDecodeRate * rate / kDecodeRate;
}

// a - b, held at the lowest value instead of wrapping around.
std::int64_t saturatingDifference(std::int64_t a, std::int64_t b)
{
    std::int64_t difference;
    // A wrapped result would be a huge positive limit in maxOut() and switch the trimming off; the
    // lowest value ends up as a limit of zero in writeOut().
    return __builtin_sub_overflow(a, b, &difference) ? std::numeric_limits<std::int64_t>::min() : difference;
}
} // namespace

OggOpusDecoder::OggOpusDecoder(const QString& filename, OggRange range)
    : OggPacketDecoder(filename, range)
{
    // The identification header must come within the first bytes read.
    m_reader.readChunk();

    bool opusSeen = false;
    // Pages come only from the chunk already read, as takePage() reads nothing, so the loop ends
    // with a decoder made by processHeader() or with an exception.
    while (!m_st) {
        if (!m_reader.takePage())
            throw headerFailed();
        // libogg refuses a page whose serial differs from the stream state's, so the state follows
        // each page until the Opus stream is found.
        m_reader.followSerial(ogg_page_serialno(&m_reader.page()));
        m_reader.submitPage();
        m_pageGranule = ogg_page_granulepos(&m_reader.page());

        ogg_packet packet{};
        while (m_reader.takePacket(packet) == 1) {
            if (!opusSeen && isOpusHead(packet)) {
                m_opusSerialno = m_reader.streamSerial();
                m_linkOut = 0;
                m_packetCount = 0;
                opusSeen = true;
            } else if (!opusSeen) {
                break;
            }
            if (m_reader.streamSerial() != m_opusSerialno)
                break;
            if (m_packetCount == 0) {
                processHeader(packet);
                m_packetCount = 1;
                break;
            }
        }
    }

    setDecodeFormat(m_rate, std::uint32_t(m_channels), 16);
    if (m_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(QStringLiteral("Failed To Determine mBytesPerFrame."));
        throw DecoderCreationFailed{};
    }
    m_channelLayout = OggVorbisDecoder::vorbisChannelLayout(std::uint32_t(m_channels));

    // Frames at the output rate, from the last page's granule less the
    // pre-skip, as the frames delivered.
    if (m_granuleSpan.frames >= 0)
        m_totalSamples = atOutputRate(std::max<std::int64_t>(0, m_granuleSpan.frames - m_preskip), m_rate);
}

OggOpusDecoder::~OggOpusDecoder() = default;

void OggOpusDecoder::processHeader(const ogg_packet& packet)
{
    const std::optional<OpusHead> head = OpusHead::parse(packet.packet, std::size_t(packet.bytes));
    if (!head) {
        std::cerr << "Cannot parse header" << std::endl;
        throw headerFailed();
    }

    m_rate = int(head->inputSampleRate);
    if (m_rate < 8000 || m_rate > kDecodeRate) // 0 (unstated) included
        m_rate = kDecodeRate;
    m_preskip = head->preskip;
    m_channels = head->channels;
    makeDecoder(*head);

    m_granOffset = m_preskip;
    const std::size_t channels = std::size_t(m_channels);
    m_shapemem.a.assign(4 * channels, 0.0f);
    m_shapemem.b.assign(4 * channels, 0.0f);
    m_shapemem.fs = m_rate;
    m_output.assign(std::size_t(kMaxFramesPerPacket) * channels, 0.0f);
    m_dithered.assign(std::size_t(kMaxFramesPerPacket) * channels, 0);
    const std::uint32_t need = std::uint32_t(m_channels) * 23040;
    if (m_pcmBuffer->size() < need)
        m_pcmBuffer->resize(need);

    // A null m_resampler tells the other methods that the output stays at 48 kHz. The library is
    // needed only when the rates differ, so a 48 kHz stream opens without it.
    if (m_rate != kDecodeRate) {
        const SpeexResamplerLibrary* speexdsp = SpeexResamplerLibrary::shared();
        if (!speexdsp)
            throw BrisolaException(QStringLiteral("Opus streams of %1 Hz cannot be decoded: %2.")
                                       .arg(m_rate)
                                       .arg(LoadedLibrary<SpeexResamplerLibrary>::missingText()));
        int resamplerError = 0;
        m_resampler.reset(
            speexdsp->init(spx_uint32_t(m_channels), kDecodeRate, spx_uint32_t(m_rate), 5, &resamplerError));
        if (resamplerError != RESAMPLER_ERR_SUCCESS || !m_resampler)
            throw BrisolaException(
                QStringLiteral("Opus speex resampler error: %1.")
                    .arg(QString::fromUtf8(SpeexResamplerLibrary::shared()->strerror(resamplerError))));
        // Drops the silence that the filter's delay would put before the first sample; the frames
        // held back at the other end are pushed out by drainResampler().
        SpeexResamplerLibrary::shared()->skipZeros(m_resampler.get());
        m_resampled.assign(std::size_t(kResampleChunk) * channels, 0.0f);
    }
}

void OggOpusDecoder::makeDecoder(const OpusHead& head)
{
    const OpusHead* h = &head;
    int error = OPUS_OK;
    m_st.reset(opus_multistream_decoder_create(kDecodeRate, h->channels, h->nbStreams, h->nbCoupled,
                                               h->streamMap.data(), &error));
    if (error != OPUS_OK) {
        std::cerr << "Cannot create encoder: " << opus_strerror(error) << std::endl;
        m_st.reset();
        throw headerFailed();
    }
    if (!m_st) {
        std::cerr << "Decoder initialization failed: " << opus_strerror(error) << std::endl;
        throw headerFailed();
    }
    if (h->gain != 0) {
        // libopus applies the gain while decoding, so no later step scales for it. Where the
        // request is unimplemented, the link plays without the gain.
        const int result = opus_multistream_decoder_ctl(m_st.get(), OPUS_SET_GAIN(h->gain));
        if (result != OPUS_OK && result != OPUS_UNIMPLEMENTED) {
            std::cerr << "Error setting gain: " << opus_strerror(result) << std::endl;
            throw headerFailed();
        }
    }
}

void OggOpusDecoder::startLink(const ogg_packet& packet)
{
    // The next link of a chained file: its own decoder, pre-skip and
    // granule positions; its channels become the first link's.
    const std::optional<OpusHead> head = OpusHead::parse(packet.packet, std::size_t(packet.bytes));
    if (!head)
        throw headerFailed();
    makeDecoder(*head);
    m_preskip = head->preskip;
    m_granOffset = m_preskip;
    m_linkOut = 0;
    m_linkChannels = head->channels;
    m_linkConverter.reset();
    // Conversion happens before resampling, hence 48 kHz on both sides, and the resampler goes on
    // with the channel count it was made for.
    if (m_linkChannels != m_channels)
        m_linkConverter = std::make_unique<OggLinkConverter>(
            OggLinkConverter::Samples::Float32,
            OggVorbisDecoder::vorbisChannelLayout(std::uint32_t(m_linkChannels)).get(), std::uint32_t(m_linkChannels),
            kDecodeRate, m_channelLayout.get(), std::uint32_t(m_channels), kDecodeRate);
    m_linkOutput.assign(std::size_t(kMaxFramesPerPacket) * std::size_t(m_linkChannels), 0.0f);
    // Filter memory of the last link must not sound into this one. The cleared filter has its
    // delay again, so the leading zeros are skipped anew.
    if (m_resampler) {
        SpeexResamplerLibrary::shared()->resetMem(m_resampler.get());
        SpeexResamplerLibrary::shared()->skipZeros(m_resampler.get());
    }
}

void OggOpusDecoder::endOfLink()
{
    // This has to happen while m_granOffset, m_linkOut and m_pageGranule still describe the ended
    // link, because the drained frames are trimmed by them.
    if (m_resampler)
        drainResampler();
}

std::int64_t OggOpusDecoder::maxOut() const
{
    // Example at 44100 Hz: page granule 48312, pre-skip 312 and 40000 frames written give 48000
    // decoded frames, 44100 at the output rate, so 4100 may still be written. The result is
    // negative once the page's limit has been passed.
    return saturatingDifference(atOutputRate(saturatingDifference(m_pageGranule, m_granOffset), m_rate), m_linkOut);
}

void OggOpusDecoder::fillPCMBuffer()
{
    const std::uint32_t need = std::uint32_t(m_channels) * 23040;
    // Grows the buffer by exactly the shortfall, so that the longest packet fits without being cut
    // by the capacity.
    if (m_pcmBuffer->freeSpaceAvailable() < need)
        m_pcmBuffer->resize(m_pcmBuffer->size() + need - m_pcmBuffer->freeSpaceAvailable());

    bool decoded = false;
    // One audio packet ends a call, even when it yields no frames because it failed to decode or
    // fell wholly within the pre-skip.
    while (!decoded) {
        if (m_isEndOfFile)
            return;

        bool pageNeeded = false;
        ogg_packet packet{};
        for (;;) {
            if (!takePacket(packet)) {
                pageNeeded = true;
                break;
            }
            if (isOpusHead(packet)) {
                // The first link's header was taken when the file was opened.
                m_opusSerialno = m_reader.streamSerial();
                startLink(packet);
                m_packetCount = 1;
                continue;
            }
            if (m_reader.streamSerial() != m_opusSerialno) {
                pageNeeded = true;
                break;
            }
            if (m_packetCount != 1) { // packet 1 is the comment header
                decodeAudioPacket(packet);
                decoded = true;
                ++m_packetCount;
                break;
            }
            ++m_packetCount;
        }

        // The granule of the new page is stored before any of its packets is taken, because
        // maxOut() measures them against it.
        if (pageNeeded && !m_isEndOfFile) {
            if (!readNextPage()) {
                endOfInput();
                return;
            }
            m_pageGranule = ogg_page_granulepos(&m_reader.page());
        }
    }
}

void OggOpusDecoder::decodeAudioPacket(const ogg_packet& packet)
{
    // The last packet must drain the resampler on the failure path too, or the end of the link
    // would stay inside it.
    const bool endsStream = packet.e_o_s;
    const bool converted = bool(m_linkConverter);
    int frames =
        opus_multistream_decode_float(m_st.get(), packet.packet, opus_int32(packet.bytes),
                                      converted ? m_linkOutput.data() : m_output.data(), kMaxFramesPerPacket, 0);
    if (frames < 0) {
        // A packet that does not decode is left out; the next ones may.
        noteDamage(QStringLiteral("Opus decoding error: %1").arg(QString::fromUtf8(opus_strerror(frames))), 1,
                   QStringLiteral("packets"));
        if (endsStream)
            endOfLink();
        return;
    }
    const float* pcm = m_output.data();
    if (converted) {
        m_converted.clear();
        m_linkConverter->convert(m_linkOutput.data(), frames, m_converted);
        frames = int(m_converted.size() / std::size_t(m_channels));
        pcm = m_converted.data();
    }

    const std::uint32_t bytesPerFrame = m_decodeFormat.mBytesPerFrame;
    // maxOut() is evaluated before m_linkOut grows. What is added afterwards is the count of
    // frames written at the output rate, not of frames decoded.
    const std::int64_t n = writeOut(pcm, frames, m_pcmBuffer->exposeBufferForWriting(),
                                    m_pcmBuffer->freeSpaceAvailable() / bytesPerFrame, true, maxOut());
    m_pcmBuffer->wroteBytes(std::uint32_t(n) * bytesPerFrame);
    m_linkOut += n;
    // The end of a link; another may follow.
    if (endsStream)
        endOfLink();
}

void OggOpusDecoder::endOfInput()
{
    m_isEndOfFile = true;
    if (m_resampler)
        drainResampler();
}

void OggOpusDecoder::drainResampler()
{
    const std::vector<float> zeros(std::size_t(kDrainChunk) * std::size_t(m_channels), 0.0f);
    const std::uint32_t bytesPerFrame = m_decodeFormat.mBytesPerFrame;
    // The latency is counted in input frames, and that many zeros push out what is held: a latency
    // of 250 goes in as 100, 100 and 50.
    for (int latency = SpeexResamplerLibrary::shared()->getInputLatency(m_resampler.get()); latency > 0;
         latency -= kDrainChunk) {
        const int frames = std::min(latency, kDrainChunk);
        const std::int64_t n = writeOut(zeros.data(), frames, m_pcmBuffer->exposeBufferForWriting(),
                                        m_pcmBuffer->freeSpaceAvailable() / bytesPerFrame, false, maxOut());
        m_pcmBuffer->wroteBytes(std::uint32_t(n) * bytesPerFrame);
        m_linkOut += n;
    }
}

std::int64_t OggOpusDecoder::writeOut(const float* pcm, int frames, std::uint8_t* dest, std::int64_t capacity,
                                      bool useSkip, std::int64_t maxout)
{
    const int channels = m_channels;
    // A limit already passed counts as zero. The loop body still runs once, so the pre-skip is
    // counted down even when nothing may be written.
    maxout = std::max<std::int64_t>(maxout, 0);
    std::int64_t total = 0;
    do {
        int skip = 0;
        if (useSkip) {
            // With a pre-skip of 1500 and packets of 960 frames, the first packet is dropped whole
            // and then 540 frames of the second.
            skip = std::min(m_preskip, frames);
            m_preskip -= skip;
        }

        const float* out;
        int outFrames;
        if (m_resampler) {
            // Both lengths go in as what is offered and come back as what was used. At 44100 Hz,
            // 5760 frames make about 5292, which takes six passes of at most 1024, with pcm moving
            // on by the input consumed.
            spx_uint32_t inLength = spx_uint32_t(frames - skip);
            spx_uint32_t outLength = spx_uint32_t(std::min<std::int64_t>(kResampleChunk, maxout));
            SpeexResamplerLibrary::shared()->processInterleavedFloat(m_resampler.get(), pcm + channels * skip,
                                                                     &inLength, m_resampled.data(), &outLength);
            out = m_resampled.data();
            outFrames = int(outLength);
            pcm += channels * (int(inLength) + skip);
            frames -= int(inLength) + skip;
            if (inLength == 0 && skip == 0 && outLength == 0)
                frames = 0; // the resampler takes nothing more: nothing would change
        } else {
            out = pcm + channels * skip;
            outFrames = frames - skip;
            frames = 0;
        }

        // Dithering comes before the cut to n frames, so its state also covers frames that are not
        // written.
        ditherToShort(out, outFrames, m_dithered.data());
        if (maxout < 1)
            break;
        const std::int64_t n = std::min({maxout, std::int64_t(outFrames), capacity - total});
        qToLittleEndian<qint16>(m_dithered.data(), n * channels, dest + total * channels * 2);
        total += n;
        if (frames == 0)
            break;
        maxout -= n;
    } while (maxout > 0);
    return total;
}

std::uint32_t OggOpusDecoder::nextRandom()
{
    m_randomState = m_randomState * 96314165u + 907633515u;
    return m_randomState;
}

void OggOpusDecoder::ditherToShort(const float* in, int frames, std::int16_t* out)
{
    const int channels = m_channels;
    const int row = m_shapemem.fs == 48000 ? 0 : m_shapemem.fs == 44100 ? 1 : 2;
    const float gain = kDitherGain[row];
    const float* coefficients = kDitherCoefficients[row];
    // mute counts silent frames in a row and carries over between calls. It starts at 960, so a
    // file that opens in silence gives plain zeros rather than noise.
    int mute = m_shapemem.mute;
    if (mute > 64)
        std::fill(m_shapemem.b.begin(), m_shapemem.b.end(), 0.0f);

    constexpr float kScale = 1.0f / 4294967296.0f;
    for (int pos = 0; pos < frames; ++pos) {
        bool silent = true;
        for (int c = 0; c < channels; ++c) {
            const int i = pos * channels + c;
            const float x = in[i];
            if (x != 0)
                silent = false;
            float* a = &m_shapemem.a[std::size_t(c) * 4];
            float* b = &m_shapemem.b[std::size_t(c) * 4];
            float err = 0;
            for (int j = 0; j < 4; ++j)
                err += coefficients[j] * a[j] - coefficients[j + 4] * b[j];
            std::memmove(&a[1], &a[0], 3 * sizeof(float));
            std::memmove(&b[1], &b[0], 3 * sizeof(float));
            b[0] = err;
            const float s = x * gain - err;
            float noise = 0;
            // Two uniform values subtracted give triangular noise between -1 and 1. mute is still
            // the count before this frame, so 17 silent frames after sound carry noise and the
            // eighteenth does not.
            if (mute <= 16) {
                const float u1 = float(nextRandom()) * kScale;
                const float u2 = float(nextRandom()) * kScale;
                noise = u1 - u2;
            }
            // Clamping before the rounding keeps si within 16 bits: 32767 gives floor(32767.5) =
            // 32767, and -32768 gives floor(-32767.5) = -32768.
            const float v = std::clamp(s + noise, -32768.0f, 32767.0f);
            const int si = int(std::floor(v + 0.5f));
            // A clipped sample has a large error; bounding it at 1.5 keeps the feedback from
            // building up after the clip.
            a[0] = mute > 16 ? 0.0f : std::clamp(float(si) - s, -1.5f, 1.5f);
            out[i] = std::int16_t(si);
        }
        mute = silent ? mute + 1 : 0;
    }
    m_shapemem.mute = std::min(mute, 960);
}
