// The FFmpeg functions the programs call, each defined under its own name:
// it takes the library's functions (FFmpegLibrary, which opens the library
// on the first call) and calls the real one. The definitions come from the
// rows of FFmpegFunctions.h; their declarations in FFmpeg's headers, seen
// above them, must agree with the rows or this file does not compile.
#include "platform/FFmpegLibrary.h"

#include <cstdarg>

#define BRISOLA_FFMPEG_ENTRY_POINT(Functions, result, name, parameters, arguments)                                     \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        return FFmpegLibrary::functions<FFmpegLibrary::Functions>().name arguments;                                    \
    }
#define BRISOLA_AVUTIL_ENTRY_POINT(...) BRISOLA_FFMPEG_ENTRY_POINT(AVUtil, __VA_ARGS__)
#define BRISOLA_AVCODEC_ENTRY_POINT(...) BRISOLA_FFMPEG_ENTRY_POINT(AVCodec, __VA_ARGS__)
#define BRISOLA_AVFORMAT_ENTRY_POINT(...) BRISOLA_FFMPEG_ENTRY_POINT(AVFormat, __VA_ARGS__)
#define BRISOLA_SWRESAMPLE_ENTRY_POINT(...) BRISOLA_FFMPEG_ENTRY_POINT(SwResample, __VA_ARGS__)
#define BRISOLA_SWSCALE_ENTRY_POINT(...) BRISOLA_FFMPEG_ENTRY_POINT(SwScale, __VA_ARGS__)

BRISOLA_AVUTIL_FUNCTIONS(BRISOLA_AVUTIL_ENTRY_POINT)
BRISOLA_AVCODEC_FUNCTIONS(BRISOLA_AVCODEC_ENTRY_POINT)
BRISOLA_AVFORMAT_FUNCTIONS(BRISOLA_AVFORMAT_ENTRY_POINT)
BRISOLA_SWRESAMPLE_FUNCTIONS(BRISOLA_SWRESAMPLE_ENTRY_POINT)
BRISOLA_SWSCALE_FUNCTIONS(BRISOLA_SWSCALE_ENTRY_POINT)

// A log callback set before libavutil is open waits for it (FFmpegLibrary).
extern "C" void av_log_set_callback(void (*callback)(void*, int, const char*, va_list))
{
    FFmpegLibrary::setLogCallback(callback);
}

// "..." cannot be passed on: av_log hands its arguments to av_vlog.
extern "C" void av_log(void* context, int level, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    av_vlog(context, level, format, arguments);
    va_end(arguments);
}
