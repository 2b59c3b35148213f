#pragma once
// Everything the system knows about one source file: its tags and the
// properties of its audio. Every field is optional (absent differs from empty
// text or zero). Each field is an observable property named as the field;
// each getter and setter is atomic on its own.
// Threads: any thread reads and sets a record (m_mutex guards every field);
// the fillOut... tag writers run on the tagging thread (TaggingThread).

#include "AlbumArtwork.h"
#include "platform/Observable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace TagLib {
namespace APE {
class Tag;
}
namespace ASF {
class Tag;
}
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace MP4 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

using OptionalNumber = std::optional<qint64>;
using OptionalText = std::optional<QString>;
// Text fields beyond the record's own, by name (the Vorbis comment name of
// the field table, or the source's own name), each with its values.
using TagFields = QMap<QString, QStringList>;
using AlbumArtworkList = QList<AlbumArtworkPtr>;

#define BRISOLA_METADATA_FIELD(Type, name, Setter)                                                                     \
public:                                                                                                                \
    Type name() const                                                                                                  \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void Setter(const Type& value)                                                                                     \
    {                                                                                                                  \
        willChangeValueForKey(QStringLiteral(#name));                                                                  \
        {                                                                                                              \
            std::lock_guard lock(m_mutex);                                                                             \
            m_##name = value;                                                                                          \
        }                                                                                                              \
        didChangeValueForKey(QStringLiteral(#name));                                                                   \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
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
    // The full date a tag gave ("2021-05-04", "2021-05-04T12:30"), in ISO
    // 8601 form; kept beside the year, which the naming and the windows use.
    // Written only while it agrees with the year (see dateText).
    BRISOLA_METADATA_FIELD(OptionalText, trackDate, setTrackDate)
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
    // Every text field of the source that the fields above do not hold
    // (ReplayGain, MusicBrainz ids, sort names, custom fields, ...).
    BRISOLA_METADATA_FIELD(std::optional<TagFields>, extraFields, setExtraFields)
    // The source's other pictures, after albumArtwork (which is its front
    // cover when it has one), each with its type and description.
    BRISOLA_METADATA_FIELD(std::optional<AlbumArtworkList>, additionalArtworks, setAdditionalArtworks)

    // Source properties.
    BRISOLA_METADATA_FIELD(OptionalText, sourceKind, setSourceKind)
    BRISOLA_METADATA_FIELD(OptionalText, sourceFormat, setSourceFormat)
    BRISOLA_METADATA_FIELD(std::optional<double>, sourceLength, setSourceLength) // seconds
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceFileSize, setSourceFileSize)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceSampleSize, setSourceSampleSize)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceSampleRate, setSourceSampleRate)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceBitrate, setSourceBitrate) // bits per second
    BRISOLA_METADATA_FIELD(OptionalText, sourceBitrateMode, setSourceBitrateMode)
    BRISOLA_METADATA_FIELD(OptionalNumber, sourceChannels, setSourceChannels)
    BRISOLA_METADATA_FIELD(OptionalText, sourceChannelMode, setSourceChannelMode)
    BRISOLA_METADATA_FIELD(OptionalText, sourceTagFormat, setSourceTagFormat)
    BRISOLA_METADATA_FIELD(OptionalText, sourceEncodedWith, setSourceEncodedWith)
    BRISOLA_METADATA_FIELD(std::optional<QDateTime>, sourceDateModified, setSourceDateModified)
    BRISOLA_METADATA_FIELD(OptionalText, sourceLocation, setSourceLocation)
    // The title taken from the file name because the tags gave none; a
    // tag-only update does not write it into the file.
    BRISOLA_METADATA_FIELD(OptionalText, fileNameTitle, setFileNameTitle)
    BRISOLA_METADATA_FIELD(std::optional<QVariantMap>, userData, setUserData)

public:
    // Makes the tag fields absent, each through its setter.
    void clearAll();

    // Multi-valued fields (artists, genres, composers) hold their values
    // joined with "; ", the form the windows show and edit; the writers
    // split them again.
    static QString joinedValues(const QStringList& values);

    // The date a tag writes: the full date while its year is the record's
    // year, else the year; none without a year.
    OptionalText dateText() const;
    static QStringList values(const OptionalText& text);

    // The seventeen keys of the dictionary form, in order.
    static const QStringList& dictionaryKeys();
    // Only the present fields get an entry; the artwork as AlbumArtworkPtr.
    QVariantMap dictionary() const;
    // Sets all seventeen fields; a key without an entry makes the field absent.
    void applyDictionary(const QVariantMap& dictionary);

    // Reading a file's metadata: never throws, always returns a record (what
    // could not be read is logged). One reader unit per format family.
    static std::shared_ptr<AudioMetadata> metadataFromFile(const QString& path);

    // Looks for an artwork file beside a source; the last component of path is
    // a wildcard pattern ("*", "?"), matched without regard to case or diacritics.
    static void readAlbumArtworkFromFilename(const QString& path, AudioMetadata* metadata);

    // Tag-to-record mappings, one unit per tag family.
    static void addInfoFromAPETag(const TagLib::APE::Tag* tag, AudioMetadata* metadata);
    static void addInfoFromASFTag(const TagLib::ASF::Tag* tag, AudioMetadata* metadata);
    static void addInfoFromID3v2Tag(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata);
    static void addInfoFromID3v1Tag(const TagLib::ID3v1::Tag* tag, AudioMetadata* metadata);
    static void addInfoFromMP4Tag(const TagLib::MP4::Tag* tag, AudioMetadata* metadata);
    static void addInfoFromVorbisTag(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata);

    // The frames of an ID3v2 tag that no field of the record takes (private
    // frames, play counters, other programs' ids, the encoder's own data,
    // ...), each rendered, with the tag's major version. A tag-only update
    // puts them back into the rebuilt tag, so that it keeps what the user
    // never saw; an encode carries them from an MP3 source, without those
    // that describe the source's own MPEG stream (forNewAudio). Nothing when
    // the record's extra fields were cleared.
    struct KeptID3v2Frames {
        unsigned majorVersion = 4;
        QList<QByteArray> frames;
    };
    KeptID3v2Frames framesToKeep(const TagLib::ID3v2::Tag* tag, bool forNewAudio = false) const;
    static void addKeptFrames(TagLib::ID3v2::Tag* tag, const KeptID3v2Frames& kept);

    // Record-to-tag writers (they do not save the file). The comment and the
    // "encoded by" text come from the caller; absent means none.
    void fillOutID3v2Tag(TagLib::ID3v2::Tag* tag, int majorVersion, int taglibTextEncoding,
                         const OptionalText& encodedBy, const OptionalText& comment) const;
    void fillOutID3v1Tag(TagLib::ID3v1::Tag* tag, const OptionalText& comment) const;
    void fillOutAPETag(TagLib::APE::Tag* tag, const OptionalText& encodedBy, const OptionalText& comment) const;

private:
    mutable std::mutex m_mutex;
};

using AudioMetadataPtr = std::shared_ptr<AudioMetadata>;

#undef BRISOLA_METADATA_FIELD
