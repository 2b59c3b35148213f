/*
 * Opens audio files through FFmpeg, decodes them and converts samples to packed PCM, behind
 * classes that answer with status codes. AudioSource holds the container, the chosen stream and
 * its decoder. ExtAudioFile pulls frames from it, converts them with PCMConverter into a byte
 * queue and serves reads of whatever length from there; AudioFile asks it for properties and gets
 * raw chunks from AudioChunkReader. AudioConverter runs PCMConverter without a file, on input from
 * a callback. The file classes need a successful open first, and compressed files need
 * setClientFormat before read.
 */
#include "AudioFileService.h"

#include "platform/AudioChunkReader.h"
#include "platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------- formats

struct PCMCodec {
    // One row ties an FFmpeg PCM codec to the sample layout that AudioSource::dataFormat reports
    // for it.
    AVCodecID id;
    std::uint32_t bits;
    bool isFloat;
    // Set in the float rows too, so dataFormat reports signed integers only where isFloat is
    // false.
    bool isSigned;
    bool bigEndian;
};

// Codecs in neither this table nor kCodedFormats are refused by AudioSource::open. The 8-bit rows
// have no byte order and state little-endian.
constexpr PCMCodec kPCMCodecs[] = {
    {AV_CODEC_ID_PCM_U8, 8, false, false, false},     {AV_CODEC_ID_PCM_S8, 8, false, true, false},
    {AV_CODEC_ID_PCM_S16LE, 16, false, true, false},  {AV_CODEC_ID_PCM_S16BE, 16, false, true, true},
    {AV_CODEC_ID_PCM_S24LE, 24, false, true, false},  {AV_CODEC_ID_PCM_S24BE, 24, false, true, true},
    {AV_CODEC_ID_PCM_S32LE, 32, false, true, false},  {AV_CODEC_ID_PCM_S32BE, 32, false, true, true},
    {AV_CODEC_ID_PCM_F32LE, 32, true, true, false},   {AV_CODEC_ID_PCM_F32BE, 32, true, true, true},
    {AV_CODEC_ID_PCM_F64LE, 64, true, true, false},   {AV_CODEC_ID_PCM_F64BE, 64, true, true, true},
};

// Null means not linear PCM; open then tries codedFormatID, and dataFormat describes the stream as
// compressed.
const PCMCodec* pcmCodec(AVCodecID id)
{
    for (const PCMCodec& codec : kPCMCodecs)
        if (codec.id == id)
            return &codec;
    return nullptr;
}

struct CodedFormat {
    AVCodecID id;
    std::uint32_t formatID;
};

// Compressed data the services decode, with the code they report for it.
constexpr CodedFormat kCodedFormats[] = {
    {AV_CODEC_ID_MP1, kAudioFormatMPEGLayer1},      {AV_CODEC_ID_MP2, kAudioFormatMPEGLayer2},
    {AV_CODEC_ID_MP3, kAudioFormatMPEGLayer3},      {AV_CODEC_ID_AAC, kAudioFormatMPEG4AAC},
    {AV_CODEC_ID_ALAC, kAudioFormatAppleLossless},  {AV_CODEC_ID_AMR_NB, kAudioFormatAMR},
    {AV_CODEC_ID_AMR_WB, kAudioFormatAMR_WB},       {AV_CODEC_ID_AC3, kAudioFormatAC3},
    {AV_CODEC_ID_EAC3, kAudioFormatEnhancedAC3},    {AV_CODEC_ID_ADPCM_IMA_QT, kAudioFormatAppleIMA4},
    {AV_CODEC_ID_PCM_ALAW, kAudioFormatALaw},       {AV_CODEC_ID_PCM_MULAW, kAudioFormatULaw},
    {AV_CODEC_ID_FLAC, kAudioFormatFLAC},           {AV_CODEC_ID_OPUS, kAudioFormatOpus},
    {AV_CODEC_ID_ILBC, kAudioFormatiLBC},           {AV_CODEC_ID_QDM2, kAudioFormatQDesign2},
    {AV_CODEC_ID_ADPCM_MS, kAudioFormatMicrosoftADPCM}, {AV_CODEC_ID_ADPCM_IMA_WAV, kAudioFormatMicrosoftIMAADPCM},
    {AV_CODEC_ID_GSM_MS, kAudioFormatMicrosoftGSM},
};

// Zero stands for no match and serves open as false, so no row may carry 0 as its format code.
std::uint32_t codedFormatID(AVCodecID id)
{
    for (const CodedFormat& format : kCodedFormats)
        if (format.id == id)
            return format.formatID;
    return 0;
}

// The containers of the platform's family, by FFmpeg's demuxer name.
bool isSupportedContainer(const char* name)
{
    // Names are compared whole. FFmpeg's MPEG-4 demuxer goes by the entire comma-separated text,
    // so that entry must stay in one piece; statedLength compares with the same text.
    static const char* const kNames[] = {"wav", "aiff", "caf", "au", "mp3", "mov,mp4,m4a,3gp,3g2,mj2",
                                         "aac", "amr", "amrnb", "amrwb", "ac3", "eac3"};
    return std::any_of(std::begin(kNames), std::end(kNames), [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// Puts the header and its descriptions in one block, with room for at least one description even
// when 0 are asked for. calloc zeroes the fields that platformLayout leaves unset, and running out
// of memory throws, so callers get no null.
AudioChannelLayoutPtr allocateLayout(std::uint32_t descriptions)
{
    const std::size_t bytes = offsetof(AudioChannelLayout, mChannelDescriptions)
        + std::max<std::size_t>(1, descriptions) * sizeof(AudioChannelDescription);
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, bytes));
    if (!layout)
        throw std::bad_alloc();
    layout->mNumberChannelDescriptions = descriptions;
    return AudioChannelLayoutPtr(layout);
}

// The platform's form of a channel layout: mono and stereo by their tags,
// other speaker sets as a channel bitmap (FFmpeg's speaker bits are the same
// as the platform's for the first eighteen), and channels of no known
// position as descriptions with unknown labels.
AudioChannelLayoutPtr platformLayout(const AVChannelLayout& layout)
{
    const int channels = layout.nb_channels;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The compare call returns 0 for equal layouts, hence the negation. A single channel at
    // another position, such as a lone LFE with mask 0x8, goes on to the bitmap branch.
    if (channels == 1 && (layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_compare(&layout, &mono))) {
        auto result = allocateLayout(0);
        result->mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
        return result;
    }
    if (channels == 2 && (layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_compare(&layout, &stereo))) {
        auto result = allocateLayout(0);
        result->mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
        return result;
    }
    // 0x3FFFF covers bits 0 to 17, and one higher bit is enough to send the layout to the
    // descriptions below. 5.1 with two back channels has the mask 0x3F and passes unchanged.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && (layout.u.mask & ~std::uint64_t(0x3FFFF)) == 0) {
        auto result = allocateLayout(0);
        result->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        result->mChannelBitmap = std::uint32_t(layout.u.mask);
        return result;
    }
    // Keeps the channel count where positions can't be told. A negative count becomes 0 before the
    // unsigned conversion, which would make it huge.
    auto result = allocateLayout(std::uint32_t(std::max(channels, 0)));
    result->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    for (int i = 0; i < channels; ++i)
        result->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Unknown;
    return result;
}

bool isLinearPCM(const AudioStreamBasicDescription& format)
{
    return format.mFormatID == kAudioFormatLinearPCM;
}

// The packed sample format that the conversion runs through for a PCM
// description, or AV_SAMPLE_FMT_NONE when the description is not one we
// convert to or from.
AVSampleFormat workingFormat(const AudioStreamBasicDescription& format)
{
    if (!isLinearPCM(format) || format.mChannelsPerFrame == 0)
        return AV_SAMPLE_FMT_NONE;
    // The conversion works on one interleaved buffer. With a single channel both arrangements have
    // the same bytes, so the flag doesn't matter there.
    if ((format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && format.mChannelsPerFrame > 1)
        return AV_SAMPLE_FMT_NONE;
    // Samples must be whole bytes and tightly packed: 24-bit stereo has to state 24 / 8 * 2 = 6
    // bytes per frame, and 20-bit samples fail. Together with the channel check above and the
    // widths accepted below, this keeps mBytesPerFrame above zero, which fillComplexBuffer and
    // read rely on when they divide by it.
    if (format.mBytesPerFrame != format.mBitsPerChannel / 8 * format.mChannelsPerFrame || format.mBitsPerChannel % 8)
        return AV_SAMPLE_FMT_NONE;
    if (format.mFormatFlags & kAudioFormatFlagIsFloat) {
        if (format.mBitsPerChannel == 32)
            return AV_SAMPLE_FMT_FLT;
        if (format.mBitsPerChannel == 64)
            return AV_SAMPLE_FMT_DBL;
        return AV_SAMPLE_FMT_NONE;
    }
    // FFmpeg has no signed 8-bit and no 24-bit sample format, so 8-bit runs as unsigned and 24-bit
    // in the upper bytes of 32; unpack and pack bridge the difference.
    switch (format.mBitsPerChannel) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 24:
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

bool isSignedInteger(const AudioStreamBasicDescription& format)
{
    // A float flag overrides the signed flag. unpack and pack ask this to decide whether 8-bit
    // samples need their top bit flipped.
    return (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) && !(format.mFormatFlags & kAudioFormatFlagIsFloat);
}

// Native float32 to packed little-endian 24-bit integers: the conversion a
// decoder that filters in floats needs for every block, done in one pass
// straight into the output.
bool isFloatToPacked24(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination)
{
    // workingFormat tells neither byte order nor 24 from 32 bits, since both widths give
    // AV_SAMPLE_FMT_S32, so these are tested on their own. fillComplexBuffer takes the direct
    // route when this holds.
    return workingFormat(source) == AV_SAMPLE_FMT_FLT && !(source.mFormatFlags & kAudioFormatFlagIsBigEndian)
        && workingFormat(destination) == AV_SAMPLE_FMT_S32 && destination.mBitsPerChannel == 24
        && !(destination.mFormatFlags & kAudioFormatFlagIsBigEndian);
}

// Rounds as the general path does (libswresample to 32 bits, then to 24): the
// sample times 2^31 to the nearest integer (ties to even), saturated, then
// (v + 128) >> 8, saturated at the top. Scaling by 2^31 is exact, so clamping
// the scaled float to [-2^31, 2^31 - 256] first gives the same saturation and
// keeps the rounding in range; NaN goes to the top as it does there.
void floatsToPacked24(const float* in, std::size_t samples, std::uint8_t* out)
{
    // Worked values: 0.5 scales to 2^30 and ends as 0x400000, stored as 00 00 40; 1.0 is clamped
    // to 2^31 - 256 and ends as 0x7FFFFF; -1.0 ends as -0x800000.
    std::size_t i = 0;
    std::int32_t values[4];
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(0x1p31f), low = _mm_set1_ps(-0x1p31f), high = _mm_set1_ps(0x1p31f - 256.0f);
    const __m128i half = _mm_set1_epi32(128);
    for (; i + 4 <= samples; i += 4, out += 12) {
        // Operand order decides what NaN becomes: these instructions return the second operand
        // when either is NaN, so NaN survives the max and then turns into the upper limit.
        // Swapping the operands would break the match with the scalar loop.
        const __m128 scaled = _mm_min_ps(_mm_max_ps(low, _mm_mul_ps(_mm_loadu_ps(in + i), scale)), high);
        // The addition can't overflow, because the clamp leaves at most 2^31 - 256 and 128 more
        // still fits. The arithmetic shift keeps the sign.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values),
                         _mm_srai_epi32(_mm_add_epi32(_mm_cvtps_epi32(scaled), half), 8));
        // Four 3-byte samples as one 8-byte and one 4-byte little-endian store.
        const auto sample = [&](int k) { return std::uint64_t(std::uint32_t(values[k]) & 0xFFFFFF); };
        // Sample 2 is split over the two stores: its low 16 bits fill the top of first, and its
        // high 8 bits start last, followed by sample 3.
        const std::uint64_t first = sample(0) | sample(1) << 24 | sample(2) << 48;
        const auto last = std::uint32_t(sample(2) >> 16 | sample(3) << 8);
        const std::uint64_t firstBytes = qToLittleEndian(first);
        const std::uint32_t lastBytes = qToLittleEndian(last);
        // Together the stores write exactly 12 bytes, so the last group doesn't run past the
        // caller's buffer.
        std::memcpy(out, &firstBytes, 8);
        std::memcpy(out + 8, &lastBytes, 4);
    }
#endif
    for (; i < samples; ++i, out += 3) {
        float scaled = in[i] * 0x1p31f;
        // A NaN fails the comparison and so gets the upper limit, as in the vector loop.
        scaled = scaled < 0x1p31f - 256.0f ? std::max(scaled, -0x1p31f) : 0x1p31f - 256.0f;
        values[0] = (std::int32_t(std::lrintf(scaled)) + 128) >> 8;
        out[0] = std::uint8_t(values[0]);
        out[1] = std::uint8_t(values[0] >> 8);
        out[2] = std::uint8_t(values[0] >> 16);
    }
}

} // namespace

// ------------------------------------------------------------ PCMConverter

// Turns decoded samples (any FFmpeg sample format, or packed PCM of a given
// description) into packed PCM of the destination description. libswresample
// does the sample conversion; the packing (24-bit, signed 8-bit, byte order)
// is done here around it.
class PCMConverter {
public:
    // False when the destination is not a PCM format we deliver.
    bool setDestination(const AudioStreamBasicDescription& destination)
    {
        // Call this once, before appending: the stored format sets the output width and channel
        // count used by the append methods, and prepare doesn't compare it with the context it
        // already has. Callers make a new converter for each destination and drop it when this
        // returns false.
        m_outFormat = workingFormat(destination);
        m_destination = destination;
        return m_outFormat != AV_SAMPLE_FMT_NONE;
    }

    // Converts one decoded frame and appends its bytes to out.
    bool appendFrame(const AVFrame& frame, QByteArray& out)
    {
        // Samples are not remixed, so a frame whose channel count differs from the destination's
        // can't be packed and is refused.
        if (frame.ch_layout.nb_channels != int(m_destination.mChannelsPerFrame))
            return false;
        if (!prepare(AVSampleFormat(frame.format), frame.ch_layout, frame.sample_rate))
            return false;
        // extended_data holds a pointer for each plane, however many channels there are, so planar
        // and interleaved frames go the same way.
        return convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples, out);
    }

    // Converts packed PCM of the source description and appends it to out.
    bool appendPCM(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames, QByteArray& out)
    {
        // Source and destination must agree in rate and channel count, which
        // AudioConverter::create checks beforehand. The default layout merely carries the channel
        // count.
        const AVSampleFormat inFormat = workingFormat(source);
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, int(source.mChannelsPerFrame));
        if (inFormat == AV_SAMPLE_FMT_NONE || !prepare(inFormat, layout, int(source.mSampleRate)))
            return false;
        unpack(source, data, frames);
        // One plane is enough, because workingFormat yields interleaved formats alone. The pointer
        // leads into m_unpacked, which must stay untouched until convert returns.
        const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(m_unpacked.constData())};
        return convert(planes, frames, out);
    }

private:
    bool prepare(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int rate)
    {
        // The context is kept while input format and rate stay the same. It is built anew when a
        // decoder changes either midway, and the new one replaces the old after swr_init has
        // succeeded.
        if (m_swr && inFormat == m_inFormat && rate == m_rate)
            return true;
        AVChannelLayout layout{};
        // A layout without positions is replaced by the default one for its channel count; as both
        // sides get it, the choice can't reorder samples.
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, inLayout.nb_channels);
        else if (av_channel_layout_copy(&layout, &inLayout) < 0)
            return false;
        SwrContext* raw = nullptr;
        // The same layout on both sides: samples are converted, never remixed.
        const int made = swr_alloc_set_opts2(&raw, &layout, m_outFormat, rate, &layout, inFormat, rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // Ownership is taken before the checks, so a context that fails to initialise is freed on
        // return.
        SwrContextPtr swr(raw);
        if (made < 0 || swr_init(swr.get()) < 0)
            return false;
        m_swr = std::move(swr);
        m_inFormat = inFormat;
        m_rate = rate;
        return true;
    }

    bool convert(const std::uint8_t** planes, int frames, QByteArray& out)
    {
        if (frames <= 0)
            return true;
        const int channels = int(m_destination.mChannelsPerFrame);
        const int workBytes = av_get_bytes_per_sample(m_outFormat);
        // Equal rates mean as many frames come out as go in, so this room is enough: 1024 stereo
        // frames in a 32-bit format take 1024 * 2 * 4 = 8192 bytes.
        m_work.resize(qsizetype(frames) * channels * workBytes);
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(m_work.data())};
        const int converted = swr_convert(m_swr.get(), outPlanes, frames, planes, frames);
        if (converted < 0)
            return false;
        // pack counts single samples, hence frames times channels.
        pack(converted * channels, out);
        return true;
    }

    // Source PCM into the working format: signed 8-bit to unsigned, 24-bit to
    // the top of 32, big-endian to native.
    void unpack(const AudioStreamBasicDescription& source, const std::uint8_t* data, int frames)
    {
        const std::size_t samples = std::size_t(frames) * source.mChannelsPerFrame;
        const bool big = source.mFormatFlags & kAudioFormatFlagIsBigEndian;
        const std::uint32_t bytes = source.mBitsPerChannel / 8;
        const std::size_t workBytes = bytes == 3 ? 4 : bytes;
        m_unpacked.resize(qsizetype(samples * workBytes));
        auto* out = reinterpret_cast<std::uint8_t*>(m_unpacked.data());
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint8_t* in = data + i * bytes;
            std::uint8_t* o = out + i * workBytes;
            if (bytes == 1) {
                // Flipping the top bit moves signed values to unsigned ones centred on 128: -1 is
                // 0xFF and becomes 0x7F, or 127.
                o[0] = isSignedInteger(source) ? std::uint8_t(in[0] ^ 0x80) : in[0];
            } else if (bytes == 3) {
                // Little-endian bytes 56 34 12 become 0x12345600. The zero low byte lets pack's
                // rounding return the sample unchanged when it goes back to 24 bits.
                const std::uint32_t v = big ? (std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8)
                                            : (std::uint32_t(in[2]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[0]) << 8);
                std::memcpy(o, &v, 4);
            } else if (big) {
                for (std::uint32_t b = 0; b < bytes; ++b)
                    o[b] = in[bytes - 1 - b];
            } else {
                std::memcpy(o, in, bytes);
            }
        }
    }

    // The working format into the destination's packing.
    void pack(int samples, QByteArray& out)
    {
        const std::uint32_t bytes = m_destination.mBitsPerChannel / 8;
        const bool big = m_destination.mFormatFlags & kAudioFormatFlagIsBigEndian;
        // Earlier output stays in front. The write pointer is taken after resize, which may move
        // the block.
        const qsizetype start = out.size();
        out.resize(start + qsizetype(samples) * bytes);
        auto* o = reinterpret_cast<std::uint8_t*>(out.data()) + start;
        const auto* w = reinterpret_cast<const std::uint8_t*>(m_work.constData());
        if (bytes == 1) {
            // The same flip as in unpack, which undoes itself when applied twice.
            const bool flip = isSignedInteger(m_destination);
            for (int i = 0; i < samples; ++i)
                o[i] = flip ? std::uint8_t(w[i] ^ 0x80) : w[i];
            return;
        }
        // 0x12345680 rounds up to 0x123457. The sum is formed in 64 bits because 0x7FFFFFFF + 128
        // doesn't fit in 32; shifted it gives 0x800000, which the limit brings back to 0x7FFFFF.
        // The lower end needs no limit, as adding 128 moves it away from the edge.
        if (bytes == 3) {
            for (int i = 0; i < samples; ++i) {
                std::int32_t v;
                std::memcpy(&v, w + 4 * i, 4);
                // Round to 24 bits, saturating at the top.
                const std::int64_t rounded = std::min<std::int64_t>((std::int64_t(v) + 128) >> 8, 0x7FFFFF);
                const auto u = std::uint32_t(rounded);
                std::uint8_t* s = o + 3 * i;
                s[big ? 2 : 0] = std::uint8_t(u);
                s[1] = std::uint8_t(u >> 8);
                s[big ? 0 : 2] = std::uint8_t(u >> 16);
            }
            return;
        }
        if (!big) {
            std::memcpy(o, w, std::size_t(samples) * bytes);
            return;
        }
        for (int i = 0; i < samples; ++i)
            for (std::uint32_t b = 0; b < bytes; ++b)
                o[i * bytes + b] = w[i * bytes + bytes - 1 - b];
    }

    AudioStreamBasicDescription m_destination{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    // Input format and rate of the current m_swr; prepare writes the three together.
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_rate = 0;
    SwrContextPtr m_swr;
    QByteArray m_work;
    QByteArray m_unpacked;
};

// ------------------------------------------------------------- AudioSource

// An open file of the platform's family: its container, its first audio
// stream and that stream's decoder.
class AudioSource {
public:
    // Runs from cheap checks to costly ones and needs this order: the stream index comes before
    // stream(), the decoder before statedLength(). An object is meant for one open; the callers
    // create a new one for each file and discard it on error, so a half-filled source isn't used.
    OSStatus open(const QString& path)
    {
        m_path = path;
        const QFileInfo info(path);
        if (!info.exists())
            return kAudioFileFileNotFoundError;
        if (!info.isFile() || !info.isReadable())
            return kAudioFilePermissionsError;
        // FFmpeg opens far more containers than the services report, so the rest are turned away
        // here.
        if (openLocalInput(m_format, path) < 0 || !isSupportedContainer(m_format->iformat->name))
            return kAudioFileUnsupportedFileTypeError;
        if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
            return kAudioFileUnsupportedFileTypeError;
        m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_streamIndex < 0)
            return kAudioFileUnsupportedFileTypeError;
        const AVCodecParameters* parameters = stream()->codecpar;
        if (!pcmCodec(parameters->codec_id) && !codedFormatID(parameters->codec_id))
            return kAudioFileUnsupportedDataFormatError;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            return kAudioFileUnsupportedDataFormatError;
        m_codec.reset(avcodec_alloc_context3(decoder));
        if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0)
            return kAudioFileUnspecifiedError;
        // The decoder needs the unit of the packets' timestamps, which the codec parameters don't
        // carry.
        m_codec->pkt_timebase = stream()->time_base;
        if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0 || m_codec->ch_layout.nb_channels <= 0
            || m_codec->sample_rate <= 0)
            return kAudioFileUnsupportedDataFormatError;
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame)
            return kAudioFileUnspecifiedError;
        // Read last, since it converts the duration with the opened decoder's sample rate.
        m_remaining = statedLength();
        return kAudioServicesNoError;
    }

    AVStream* stream() const { return m_format->streams[m_streamIndex]; }
    AVFormatContext* format() const { return m_format.get(); }
    AVCodecContext* codec() const { return m_codec.get(); }
    const QString& path() const { return m_path; }

    AudioStreamBasicDescription dataFormat() const
    {
        AudioStreamBasicDescription format{};
        format.mSampleRate = m_codec->sample_rate;
        format.mChannelsPerFrame = std::uint32_t(m_codec->ch_layout.nb_channels);
        if (const PCMCodec* pcm = pcmCodec(m_codec->codec_id)) {
            format.mFormatID = kAudioFormatLinearPCM;
            format.mFormatFlags = kAudioFormatFlagIsPacked | (pcm->isFloat ? kAudioFormatFlagIsFloat : 0)
                | (pcm->isSigned && !pcm->isFloat ? kAudioFormatFlagIsSignedInteger : 0)
                | (pcm->bigEndian ? kAudioFormatFlagIsBigEndian : 0);
            // 16-bit little-endian stereo gets the packed and signed flags, 16 / 8 * 2 = 4 bytes
            // per frame, and packets of one frame.
            format.mBitsPerChannel = pcm->bits;
            format.mBytesPerFrame = pcm->bits / 8 * format.mChannelsPerFrame;
            format.mBytesPerPacket = format.mBytesPerFrame;
            format.mFramesPerPacket = 1;
            return format;
        }
        format.mFormatID = codedFormatID(m_codec->codec_id);
        // Stays 0 where the decoder states no fixed frame length. Bits and bytes per frame also
        // stay 0 for compressed data.
        format.mFramesPerPacket = std::uint32_t(std::max(m_codec->frame_size, 0));
        // FFmpeg uses one codec id for plain and high-efficiency AAC, so the profile has to tell
        // them apart.
        if (format.mFormatID == kAudioFormatMPEG4AAC && (m_codec->profile == FF_PROFILE_AAC_HE || m_codec->profile == FF_PROFILE_AAC_HE_V2))
            format.mFormatID = kAudioFormatMPEG4AAC_HE;
        if (format.mFormatID == kAudioFormatAppleLossless) {
            // The source bit depth, as the platform states it: 1 to 4 for 16, 20, 24, 32 bits.
            switch (m_codec->bits_per_raw_sample) {
            case 16: format.mFormatFlags = 1; break;
            case 20: format.mFormatFlags = 2; break;
            case 24: format.mFormatFlags = 3; break;
            case 32: format.mFormatFlags = 4; break;
            default: break;
            }
        }
        return format;
    }

    // The file type code: by container, for AIFF by its form type, for MPEG-4 by its brand.
    std::uint32_t fileType() const
    {
        const std::string name = m_format->iformat->name;
        if (name == "wav")
            return kAudioFileWAVEType;
        if (name == "aiff") {
            // The demuxer name is the same for AIFF and AIFC, so the file's form code is read
            // again with a chunk reader; if that fails, AIFF is reported.
            AudioChunkReader reader;
            return reader.open(m_path) && reader.container() == AudioChunkReader::Container::AIFC ? kAudioFileAIFCType
                                                                                                 : kAudioFileAIFFType;
        }
        if (name == "caf")
            return kAudioFileCAFType;
        if (name == "au")
            return kAudioFileNextType;
        // One demuxer serves the three MPEG layers, so the codec decides.
        if (name == "mp3")
            return m_codec->codec_id == AV_CODEC_ID_MP1 ? kAudioFileMP1Type
                 : m_codec->codec_id == AV_CODEC_ID_MP2 ? kAudioFileMP2Type
                                                        : kAudioFileMP3Type;
        if (name == "aac")
            return kAudioFileAAC_ADTSType;
        if (name == "ac3" || name == "eac3")
            return kAudioFileAC3Type;
        if (name.rfind("amr", 0) == 0)
            return kAudioFileAMRType;
        const AVDictionaryEntry* brand = av_dict_get(m_format->metadata, "major_brand", nullptr, 0);
        const QByteArray brandText = brand ? QByteArray(brand->value) : QByteArray();
        // The longer prefix comes first, because "3g2" also starts with "3g". A file with no brand
        // or another one ends as plain MPEG-4.
        if (brandText.startsWith("3g2"))
            return kAudioFile3GP2Type;
        if (brandText.startsWith("3g"))
            return kAudioFile3GPType;
        if (brandText.startsWith("M4A") || brandText.startsWith("M4B") || brandText.startsWith("M4P"))
            return kAudioFileM4AType;
        return kAudioFileMPEG4Type;
    }

    // The next decoded frame of the stream, or null at the end. Packets that
    // fail to decode are passed over.
    AVFrame* nextFrame()
    {
        // Takes frames from the decoder until it asks for input, then feeds it one packet and
        // tries again. The returned frame belongs to this object and is overwritten by the next
        // call.
        for (;;) {
            if (m_remaining == 0)
                return nullptr;
            const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (received == 0) {
                // Trims the padding at the end: with 500 frames remaining, a frame of 1024 is cut
                // to 500, and the next call returns null. A negative m_remaining means no limit.
                if (m_remaining > 0) {
                    m_frame->nb_samples = int(std::min<std::int64_t>(m_frame->nb_samples, m_remaining));
                    m_remaining -= m_frame->nb_samples;
                }
                return m_frame.get();
            }
            if (received == AVERROR_EOF)
                return nullptr;
            if (received != AVERROR(EAGAIN))
                continue;   // a bad packet: decoding goes on with the next
            // The input has run out, so a decoder that still asks for more has nothing left.
            if (m_draining)
                return nullptr;
            // Read errors count as the end of the file too. The null packet makes the decoder hand
            // out the frames it still holds, which the following rounds collect.
            if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
                m_draining = true;
                avcodec_send_packet(m_codec.get(), nullptr);
                continue;
            }
            if (m_packet->stream_index == m_streamIndex)
                avcodec_send_packet(m_codec.get(), m_packet.get());
            // Releases the packet's data for other streams' packets as well, so the one packet can
            // be filled again.
            av_packet_unref(m_packet.get());
        }
    }

private:
    // MPEG-4 files state how many frames they hold apart from the encoder's
    // padding: the edit list gives the stream's duration (FFmpeg already
    // leaves out the encoder delay it states), and iTunes's "iTunSMPB" gives
    // the original frame count. -1 when the file states nothing.
    std::int64_t statedLength() const
    {
        if (std::strcmp(m_format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0)
            return -1;
        std::int64_t length = -1;
        const AVStream* audio = stream();
        // Converts time base units to sample frames: 90000 ticks of 1/90000 s at 48000 Hz are
        // 48000 frames.
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            length = av_rescale_q(audio->duration, audio->time_base, AVRational{1, m_codec->sample_rate});
        const AVDictionaryEntry* smpb = av_dict_get(m_format->metadata, "iTunSMPB", nullptr, 0);
        if (!smpb)
            smpb = av_dict_get(audio->metadata, "iTunSMPB", nullptr, 0);
        if (smpb) {
            // simplified() drops leading blanks, which would otherwise shift the fields by one.
            // The fourth field is the frame count in hexadecimal: 000000000000AC44 means 44100.
            const QList<QByteArray> fields = QByteArray(smpb->value).simplified().split(' ');
            bool ok = false;
            const std::int64_t original = fields.size() > 3 ? fields[3].toLongLong(&ok, 16) : 0;
            // The smaller of two stated lengths wins, so nothing past either end is delivered.
            if (ok && original > 0)
                length = length < 0 ? original : std::min(length, original);
        }
        return length;
    }

    QString m_path;
    std::int64_t m_remaining = -1;   // frames still to deliver, when the file states it
    AVFormatContextPtr m_format;
    AVCodecContextPtr m_codec;
    AVPacketPtr m_packet;
    AVFramePtr m_frame;
    int m_streamIndex = -1;
    // Set once reading has ended and the decoder has been told so.
    bool m_draining = false;
};

// ------------------------------------------------------------ ExtAudioFile

ExtAudioFile::ExtAudioFile() = default;
// Defaulted below the definitions of AudioSource and PCMConverter, so that the members owning them
// are destroyed with complete types.
ExtAudioFile::~ExtAudioFile() = default;

OSStatus ExtAudioFile::open(const QString& path)
{
    auto source = std::make_unique<AudioSource>();
    if (const OSStatus status = source->open(path))
        return status;
    // Nothing changes before this point, so a failed open leaves the earlier file readable. The
    // converter, queue, end mark and cached length belong to the old source and go with it.
    m_source = std::move(source);
    m_converter.reset();
    m_pending.clear();
    m_atEnd = false;
    m_lengthInFrames = -1;
    // Linear PCM files read in their own format until told otherwise.
    const AudioStreamBasicDescription format = m_source->dataFormat();
    if (isLinearPCM(format))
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
    // PCMConverter neither resamples nor remixes, so rate and channel count must be the file's
    // own.
    if (format.mSampleRate != file.mSampleRate || format.mChannelsPerFrame != file.mChannelsPerFrame)
        return kAudioFileUnsupportedDataFormatError;
    auto converter = std::make_unique<PCMConverter>();
    if (!converter->setDestination(format))
        return kAudioFileUnsupportedDataFormatError;
    m_converter = std::move(converter);
    m_clientFormat = format;
    // Queued bytes are in the former format. Frames decoded but not yet read go with them, so the
    // format should be set before reading starts.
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
    layout = platformLayout(m_source->codec()->ch_layout);
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::lengthInFrames(std::int64_t& frames) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    // A negative value means not counted yet. The separate source leaves the reading position of
    // m_source alone, and later calls take the stored count until another open.
    if (m_lengthInFrames < 0) {
        // Counted by decoding the file once on its own, so that the count is
        // what reading delivers (gapless trimming included).
        AudioSource counter;
        if (const OSStatus status = counter.open(m_source->path()))
            return status;
        std::int64_t count = 0;
        while (const AVFrame* frame = counter.nextFrame())
            count += frame->nb_samples;
        m_lengthInFrames = count;
    }
    frames = m_lengthInFrames;
    return kAudioServicesNoError;
}

OSStatus ExtAudioFile::read(std::uint32_t& frames, AudioBufferList* bufferList)
{
    if (!m_source)
        return kAudioFileNotOpenError;
    if (!m_converter)
        return kAudioFileUnsupportedDataFormatError;
    if (!bufferList || bufferList->mNumberBuffers < 1 || (!bufferList->mBuffers[0].mData && frames)) {
        frames = 0;
        return kAudioFileUnspecifiedError;
    }
    AudioBuffer& buffer = bufferList->mBuffers[0];
    const std::uint32_t bytesPerFrame = m_clientFormat.mBytesPerFrame;
    // mDataByteSize is the buffer's room on entry and the bytes written on return, so callers must
    // set it again before each read. The request is cut to whole frames that fit: 1000 frames of 4
    // bytes in a 4096-byte buffer give 4000 bytes.
    const std::uint32_t wanted = std::min(frames, buffer.mDataByteSize / bytesPerFrame) * bytesPerFrame;
    while (std::uint32_t(m_pending.size()) < wanted && !m_atEnd) {
        const AVFrame* frame = m_source->nextFrame();
        if (!frame)
            m_atEnd = true;
        else
            m_converter->appendFrame(*frame, m_pending);
    }
    // What a decoded frame holds beyond the request waits for the next read: 4096 bytes decoded
    // for 4000 wanted leave 96. At the end of the file, frames comes back as 0 with no error.
    const std::uint32_t bytes = std::min(wanted, std::uint32_t(m_pending.size()));
    std::memcpy(buffer.mData, m_pending.constData(), bytes);
    m_pending.remove(0, bytes);
    buffer.mDataByteSize = bytes;
    buffer.mNumberChannels = m_clientFormat.mChannelsPerFrame;
    frames = bytes / bytesPerFrame;
    return kAudioServicesNoError;
}

// --------------------------------------------------------------- AudioFile

namespace {

// FFmpeg's tag keys (and the platform's own, which CAF files carry) onto the
// keys of the platform's information dictionary.
QString infoKey(const QString& key)
{
    static const QMap<QString, QString> kKeys = {
        {"title", "title"}, {"artist", "artist"}, {"author", "artist"}, {"album", "album"},
        {"genre", "genre"}, {"comment", "comments"}, {"comments", "comments"}, {"date", "year"},
        {"year", "year"}, {"track", "track number"}, {"track number", "track number"},
        {"composer", "composer"}, {"copyright", "copyright"}, {"encoder", "encoding application"},
        {"encoding application", "encoding application"}, {"isrc", "ISRC"}, {"tsrc", "ISRC"},
        {"tbpm", "tempo"}, {"bpm", "tempo"}, {"tempo", "tempo"}, {"tkey", "key signature"},
        {"initialkey", "key signature"}, {"key signature", "key signature"}, {"lyricist", "lyricist"},
        {"time signature", "time signature"}, {"source encoder", "source encoder"},
        {"nominal bit rate", "nominal bit rate"}, {"channel layout", "channel layout"},
        {"recorded date", "recorded date"}, {"approximate duration in seconds", "approximate duration in seconds"},
    };
    return kKeys.value(key.toLower());
}

} // namespace

AudioFile::AudioFile() = default;
AudioFile::~AudioFile() = default;

OSStatus AudioFile::open(const QString& path)
{
    auto source = std::make_unique<AudioSource>();
    if (const OSStatus status = source->open(path))
        return status;
    m_source = std::move(source);
    // m_path is kept for chunks(), which opens the file a second time on its own.
    m_path = path;
    return kAudioServicesNoError;
}

OSStatus AudioFile::fileType(std::uint32_t& type) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    type = m_source->fileType();
    return kAudioServicesNoError;
}

OSStatus AudioFile::dataFormat(AudioStreamBasicDescription& format) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    format = m_source->dataFormat();
    return kAudioServicesNoError;
}

OSStatus AudioFile::estimatedDuration(double& seconds) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    const AVStream* stream = m_source->stream();
    // Prefers the stream's duration, in its time base, to the container's, in AV_TIME_BASE units.
    // With neither stated the property counts as unsupported.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (m_source->format()->duration != AV_NOPTS_VALUE && m_source->format()->duration > 0)
        seconds = double(m_source->format()->duration) / AV_TIME_BASE;
    else
        return kAudioFileUnsupportedPropertyError;
    return kAudioServicesNoError;
}

OSStatus AudioFile::bitRate(std::uint32_t& bitsPerSecond) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    std::int64_t rate = m_source->stream()->codecpar->bit_rate;
    if (rate <= 0)
        rate = m_source->format()->bit_rate;
    if (rate <= 0)
        return kAudioFileUnsupportedPropertyError;
    bitsPerSecond = std::uint32_t(rate);
    return kAudioServicesNoError;
}

OSStatus AudioFile::channelLayout(AudioChannelLayoutPtr& layout) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    layout = platformLayout(m_source->codec()->ch_layout);
    return kAudioServicesNoError;
}

AudioChunkReader* AudioFile::chunks() const
{
    if (!m_chunksRead) {
        // Marks the attempt and not its success, so a file without chunks isn't scanned again.
        m_chunksRead = true;
        auto reader = std::make_unique<AudioChunkReader>();
        if (reader->open(m_path))
            m_chunks = std::move(reader);
    }
    return m_chunks.get();
}

OSStatus AudioFile::chunkIDs(std::vector<std::uint32_t>& ids) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    if (!chunks())
        return kAudioFileUnsupportedPropertyError;
    ids = chunks()->chunkIDs();
    return kAudioServicesNoError;
}

OSStatus AudioFile::infoDictionary(QMap<QString, QString>& info) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    info.clear();
    for (const AVDictionary* dictionary : {m_source->format()->metadata, m_source->stream()->metadata}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const QString key = infoKey(QString::fromUtf8(entry->key));
            // The first value wins, which puts container tags before stream tags, and an unknown
            // tag has an empty key and is skipped.
            if (!key.isEmpty() && !info.contains(key))
                info.insert(key, QString::fromUtf8(entry->value));
        }
    }
    return kAudioServicesNoError;
}

OSStatus AudioFile::countUserData(std::uint32_t chunkID, std::uint32_t& count) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    count = chunks() ? chunks()->count(chunkID) : 0;
    return kAudioServicesNoError;
}

OSStatus AudioFile::userDataSize(std::uint32_t chunkID, std::uint32_t index, std::uint32_t& size) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    const AudioChunkReader::Chunk* chunk = chunks() ? chunks()->find(chunkID, index) : nullptr;
    if (!chunk)
        return kAudioFileInvalidChunkError;
    size = std::uint32_t(chunk->size);
    return kAudioServicesNoError;
}

OSStatus AudioFile::userData(std::uint32_t chunkID, std::uint32_t index, QByteArray& bytes) const
{
    std::uint32_t size = 0;
    if (const OSStatus status = userDataSize(chunkID, index, size))
        return status;
    // userDataSize has found the chunk, so both pointers are valid here; a failed read shows as a
    // size that differs.
    bytes = chunks()->read(*chunks()->find(chunkID, index));
    return std::uint32_t(bytes.size()) == size ? kAudioServicesNoError : kAudioFileEndOfFileError;
}

OSStatus AudioFile::fileTypeName(std::uint32_t fileType, QString& name)
{
    static const QMap<std::uint32_t, QString> kNames = {
        {kAudioFileWAVEType, "WAVE"},
        {kAudioFileAIFFType, "AIFF"},
        {kAudioFileAIFCType, "AIFC"},
        {kAudioFileCAFType, "CAF"},
        {kAudioFileNextType, "NeXT/Sun"},
        {kAudioFileMP1Type, "MPEG Layer 1"},
        {kAudioFileMP2Type, "MPEG Layer 2"},
        {kAudioFileMP3Type, "MPEG Layer 3"},
        {kAudioFileM4AType, "Apple MPEG-4 Audio"},
        {kAudioFileMPEG4Type, "MPEG-4 Audio"},
        {kAudioFile3GPType, "3GPP Audio"},
        {kAudioFile3GP2Type, "3GPP-2 Audio"},
        {kAudioFileAMRType, "AMR"},
        {kAudioFileAAC_ADTSType, "AAC ADTS"},
        {kAudioFileAC3Type, "AC3"},
        {fourCharCode("Sd2f"), "Sound Designer II"},
    };
    const auto found = kNames.constFind(fileType);
    if (found == kNames.constEnd())
        return kAudioFileUnsupportedFileTypeError;
    name = *found;
    return kAudioServicesNoError;
}

// ------------------------------------------------------------- AudioFormat

OSStatus AudioFormat::formatName(const AudioStreamBasicDescription& format, QString& name)
{
    static const QMap<std::uint32_t, QString> kNames = {
        {kAudioFormatMPEGLayer1, "MPEG Layer 1"},
        {kAudioFormatMPEGLayer2, "MPEG Layer 2"},
        {kAudioFormatMPEGLayer3, "MPEG Layer 3"},
        {kAudioFormatMPEG4AAC, "AAC"},
        {kAudioFormatMPEG4AAC_HE, "HE-AAC"},
        {kAudioFormatAppleLossless, "Apple Lossless"},
        {kAudioFormatAMR, "AMR Narrowband"},
        {kAudioFormatAMR_WB, "AMR Wideband"},
        {kAudioFormatAC3, "AC-3"},
        {kAudioFormatEnhancedAC3, "Enhanced AC-3"},
        {kAudioFormatAppleIMA4, "IMA 4:1"},
        {kAudioFormatALaw, "A-law 2:1"},
        {kAudioFormatULaw, QString::fromUtf8("\u00B5-law 2:1")},
        {kAudioFormatFLAC, "FLAC"},
        {kAudioFormatOpus, "Opus"},
        {kAudioFormatiLBC, "iLBC"},
        {kAudioFormatQDesign2, "QDesign Music 2"},
        {kAudioFormatMicrosoftADPCM, "Microsoft ADPCM"},
        {kAudioFormatMicrosoftIMAADPCM, "IMA ADPCM"},
        {kAudioFormatMicrosoftGSM, "GSM 6.10"},
    };
    // Linear PCM has no table entry; its name is built from the flags, for example "Linear PCM,
    // signed integer, little-endian".
    if (format.mFormatID == kAudioFormatLinearPCM) {
        const std::uint32_t flags = format.mFormatFlags;
        if (flags & kAudioFormatFlagIsFloat)
            name = "Linear PCM, floating point";
        else if (flags & kAudioFormatFlagIsSignedInteger)
            name = "Linear PCM, signed integer";
        else
            name = "Linear PCM, unsigned integer";
        name += (flags & kAudioFormatFlagIsBigEndian) ? ", big-endian" : ", little-endian";
        return kAudioServicesNoError;
    }
    const auto found = kNames.constFind(format.mFormatID);
    if (found == kNames.constEnd())
        return kAudioFormatUnknownFormatError;
    name = *found;
    return kAudioServicesNoError;
}

// ---------------------------------------------------------- AudioConverter

AudioConverter::AudioConverter() = default;
AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::create(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination)
{
    // setDestination checks the destination below; the source has to be checked here, before
    // appendPCM meets it.
    if (workingFormat(source) == AV_SAMPLE_FMT_NONE || source.mSampleRate != destination.mSampleRate
        || source.mChannelsPerFrame != destination.mChannelsPerFrame)
        return kAudioConverterErr_FormatNotSupported;
    auto converter = std::make_unique<PCMConverter>();
    if (!converter->setDestination(destination))
        return kAudioConverterErr_FormatNotSupported;
    m_converter = std::move(converter);
    m_source = source;
    m_destination = destination;
    return kAudioServicesNoError;
}

OSStatus AudioConverter::fillComplexBuffer(const InputProc& input, std::uint32_t& packets, AudioBufferList* output)
{
    if (!m_converter || !output || output->mNumberBuffers < 1 || !output->mBuffers[0].mData) {
        packets = 0;
        return kAudioConverterErr_FormatNotSupported;
    }
    AudioBuffer& out = output->mBuffers[0];
    // 4096 bytes of room for 24-bit stereo hold 4096 / 6 = 682 whole frames.
    const std::uint32_t wanted = std::min(packets, out.mDataByteSize / m_destination.mBytesPerFrame);
    // Floats to 24-bit go straight into the output; anything else through
    // the general converter and a copy.
    const bool direct = isFloatToPacked24(m_source, m_destination);
    QByteArray converted;
    std::uint32_t done = 0;
    OSStatus status = kAudioServicesNoError;
    while (done < wanted) {
        std::uint32_t asked = wanted - done;
        // Cleared for each round, so a callback that sets no data ends the loop below.
        AudioBufferList data{};
        if ((status = input(asked, data)) != kAudioServicesNoError)
            break;
        // The callback's count is not taken at its word: it is limited to the frames still wanted
        // and to the bytes supplied, so the output can't overrun.
        const std::uint32_t given = std::min({asked, wanted - done, data.mBuffers[0].mDataByteSize / m_source.mBytesPerFrame});
        if (given == 0 || !data.mBuffers[0].mData)
            break;
        if (direct) {
            floatsToPacked24(static_cast<const float*>(data.mBuffers[0].mData), std::size_t(given) * m_source.mChannelsPerFrame,
                             static_cast<std::uint8_t*>(out.mData) + std::size_t(done) * m_destination.mBytesPerFrame);
        } else if (!m_converter->appendPCM(m_source, static_cast<const std::uint8_t*>(data.mBuffers[0].mData), int(given),
                                           converted)) {
            status = kAudioConverterErr_FormatNotSupported;
            break;
        }
        done += given;
    }
    if (direct) {
        out.mDataByteSize = done * m_destination.mBytesPerFrame;
    } else {
        std::memcpy(out.mData, converted.constData(), std::size_t(converted.size()));
        out.mDataByteSize = std::uint32_t(converted.size());
    }
    out.mNumberChannels = m_destination.mChannelsPerFrame;
    // Frames converted before an error or the end of input are still delivered, together with the
    // status.
    packets = done;
    return status;
}

