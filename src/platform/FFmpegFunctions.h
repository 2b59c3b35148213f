/*
 * Holds lists of C functions as data: each list macro applies the macro passed as X to its rows in
 * turn. FFmpegEntryPoints.cpp thereby turns the av_strerror row into an extern "C" function that
 * takes the AVUtil table from FFmpegLibrary::functions and calls its av_strerror with (error,
 * text, size). The list a row stands in thus decides which library's table is asked. The inner
 * parentheses keep the commas within one macro argument, then serve as those of the declaration
 * and the call. A function without parameters therefore has (void) for the one and () for the
 * other.
 */
#pragma once
// Every FFmpeg function that Brisola calls, one row each, by library. The
// programs do not link FFmpeg: FFmpegEntryPoints defines each of these
// functions under its own name, and the first call into a library opens it
// (FFmpegLibrary). A call to a function missing here fails to link
// ("undefined reference to `av_...'"): add its row, with the parameters
// as its header declares them (a row that differs from the header does not
// compile: two declarations of one C function must agree).
//
// A row is X(result, name, (parameters), (arguments)). Functions that take
// "..." cannot be forwarded by a row: av_log is defined by hand over av_vlog.
// Inline functions of the headers (av_q2d, av_make_q, ...) need no row.
// BRISOLA_AVUTIL_KEPT_FUNCTIONS are resolved with libavutil but defined by
// hand: setting FFmpeg's log callback is remembered, and reaches FFmpeg when
// libavutil opens, so that a run that never calls FFmpeg never opens it.

#define BRISOLA_AVUTIL_FUNCTIONS(X)                                                                                    \
    X(AVChannel, av_channel_layout_channel_from_index, (const AVChannelLayout* layout, unsigned int index),            \
      (layout, index))                                                                                                 \
    X(int, av_channel_layout_compare, (const AVChannelLayout* layout, const AVChannelLayout* other), (layout, other))  \
    X(int, av_channel_layout_copy, (AVChannelLayout * target, const AVChannelLayout* source), (target, source))        \
    X(void, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels))                   \
    X(int, av_channel_layout_describe, (const AVChannelLayout* layout, char* text, size_t size), (layout, text, size)) \
    X(int, av_channel_layout_from_mask, (AVChannelLayout * layout, uint64_t mask), (layout, mask))                     \
    X(int, av_channel_layout_index_from_channel, (const AVChannelLayout* layout, AVChannel channel),                   \
      (layout, channel))                                                                                               \
    X(void, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))                                            \
    X(void, av_dict_free, (AVDictionary * *dictionary), (dictionary))                                                  \
    X(AVDictionaryEntry*, av_dict_get,                                                                                 \
      (const AVDictionary* dictionary, const char* key, const AVDictionaryEntry* previous, int flags),                 \
      (dictionary, key, previous, flags))                                                                              \
    X(int, av_dict_set, (AVDictionary * *dictionary, const char* key, const char* value, int flags),                   \
      (dictionary, key, value, flags))                                                                                 \
    X(AVFrame*, av_frame_alloc, (void), ())                                                                            \
    X(void, av_frame_free, (AVFrame * *frame), (frame))                                                                \
    X(int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))                                          \
    X(void, av_frame_unref, (AVFrame * frame), (frame))                                                                \
    X(void, av_free, (void* pointer), (pointer))                                                                       \
    X(void, av_freep, (void* pointer), (pointer))                                                                      \
    X(int, av_get_bytes_per_sample, (AVSampleFormat format), (format))                                                 \
    X(AVSampleFormat, av_get_packed_sample_fmt, (AVSampleFormat format), (format))                                     \
    X(const char*, av_get_sample_fmt_name, (AVSampleFormat format), (format))                                          \
    X(void, av_log_default_callback, (void* context, int level, const char* format, va_list arguments),                \
      (context, level, format, arguments))                                                                             \
    X(int, av_log_format_line2,                                                                                        \
      (void* context, int level, const char* format, va_list arguments, char* line, int size, int* printPrefix),       \
      (context, level, format, arguments, line, size, printPrefix))                                                    \
    X(void*, av_malloc, (size_t size), (size))                                                                         \
    X(int, av_opt_set_chlayout, (void* object, const char* name, const AVChannelLayout* layout, int flags),            \
      (object, name, layout, flags))                                                                                   \
    X(int, av_opt_set_double, (void* object, const char* name, double value, int flags), (object, name, value, flags)) \
    X(int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags), (object, name, value, flags))   \
    X(int, av_opt_set_sample_fmt, (void* object, const char* name, AVSampleFormat format, int flags),                  \
      (object, name, format, flags))                                                                                   \
    X(const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (AVPixelFormat format), (format))                                \
    X(int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))                                               \
    X(int64_t, av_rescale_q, (int64_t a, AVRational from, AVRational to), (a, from, to))                               \
    X(int, av_sample_fmt_is_planar, (AVSampleFormat format), (format))                                                 \
    X(int, av_samples_get_buffer_size, (int* lineSize, int channels, int samples, AVSampleFormat format, int align),   \
      (lineSize, channels, samples, format, align))                                                                    \
    X(int, av_strerror, (int error, char* text, size_t size), (error, text, size))                                     \
    X(void, av_vlog, (void* context, int level, const char* format, va_list arguments),                                \
      (context, level, format, arguments))

// This row must stay out of the list above. FFmpegEntryPoints.cpp expands that list into
// definitions and also defines av_log_set_callback by hand, so the name would be defined twice. A
// forwarding definition would also ask for the libavutil table at once, where the one by hand
// gives the callback to FFmpegLibrary::setLogCallback. The other logging functions, av_vlog,
// av_log_default_callback and av_log_format_line2, are ordinary rows, so calling them does open
// libavutil, and so does av_log, which goes through av_vlog. The callback's own commas do no harm,
// as they lie within the parentheses of the parameter list.
#define BRISOLA_AVUTIL_KEPT_FUNCTIONS(X)                                                                               \
    X(void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback))

// The forwarders pass pointers through unchanged, so FFmpeg's rules of ownership hold for callers
// as if they had linked the library. What av_packet_alloc returns goes back through
// av_packet_free, which takes the pointer's address and sets it to null; av_parser_close takes the
// parser itself and leaves the caller's pointer as it was. av_packet_unref drops the data but
// keeps the packet for reuse, as FFmpegDecodeLoop does after each read. The send and receive rows
// work in pairs: a null packet sent to a decoder starts draining, and receiving then goes on until
// AVERROR_EOF.
#define BRISOLA_AVCODEC_FUNCTIONS(X)                                                                                   \
    X(AVPacket*, av_packet_alloc, (void), ())                                                                          \
    X(void, av_packet_free, (AVPacket * *packet), (packet))                                                            \
    X(int, av_packet_ref, (AVPacket * destination, const AVPacket* source), (destination, source))                     \
    X(void, av_packet_unref, (AVPacket * packet), (packet))                                                            \
    X(void, av_parser_close, (AVCodecParserContext * parser), (parser))                                                \
    X(AVCodecParserContext*, av_parser_init, (int codecID), (codecID))                                                 \
    X(int, av_parser_parse2,                                                                                           \
      (AVCodecParserContext * parser, AVCodecContext * context, uint8_t * *frame, int* frameSize, const uint8_t* data, \
       int size, int64_t pts, int64_t dts, int64_t position),                                                          \
      (parser, context, frame, frameSize, data, size, pts, dts, position))                                             \
    X(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))                                        \
    X(const AVCodecDescriptor*, avcodec_descriptor_get, (AVCodecID id), (id))                                          \
    X(const AVCodec*, avcodec_find_decoder, (AVCodecID id), (id))                                                      \
    X(const AVCodec*, avcodec_find_encoder, (AVCodecID id), (id))                                                      \
    X(void, avcodec_free_context, (AVCodecContext * *context), (context))                                              \
    X(const char*, avcodec_get_name, (AVCodecID id), (id))                                                             \
    X(int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),                    \
      (context, codec, options))                                                                                       \
    X(int, avcodec_parameters_to_context, (AVCodecContext * context, const AVCodecParameters* parameters),             \
      (context, parameters))                                                                                           \
    X(int, avcodec_receive_frame, (AVCodecContext * context, AVFrame * frame), (context, frame))                       \
    X(int, avcodec_receive_packet, (AVCodecContext * context, AVPacket * packet), (context, packet))                   \
    X(int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame), (context, frame))                     \
    X(int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet), (context, packet))

// The callbacks of avio_alloc_context are part of its type: their parameters, const included, must
// match the header as exactly as the function's own. Its buffer has to come from av_malloc, and
// avio_context_free does not free it, so code with its own input also needs av_malloc and av_freep
// of the libavutil list. avformat_close_input leaves such a caller-made AVIOContext alone, so that
// is freed separately, after the format context that reads through it. av_read_frame returns a
// negative code for the end of the input as for a failed read; FFmpegDecodeLoop drains the decoder
// on either.
#define BRISOLA_AVFORMAT_FUNCTIONS(X)                                                                                  \
    X(int, av_find_best_stream,                                                                                        \
      (AVFormatContext * context, AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),      \
      (context, type, wanted, related, decoder, flags))                                                                \
    X(const AVInputFormat*, av_find_input_format, (const char* name), (name))                                          \
    X(int, av_read_frame, (AVFormatContext * context, AVPacket * packet), (context, packet))                           \
    X(AVFormatContext*, avformat_alloc_context, (void), ())                                                            \
    X(void, avformat_close_input, (AVFormatContext * *context), (context))                                             \
    X(int, avformat_find_stream_info, (AVFormatContext * context, AVDictionary * *options), (context, options))        \
    X(int, avformat_open_input,                                                                                        \
      (AVFormatContext * *context, const char* url, const AVInputFormat* format, AVDictionary** options),              \
      (context, url, format, options))                                                                                 \
    X(AVIOContext*, avio_alloc_context,                                                                                \
      (unsigned char* buffer, int size, int writable, void* opaque, int (*read)(void*, uint8_t*, int),                 \
       int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)),                                      \
      (buffer, size, writable, opaque, read, write, seek))                                                             \
    X(void, avio_context_free, (AVIOContext * *context), (context))

// A context is made by swr_alloc and options set by the av_opt_set rows of the libavutil list, or
// by swr_alloc_set_opts2 in one call; swr_init then puts the options into effect. A matrix for
// swr_set_matrix has to be set before swr_init. Its stride is the distance between the rows of two
// output channels: matrix[stride * out + in] weighs input channel in, so for stereo to mono with
// stride 2 the weights are matrix[0] and matrix[1]. swr_get_delay answers in units of 1/base
// second: 10 ms held back is 480 with base 48000 and 10 with base 1000.
#define BRISOLA_SWRESAMPLE_FUNCTIONS(X)                                                                                \
    X(SwrContext*, swr_alloc, (void), ())                                                                              \
    X(int, swr_alloc_set_opts2,                                                                                        \
      (SwrContext * *context, AVChannelLayout * outLayout, AVSampleFormat outFormat, int outRate,                      \
       AVChannelLayout* inLayout, AVSampleFormat inFormat, int inRate, int logOffset, void* logContext),               \
      (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))                     \
    X(void, swr_close, (SwrContext * context), (context))                                                              \
    X(int, swr_config_frame, (SwrContext * context, const AVFrame* out, const AVFrame* in), (context, out, in))        \
    X(int, swr_convert, (SwrContext * context, uint8_t * *out, int outCount, const uint8_t** in, int inCount),         \
      (context, out, outCount, in, inCount))                                                                           \
    X(int, swr_convert_frame, (SwrContext * context, AVFrame * out, const AVFrame* in), (context, out, in))            \
    X(void, swr_free, (SwrContext * *context), (context))                                                              \
    X(int64_t, swr_get_delay, (SwrContext * context, int64_t base), (context, base))                                   \
    X(int, swr_get_out_samples, (SwrContext * context, int inSamples), (context, inSamples))                           \
    X(int, swr_init, (SwrContext * context), (context))                                                                \
    X(int, swr_is_initialized, (SwrContext * context), (context))                                                      \
    X(int, swr_set_matrix, (SwrContext * context, const double* matrix, int stride), (context, matrix, stride))

// Here a slip in a row's last group is easy to make and hard to see. The compiler compares the
// parameter types with the header, but the arguments are passed by position: (sourceHeight,
// sourceWidth, ...) would compile as well, both being int, and scale with the sides exchanged.
// sws_freeContext takes the context by value, unlike swr_free, so the caller's pointer still holds
// the old address afterwards. Strides are bytes from one line to the next, not pixels: a packed
// 24-bit image 100 pixels wide needs at least 300. A whole image is one slice, with sliceY 0 and
// sliceHeight the source height.
#define BRISOLA_SWSCALE_FUNCTIONS(X)                                                                                   \
    X(void, sws_freeContext, (SwsContext * context), (context))                                                        \
    X(SwsContext*, sws_getContext,                                                                                     \
      (int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int width, int height, AVPixelFormat format,     \
       int flags, SwsFilter* sourceFilter, SwsFilter* filter, const double* parameters),                               \
      (sourceWidth, sourceHeight, sourceFormat, width, height, format, flags, sourceFilter, filter, parameters))       \
    X(int, sws_scale,                                                                                                  \
      (SwsContext * context, const uint8_t* const* source, const int* sourceStride, int sliceY, int sliceHeight,       \
       uint8_t* const* target, const int* targetStride),                                                               \
      (context, source, sourceStride, sliceY, sliceHeight, target, targetStride))
