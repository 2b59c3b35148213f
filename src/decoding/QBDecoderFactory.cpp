// The decoder factory: the one place that knows which decoder class serves
// which file.

#include "decoding/QBDecoder.h"

#include "platform/ErrorLog.h"
#include "decoding/CoreAudioDecoder.h"
#include "decoding/DSDDecoder.h"
#include "decoding/FFMPEGDecoder.h"
#include "decoding/FLACDecoder.h"
#include "decoding/ModDecoder.h"
#include "decoding/MonkeysAudioDecoder.h"
#include "decoding/MusepackDecoder.h"
#include "decoding/OggFLACDecoder.h"
#include "decoding/OggOpusDecoder.h"
#include "decoding/OggSpeexDecoder.h"
#include "decoding/OggStreamType.h"
#include "decoding/OggVorbisDecoder.h"
#include "decoding/TrueAudioDecoder.h"
#include "decoding/WavPackDecoder.h"
#include "platform/Exception.h"

#include <QFileInfo>
#include <QSet>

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

using Maker = std::unique_ptr<QBDecoder> (*)(const QString&);

// The Ogg family: the class by content, whatever the extension says.
std::unique_ptr<QBDecoder> makeOgg(const QString& filename)
{
    switch (oggStreamType(filename)) {
    case OggStreamTypeVorbis: return make<OggVorbisDecoder>(filename);
    case OggStreamTypeFLAC: return make<OggFLACDecoder>(filename);
    case OggStreamTypeSpeex: return make<OggSpeexDecoder>(filename);
    case OggStreamTypeOpus: return make<OggOpusDecoder>(filename);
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
        {{"flac"}, make<FLACDecoder>},
        {{"ra", "rm", "rmf", "rmj", "mpg", "mpeg", "avi", "mov"}, make<FFMPEGDecoder>},
        {{"wma", "wmv", "asf"}, make<FFMPEGDecoder>},
        {{"ape"}, make<MonkeysAudioDecoder>},
        {{"mpc"}, make<MusepackDecoder>},
        {{"wv"}, make<WavPackDecoder>},
        {{"tta"}, make<TrueAudioDecoder>},
        {{"mod", "s3m", "xm", "it", "669", "amf", "ams", "dbm", "dmf", "dsm", "far", "mdl", "med", "mtm", "okt",
          "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"},
         make<ModDecoder>},
        {{"dff", "dsf"}, make<DSDDecoder>},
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
    ErrorLog::logMessage(
        QStringLiteral("Failed To Create Core Audio Decoder.  Attempting To Fall Back To FFMPEG Decoder"));
    return make<FFMPEGDecoder>(filename);
}
