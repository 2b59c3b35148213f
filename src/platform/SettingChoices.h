#pragma once
// The settings that hold one of a few choices, typed: how loudness is
// measured, the ID3v2 version and text encoding, the DSD decimation, the
// bitrate method, channel mode and action of the output formats, and what a
// run does with a file already at an output path. The settings file keeps
// each as the number (or the two switches) earlier versions wrote; this unit
// is the one place that reads them as a choice, and the key table takes the
// numbers it allows from here. A number that names no choice (a store
// without its registered defaults, a number no menu offers) reads as the
// key's fallback, which is what the program has always made of it.
//
// Read the choices through these accessors, never with integerForKey and a
// comparison of one's own, and write them through the setters (or the
// stored values), never as numbers of one's own. Safe from every thread, as
// the store is.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

class SettingChoices {
public:
    // "replayGain": the loudness measured while encoding (fallback: Off).
    enum class ReplayGain : std::int32_t { Off = 0, Track = 1, TrackAndAlbum = 2 };
    // "WriteMP3ID3v2TagVersion": the version and text encoding of the ID3v2
    // tag, as the preferences' menu numbers them (fallback: V24UTF8).
    enum class ID3v2Tag : std::int32_t { V24UTF8 = 1, V23UTF16 = 2, V23Latin1 = 3, V24UTF16 = 4, V24Latin1 = 5 };
    enum class TextEncoding { Latin1, UTF16, UTF8 };
    // The output formats' "method", "mode" and "encoderAction": the members
    // of their settings dictionaries (EncoderSettings) and the top-level keys
    // of the first format at start-up (fallbacks: CBR, AutomaticChannels,
    // Encode).
    enum BitrateMethod : std::int32_t { CBR = 0, ABR = 1, VBR = 2, VBRConstrained = 3 };
    enum ChannelMode : std::int32_t { AutomaticChannels = 0, Stereo = 1, JointStereo = 2, Mono = 3 };
    enum EncoderAction : std::int32_t { Encode = 0, UpdateMetadataOnly = 1, Skip = 2 };
    // "overwriteOutputFiles" with "promptBeforeOverwriting": a file already at
    // an output path stays (the output takes a free name beside it), is
    // replaced after the user says so, or is replaced.
    enum class Overwrite { Keep, AskFirst, Replace };

    // The choices as the standard store holds them now.
    static ReplayGain replayGain();
    static ID3v2Tag id3v2Tag();
    static std::uint32_t dsdDecimation(); // 8, 16 or 32 (fallback: 32)
    static BitrateMethod bitrateMethod();
    static ChannelMode channelMode();
    static EncoderAction encoderAction();
    static Overwrite overwrite();

    // A saved output format's members (its dictionary, as EncoderSettings
    // writes it): a format's method may be VBRConstrained too (fallbacks: CBR,
    // AutomaticChannels).
    static BitrateMethod formatBitrateMethod(const QVariantMap& format);
    static ChannelMode formatChannelMode(const QVariantMap& format);

    // A choice as the settings file keeps it: each key it sets with its value
    // (the overwrite choice sets its switches). The one place a choice
    // becomes a stored number; a method the top-level key does not take
    // (VBRConstrained) is stored as the key's fallback, which it reads as.
    using Stored = QList<QPair<QString, QVariant>>;
    static Stored stored(ReplayGain choice);
    static Stored stored(ID3v2Tag choice);
    static Stored stored(BitrateMethod choice);
    static Stored stored(ChannelMode choice);
    static Stored stored(Overwrite choice);

    // Stores a choice in the standard store: kept in the settings file, or
    // for this process only (a command line's run, setArgumentObject).
    enum class Lasting { Kept, ThisRun };
    template <typename Choice>
    static void set(Choice choice, Lasting lasting = Lasting::Kept)
    {
        store(stored(choice), lasting);
    }

    static int majorVersion(ID3v2Tag tag); // 3 or 4
    static TextEncoding textEncoding(ID3v2Tag tag);

    // The keys that hold a number naming a choice, in the key table's order.
    static QStringList keys();
    // The numbers that name the key's choices; empty for a key not in keys().
    static QList<qint64> numbers(const QString& key);
    // The number of the choice a value of the key reads as: the value when it
    // names one, the key's fallback otherwise. A key not in keys() keeps its
    // value.
    static qint64 choiceNumber(const QString& key, qint64 value);
    // The same for the key's value in the standard store (what a menu that
    // shows the key selects).
    static qint64 choiceNumber(const QString& key);

    // The members of an output format's dictionary that hold a choice, and
    // the same for them as the three above for the top-level keys.
    static QStringList formatMembers();
    static QList<qint64> formatNumbers(const QString& member);
    static qint64 formatChoiceNumber(const QString& member, qint64 value);

private:
    static void store(const Stored& values, Lasting lasting);
};
