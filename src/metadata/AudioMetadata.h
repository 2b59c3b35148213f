#pragma once
// Everything the system knows about one source file: its tags and the
// properties of its audio. Every field is optional (absent differs from empty
// text or zero). Each field is an observable property named as the field;
// each getter and setter is atomic on its own.

#include "AlbumArtwork.h"
#include "platform/Observable.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

using OptionalNumber = std::optional<qint64>;
using OptionalText = std::optional<QString>;

#define BRISOLA_METADATA_FIELD(Type, name, Setter)                                      \
public:                                                                                 \
    Type name() const                                                                   \
    {                                                                                   \
        std::lock_guard lock(m_mutex);                                                  \
        return m_##name;                                                                \
    }                                                                                   \
    void Setter(const Type& value)                                                      \
    {                                                                                   \
        willChangeValueForKey(QStringLiteral(#name));                                   \
        {                                                                               \
            std::lock_guard lock(m_mutex);                                              \
            m_##name = value;                                                           \
        }                                                                               \
        didChangeValueForKey(QStringLiteral(#name));                                    \
    }                                                                                   \
                                                                                        \
private:                                                                                \
    Type m_##name{};

class AudioMetadata : public Observable {
public:
    AudioMetadata() = default;

    // Tag fields (the twenty that clearAll empties).
    BRISOLA_METADATA_FIELD(OptionalNumber, trackNumber, setTrackNumber)
    BRISOLA_METADATA_FIELD(OptionalNumber, totalTracks, setTotalTracks)
    BRISOLA_METADATA_FIELD(OptionalText, trackTitle, setTrackTitle)
    BRISOLA_METADATA_FIELD(OptionalText, albumTitle, setAlbumTitle)
    BRISOLA_METADATA_FIELD(OptionalText, trackArtist, setTrackArtist)
    BRISOLA_METADATA_FIELD(OptionalText, albumArtist, setAlbumArtist)
    BRISOLA_METADATA_FIELD(OptionalText, trackComposer, setTrackComposer)
    BRISOLA_METADATA_FIELD(OptionalNumber, trackYear, setTrackYear)
    BRISOLA_METADATA_FIELD(OptionalText, trackGenre, setTrackGenre)
    BRISOLA_METADATA_FIELD(OptionalText, trackComment, setTrackComment)
    BRISOLA_METADATA_FIELD(AlbumArtworkPtr, albumArtwork, setAlbumArtwork)
    BRISOLA_METADATA_FIELD(OptionalText, grouping, setGrouping)
    BRISOLA_METADATA_FIELD(OptionalNumber, discNumber, setDiscNumber)
    BRISOLA_METADATA_FIELD(OptionalNumber, discTotal, setDiscTotal)
    BRISOLA_METADATA_FIELD(OptionalText, lyrics, setLyrics)
    BRISOLA_METADATA_FIELD(OptionalNumber, bpm, setBpm)
    BRISOLA_METADATA_FIELD(OptionalNumber, partOfACompilation, setPartOfACompilation)
    BRISOLA_METADATA_FIELD(OptionalText, trackCopyright, setTrackCopyright)
    BRISOLA_METADATA_FIELD(OptionalText, ISRC, setISRC)
    BRISOLA_METADATA_FIELD(OptionalText, key, setKey)

    // Source properties.
    BRISOLA_METADATA_FIELD(OptionalText, sourceKind, setSourceKind)
    BRISOLA_METADATA_FIELD(OptionalText, sourceFormat, setSourceFormat)
    BRISOLA_METADATA_FIELD(std::optional<double>, sourceLength, setSourceLength)   // seconds
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceFileSize, setSourceFileSize)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceSampleSize, setSourceSampleSize)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceSampleRate, setSourceSampleRate)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceBitrate, setSourceBitrate)   // bits per second
    BRISOLA_METADATA_FIELD(OptionalText, sourceBitrateMode, setSourceBitrateMode)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceChannels, setSourceChannels)
    BRISOLA_METADATA_FIELD(OptionalText, sourceChannelMode, setSourceChannelMode)
    BRISOLA_METADATA_FIELD(OptionalText, sourceTagFormat, setSourceTagFormat)
    BRISOLA_METADATA_FIELD(OptionalText, sourceEncodedWith, setSourceEncodedWith)
    BRISOLA_METADATA_FIELD(std::optional<QDateTime>, sourceDateModified, setSourceDateModified)
    BRISOLA_METADATA_FIELD(OptionalText, sourceLocation, setSourceLocation)
    BRISOLA_METADATA_FIELD(std::optional<QVariantMap>, userData, setUserData)

public:
    // Makes the twenty tag fields absent, each through its setter.
    void clearAll();

    // The seventeen keys of the dictionary form, in order.
    static const QStringList& dictionaryKeys();
    // Only the present fields get an entry; the artwork as AlbumArtworkPtr.
    QVariantMap dictionary() const;
    // Sets all seventeen fields; a key without an entry makes the field absent.
    void applyDictionary(const QVariantMap& dictionary);

private:
    mutable std::mutex m_mutex;
};

#undef BRISOLA_METADATA_FIELD
