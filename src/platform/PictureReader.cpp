/*
 * Identifies pictures held in memory and re-encodes them as PNG or TIFF through FFmpeg. Both
 * public calls start from decodeFirstPicture, which serves the bytes through MemoryInput, turns
 * away what is not a picture file and returns the first decoded frame with its codec. read takes
 * name and size from that; convert passes the frame through swscale to RGB or RGBA and then
 * through an encoder. A step that fails ends the call with an empty result, and the owning
 * pointers release what was made up to then.
 */
#include "PictureReader.h"

#include "platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace {

// avio_context_free does not free the buffer, so that goes first. It is taken from the context
// because FFmpeg may have replaced the one originally handed over.
struct AVIOContextDeleter {
    void operator()(AVIOContext* context) const
    {
        if (context)
            av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextDeleter>;

struct SwsContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// The bytes as FFmpeg reads them, with seeking.
struct MemoryInput {
    // Borrowed: the bytes must outlive the AVIOContext that reads them.
    const QByteArray* data = nullptr;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* input = static_cast<MemoryInput*>(opaque);
        const std::int64_t left = input->data->size() - input->position;
        if (left <= 0)
            return AVERROR_EOF;
        const int count = int(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, input->data->constData() + input->position, std::size_t(count));
        input->position += count;
        return count;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* input = static_cast<MemoryInput*>(opaque);
        const std::int64_t size = input->data->size();
        // AVSEEK_FORCE is a flag that can be added to the mode, so it is masked off. AVSEEK_SIZE
        // asks for the length and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += input->position;
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return -1;
        }
        // With 100 bytes, SEEK_END and -10 give 90. Position 100 is allowed, and the next read
        // reports the end; 101 is refused and the position stays as it was.
        if (offset < 0 || offset > size)
            return -1;
        input->position = offset;
        return offset;
    }
};

// Qt's names for the kinds of picture FFmpeg tells by codec.
QByteArray formatName(AVCodecID id)
{
    // Related codecs share one name, and a codec not listed keeps the name FFmpeg gives it.
    switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_JPEGLS:
        return "jpeg";
    case AV_CODEC_ID_PNG:
    case AV_CODEC_ID_APNG:
        return "png";
    case AV_CODEC_ID_BMP:
        return "bmp";
    case AV_CODEC_ID_GIF:
        return "gif";
    case AV_CODEC_ID_TIFF:
        return "tiff";
    case AV_CODEC_ID_WEBP:
        return "webp";
    case AV_CODEC_ID_PPM:
        return "ppm";
    case AV_CODEC_ID_PGM:
    case AV_CODEC_ID_PGMYUV:
        return "pgm";
    case AV_CODEC_ID_PBM:
        return "pbm";
    case AV_CODEC_ID_TARGA:
        return "tga";
    case AV_CODEC_ID_XBM:
        return "xbm";
    case AV_CODEC_ID_XPM:
        return "xpm";
    case AV_CODEC_ID_JPEG2000:
        return "jp2";
    default:
        return QByteArray(avcodec_get_name(id));
    }
}

// Pictures come through FFmpeg's picture readers ("png_pipe", "jpeg_pipe",
// ..., "gif", "apng"): what any other reader takes (a film, raw video) is no
// picture file.
bool isPictureReader(const AVInputFormat* reader)
{
    if (!reader || !reader->name)
        return false;
    const QByteArray name(reader->name);
    return name.endsWith("_pipe") || name == "gif" || name == "apng" || name == "image2";
}

// The first picture in the bytes, decoded.
struct Decoded {
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVFramePtr frame;
};

// Works on the container first, then on the codec: opens the bytes, checks the reader and the
// streams, and feeds packets to the decoder until one frame comes out.
std::optional<Decoded> decodeFirstPicture(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    MemoryInput input{&data, 0};
    constexpr int kBufferSize = 4096;
    // Has to come from av_malloc, because FFmpeg may free or reallocate this buffer itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return std::nullopt;
    AVIOContextPtr io(
        avio_alloc_context(buffer, kBufferSize, 0, &input, &MemoryInput::read, nullptr, &MemoryInput::seek));
    // Without a context nothing owns the buffer yet, so it is freed by hand; from here on the
    // deleter does it.
    if (!io) {
        av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return std::nullopt;
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Nothing the bytes name is opened.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&raw, nullptr, nullptr, &options);
    // Opening leaves the entries it did not use in the dictionary, so it is freed on either
    // outcome.
    av_dict_free(&options);
    // Declared after io, and so destroyed before it, while the input it reads from still exists.
    AVFormatContextPtr format(raw); // freed and nulled on failure
    if (opened < 0)
        return std::nullopt;

    // A picture file holds one picture and no sound: the cover inside a
    // sound file is no picture file.
    if (!isPictureReader(format->iformat))
        return std::nullopt;
    int index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return std::nullopt;
        // Keeps the first fitting video stream, but the loop goes on so that an audio stream or
        // attached cover further along still refuses the file.
        if (index < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && stream->codecpar->codec_id != AV_CODEC_ID_RAWVIDEO)
            index = int(i);
    }
    if (index < 0)
        return std::nullopt;
    // Only the codec parameters known from opening are used here; the picture's size is later read
    // from the decoded frame.
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return std::nullopt;
    AVCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0)
        return std::nullopt;
    // With frame threading the decoder would hand out its first frame only after taking in more
    // packets.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return std::nullopt;

    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return std::nullopt;
    bool draining = false;
    // Usually the first packet yields the frame. A decoder that holds it back answers EAGAIN; the
    // next read then meets the end of the data, and the null packet makes the decoder give up what
    // it holds. Skipped packets of other streams count towards the 64 rounds as well.
    for (int packets = 0; packets < 64; ++packets) {
        if (!draining) {
            const int got = av_read_frame(format.get(), packet.get());
            if (got < 0) {
                draining = true;
                avcodec_send_packet(context.get(), nullptr);
            } else if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            } else {
                const int sent = avcodec_send_packet(context.get(), packet.get());
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return std::nullopt;
            }
        }
        const int received = avcodec_receive_frame(context.get(), frame.get());
        if (received == 0) {
            // A decoder can return a damaged picture as a success with the corrupt flag set; that
            // counts as a failure here.
            if (frame->width <= 0 || frame->height <= 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                return std::nullopt;
            return Decoded{parameters->codec_id, std::move(frame)};
        }
        // EAGAIN only means that more input is needed, and while draining there is none left to
        // give.
        if (received != AVERROR(EAGAIN) || draining)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureReader::Picture> PictureReader::read(const QByteArray& data)
{
    const auto decoded = decodeFirstPicture(data);
    if (!decoded)
        return std::nullopt;
    return Picture{formatName(decoded->codec), decoded->frame->width, decoded->frame->height};
}

QByteArray PictureReader::convert(const QByteArray& data, Encoding encoding)
{
    const auto decoded = decodeFirstPicture(data);
    if (!decoded)
        return {};
    const AVFrame& source = *decoded->frame;
    const auto* description = av_pix_fmt_desc_get(AVPixelFormat(source.format));
    if (!description)
        return {};
    // 8 bits per channel, with the alpha channel when the picture has one.
    const bool alpha = (description->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 || source.format == AV_PIX_FMT_PAL8;
    // PAL8 counts as having alpha because its palette entries are 32-bit with an alpha byte, so a
    // paletted picture becomes RGBA even when it is fully opaque.
    const AVPixelFormat target = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;

    AVFramePtr converted(av_frame_alloc());
    if (!converted)
        return {};
    // Format and size must be set before av_frame_get_buffer, which works out the allocation from
    // them.
    converted->format = target;
    converted->width = source.width;
    converted->height = source.height;
    if (av_frame_get_buffer(converted.get(), 0) < 0)
        return {};
    // Width and height are the same on both sides, so only the pixel format changes.
    SwsContextPtr scaler(sws_getContext(source.width, source.height, AVPixelFormat(source.format), source.width,
                                        source.height, target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                        nullptr, nullptr, nullptr));
    // sws_scale returns the number of rows written; fewer than the full height would leave part of
    // the picture unfilled.
    if (!scaler
        || sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, converted->data, converted->linesize)
            != source.height)
        return {};

    const AVCodec* encoder = avcodec_find_encoder(encoding == Encoding::PNG ? AV_CODEC_ID_PNG : AV_CODEC_ID_TIFF);
    if (!encoder)
        return {};
    AVCodecContextPtr context(avcodec_alloc_context3(encoder));
    if (!context)
        return {};
    context->width = source.width;
    context->height = source.height;
    context->pix_fmt = target;
    // A still picture has no timing, but a video encoder does not open without a valid time base.
    context->time_base = AVRational{1, 1};
    // With frame threads the encoder could keep the frame back, and the single receive call below
    // would get no packet.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), encoder, nullptr) < 0)
        return {};
    AVPacketPtr packet(av_packet_alloc());
    if (!packet || avcodec_send_frame(context.get(), converted.get()) < 0
        || avcodec_receive_packet(context.get(), packet.get()) < 0)
        return {};
    // This constructor copies the bytes, so the result does not depend on the packet, which is
    // freed on return.
    return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
}
