/*
 * Converts a record's tag fields to and from a map keyed by field name, empties them, chooses the
 * date to write and joins or splits multi-valued text. Everything goes through the record's
 * getters and setters, which lock one field at a time and announce each change. A conversion is
 * therefore no snapshot: another thread may change a field between two steps. Absence travels as
 * an invalid variant or a missing key, which keeps it apart from zero and empty text.
 */
#include "AudioMetadata.h"

namespace {

// An absent number becomes an invalid variant, which dictionary() leaves out; 0 is a valid value
// and is kept.
QVariant numberValue(const OptionalNumber& n)
{
    return n ? QVariant(qint64(*n)) : QVariant();
}

QVariant textValue(const OptionalText& t)
{
    return t ? QVariant(*t) : QVariant();
}

// A missing key, an invalid variant and a value that does not convert all give an absent number:
// "7" gives 7, "3/12" gives none.
OptionalNumber numberFrom(const QVariantMap& d, const QString& key)
{
    auto it = d.constFind(key);
    if (it == d.constEnd() || !it->isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 v = it->toLongLong(&ok);
    return ok ? OptionalNumber(v) : std::nullopt;
}

// A valid value of another type is converted, so the number 5 becomes "5". Empty text stays
// present.
OptionalText textFrom(const QVariantMap& d, const QString& key)
{
    auto it = d.constFind(key);
    if (it == d.constEnd() || !it->isValid())
        return std::nullopt;
    return it->toString();
}

} // namespace

OptionalText AudioMetadata::dateText() const
{
    const OptionalNumber year = trackYear();
    if (!year || *year <= 0)
        return std::nullopt;
    const QString yearText = QString::number(*year);
    const OptionalText date = trackDate();
    // The year is padded to four digits to match ISO dates: year 800 matches "0800-05-04". With
    // year 2021, "2021-05-04" is returned whole; after the year is edited to 2019 the old date no
    // longer matches and "2019" is returned. A date of four characters or fewer adds nothing to
    // the year.
    if (date && date->size() > 4 && date->startsWith(yearText.rightJustified(4, u'0')))
        return *date;
    return yearText;
}

// Leaves the source properties, fileNameTitle and userData alone. Observers are told of each field
// separately and can see a half-cleared record.
void AudioMetadata::clearAll()
{
    setTrackNumber(std::nullopt);
    setTotalTracks(std::nullopt);
    setTrackTitle(std::nullopt);
    setAlbumTitle(std::nullopt);
    setTrackArtist(std::nullopt);
    setAlbumArtist(std::nullopt);
    setTrackComposer(std::nullopt);
    setTrackYear(std::nullopt);
    setTrackDate(std::nullopt);
    setTrackGenre(std::nullopt);
    setTrackComment(std::nullopt);
    // The artwork is a plain pointer, not an optional, so null is its absent state.
    setAlbumArtwork(nullptr);
    setGrouping(std::nullopt);
    setDiscNumber(std::nullopt);
    setDiscTotal(std::nullopt);
    setLyrics(std::nullopt);
    setBpm(std::nullopt);
    setPartOfACompilation(std::nullopt);
    setTrackCopyright(std::nullopt);
    setKey(std::nullopt);
    setISRC(std::nullopt);
    setExtraFields(std::nullopt);
    setAdditionalArtworks(std::nullopt);
}

QString AudioMetadata::joinedValues(const QStringList& values)
{
    return values.join(QStringLiteral("; "));
}

QStringList AudioMetadata::values(const OptionalText& text)
{
    if (!text)
        return {};
    // The separator includes the space, so "A;B" stays one value. "A; ; B" splits into "A", "" and
    // "B", and the empty part is then removed.
    QStringList parts = text->split(QStringLiteral("; "));
    parts.removeAll(QString());
    return parts;
}

// Built once, on the first call, and valid until the program ends. A key added here needs its line
// in both dictionary() and applyDictionary().
const QStringList& AudioMetadata::dictionaryKeys()
{
    static const QStringList keys = {"trackNumber",  "totalTracks",   "trackTitle", "albumTitle", "trackArtist",
                                     "albumArtist",  "trackComposer", "trackYear",  "trackGenre", "trackComment",
                                     "albumArtwork", "grouping",      "discNumber", "discTotal",  "lyrics",
                                     "bpm",          "trackCopyright"};
    return keys;
}

QVariantMap AudioMetadata::dictionary() const
{
    QVariantMap d;
    auto put = [&d](const char* key, const QVariant& value) {
        if (value.isValid())
            d.insert(QString::fromLatin1(key), value);
    };
    put("trackNumber", numberValue(trackNumber()));
    put("totalTracks", numberValue(totalTracks()));
    put("trackTitle", textValue(trackTitle()));
    put("albumTitle", textValue(albumTitle()));
    put("trackArtist", textValue(trackArtist()));
    put("albumArtist", textValue(albumArtist()));
    put("trackComposer", textValue(trackComposer()));
    put("trackYear", numberValue(trackYear()));
    put("trackGenre", textValue(trackGenre()));
    put("trackComment", textValue(trackComment()));
    // Tested here because a null pointer wrapped in a variant is still valid, and put() would
    // store it.
    if (AlbumArtworkPtr artwork = albumArtwork())
        d.insert(QStringLiteral("albumArtwork"), QVariant::fromValue(artwork));
    put("grouping", textValue(grouping()));
    put("discNumber", numberValue(discNumber()));
    put("discTotal", numberValue(discTotal()));
    put("lyrics", textValue(lyrics()));
    put("bpm", numberValue(bpm()));
    put("trackCopyright", textValue(trackCopyright()));
    return d;
}

// Pass a complete map, such as an edited result of dictionary(): one holding only "trackTitle"
// clears the other fields of this form. Fields outside it, such as trackDate, ISRC and
// extraFields, keep their values.
void AudioMetadata::applyDictionary(const QVariantMap& d)
{
    setTrackNumber(numberFrom(d, "trackNumber"));
    setTotalTracks(numberFrom(d, "totalTracks"));
    setTrackTitle(textFrom(d, "trackTitle"));
    setAlbumTitle(textFrom(d, "albumTitle"));
    setTrackArtist(textFrom(d, "trackArtist"));
    setAlbumArtist(textFrom(d, "albumArtist"));
    setTrackComposer(textFrom(d, "trackComposer"));
    // trackDate is not updated with the year; dateText() ignores it once the two disagree.
    setTrackYear(numberFrom(d, "trackYear"));
    setTrackGenre(textFrom(d, "trackGenre"));
    setTrackComment(textFrom(d, "trackComment"));
    // A missing entry or one of an unrelated type gives a null pointer, which removes the artwork.
    setAlbumArtwork(d.value(QStringLiteral("albumArtwork")).value<AlbumArtworkPtr>());
    setGrouping(textFrom(d, "grouping"));
    setDiscNumber(numberFrom(d, "discNumber"));
    setDiscTotal(numberFrom(d, "discTotal"));
    setLyrics(textFrom(d, "lyrics"));
    setBpm(numberFrom(d, "bpm"));
    setTrackCopyright(textFrom(d, "trackCopyright"));
}
