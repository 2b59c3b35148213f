/*
 * Holds one set of encoder options, loads it from and saves it to a settings dictionary, words it
 * for display, and decides whether two sets ask for the same output. Loading coerces every value
 * to the member's type, and settingsDictionary writes the same keys back, so a saved dictionary
 * can be loaded again. The display texts come in two halves, the container or format and the
 * encoding, which completeDescription joins. The duplicate test first computes a shared set of
 * field comparisons, then combines the ones that matter for the encoder type. Methods that read
 * the members directly hold the mutex for the whole read; the others go through the getters.
 */
#include "EncoderSettings.h"

#include "platform/FourCharCode.h"
#include "platform/SettingsStore.h"

namespace {

// The settings dictionary stores every number as a 32-bit signed integer.
std::int32_t int32From(const QVariantMap* d, const char* key)
{
    // Without a dictionary numbers start at 0, so the constructor accepts null.
    if (!d)
        return 0;
    // Only the low 32 bits are kept, as in the saved form.
    return std::int32_t(SettingsStore::integerFromValue(d->value(QString::fromLatin1(key))));
}

// A member that holds a choice: a number that names none reads as its
// fallback (SettingChoices' format rows).
std::int32_t choiceFrom(const QVariantMap* d, const char* key)
{
    // The number passes through the choice check even without a dictionary, so a missing choice is
    // settled from 0 in the same way as a stored 0.
    return std::int32_t(SettingChoices::formatChoiceNumber(QString::fromLatin1(key), int32From(d, key)));
}

bool boolFrom(const QVariantMap* d, const char* key)
{
    // The pointer is tested first, so a null dictionary reads as false and is not dereferenced.
    return d && SettingsStore::boolFromValue(d->value(QString::fromLatin1(key)));
}

// A bitrate in bits per second shown in kilobits: converted to single
// precision, widened, then scaled.
double kilobits(std::int64_t bitsPerSecond)
{
    // 128000 gives 128.0. Single precision is exact up to 16777216, so ordinary bitrates lose
    // nothing by the detour.
    return double(float(bitsPerSecond)) * 0.001;
}

// Both codes count as MP4 wherever the texts depend on the container, so a further MP4 code
// belongs here and not in the callers.
bool isMP4FileType(std::uint32_t fileType)
{
    return fileType == fourCharCode("m4af") || fileType == fourCharCode("mp4f");
}

} // namespace

// A null dictionary is allowed. A new option has to be added here, in copy() and in
// settingsDictionary(), or it is lost when settings are loaded, duplicated or saved.
EncoderSettings::EncoderSettings(const QVariantMap* d)
{
    // Through the setters' storage directly: a new object has no observers.
    m_enabled = boolFrom(d, "enabled");
    // Not taken from the dictionary: it starts at 0 whatever the dictionary holds.
    m_encoderSetting = 0;
    m_encoderType = int32From(d, "encoderType");
    // A missing or null extension leaves the member as it was initialised. settingsDictionary
    // keeps null apart from empty too, so "no extension" survives a save and a load.
    if (d && d->contains(QStringLiteral("extension"))) {
        const QVariant extension = d->value(QStringLiteral("extension"));
        if (extension.isValid() && !extension.isNull())
            m_extension = SettingsStore::stringFromValue(extension);
    }
    m_bitrate = int32From(d, "bitrate");
    // Unsigned members pass through the signed 32-bit form with their bits unchanged: 0xFFFFFFFF
    // is stored as -1 and comes back as 0xFFFFFFFF.
    m_bitDepth = std::uint32_t(int32From(d, "bitDepth"));
    m_quality = int32From(d, "quality");
    m_sampleRate = int32From(d, "sampleRate");
    // The stored keys "method" and "mode" are shorter than the member names; settingsDictionary
    // must use the same two.
    m_bitrateMethod = choiceFrom(d, "method");
    m_channelMode = choiceFrom(d, "mode");
    m_vbrQuality = int32From(d, "vbrQuality");
    m_fileType = std::uint32_t(int32From(d, "fileType"));
    m_formatID = std::uint32_t(int32From(d, "formatID"));
    m_formatFlags = std::uint32_t(int32From(d, "formatFlags"));
    m_framesPerPacket = std::uint32_t(int32From(d, "framesPerPacket"));
    m_flacCompressionLevel = std::uint32_t(int32From(d, "flacCompressionLevel"));
    m_flacVerifyEncoding = boolFrom(d, "flacVerifyEncoding");
    m_encoderAction = choiceFrom(d, "encoderAction");
    m_macCompressionLevel = int32From(d, "macCompressionLevel");
    m_speexAdaptiveGainControl = boolFrom(d, "speexAdaptiveGainControl");
    m_speexDenoise = boolFrom(d, "speexDenoise");
    m_speexVoiceActivityDetection = boolFrom(d, "speexVoiceActivityDetection");
    m_speexDiscontinuousTransmission = boolFrom(d, "speexDiscontinuousTransmission");
}

EncoderSettingsPtr EncoderSettings::initWithDictionary(const QVariantMap* dictionary)
{
    return std::make_shared<EncoderSettings>(dictionary);
}

// Goes field by field through getters and setters into a fresh object, so later changes to either
// one do not reach the other.
EncoderSettingsPtr EncoderSettings::copy() const
{
    auto c = std::make_shared<EncoderSettings>();
    c->setEnabled(enabled());
    c->setEncoderType(encoderType());
    c->setExtension(extension());
    c->setBitrate(bitrate());
    c->setBitDepth(bitDepth());
    c->setQuality(quality());
    c->setSampleRate(sampleRate());
    c->setBitrateMethod(bitrateMethod());
    c->setChannelMode(channelMode());
    c->setVbrQuality(vbrQuality());
    c->setFileType(fileType());
    c->setFormatID(formatID());
    c->setFormatFlags(formatFlags());
    c->setFramesPerPacket(framesPerPacket());
    c->setFlacCompressionLevel(flacCompressionLevel());
    c->setFlacVerifyEncoding(flacVerifyEncoding());
    c->setEncoderAction(encoderAction());
    c->setMacCompressionLevel(macCompressionLevel());
    c->setSpeexAdaptiveGainControl(speexAdaptiveGainControl());
    c->setSpeexDenoise(speexDenoise());
    c->setSpeexVoiceActivityDetection(speexVoiceActivityDetection());
    c->setSpeexDiscontinuousTransmission(speexDiscontinuousTransmission());
    return c;
}

// The reverse of the constructor: the keys here must match the ones read there letter for letter,
// since a differing key would load as a missing value.
QVariantMap EncoderSettings::settingsDictionary() const
{
    // One lock covers the whole read, so the dictionary shows the settings at a single moment and
    // never half of a change made under the same mutex.
    std::lock_guard lock(m_mutex);
    QVariantMap d;
    // Narrows to 32 bits before inserting, so members wider than that are cut to what the
    // constructor can read back.
    auto integer = [&d](const char* key, std::int64_t value) {
        d.insert(QString::fromLatin1(key), int(std::int32_t(value)));
    };
    auto boolean = [&d](const char* key, bool value) { d.insert(QString::fromLatin1(key), value); };
    boolean("enabled", m_enabled);
    integer("encoderType", m_encoderType);
    // Null is left out entirely, while an empty but non-null extension is written.
    if (!m_extension.isNull())
        d.insert(QStringLiteral("extension"), m_extension);
    integer("bitrate", m_bitrate);
    integer("bitDepth", std::int32_t(m_bitDepth));
    integer("quality", m_quality);
    integer("sampleRate", m_sampleRate);
    integer("method", m_bitrateMethod);
    integer("mode", m_channelMode);
    integer("vbrQuality", m_vbrQuality);
    integer("fileType", std::int32_t(m_fileType));
    integer("formatID", std::int32_t(m_formatID));
    integer("formatFlags", std::int32_t(m_formatFlags));
    integer("framesPerPacket", std::int32_t(m_framesPerPacket));
    integer("flacCompressionLevel", std::int32_t(m_flacCompressionLevel));
    boolean("flacVerifyEncoding", m_flacVerifyEncoding);
    integer("encoderAction", m_encoderAction);
    integer("macCompressionLevel", m_macCompressionLevel);
    boolean("speexAdaptiveGainControl", m_speexAdaptiveGainControl);
    boolean("speexDenoise", m_speexDenoise);
    boolean("speexVoiceActivityDetection", m_speexVoiceActivityDetection);
    boolean("speexDiscontinuousTransmission", m_speexDiscontinuousTransmission);
    return d;
}

QString EncoderSettings::bitrateMethodName(std::int32_t method)
{
    switch (method) {
    case CBR:
        return QStringLiteral("CBR");
    case ABR:
        return QStringLiteral("ABR");
    case VBR:
        return QStringLiteral("VBR");
    case VBRConstrained:
        return QStringLiteral("VBR Constrained");
    default:
        // Empty but not null, so a caller testing isNull() does not see an unknown method.
        return QString("");
    }
}

QString EncoderSettings::outputFormatDescription() const
{
    switch (encoderType()) {
    case MP3:
        return QStringLiteral("MP3");
    case PlatformAudioFile:
    // Both of these types are told apart by file type, not by encoder type.
    case SoundDesignerII:
        return platformFormatDescription();
    case FLAC:
        return QStringLiteral("FLAC");
    case OggFLAC:
        return QStringLiteral("Ogg FLAC");
    case OggVorbis:
        return QStringLiteral("Ogg Vorbis");
    case MonkeysAudio:
        return QStringLiteral("Monkeys Audio");
    case TrueAudio:
        return QStringLiteral("True Audio");
    case OggSpeex:
        return QStringLiteral("Ogg Speex");
    case Opus:
        return QStringLiteral("Opus");
    default:
        return QString("");
    }
}

// The file type alone decides, except for MP4 files, where the format code does.
QString EncoderSettings::platformFormatDescription() const
{
    const std::uint32_t type = fileType();
    if (type == fourCharCode("AIFF"))
        return QStringLiteral("AIFF");
    if (type == fourCharCode("AIFC"))
        return QStringLiteral("AIFC");
    if (type == fourCharCode("WAVE"))
        return QStringLiteral("WAV");
    if (type == fourCharCode("caff"))
        return QStringLiteral("Core Audio Format");
    if (type == fourCharCode("Sd2f"))
        return QStringLiteral("Sound Designer II");
    if (type == fourCharCode("NeXT"))
        return QStringLiteral("NeXt/SUN");
    if (type == fourCharCode("3gpp"))
        return QStringLiteral("3GP");
    if (type == fourCharCode("3gp2"))
        return QStringLiteral("3GP2");
    // Any MP4 file that does not hold "alac" is called AAC, the high-efficiency and low-delay
    // variants included; platformEncodingDescription names the variant.
    if (isMP4FileType(type))
        return formatID() == fourCharCode("alac") ? QStringLiteral("Apple Lossless") : QStringLiteral("AAC");
    return QString("");
}

// Each encoder type reads only the members that matter to it, so the same bitrate or method can be
// worded differently from one type to another.
QString EncoderSettings::encodingDescription() const
{
    const std::int32_t method = bitrateMethod();
    // Widened to long long because the "%lld" formats below need exactly that type.
    const long long vbr = vbrQuality();
    switch (encoderType()) {
    case MP3:
        // The MP3 bitrate is printed unscaled, so it is held in kilobits: 320 gives "320.00 kbps
        // CBR". The Ogg types, Opus and AAC hold bits per second. Any method other than ABR and
        // VBR reads as CBR here.
        if (method == ABR)
            return QString::asprintf("%0.2f kbps ABR", double(float(bitrate())));
        if (method == VBR)
            return QString::asprintf("VBR Quality %lld", vbr);
        return QString::asprintf("%0.2f kbps CBR", double(float(bitrate())));
    case FLAC:
    case OggFLAC:
        // The level is unsigned: 0 to 8 print as levels, and everything above, including a
        // negative number from the dictionary, reads as uncompressed.
        if (flacCompressionLevel() <= 8)
            return QString::asprintf("Compression Level %u", flacCompressionLevel());
        return QStringLiteral("Uncompressed");
    case OggVorbis:
    case OggSpeex:
        switch (method) {
        case CBR:
            return QString::asprintf("%0.0f kbps CBR", kilobits(bitrate()));
        case ABR:
            return QString::asprintf("%0.0f kbps ABR", kilobits(bitrate()));
        case VBR:
            return QString::asprintf("VBR Quality %lld", vbr);
        default:
            return QStringLiteral("*Unknown Settings*");
        }
    // Opus shows its bitrate for VBR as well, not a quality: 96000 gives "96 kbps VBR". ABR is no
    // Opus method here and falls to the unknown text.
    case Opus:
        switch (method) {
        case CBR:
            return QString::asprintf("%0.0f kbps CBR", kilobits(bitrate()));
        case VBR:
            return QString::asprintf("%0.0f kbps VBR", kilobits(bitrate()));
        case VBRConstrained:
            return QString::asprintf("%0.0f kbps VBR Constrained", kilobits(bitrate()));
        default:
            return QStringLiteral("*Unknown Settings*");
        }
    case MonkeysAudio: {
        QString level;
        switch (macCompressionLevel()) {
        case 1000:
            level = QStringLiteral("Fast");
            break;
        case 2000:
            level = QStringLiteral("Normal");
            break;
        case 3000:
            level = QStringLiteral("High");
            break;
        case 4000:
            level = QStringLiteral("Extra High");
            break;
        case 5000:
            level = QStringLiteral("Insane");
            break;
        default:
            level = QStringLiteral("?");
            break;
        }
        return QStringLiteral("Compression Level %1").arg(level);
    }
    case TrueAudio:
        return QStringLiteral("TTA");
    case PlatformAudioFile:
    case SoundDesignerII:
        return platformEncodingDescription();
    default:
        return QString("");
    }
}

// Worded to follow platformFormatDescription, so what is said here depends on what the container
// name already tells.
QString EncoderSettings::platformEncodingDescription() const
{
    const std::uint32_t id = formatID();
    const std::uint32_t type = fileType();
    if (id == fourCharCode("aac ")) {
        const double kbps = double(bitrate()) * 0.001;
        // In an MP4 file the format half already says "AAC", so the codec is named only elsewhere:
        // 256000 gives "AAC - 256.00 kbps" for MP4 but "Core Audio Format - AAC 256.00 kbps" for a
        // CAF file.
        return isMP4FileType(type) ? QString::asprintf("%0.2f kbps", kbps) : QString::asprintf("AAC %0.2f kbps", kbps);
    }
    if (id == fourCharCode("aach"))
        return QStringLiteral("MPEG-4 High Efficiency AAC");
    if (id == fourCharCode("aacp"))
        return QStringLiteral("MPEG-4 High Efficiency AAC Version 2");
    if (id == fourCharCode("aacl"))
        return QStringLiteral("MPEG-4 AAC Low Delay");
    if (id == fourCharCode("aace"))
        return QStringLiteral("MPEG-4 AAC Enhanced Low Delay");
    if (id == fourCharCode("aacf"))
        return QStringLiteral("MPEG-4 AAC Enhanced Low Delay SBR");
    // The same split as for AAC: a CAF file needs the codec named, while an MP4 file is already
    // called Apple Lossless and gets "m4a" as its second half.
    if (id == fourCharCode("alac"))
        return type == fourCharCode("caff") ? QStringLiteral("Apple Lossless") : QStringLiteral("m4a");
    if (id == fourCharCode("alaw"))
        return QStringLiteral("A-Law 2:1");
    if (id == fourCharCode("ulaw"))
        return QStringLiteral(u"\u03bc-Law 2:1");
    if (id == fourCharCode("ima4"))
        return QStringLiteral("IMA 4:1");
    if (id == fourCharCode("ilbc"))
        return QStringLiteral("iLBC");
    if (id == fourCharCode("samr"))
        return QStringLiteral("AMR Narrowband");
    if (id == fourCharCode("Qclp"))
        return QStringLiteral(u"Qualcomm PureVoice\u2122");
    if (id == fourCharCode("lpcm")) {
        // Bit value 2 of the format flags marks big-endian samples.
        const char* endian = (formatFlags() & 2) ? "BE" : "LE";
        const double kHz = double(sampleRate()) * 0.001;
        const std::uint32_t bits = bitDepth();
        // Zero means not set, and that part is left out. 44100 Hz, 16 bits and flags 2 give "LPCM
        // - 44.1kHz 16 bit BE"; without a bit depth the byte order is dropped too. One decimal is
        // kept, so 11025 shows as 11.0kHz.
        if (bits != 0 && sampleRate() != 0)
            return QString::asprintf("LPCM - %.1fkHz %u bit %s", kHz, bits, endian);
        if (bits != 0)
            return QString::asprintf("LPCM - %u bit %s", bits, endian);
        if (sampleRate() != 0)
            return QString::asprintf("LPCM - %.1fkHz", kHz);
        return QStringLiteral("LPCM");
    }
    return QString("");
}

QString EncoderSettings::completeDescription() const
{
    // Both texts go in with one arg call, so a percent sign in the first could not be taken for a
    // placeholder. An MP3 at 192 gives "MP3 - 192.00 kbps CBR".
    return QStringLiteral("%1 - %2").arg(outputFormatDescription(), encodingDescription());
}

// A plain dump, one "label: value" per line, read under one lock. Choices and four-character codes
// appear as raw numbers and booleans as 0 or 1.
QString EncoderSettings::description() const
{
    std::lock_guard lock(m_mutex);
    QString text = QStringLiteral("\n");
    auto line = [&text](const char* label, long long value) {
        text += QStringLiteral("%1: %2\n").arg(QString::fromLatin1(label)).arg(value);
    };
    // The "%d" fields show their 32-bit value, the "%ld" fields their 64-bit one.
    line("Enabled", m_enabled);
    line("Encoder Type", m_encoderType);
    text += QStringLiteral("Extension: %1\n").arg(m_extension.isNull() ? QStringLiteral("(null)") : m_extension);
    line("Bitrate", m_bitrate);
    line("Quality", m_quality);
    line("Sample Rate", m_sampleRate);
    line("Bitrate Method", m_bitrateMethod);
    line("Channel Mode", m_channelMode);
    line("Bit Depth", std::int32_t(m_bitDepth));
    line("VBR Quality", m_vbrQuality);
    line("Frames Per Packet", std::int32_t(m_framesPerPacket));
    line("Encoder Action", m_encoderAction);
    line("File Type", std::int32_t(m_fileType));
    line("Format ID", std::int32_t(m_formatID));
    line("Format Flags", std::int32_t(m_formatFlags));
    line("FLAC Compress Level", std::int32_t(m_flacCompressionLevel));
    line("FLAC Verify", m_flacVerifyEncoding);
    line("MAC Compression Level", m_macCompressionLevel);
    line("Speex Denoise", m_speexDenoise);
    line("Speex Adaptive Gain Control", m_speexAdaptiveGainControl);
    line("Speex Voice Activity Detection", m_speexVoiceActivityDetection);
    line("Speex Discontinuous Transmission", m_speexDiscontinuousTransmission);
    return text;
}

namespace {

// The field comparisons that the duplicate rules combine.
struct Same {
    // compare() fills these by position, and as all are bool a changed order would still compile
    // while mixing up the rules.
    bool rate, extension, sampleRate, method, channels, quality, bitDepth;
};

// With equal methods it does not matter which side is a. With a at VBR and b at CBR, the rate
// result compares the VBR qualities; with the sides swapped it compares the bitrates.
Same compare(const EncoderSettings& a, const EncoderSettings& b)
{
    // "Rate" follows the receiver's method: the VBR quality for VBR, the bitrate otherwise.
    const bool rate =
        a.bitrateMethod() == EncoderSettings::VBR ? a.vbrQuality() == b.vbrQuality() : a.bitrate() == b.bitrate();
    return {rate,
            a.extension() == b.extension(),
            a.sampleRate() == b.sampleRate(),
            a.bitrateMethod() == b.bitrateMethod(),
            a.channelMode() == b.channelMode(),
            a.quality() == b.quality(),
            a.bitDepth() == b.bitDepth()};
}

// Extension and bit depth do not count. The AAC rule in platformDuplicate shares this function, so
// a change here affects both.
bool mp3Duplicate(const Same& same)
{
    return same.sampleRate && same.method && same.channels && same.quality && same.rate;
}

// The platform encoders: file type and format code, then by format code.
bool platformDuplicate(const EncoderSettings& a, const EncoderSettings& b, const Same& same)
{
    // Comes first because the rules below look only at a's format code and rely on b having the
    // same one.
    if (a.fileType() != b.fileType() || a.formatID() != b.formatID())
        return false;
    const std::uint32_t id = a.formatID();
    if (id == fourCharCode("aac ") || id == fourCharCode("aach") || id == fourCharCode("aacl")
        || id == fourCharCode("aacp"))
        return mp3Duplicate(same);
    if (id == fourCharCode("alac") || id == fourCharCode("alaw") || id == fourCharCode("ulaw"))
        return same.sampleRate && same.bitDepth && same.channels && same.quality && same.extension;
    // The flags carry the byte order, so 16-bit little-endian and big-endian PCM are not
    // duplicates.
    if (id == fourCharCode("lpcm"))
        return same.sampleRate && same.bitDepth && a.formatFlags() == b.formatFlags() && same.channels && same.quality
            && same.extension;
    if (id == fourCharCode("ima4"))
        return same.sampleRate && same.channels && same.quality && same.extension;
    if (id == fourCharCode("Qclp"))
        return same.rate && same.channels && same.quality && same.extension;
    // Compares the bitrates themselves, as the shared rate result would switch to the VBR quality
    // if the method were VBR.
    if (id == fourCharCode("ilbc"))
        return same.sampleRate && a.bitrate() == b.bitrate() && same.quality && same.extension;
    if (id == fourCharCode("samr"))
        return same.sampleRate && a.framesPerPacket() == b.framesPerPacket() && same.rate;
    // For any other format code the matching file type and code are enough.
    return true;
}

} // namespace

// Whether a set is enabled, its encoder action and FLAC verification take no part in any rule, so
// sets differing only in these are duplicates.
bool EncoderSettings::isDuplicateOf(const EncoderSettings& other) const
{
    // Needed before the switch, which looks only at this object's type and so applies one rule to
    // both sides.
    if (encoderType() != other.encoderType())
        return false;
    const Same same = compare(*this, other);
    switch (encoderType()) {
    case MP3:
        return mp3Duplicate(same);
    case FLAC:
    case OggFLAC:
        return flacCompressionLevel() == other.flacCompressionLevel() && same.extension && same.sampleRate
            && same.bitDepth && same.channels;
    case OggVorbis:
        return same.method && same.rate && same.extension;
    case MonkeysAudio:
        return macCompressionLevel() == other.macCompressionLevel() && same.sampleRate && same.bitDepth;
    case TrueAudio:
        return same.sampleRate && same.bitDepth;
    case OggSpeex:
        return same.method && same.rate && same.sampleRate && same.quality
            && framesPerPacket() == other.framesPerPacket()
            && speexAdaptiveGainControl() == other.speexAdaptiveGainControl() && speexDenoise() == other.speexDenoise()
            && speexDiscontinuousTransmission() == other.speexDiscontinuousTransmission()
            && speexVoiceActivityDetection() == other.speexVoiceActivityDetection();
    case Opus:
        // The bitrate is compared directly because Opus uses it for VBR too, where the shared rate
        // result would look at the quality. File type and format code must match as well, through
        // the platform rule.
        return same.method && bitrate() == other.bitrate() && same.sampleRate && same.quality && same.channels
            && platformDuplicate(*this, other, same);
    case PlatformAudioFile:
    case SoundDesignerII:
        return platformDuplicate(*this, other, same);
    default:
        // Unknown families above the last one compare nothing.
        return encoderType() > Opus;
    }
}
