// A file of arbitrary bytes under one of the accepted extensions (the first
// input byte chooses): the decoder factory, the pull loop the encoder runs,
// and the metadata reader. The PCM pulled is bounded, so a decoder that never
// ends shows as the fuzzer's timeout, not as memory growing without bound.
#include "FuzzSupport.h"

#include "decoding/QBDecoder.h"
#include "metadata/AudioMetadata.h"
#include "platform/Exception.h"
#include "tools/DecoderProbe.h"

namespace {

const char* const kExtensions[] = {
    "mp3", "flac", "ape", "mpc", "wv",      "ra",  "rm",   "rmf", "rmj",  "mpg",  "mpeg", "avi",  "mov", "wma",
    "wmv", "asf",  "ogg", "oga", "oggflac", "spx", "opus", "aif", "aiff", "aifc", "wav",  "wave", "m4a", "m4b",
    "m4r", "mp4",  "mp2", "aac", "aacp",    "sd2", "3ga",  "3gp", "3gpp", "3gs",  "3g2",  "caf",  "snd", "au",
    "amr", "sdir", "tta", "mod", "s3m",     "xm",  "it",   "669", "amf",  "ams",  "dbm",  "dmf",  "dsm", "far",
    "mdl", "med",  "mtm", "okt", "ptm",     "stm", "ult",  "umx", "mt2",  "psm",  "abc",  "dff",  "dsf",
};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// At most this much PCM per input; a valid short file ends long before.
constexpr std::uint64_t kMaxPCMBytes = 64u << 20;

void pull(QBDecoder& decoder)
{
    if (decoder.decodeFormat().mBytesPerFrame == 0)
        __builtin_trap(); // a decoder must never announce empty frames
    std::uint64_t total = 0;
    DecoderProbe::pullPCM(decoder, [&total](const char*, qsizetype size) {
        total += std::uint64_t(size);
        return total < kMaxPCMBytes;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    if (size < 1)
        return 0;
    const QString path = fuzz::writeInput(data + 1, size - 1, kExtensions[data[0] % kExtensionCount]);
    try {
        if (auto decoder = QBDecoder::decoderWithFilename(path))
            pull(*decoder);
    } catch (const BrisolaException&) {
        // A decoder's own failure: the encode operation logs it and fails.
    }
    (void)AudioMetadata::metadataFromFile(path);
    return 0;
}
