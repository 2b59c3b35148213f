/*
 * Plays several Ogg links as one stream by running a decoder per link and gathering the output in
 * a single PCM buffer. forChain decides whether that is needed; the constructor takes the output
 * format from the first link and opens the others in turn to add up the length. From then on
 * fillPCMBuffer drives the work: it starts a link, reads chunks, appends them directly or through
 * a float converter, and ends the link before the next one starts. A null m_link means that a new
 * link is due.
 */
#include "OggChainDecoder.h"

#include "decoding/OggFLACDecoder.h"
#include "decoding/OggOpusDecoder.h"
#include "decoding/OggSpeexDecoder.h"
#include "decoding/OggVorbisDecoder.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kFramesPerRead = 4096;

// A sample of the given byte width (little-endian, signed) as a float in [-1, 1).
float sampleAt(const std::uint8_t* in, std::uint32_t bytes)
{
    std::uint32_t value = 0;
    for (std::uint32_t b = 0; b < bytes; ++b)
        value |= std::uint32_t(in[b]) << (8 * b);
    const std::uint32_t shift = 32 - 8 * bytes;
    // Shifting the sample to the top puts its sign bit in bit 31, so one division serves each
    // width. The 16-bit bytes 00 80 give 0x8000, then 0x80000000, which is -1.0. The width must be
    // 1 to 4 bytes.
    const auto signedValue = std::int32_t(value << shift);
    return float(double(signedValue) / 2147483648.0);
}

void storeSample(float x, std::uint8_t* out, std::uint32_t bytes)
{
    const double scale = std::ldexp(1.0, int(8 * bytes - 1));
    // The positive end is one step short of the scale: at 16 bits 1.0 becomes 32768 and is clipped
    // to 32767, while -1.0 stays -32768. Doubles hold the 32-bit limits exactly, which floats
    // would not.
    const double v = std::clamp(std::round(double(x) * scale), -scale, scale - 1);
    const auto value = std::uint32_t(std::int32_t(v));
    for (std::uint32_t b = 0; b < bytes; ++b)
        out[b] = std::uint8_t(value >> (8 * b));
}

// A match means that a link's bytes are copied as they are, without a converter.
bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b)
{
    return a.mSampleRate == b.mSampleRate && a.mChannelsPerFrame == b.mChannelsPerFrame
        && a.mBitsPerChannel == b.mBitsPerChannel && a.mBytesPerFrame == b.mBytesPerFrame;
}

} // namespace

std::unique_ptr<QBDecoder> OggChainDecoder::forChain(const QString& filename)
{
    std::vector<OggPageReader::Link> links = OggPageReader::links(filename);
    bool needed = false;
    // Starting at 1 makes an empty or single-link list give null. Two Vorbis links with different
    // serials also give null; Vorbis followed by Opus, or a serial repeated from the link before,
    // needs the chain.
    for (std::size_t i = 1; i < links.size(); ++i)
        if (links[i].type != links[0].type || links[i].serial == links[i - 1].serial)
            needed = true;
    if (!needed)
        return nullptr;
    try {
        return std::make_unique<OggChainDecoder>(filename, std::move(links));
    } catch (const DecoderCreationFailed&) {
        return nullptr; // the first link's decoder logged why
    }
}

OggChainDecoder::OggChainDecoder(const QString& filename, std::vector<OggPageReader::Link> links)
    : QBDecoder(filename)
    , m_links(std::move(links))
{
    // The first link sets the format of the whole decode.
    auto first = linkDecoder(m_links.front());
    // Format and layout are copied here because the loop below takes over the first decoder and
    // destroys it after its turn.
    m_decodeFormat = first->decodeFormat();
    m_channelLayout = first->channelLayout() ? channelLayoutWithTag(kAudioChannelLayoutTag_Unknown) : nullptr;
    if (const AudioChannelLayout* layout = first->channelLayout()) {
        if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
            std::vector<std::uint32_t> labels;
            for (std::uint32_t i = 0; i < layout->mNumberChannelDescriptions; ++i)
                labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
            m_channelLayout = channelLayoutWithLabels(labels);
        } else {
            m_channelLayout = channelLayoutWithTag(layout->mChannelLayoutTag);
            m_channelLayout->mChannelBitmap = layout->mChannelBitmap;
        }
    }
    checkBytesPerFrame();

    // The stated length: every link's, at the first link's rate. A link that
    // states none leaves the chain without one.
    std::int64_t total = 0;
    std::int64_t tolerance = 0;
    for (const OggPageReader::Link& link : m_links) {
        std::unique_ptr<QBDecoder> decoder;
        try {
            // The first link's decoder is reused instead of being opened twice. A later link that
            // cannot be opened only makes the length unknown here; startNextLink notes it as
            // damage when its turn comes.
            decoder = &link == &m_links.front() ? std::move(first) : linkDecoder(link);
        } catch (...) {
            tolerance = -1;
            break;
        }
        const std::int64_t frames = decoder->totalFrames();
        const std::int64_t slack = decoder->lengthTolerance();
        const double rate = decoder->decodeFormat().mSampleRate;
        if (frames < 0 || slack < 0 || rate <= 0) {
            tolerance = -1;
            break;
        }
        const bool resampled = rate != m_decodeFormat.mSampleRate;
        // 96000 frames at 48000 Hz count as 88200 in a 44100 Hz chain. The cast drops any fraction
        // of a frame, and a resampled link adds four frames to the tolerance.
        total += std::int64_t(double(frames) * m_decodeFormat.mSampleRate / rate);
        tolerance += slack + (resampled ? 4 : 0);
    }
    // A tolerance of -1 doubles as the mark for an unknown length, so a partly summed total is
    // discarded.
    m_totalFrames = tolerance >= 0 ? total : -1;
    m_lengthTolerance = tolerance;
}

OggChainDecoder::~OggChainDecoder() = default;

void OggChainDecoder::cancel()
{
    QBDecoder::cancel();
    // The link's decoder does the actual reading, so it has to be told as well.
    if (m_link)
        m_link->cancel();
}

std::unique_ptr<QBDecoder> OggChainDecoder::linkDecoder(const OggPageReader::Link& link) const
{
    switch (link.type) {
    case OggStreamTypeVorbis:
        return std::make_unique<OggVorbisDecoder>(m_inFilePath, link.range);
    case OggStreamTypeOpus:
        return std::make_unique<OggOpusDecoder>(m_inFilePath, link.range);
    case OggStreamTypeSpeex:
        return std::make_unique<OggSpeexDecoder>(m_inFilePath, link.range);
    case OggStreamTypeFLAC:
        return std::make_unique<OggFLACDecoder>(m_inFilePath, link.range);
    case OggStreamTypeUnknown:
        break;
    }
    // During decoding startNextLink catches this and passes over the link; for the first link it
    // leaves the constructor.
    throw BrisolaException(QStringLiteral("The Ogg File's Data Format Is Unknown."));
}

void OggChainDecoder::startNextLink()
{
    // The index advances before the decoder is built, so a link that fails is not tried again by
    // the loop in fillPCMBuffer.
    const OggPageReader::Link& link = m_links[m_nextLink++];
    try {
        m_link = linkDecoder(link);
    } catch (...) {
        // A link that cannot be decoded at all is lost audio.
        noteDamage(QStringLiteral("a link that cannot be decoded"), 1, QStringLiteral("links"));
        m_link.reset();
        return;
    }
    m_linkFormat = m_link->decodeFormat();
    // The count belongs to one link's decoder, so it starts again with each new one.
    m_linkDamageNoted = 0;
    m_converter.reset();
    if (!sameFormat(m_linkFormat, m_decodeFormat))
        m_converter = std::make_unique<OggLinkConverter>(OggLinkConverter::Samples::Float32, m_link->channelLayout(),
                                                         m_linkFormat.mChannelsPerFrame, int(m_linkFormat.mSampleRate),
                                                         m_channelLayout.get(), m_decodeFormat.mChannelsPerFrame,
                                                         int(m_decodeFormat.mSampleRate));
    // Sized in the link's own format, not the output's: 4096 frames of 16-bit stereo take 16384
    // bytes.
    m_chunk.resize(std::size_t(kFramesPerRead) * m_linkFormat.mBytesPerFrame);
}

void OggChainDecoder::noteLinkDamage()
{
    const DecodeDamage& damage = m_link->damage();
    // lostParts is a running total, so only the increase is passed on: with 3 noted and 5 found, 2
    // are added.
    if (damage.lostParts > m_linkDamageNoted) {
        noteDamage(damage.problem, damage.lostParts - m_linkDamageNoted, damage.partName);
        m_linkDamageNoted = damage.lostParts;
    }
}

void OggChainDecoder::endLink()
{
    // Damage and the converter's held-back audio must both be collected before the resets below
    // destroy their sources.
    noteLinkDamage();
    // A link that ends before its stated length has lost the rest.
    if (m_link->damage().endFrame >= 0)
        noteDamage(QStringLiteral("a link ends before its stated length"), 1, QStringLiteral("links"));
    if (m_converter) {
        m_converted.clear();
        m_converter->flush(m_converted);
        appendConverted(m_converted);
    }
    m_converter.reset();
    m_link.reset();
}

void OggChainDecoder::fillPCMBuffer()
{
    while (!m_isEndOfFile) {
        if (!m_link) {
            if (m_nextLink >= m_links.size()) {
                m_isEndOfFile = true;
                return;
            }
            startNextLink();
            continue;
        }
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mData = m_chunk.data();
        list.mBuffers[0].mDataByteSize = std::uint32_t(m_chunk.size());
        const std::uint32_t frames = m_link->readAudio(&list, kFramesPerRead);
        noteLinkDamage();
        // No frames without an end or a cancel just means another read. Once endLink has cleared
        // m_link, the next round starts the following link.
        if (frames == 0) {
            if (m_link->isEndOfFile() || m_cancelled)
                endLink();
            if (m_cancelled) {
                m_isEndOfFile = true;
                return;
            }
            continue;
        }
        append(m_chunk.data(), frames);
        return;
    }
}

void OggChainDecoder::append(const std::uint8_t* data, std::uint32_t frames)
{
    if (!m_converter) {
        const std::uint32_t bytes = frames * m_decodeFormat.mBytesPerFrame;
        // Growing by the full chunk size makes room however little was free.
        if (m_pcmBuffer->freeSpaceAvailable() < bytes)
            m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);
        std::memcpy(m_pcmBuffer->exposeBufferForWriting(), data, bytes);
        m_pcmBuffer->wroteBytes(bytes);
        return;
    }
    const std::uint32_t sampleBytes = m_linkFormat.mBitsPerChannel / 8;
    const std::size_t samples = std::size_t(frames) * m_linkFormat.mChannelsPerFrame;
    m_samples.resize(samples);
    // Samples are stepped by their byte width, so 24-bit input advances 3 bytes at a time.
    // Channels stay interleaved, as the converter expects.
    for (std::size_t i = 0; i < samples; ++i)
        m_samples[i] = sampleAt(data + i * sampleBytes, sampleBytes);
    m_converted.clear();
    m_converter->convert(m_samples.data(), int(frames), m_converted);
    appendConverted(m_converted);
}

void OggChainDecoder::appendConverted(const std::vector<float>& samples)
{
    const std::uint32_t sampleBytes = m_decodeFormat.mBitsPerChannel / 8;
    const auto bytes = std::uint32_t(samples.size() * sampleBytes);
    // The resampler may hold back all it was given, so an empty result is normal.
    if (bytes == 0)
        return;
    if (m_pcmBuffer->freeSpaceAvailable() < bytes)
        m_pcmBuffer->resize(m_pcmBuffer->size() + bytes);
    std::uint8_t* out = m_pcmBuffer->exposeBufferForWriting();
    for (std::size_t i = 0; i < samples.size(); ++i)
        storeSample(samples[i], out + i * sampleBytes, sampleBytes);
    m_pcmBuffer->wroteBytes(bytes);
}
