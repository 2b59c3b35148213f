#pragma once
// FFmpeg opened when first needed. libavformat and libavcodec bring some
// hundred and thirty libraries with them (codecs, hardware acceleration,
// X11); linked at start-up, relocating them cost every run of the programs
// some 80 M instructions, `brisola-cli --version` included. So the programs
// do not link FFmpeg: FFmpegEntryPoints defines each function of
// FFmpegFunctions.h, and its first call opens the library that holds it
// (by soname, the major version of the headers built with) and resolves all
// of that library's functions at once. The libraries stay loaded until the
// process ends.
//
// A library that is missing, or lacks one of the functions, ends the program
// with one line that names it (there is nothing a call could return in its
// stead): "brisola-cli: libavformat.so.59 is not installed or not usable
// (...)". The package depends on the libraries, so only a broken
// installation meets it.

#include "platform/FFmpegFunctions.h"
#include "platform/LoadedLibrary.h"

#include <QString>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define BRISOLA_FFMPEG_POINTER(result, name, parameters, arguments) decltype(&::name) name = nullptr;
#define BRISOLA_FFMPEG_RESOLVE(result, name, parameters, arguments) &&library.resolve(name, #name)
// The functions of one library, as LoadedLibrary takes them.
#define BRISOLA_FFMPEG_LIBRARY(Functions, soname, rows)                                                                \
    struct Functions {                                                                                                 \
        static constexpr const char* kSoname = soname;                                                                 \
        rows(BRISOLA_FFMPEG_POINTER) bool resolve(SharedLibrary& library)                                              \
        {                                                                                                              \
            return true rows(BRISOLA_FFMPEG_RESOLVE) && FFmpegLibrary::opened(*this);                                  \
        }                                                                                                              \
    };

#define BRISOLA_AVUTIL_ALL_FUNCTIONS(X) BRISOLA_AVUTIL_FUNCTIONS(X) BRISOLA_AVUTIL_KEPT_FUNCTIONS(X)

class FFmpegLibrary {
public:
    BRISOLA_FFMPEG_LIBRARY(AVUtil, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), BRISOLA_AVUTIL_ALL_FUNCTIONS)
    BRISOLA_FFMPEG_LIBRARY(AVCodec, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), BRISOLA_AVCODEC_FUNCTIONS)
    BRISOLA_FFMPEG_LIBRARY(AVFormat, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
                           BRISOLA_AVFORMAT_FUNCTIONS)
    BRISOLA_FFMPEG_LIBRARY(SwResample, "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                           BRISOLA_SWRESAMPLE_FUNCTIONS)
    BRISOLA_FFMPEG_LIBRARY(SwScale, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), BRISOLA_SWSCALE_FUNCTIONS)

    // The functions of a library, opened by the first call from any thread;
    // the program ends with the error line when it cannot be.
    template <typename Functions>
    static const Functions& functions()
    {
        if (const Functions* loaded = LoadedLibrary<Functions>::functions())
            return *loaded;
        fail(LoadedLibrary<Functions>::missingText());
    }

    // The sonames, in the order above.
    static QStringList sonames();

    // Opens every library and resolves all its functions; false and why
    // (the error line's text) when one cannot be. For the tests, and for
    // a caller that would rather ask than end.
    static bool loadAll(QString* reason);

    using LogCallback = void (*)(void*, int, const char*, va_list);
    // av_log_set_callback: kept, and given to libavutil now if it is open,
    // or as it opens otherwise.
    static void setLogCallback(LogCallback callback);

private:
    [[noreturn]] static void fail(const QString& text);

    // What a library needs as it opens: libavutil the log callback kept.
    template <typename Functions>
    static bool opened(const Functions&)
    {
        return true;
    }
    static bool opened(const AVUtil& avutil);
};
