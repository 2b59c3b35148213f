/*
 * Opens an audio file through FFmpeg, describes it in the platform's terms and hands out its
 * decoded frames. A successful open() has to come first, because it sets up the container, the
 * decoder and the decode loop that the other operations use without checking. Format, type and
 * layout are translated from FFmpeg's fields through small tables. Lengths come from the
 * container's statements, in some cases by reading the file's own headers a second time. For
 * MPEG-4 the same stated length also limits what nextFrame() delivers.
 */
#include "AudioSource.h"

#include "platform/AudioChunkReader.h"
#include "platform/FourCharCode.h"
#include "platform/MP3GaplessInfo.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <QByteArray>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One kind of uncompressed sample. The bits are divided by 8 to get bytes per sample, so an entry
// needs a whole number of bytes.
struct PCMCodec {
    AVCodecID id;
    std::uint32_t bits;
    bool isFloat;
    bool isSigned;
    bool bigEndian;
};

// A-law and mu-law are left to kCodedFormats although FFmpeg calls them PCM. An entry here would
// make dataFormat() report them as linear PCM.
constexpr PCMCodec kPCMCodecs[] = {
    {AV_CODEC_ID_PCM_U8, 8, false, false, false},    {AV_CODEC_ID_PCM_S8, 8, false, true, false},
    {AV_CODEC_ID_PCM_S16LE, 16, false, true, false}, {AV_CODEC_ID_PCM_S16BE, 16, false, true, true},
    {AV_CODEC_ID_PCM_S24LE, 24, false, true, false}, {AV_CODEC_ID_PCM_S24BE, 24, false, true, true},
    {AV_CODEC_ID_PCM_S32LE, 32, false, true, false}, {AV_CODEC_ID_PCM_S32BE, 32, false, true, true},
    {AV_CODEC_ID_PCM_F32LE, 32, true, true, false},  {AV_CODEC_ID_PCM_F32BE, 32, true, true, true},
    {AV_CODEC_ID_PCM_F64LE, 64, true, true, false},  {AV_CODEC_ID_PCM_F64BE, 64, true, true, true},
};

// A null result is how the callers tell compressed data from PCM. The pointer goes into the
// constant table, so it stays valid and isn't to be freed.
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
    {AV_CODEC_ID_MP1, kAudioFormatMPEGLayer1},
    {AV_CODEC_ID_MP2, kAudioFormatMPEGLayer2},
    {AV_CODEC_ID_MP3, kAudioFormatMPEGLayer3},
    {AV_CODEC_ID_AAC, kAudioFormatMPEG4AAC},
    {AV_CODEC_ID_ALAC, kAudioFormatAppleLossless},
    {AV_CODEC_ID_AMR_NB, kAudioFormatAMR},
    {AV_CODEC_ID_AMR_WB, kAudioFormatAMR_WB},
    {AV_CODEC_ID_AC3, kAudioFormatAC3},
    {AV_CODEC_ID_EAC3, kAudioFormatEnhancedAC3},
    {AV_CODEC_ID_ADPCM_IMA_QT, kAudioFormatAppleIMA4},
    {AV_CODEC_ID_PCM_ALAW, kAudioFormatALaw},
    {AV_CODEC_ID_PCM_MULAW, kAudioFormatULaw},
    {AV_CODEC_ID_FLAC, kAudioFormatFLAC},
    {AV_CODEC_ID_OPUS, kAudioFormatOpus},
    {AV_CODEC_ID_ILBC, kAudioFormatiLBC},
    {AV_CODEC_ID_QDM2, kAudioFormatQDesign2},
    {AV_CODEC_ID_ADPCM_MS, kAudioFormatMicrosoftADPCM},
    {AV_CODEC_ID_ADPCM_IMA_WAV, kAudioFormatMicrosoftIMAADPCM},
    {AV_CODEC_ID_GSM_MS, kAudioFormatMicrosoftGSM},
};

// Returns 0 for a codec that isn't listed, which no entry uses as its code; open() relies on this
// to refuse the file.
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
    // Names are compared whole. The long entry with commas is the single name of FFmpeg's MPEG-4
    // demuxer, not a list to be split, and containerLength() and statedLength() compare against
    // the same string, so the three must stay alike.
    static const char* const kNames[] = {"wav", "aiff", "caf",   "au",    "mp3", "mov,mp4,m4a,3gp,3g2,mj2",
                                         "aac", "amr",  "amrnb", "amrwb", "ac3", "eac3"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// Makes a zeroed layout with room for the given number of descriptions. Room for one is kept even
// when none are asked for, because the struct itself declares one: 0 descriptions take 12 + 20 =
// 32 bytes, and 6 take 12 + 120 = 132.
AudioChannelLayoutPtr allocateLayout(std::uint32_t descriptions)
{
    const std::size_t bytes = offsetof(AudioChannelLayout, mChannelDescriptions)
        + std::max<std::size_t>(1, descriptions) * sizeof(AudioChannelDescription);
    // The memory must come from the malloc family, since AudioChannelLayoutDeleter releases it
    // with free.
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
    // A single channel of unspecified order counts as mono. The comparison returns 0 for equal
    // layouts, hence the negation. A lone channel at another speaker position goes on to the
    // bitmap below.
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
    // 0x3FFFF covers the lowest eighteen bits. A 5.1 mask of 0x3F passes and is copied unchanged,
    // while a mask with any higher bit falls through to descriptions.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && (layout.u.mask & ~std::uint64_t(0x3FFFF)) == 0) {
        auto result = allocateLayout(0);
        result->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        result->mChannelBitmap = std::uint32_t(layout.u.mask);
        return result;
    }
    // The descriptions start out zeroed, so each label has to be set to unknown explicitly. A
    // negative channel count is taken as 0, as it would otherwise turn into a huge unsigned
    // number.
    auto result = allocateLayout(std::uint32_t(std::max(channels, 0)));
    result->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    for (int i = 0; i < channels; ++i)
        result->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Unknown;
    return result;
}

} // namespace

// Each check has its own status, so a caller can tell a missing file from an unreadable one, a
// foreign container or a codec that isn't supported. After a failure the members may be only
// partly set up, and the object isn't ready for use.
OSStatus AudioSource::open(const QString& path)
{
    m_path = path;
    const QFileInfo info(path);
    if (!info.exists())
        return kAudioFileFileNotFoundError;
    if (!info.isFile() || !info.isReadable())
        return kAudioFilePermissionsError;
    // The container is checked before the stream analysis below, which may have to read and decode
    // packets, so foreign files are turned away early.
    if (openLocalInput(m_format, path) < 0 || !isSupportedContainer(m_format->iformat->name))
        return kAudioFileUnsupportedFileTypeError;
    takePCMAsStated(m_format.get());
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
        return kAudioFileUnsupportedFileTypeError;
    // Takes the audio stream FFmpeg ranks best, which in a file with several need not be the
    // first.
    m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_streamIndex < 0)
        return kAudioFileUnsupportedFileTypeError;
    const AVCodecParameters* parameters = stream()->codecpar;
    // A codec in neither table is refused even if FFmpeg could decode it, because dataFormat()
    // would have no code to report for it.
    if (!pcmCodec(parameters->codec_id) && !codedFormatID(parameters->codec_id))
        return kAudioFileUnsupportedDataFormatError;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return kAudioFileUnsupportedDataFormatError;
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0)
        return kAudioFileUnspecifiedError;
    // The decoder needs the unit of the packet timestamps to correct them when it drops samples at
    // the start.
    m_codec->pkt_timebase = stream()->time_base;
    FFmpegDecodeLoop::requestChecksums(m_codec.get());
    // The sample rate is later used as the denominator of time bases, and the channel count as a
    // factor of the frame size, so neither may be 0.
    if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0 || m_codec->ch_layout.nb_channels <= 0
        || m_codec->sample_rate <= 0)
        return kAudioFileUnsupportedDataFormatError;
    // The loop gets plain pointers while m_format and m_codec keep ownership. It is declared after
    // both in the class and so is destroyed before them; keep that order.
    m_loop = std::make_unique<FFmpegDecodeLoop>(m_format.get(), m_codec.get(), m_streamIndex);
    // Has to follow the opening of the decoder, whose sample rate is used to convert the length. A
    // result of -1 leaves reading unlimited.
    m_remaining = statedLength();
    return kAudioServicesNoError;
}

AudioStreamBasicDescription AudioSource::dataFormat() const
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = m_codec->sample_rate;
    format.mChannelsPerFrame = std::uint32_t(m_codec->ch_layout.nb_channels);
    if (const PCMCodec* pcm = pcmCodec(m_codec->codec_id)) {
        format.mFormatID = kAudioFormatLinearPCM;
        // The table marks float samples as signed, but the signed flag is kept for integers only.
        // Big-endian 32-bit float gives 0x8 + 0x1 + 0x2 = 0xB, and little-endian 16-bit integer
        // gives 0x8 + 0x4 = 0xC.
        format.mFormatFlags = kAudioFormatFlagIsPacked | (pcm->isFloat ? kAudioFormatFlagIsFloat : 0)
            | (pcm->isSigned && !pcm->isFloat ? kAudioFormatFlagIsSignedInteger : 0)
            | (pcm->bigEndian ? kAudioFormatFlagIsBigEndian : 0);
        format.mBitsPerChannel = pcm->bits;
        // 24-bit stereo gives 24 / 8 * 2 = 6 bytes. For PCM a packet is one frame, so both sizes
        // are equal.
        format.mBytesPerFrame = pcm->bits / 8 * format.mChannelsPerFrame;
        format.mBytesPerPacket = format.mBytesPerFrame;
        format.mFramesPerPacket = 1;
        return format;
    }
    format.mFormatID = codedFormatID(m_codec->codec_id);
    // The byte and bit fields stay 0 for compressed data. The frame count is the decoder's frame
    // size, such as 1024 for plain AAC, and 0 where the decoder states none.
    format.mFramesPerPacket = std::uint32_t(std::max(m_codec->frame_size, 0));
    // FFmpeg uses one codec ID for all AAC, so only the profile tells HE-AAC apart.
    if (format.mFormatID == kAudioFormatMPEG4AAC
        && (m_codec->profile == FF_PROFILE_AAC_HE || m_codec->profile == FF_PROFILE_AAC_HE_V2))
        format.mFormatID = kAudioFormatMPEG4AAC_HE;
    if (format.mFormatID == kAudioFormatAppleLossless) {
        // The source bit depth, as the platform states it: 1 to 4 for 16, 20, 24, 32 bits.
        switch (m_codec->bits_per_raw_sample) {
        case 16:
            format.mFormatFlags = 1;
            break;
        case 20:
            format.mFormatFlags = 2;
            break;
        case 24:
            format.mFormatFlags = 3;
            break;
        case 32:
            format.mFormatFlags = 4;
            break;
        default:
            break;
        }
    }
    return format;
}

std::uint32_t AudioSource::fileType() const
{
    const std::string name = m_format->iformat->name;
    if (name == "wav")
        return kAudioFileWAVEType;
    if (name == "aiff") {
        // FFmpeg's demuxer has the same name for AIFF and AIFC, so the form type is read from the
        // file again. If that fails, the answer is plain AIFF.
        AudioChunkReader reader;
        return reader.open(m_path) && reader.container() == AudioChunkReader::Container::AIFC ? kAudioFileAIFCType
                                                                                              : kAudioFileAIFFType;
    }
    if (name == "caf")
        return kAudioFileCAFType;
    if (name == "au")
        return kAudioFileNextType;
    if (name == "mp3")
        return m_codec->codec_id == AV_CODEC_ID_MP1 ? kAudioFileMP1Type
            : m_codec->codec_id == AV_CODEC_ID_MP2  ? kAudioFileMP2Type
                                                    : kAudioFileMP3Type;
    if (name == "aac")
        return kAudioFileAAC_ADTSType;
    if (name == "ac3" || name == "eac3")
        return kAudioFileAC3Type;
    // A prefix test, which covers "amr", "amrnb" and "amrwb" alike.
    if (name.rfind("amr", 0) == 0)
        return kAudioFileAMRType;
    // Only the MPEG-4 family is left at this point, and its members are told apart by the brand in
    // the file's metadata.
    const AVDictionaryEntry* brand = av_dict_get(m_format->metadata, "major_brand", nullptr, 0);
    const QByteArray brandText = brand ? QByteArray(brand->value) : QByteArray();
    // Must come before the shorter "3g" test, which would match it too: "3g2a" is 3GPP2, while
    // "3gp4" goes on to 3GPP.
    if (brandText.startsWith("3g2"))
        return kAudioFile3GP2Type;
    if (brandText.startsWith("3g"))
        return kAudioFile3GPType;
    if (brandText.startsWith("M4A") || brandText.startsWith("M4B") || brandText.startsWith("M4P"))
        return kAudioFileM4AType;
    // Also the answer for a file with no brand or with another one, such as "isom".
    return kAudioFileMPEG4Type;
}

AudioChannelLayoutPtr AudioSource::channelLayout() const
{
    return platformLayout(m_codec->ch_layout);
}

AVFrame* AudioSource::nextFrame()
{
    // Once the stated length is used up, nothing more is decoded, so padding at the end of an
    // MPEG-4 file isn't delivered.
    if (m_remaining == 0)
        return nullptr;
    AVFrame* frame = m_loop->nextFrame();
    if (frame && m_remaining > 0) {
        // The last frame is shortened in place: with 500 frames remaining, a frame of 1024 becomes
        // 500 and the next call returns null. A negative m_remaining means no limit and skips this
        // step.
        frame->nb_samples = int(std::min<std::int64_t>(frame->nb_samples, m_remaining));
        m_remaining -= frame->nb_samples;
    }
    return frame;
}

std::int64_t AudioSource::streamDuration() const
{
    const AVStream* audio = stream();
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        return av_rescale_q(audio->duration, audio->time_base, AVRational{1, m_codec->sample_rate});
    // The container's duration is the second choice and is counted in microseconds: 2000000 at
    // 44100 Hz gives 88200 frames. A duration of 0 is treated as unknown, here as for the stream.
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        return av_rescale(m_format->duration, m_codec->sample_rate, AV_TIME_BASE);
    return -1;
}

AudioSource::Length AudioSource::containerLength() const
{
    const std::int64_t duration = streamDuration();
    if (std::strcmp(m_format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0) {
        const std::int64_t stated = statedLength();
        // The same figure that open() stored as the limit for nextFrame(), so the reported length
        // and the reading limit agree.
        return stated >= 0 ? Length{stated, true} : Length{duration, false};
    }
    if (const PCMCodec* pcm = pcmCodec(m_codec->codec_id)) {
        // FFmpeg takes the length of PCM data from the file's size when
        // that is less than the header states (a file cut short): the
        // header's own data size is the promise.
        if (m_format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
            const std::int64_t stated = statedPCMFrames(pcm->bits / 8 * std::max(m_codec->ch_layout.nb_channels, 1));
            if (stated >= 0)
                return {stated, true};
        }
        // Reached when FFmpeg didn't estimate from the bit rate, or when the header states no
        // usable size.
        return {duration, duration >= 0};
    }
    // A duration FFmpeg takes from the header (a WAVE file's fact chunk for
    // compressed data, ...) is the container's statement; one from the bit
    // rate or the file's size is an estimate. An MP3 file states its frames
    // in its Xing/Info frame.
    if (duration < 0 || m_format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return {duration, false};
    if (std::strcmp(m_format->iformat->name, "mp3") != 0)
        return {duration, true};
    const AVStream* audio = stream();
    const std::int64_t skipped = audio->start_time == AV_NOPTS_VALUE
        ? 0
        : av_rescale_q(audio->start_time, audio->time_base, AVRational{1, m_codec->sample_rate});
    // With no offset at the start there is no encoder delay to take off, so the duration stands as
    // it is.
    if (skipped <= 0)
        return {duration, true};
    // FFmpeg leaves out the encoder delay and padding of the LAME extension
    // (its start time is that delay plus the decoder's own of 529 samples).
    constexpr int kDecoderDelay = 529;
    const std::optional<MP3GaplessInfo> gapless = MP3GaplessInfo::read(m_path);
    // The tag is believed only if its delay explains the start time: a delay of 576 goes with 576
    // + 529 = 1105. Otherwise just the encoder's share of the offset is taken off, the end padding
    // is unknown, and the result is marked as not exact.
    if (!gapless || gapless->delay + kDecoderDelay != skipped)
        return {duration - skipped + kDecoderDelay, false};
    // With a duration of 115200, a delay of 576 and a padding of 1000, this gives 113624 frames.
    return {std::max<std::int64_t>(0, duration - gapless->delay - gapless->padding), true};
}

std::int64_t AudioSource::statedPCMFrames(int bytesPerFrame) const
{
    // Keeps the division at the end from dividing by 0.
    if (bytesPerFrame <= 0)
        return -1;
    AudioChunkReader chunks;
    if (!chunks.open(m_path))
        return -1;
    const std::uint32_t dataID = fourCharCode(chunks.container() == AudioChunkReader::Container::WAVE      ? "data"
                                                  : chunks.container() == AudioChunkReader::Container::CAF ? "data"
                                                                                                           : "SSND");
    const AudioChunkReader::Chunk* data = chunks.find(dataID, 0);
    if (!data || data->statedSize < 0)
        return -1;
    // WAVE: a size of 0 or all ones is written by a recorder that never
    // finished its header. AIFF's sound data starts with 8 bytes of offset
    // and block size, CAF's audio data with a 4-byte edit count.
    if (chunks.container() == AudioChunkReader::Container::WAVE
        && (data->statedSize == 0 || data->statedSize >= 0xFFFFFFF0))
        return -1;
    // These bytes are counted in the chunk's stated size but aren't samples. An AIFF chunk of
    // 176408 bytes at 4 bytes per frame holds (176408 - 8) / 4 = 44100 frames.
    const qint64 header = chunks.container() == AudioChunkReader::Container::CAF ? 4
        : dataID == fourCharCode("SSND")                                         ? 8
                                                                                 : 0;
    // A chunk smaller than its own header counts as 0 frames, and an incomplete last frame is
    // dropped by the division.
    return std::max<qint64>(0, data->statedSize - header) / bytesPerFrame;
}

std::int64_t AudioSource::statedLength() const
{
    if (std::strcmp(m_format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0)
        return -1;
    std::int64_t length = -1;
    const AVStream* audio = stream();
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        length = av_rescale_q(audio->duration, audio->time_base, AVRational{1, m_codec->sample_rate});
    // The file's metadata is searched first, then the stream's, as the tag may sit in either.
    const AVDictionaryEntry* smpb = av_dict_get(m_format->metadata, "iTunSMPB", nullptr, 0);
    if (!smpb)
        smpb = av_dict_get(audio->metadata, "iTunSMPB", nullptr, 0);
    if (smpb) {
        // The value usually starts with a space, which would shift the fields by one, so it is
        // simplified before the split. The fourth field is the original frame count in
        // hexadecimal: 15888 stands for 88200.
        const QList<QByteArray> fields = QByteArray(smpb->value).simplified().split(' ');
        bool ok = false;
        const std::int64_t original = fields.size() > 3 ? fields[3].toLongLong(&ok, 16) : 0;
        // When both lengths are known the smaller one wins, so padding counted by either is left
        // out; a count that is 0 or doesn't parse is ignored.
        if (ok && original > 0)
            length = length < 0 ? original : std::min(length, original);
    }
    return length;
}
