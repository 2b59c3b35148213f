#pragma once
// Owners of FFmpeg's handles: each C handle is freed by its own library call
// when the owner goes away. Also the one safe way of opening a local file.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <cstring>
#include <limits>
#include <memory>

struct AVFormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AVCodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AVPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct AVFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AVCodecParserContextDeleter {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVCodecParserContextPtr = std::unique_ptr<AVCodecParserContext, AVCodecParserContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Opens a local file for demultiplexing. The path is always taken as a file
// name (never as a protocol such as "pipe:" or "concat:"), and the container
// may not make FFmpeg open anything but local files (a playlist inside a file
// cannot send it onto the network). Returns 0 or FFmpeg's error code.
inline int openLocalInput(AVFormatContextPtr& context, const QString& path, const AVInputFormat* format = nullptr)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const QByteArray url = "file:" + path.toUtf8();
    const int result = avformat_open_input(&raw, url.constData(), format, &options);
    av_dict_free(&options);
    context.reset(raw); // avformat_open_input frees and nulls it on failure
    return result;
}

// Before avformat_find_stream_info: PCM data is described whole by its
// container's header, so FFmpeg's search of the first megabyte of samples for
// a compressed stream carried as PCM (S/PDIF in WAV), which costs more than
// decoding a short file, is left out: the samples are taken as the PCM the
// header says they are, as the platform's audio file service takes them.
inline void takePCMAsStated(AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecID id = context->streams[i]->codecpar->codec_id;
        const bool pcm = id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !pcm)
            return;
    }
    context->probesize = 32; // FFmpeg's smallest
}

// FFmpeg's text for an error code (up to 128 bytes); the system's text for the
// negated code when FFmpeg has none.
inline QString ffmpegErrorText(int code)
{
    char text[128] = {};
    if (av_strerror(code, text, sizeof text) < 0) {
        // The negation of the smallest int does not exist.
        if (code == std::numeric_limits<int>::min())
            return QStringLiteral("Unknown error %1").arg(code);
        return QString::fromLocal8Bit(std::strerror(-code));
    }
    return QString::fromUtf8(text);
}
