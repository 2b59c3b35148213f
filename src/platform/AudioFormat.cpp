/*
 * Turns a data format into the name shown to a user. Linear PCM gets a name put together from its
 * flags, while compressed formats are looked up in a fixed table by mFormatID. No state is kept
 * apart from that table, which is built on the first call.
 */
#include "AudioFormat.h"

#include <QMap>

OSStatus AudioFormat::formatName(const AudioStreamBasicDescription& format, QString& name)
{
    static const QMap<std::uint32_t, QString> kNames = {
        {kAudioFormatMPEGLayer1, "MPEG Layer 1"},
        {kAudioFormatMPEGLayer2, "MPEG Layer 2"},
        {kAudioFormatMPEGLayer3, "MPEG Layer 3"},
        {kAudioFormatMPEG4AAC, "AAC"},
        {kAudioFormatMPEG4AAC_HE, "HE-AAC"},
        {kAudioFormatAppleLossless, "Apple Lossless"},
        {kAudioFormatAMR, "AMR Narrowband"},
        {kAudioFormatAMR_WB, "AMR Wideband"},
        {kAudioFormatAC3, "AC-3"},
        {kAudioFormatEnhancedAC3, "Enhanced AC-3"},
        {kAudioFormatAppleIMA4, "IMA 4:1"},
        {kAudioFormatALaw, "A-law 2:1"},
        {kAudioFormatULaw, QString::fromUtf8("\u00B5-law 2:1")},
        {kAudioFormatFLAC, "FLAC"},
        {kAudioFormatOpus, "Opus"},
        {kAudioFormatiLBC, "iLBC"},
        {kAudioFormatQDesign2, "QDesign Music 2"},
        {kAudioFormatMicrosoftADPCM, "Microsoft ADPCM"},
        {kAudioFormatMicrosoftIMAADPCM, "IMA ADPCM"},
        {kAudioFormatMicrosoftGSM, "GSM 6.10"},
    };
    if (format.mFormatID == kAudioFormatLinearPCM) {
        const std::uint32_t flags = format.mFormatFlags;
        // Float is tested before signed, so a format with both flags is named floating point.
        // Flags of 0xC (signed and packed) give "Linear PCM, signed integer, little-endian".
        if (flags & kAudioFormatFlagIsFloat)
            name = "Linear PCM, floating point";
        else if (flags & kAudioFormatFlagIsSignedInteger)
            name = "Linear PCM, signed integer";
        else
            name = "Linear PCM, unsigned integer";
        name += (flags & kAudioFormatFlagIsBigEndian) ? ", big-endian" : ", little-endian";
        return kAudioServicesNoError;
    }
    const auto found = kNames.constFind(format.mFormatID);
    // An ID without an entry leaves name as the caller passed it, so the status has to be looked
    // at first.
    if (found == kNames.constEnd())
        return kAudioFormatUnknownFormatError;
    name = *found;
    return kAudioServicesNoError;
}
