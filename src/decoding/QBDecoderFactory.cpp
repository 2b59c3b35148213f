#include "QBDecoderFactory.h"

#include "decoding/CoreAudioDecoder.h"
#include "decoding/DSDDecoder.h"
#include "decoding/FFMPEGDecoder.h"
#include "decoding/FLACDecoder.h"
#include "decoding/ModDecoder.h"
#include "decoding/MonkeysAudioDecoder.h"
#include "decoding/MusepackDecoder.h"
#include "decoding/OggChainDecoder.h"
#include "decoding/OggFLACDecoder.h"
#include "decoding/OggOpusDecoder.h"
#include "decoding/OggSpeexDecoder.h"
#include "decoding/OggVorbisDecoder.h"
#include "decoding/TrueAudioDecoder.h"
#include "decoding/WavPackDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Exception.h"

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

// A decoder of the format's own class (not FFmpeg's, not the platform's).
std::unique_ptr<QBDecoder> formatDecoder(FormatTable::Decoder decoder, const QString& filename)
{
    using Decoder = FormatTable::Decoder;
    switch (decoder) {
    case Decoder::FLAC:
        return make<FLACDecoder>(filename);
    case Decoder::MonkeysAudio:
        return make<MonkeysAudioDecoder>(filename);
    case Decoder::Musepack:
        return make<MusepackDecoder>(filename);
    case Decoder::WavPack:
        return make<WavPackDecoder>(filename);
    case Decoder::TrueAudio:
        return make<TrueAudioDecoder>(filename);
    case Decoder::Module:
        return make<ModDecoder>(filename);
    case Decoder::DSD:
        return make<DSDDecoder>(filename);
    case Decoder::OggVorbis:
    case Decoder::OggFLAC:
    case Decoder::OggSpeex:
    case Decoder::OggOpus:
        // A chain of links of different codecs, or of links that share a
        // serial number, is decoded link by link.
        if (auto chain = OggChainDecoder::forChain(filename))
            return chain;
        break;
    default:
        break;
    }
    switch (decoder) {
    case Decoder::OggVorbis:
        return make<OggVorbisDecoder>(filename);
    case Decoder::OggFLAC:
        return make<OggFLACDecoder>(filename);
    case Decoder::OggSpeex:
        return make<OggSpeexDecoder>(filename);
    case Decoder::OggOpus:
        return make<OggOpusDecoder>(filename);
    case Decoder::UnknownOgg:
        throw BrisolaException(QStringLiteral("The Ogg File's Data Format Is Unknown."),
                               QStringLiteral("NSInternalInconsistencyException"));
    default:
        break;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<QBDecoder> QBDecoderFactory::decoderOfClass(FormatTable::Decoder decoder, const QString& filename)
{
    using Decoder = FormatTable::Decoder;
    if (decoder == Decoder::FFmpeg)
        return make<FFMPEGDecoder>(filename);
    if (decoder == Decoder::Platform) {
        if (auto platformDecoder = make<CoreAudioDecoder>(filename))
            return platformDecoder;
        ErrorLog::logMessage(
            QStringLiteral("Failed To Create Core Audio Decoder.  Attempting To Fall Back To FFMPEG Decoder"));
        return make<FFMPEGDecoder>(filename);
    }
    // A file the format's own library refuses may still be one FFmpeg reads
    // (a module libmodplug does not load, an Ogg file of several streams):
    // FFmpeg is tried before giving up.
    try {
        if (auto own = formatDecoder(decoder, filename))
            return own;
    } catch (const BrisolaException& e) {
        ErrorLog::logMessage(QStringLiteral("%1: %2").arg(filename, e.reason()));
    }
    ErrorLog::logMessage(
        QStringLiteral("Failed To Create The Decoder For File: %1.  Attempting To Fall Back To FFMPEG Decoder")
            .arg(filename));
    return make<FFMPEGDecoder>(filename);
}

std::unique_ptr<QBDecoder> QBDecoder::decoderWithFilename(const QString& filename)
{
    return QBDecoderFactory::decoderOfClass(FormatTable::formatOfFile(filename).decoder, filename);
}
