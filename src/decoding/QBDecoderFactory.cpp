// The decoder factory: the one place that knows which decoder class serves
// which file.

#include "decoding/QBDecoder.h"

#include "app/ErrorLogWindowController.h"
#include "decoding/CoreAudioDecoder.h"
#include "decoding/FFMPEGDecoder.h"
#include "decoding/OggStreamType.h"
#include "platform/Exception.h"

#include <QFileInfo>
#include <QSet>

// The decoder classes of the other source families join as their units are
// added to this folder; until all of them are present each is switched on by
// the presence of its header, and files of a family without its class yield
// no decoder.
#if __has_include("decoding/FLACDecoder.h")
#include "decoding/FLACDecoder.h"
#define BRISOLA_HAVE_FLAC_DECODER 1
#endif
#if __has_include("decoding/OggFLACDecoder.h")
#include "decoding/OggFLACDecoder.h"
#define BRISOLA_HAVE_OGG_FLAC_DECODER 1
#endif
#if __has_include("decoding/OggVorbisDecoder.h")
#include "decoding/OggVorbisDecoder.h"
#define BRISOLA_HAVE_OGG_VORBIS_DECODER 1
#endif
#if __has_include("decoding/OggSpeexDecoder.h")
#include "decoding/OggSpeexDecoder.h"
#define BRISOLA_HAVE_OGG_SPEEX_DECODER 1
#endif
#if __has_include("decoding/OggOpusDecoder.h")
#include "decoding/OggOpusDecoder.h"
#define BRISOLA_HAVE_OGG_OPUS_DECODER 1
#endif
#if __has_include("decoding/DSDDecoder.h")
#include "decoding/DSDDecoder.h"
#define BRISOLA_HAVE_DSD_DECODER 1
#endif
#if __has_include("decoding/WavPackDecoder.h")
#include "decoding/WavPackDecoder.h"
#define BRISOLA_HAVE_WAVPACK_DECODER 1
#endif
#if __has_include("decoding/MusepackDecoder.h")
#include "decoding/MusepackDecoder.h"
#define BRISOLA_HAVE_MUSEPACK_DECODER 1
#endif
#if __has_include("decoding/TrueAudioDecoder.h")
#include "decoding/TrueAudioDecoder.h"
#define BRISOLA_HAVE_TRUE_AUDIO_DECODER 1
#endif
#if __has_include("decoding/MonkeysAudioDecoder.h")
#include "decoding/MonkeysAudioDecoder.h"
#define BRISOLA_HAVE_MONKEYS_AUDIO_DECODER 1
#endif
#if __has_include("decoding/ModDecoder.h")
#include "decoding/ModDecoder.h"
#define BRISOLA_HAVE_MOD_DECODER 1
#endif

namespace {

// A decoder of class D, or null when its constructor logged why not.
template <typename D>
std::unique_ptr<QBDecoder> make(const QString& filename)
{
    try {
        return std::make_unique<D>(filename);
    } catch (const DecoderCreationFailed&) {
        return nullptr;
    }
}

// Stands for a decoder class that this build does not have.
[[maybe_unused]] std::unique_ptr<QBDecoder> none(const QString&)
{
    return nullptr;
}

using Maker = std::unique_ptr<QBDecoder> (*)(const QString&);

#ifdef BRISOLA_HAVE_FLAC_DECODER
constexpr Maker makeFLAC = make<FLACDecoder>;
#else
constexpr Maker makeFLAC = none;
#endif
#ifdef BRISOLA_HAVE_OGG_FLAC_DECODER
constexpr Maker makeOggFLAC = make<OggFLACDecoder>;
#else
constexpr Maker makeOggFLAC = none;
#endif
#ifdef BRISOLA_HAVE_OGG_VORBIS_DECODER
constexpr Maker makeOggVorbis = make<OggVorbisDecoder>;
#else
constexpr Maker makeOggVorbis = none;
#endif
#ifdef BRISOLA_HAVE_OGG_SPEEX_DECODER
constexpr Maker makeOggSpeex = make<OggSpeexDecoder>;
#else
constexpr Maker makeOggSpeex = none;
#endif
#ifdef BRISOLA_HAVE_OGG_OPUS_DECODER
constexpr Maker makeOggOpus = make<OggOpusDecoder>;
#else
constexpr Maker makeOggOpus = none;
#endif
#ifdef BRISOLA_HAVE_DSD_DECODER
constexpr Maker makeDSD = make<DSDDecoder>;
#else
constexpr Maker makeDSD = none;
#endif
#ifdef BRISOLA_HAVE_WAVPACK_DECODER
constexpr Maker makeWavPack = make<WavPackDecoder>;
#else
constexpr Maker makeWavPack = none;
#endif
#ifdef BRISOLA_HAVE_MUSEPACK_DECODER
constexpr Maker makeMusepack = make<MusepackDecoder>;
#else
constexpr Maker makeMusepack = none;
#endif
#ifdef BRISOLA_HAVE_TRUE_AUDIO_DECODER
constexpr Maker makeTrueAudio = make<TrueAudioDecoder>;
#else
constexpr Maker makeTrueAudio = none;
#endif
#ifdef BRISOLA_HAVE_MONKEYS_AUDIO_DECODER
constexpr Maker makeMonkeysAudio = make<MonkeysAudioDecoder>;
#else
constexpr Maker makeMonkeysAudio = none;
#endif
#ifdef BRISOLA_HAVE_MOD_DECODER
constexpr Maker makeMod = make<ModDecoder>;
#else
constexpr Maker makeMod = none;
#endif

// The Ogg family: the class by content, whatever the extension says.
std::unique_ptr<QBDecoder> makeOgg(const QString& filename)
{
    switch (oggStreamType(filename)) {
    case OggStreamTypeVorbis: return makeOggVorbis(filename);
    case OggStreamTypeFLAC: return makeOggFLAC(filename);
    case OggStreamTypeSpeex: return makeOggSpeex(filename);
    case OggStreamTypeOpus: return makeOggOpus(filename);
    case OggStreamTypeUnknown: break;
    }
    throw BrisolaException(QStringLiteral("The Ogg File's Data Format Is Unknown."),
                           QStringLiteral("NSInternalInconsistencyException"));
}

struct Route {
    QSet<QString> extensions;
    Maker maker;
};

// Tried in this order; the first set that holds the extension decides.
const std::vector<Route>& routes()
{
    static const std::vector<Route> kRoutes = {
        {{"flac"}, makeFLAC},
        {{"ra", "rm", "rmf", "rmj", "mpg", "mpeg", "avi", "mov"}, make<FFMPEGDecoder>},
        {{"wma", "wmv", "asf"}, make<FFMPEGDecoder>},
        {{"ape"}, makeMonkeysAudio},
        {{"mpc"}, makeMusepack},
        {{"wv"}, makeWavPack},
        {{"tta"}, makeTrueAudio},
        {{"mod", "s3m", "xm", "it", "669", "amf", "ams", "dbm", "dmf", "dsm", "far", "mdl", "med", "mtm", "okt",
          "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"},
         makeMod},
        {{"dff", "dsf"}, makeDSD},
        {{"ogg", "oga", "oggflac", "spx", "opus"}, makeOgg},
    };
    return kRoutes;
}

} // namespace

std::unique_ptr<QBDecoder> QBDecoder::decoderWithFilename(const QString& filename)
{
    const QString extension = QFileInfo(filename).suffix().toLower();
    for (const Route& route : routes())
        if (route.extensions.contains(extension))
            return route.maker(filename);

    if (auto decoder = make<CoreAudioDecoder>(filename))
        return decoder;
    ErrorLogWindowController::logMessage(
        QStringLiteral("Failed To Create Core Audio Decoder.  Attempting To Fall Back To FFMPEG Decoder"));
    return make<FFMPEGDecoder>(filename);
}
