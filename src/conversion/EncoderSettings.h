#pragma once
// One output format: the encoder family, the output file's extension and the
// encoder's parameters, with the texts that describe it, its settings
// dictionary (the form kept in the settings store) and the test whether two
// formats would produce the same output. Shared by reference: the format list
// and every encode operation of a run hold the very same object.
//
// The setters of the encoding parameters announce a change of the key
// "encoderSetting" (also when the value stays the same), which the format list
// watches to redraw; enabled, encoderAction, encoderSetting and the Speex
// switches do not. Every setter also announces its own key.
//
// Threads: any thread reads and sets a format (the preferences on the main
// thread, the operations on theirs); m_mutex guards every field, and the
// notices go out on the setting thread outside it.

#include "platform/Observable.h"
#include "platform/SettingChoices.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

class EncoderSettings;
using EncoderSettingsPtr = std::shared_ptr<EncoderSettings>;

#define BRISOLA_ENCODER_FIELD(Type, name, Setter, announcesEncoderSetting)                                             \
public:                                                                                                                \
    Type name() const                                                                                                  \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void Setter(const Type& value)                                                                                     \
    {                                                                                                                  \
        set(QStringLiteral(#name), announcesEncoderSetting, [&] { m_##name = value; });                                \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name{};

class EncoderSettings : public Observable {
public:
    static inline const QString kEncoderSetting = QStringLiteral("encoderSetting");

    // Encoder families (encoderType).
    enum EncoderType : std::int32_t {
        MP3 = 0,
        PlatformAudioFile = 1,
        FLAC = 2,
        OggFLAC = 3,
        OggVorbis = 4,
        SoundDesignerII = 5,
        MonkeysAudio = 6,
        TrueAudio = 7,
        OggSpeex = 8,
        Opus = 9,
    };
    // Bitrate methods (bitrateMethod), channel modes (channelMode) and what a
    // run does with the format (encoderAction): the choices of the settings
    // store, named here as well (EncoderSettings::CBR).
    using BitrateMethod = SettingChoices::BitrateMethod;
    using ChannelMode = SettingChoices::ChannelMode;
    using EncoderAction = SettingChoices::EncoderAction;
    // (Constants, not "using enum": GCC 12 fails on such names in generic lambdas.)
    static constexpr BitrateMethod CBR = SettingChoices::CBR;
    static constexpr BitrateMethod ABR = SettingChoices::ABR;
    static constexpr BitrateMethod VBR = SettingChoices::VBR;
    static constexpr BitrateMethod VBRConstrained = SettingChoices::VBRConstrained;
    static constexpr ChannelMode AutomaticChannels = SettingChoices::AutomaticChannels;
    static constexpr ChannelMode Stereo = SettingChoices::Stereo;
    static constexpr ChannelMode JointStereo = SettingChoices::JointStereo;
    static constexpr ChannelMode Mono = SettingChoices::Mono;
    static constexpr EncoderAction Encode = SettingChoices::Encode;
    static constexpr EncoderAction UpdateMetadataOnly = SettingChoices::UpdateMetadataOnly;
    static constexpr EncoderAction Skip = SettingChoices::Skip;

    // Reads a settings dictionary; without one (or for a missing key) every
    // field is 0 or false and there is no extension. Numbers are read as 32-bit
    // signed integers (text of digits converts) and widened with sign.
    explicit EncoderSettings(const QVariantMap* dictionary = nullptr);
    static EncoderSettingsPtr initWithDictionary(const QVariantMap* dictionary);
    static EncoderSettingsPtr initWithDictionary(const QVariantMap& dictionary)
    {
        return initWithDictionary(&dictionary);
    }

    // A new, independent format with every field of the dictionary copied;
    // its encoderSetting is 0.
    EncoderSettingsPtr copy() const;

    // The 22 keys; integers as 32-bit signed numbers, booleans as booleans,
    // "extension" only when there is one.
    QVariantMap settingsDictionary() const;

    QString outputFormatDescription() const;
    QString encodingDescription() const;
    QString completeDescription() const; // "%@ - %@"
    QString description() const; // one line per field, for diagnostics

    bool isDuplicateOf(const EncoderSettings& other) const;

    // The short bitrate method name ("CBR", "ABR", "VBR", "VBR Constrained"),
    // empty for any other value.
    static QString bitrateMethodName(std::int32_t method);

    BRISOLA_ENCODER_FIELD(bool, enabled, setEnabled, false)
    BRISOLA_ENCODER_FIELD(std::int64_t, encoderSetting, setEncoderSetting, false)
    BRISOLA_ENCODER_FIELD(std::int32_t, encoderType, setEncoderType, true)
    BRISOLA_ENCODER_FIELD(QString, extension, setExtension, true) // null: none; without the dot
    BRISOLA_ENCODER_FIELD(std::int64_t, bitrate, setBitrate, true) // MP3: kbps; others: bps
    BRISOLA_ENCODER_FIELD(std::int64_t, quality, setQuality, true)
    BRISOLA_ENCODER_FIELD(std::int64_t, sampleRate, setSampleRate, true) // 0: as the source
    BRISOLA_ENCODER_FIELD(std::int32_t, bitrateMethod, setBitrateMethod, true)
    BRISOLA_ENCODER_FIELD(std::int32_t, channelMode, setChannelMode, true)
    BRISOLA_ENCODER_FIELD(std::uint32_t, bitDepth, setBitDepth, true)
    BRISOLA_ENCODER_FIELD(std::int64_t, vbrQuality, setVbrQuality, true)
    BRISOLA_ENCODER_FIELD(std::uint32_t, framesPerPacket, setFramesPerPacket, true)
    BRISOLA_ENCODER_FIELD(std::int32_t, encoderAction, setEncoderAction, false)
    BRISOLA_ENCODER_FIELD(std::uint32_t, fileType, setFileType, true)
    BRISOLA_ENCODER_FIELD(std::uint32_t, formatID, setFormatID, true)
    BRISOLA_ENCODER_FIELD(std::uint32_t, formatFlags, setFormatFlags, true)
    BRISOLA_ENCODER_FIELD(std::uint32_t, flacCompressionLevel, setFlacCompressionLevel, true)
    BRISOLA_ENCODER_FIELD(bool, flacVerifyEncoding, setFlacVerifyEncoding, true)
    BRISOLA_ENCODER_FIELD(std::int32_t, macCompressionLevel, setMacCompressionLevel, true)
    BRISOLA_ENCODER_FIELD(bool, speexDenoise, setSpeexDenoise, false)
    BRISOLA_ENCODER_FIELD(bool, speexAdaptiveGainControl, setSpeexAdaptiveGainControl, false)
    BRISOLA_ENCODER_FIELD(bool, speexVoiceActivityDetection, setSpeexVoiceActivityDetection, false)
    BRISOLA_ENCODER_FIELD(bool, speexDiscontinuousTransmission, setSpeexDiscontinuousTransmission, false)

private:
    template <typename Store>
    void set(const QString& key, bool announcesEncoderSetting, Store store)
    {
        // The pseudo-property itself is never announced.
        const bool announcesKey = key != kEncoderSetting;
        if (announcesKey)
            willChangeValueForKey(key);
        if (announcesEncoderSetting)
            willChangeValueForKey(kEncoderSetting);
        {
            std::lock_guard lock(m_mutex);
            store();
        }
        if (announcesEncoderSetting)
            didChangeValueForKey(kEncoderSetting);
        if (announcesKey)
            didChangeValueForKey(key);
    }

    QString platformFormatDescription() const;
    QString platformEncodingDescription() const;

    mutable std::mutex m_mutex;
};

#undef BRISOLA_ENCODER_FIELD
