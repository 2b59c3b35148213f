/*
 * Turns a metadata record into a JSON object, and that object into indented text. Each field goes
 * through an overload of put, chosen by the field's optional type, which adds a member when there
 * is a value. Artwork, the modification date and user data need converting first and are handled
 * apart. The record is read and never changed.
 */
#include "tools/MetadataJSON.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An absent value adds no member at all, not a null, so a reader can tell absent from zero. The
// cast picks JSON's integer form.
void put(QJsonObject& object, const char* name, const OptionalNumber& value)
{
    if (value)
        object.insert(QLatin1String(name), qint64(*value));
}

// A text that is present but empty is still written, as an empty string.
void put(QJsonObject& object, const char* name, const OptionalText& value)
{
    if (value)
        object.insert(QLatin1String(name), *value);
}

void put(QJsonObject& object, const char* name, const std::optional<double>& value)
{
    if (value)
        object.insert(QLatin1String(name), *value);
}

// The digest lets two records be compared for the same picture without printing its bytes.
QJsonObject artworkObject(const AlbumArtwork& artwork)
{
    return QJsonObject{{"mimeType", artwork.mimeType()},
                       {"dataSize", artwork.dataSize()},
                       {"width", qint64(artwork.width())},
                       {"height", qint64(artwork.height())},
                       {"md5", artwork.md5()}};
}

// Each chunk list of the user data as a list of {dataSize, md5}.
QJsonObject userDataObject(const QVariantMap& userData)
{
    QJsonObject object;
    // A key whose list is empty still gets a member, with an empty array, so the key itself stays
    // visible.
    for (auto it = userData.constBegin(); it != userData.constEnd(); ++it) {
        QJsonArray chunks;
        for (const QVariant& chunk : it->toList()) {
            const QByteArray bytes = chunk.toByteArray();
            // Chunks keep their order in the list, so the same chunks in another order give a
            // different result.
            chunks.append(QJsonObject{
                {"dataSize", qint64(bytes.size())},
                {"md5", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())}});
        }
        object.insert(it.key(), chunks);
    }
    return object;
}

} // namespace

QJsonObject metadataAsJSONObject(const AudioMetadata& metadata)
{
    // QJsonObject keeps its members sorted by key, so the order of the calls below does not show
    // in the output.
    QJsonObject o;
    put(o, "trackNumber", metadata.trackNumber());
    put(o, "totalTracks", metadata.totalTracks());
    put(o, "trackTitle", metadata.trackTitle());
    put(o, "albumTitle", metadata.albumTitle());
    put(o, "trackArtist", metadata.trackArtist());
    put(o, "albumArtist", metadata.albumArtist());
    put(o, "trackComposer", metadata.trackComposer());
    put(o, "trackYear", metadata.trackYear());
    put(o, "trackDate", metadata.trackDate());
    put(o, "trackGenre", metadata.trackGenre());
    put(o, "trackComment", metadata.trackComment());
    // The pointer is null when the record has no artwork, and the member is then left out.
    if (const AlbumArtworkPtr artwork = metadata.albumArtwork())
        o.insert(QStringLiteral("albumArtwork"), artworkObject(*artwork));
    put(o, "grouping", metadata.grouping());
    put(o, "discNumber", metadata.discNumber());
    put(o, "discTotal", metadata.discTotal());
    put(o, "lyrics", metadata.lyrics());
    put(o, "bpm", metadata.bpm());
    put(o, "partOfACompilation", metadata.partOfACompilation());
    put(o, "trackCopyright", metadata.trackCopyright());
    put(o, "ISRC", metadata.ISRC());
    put(o, "key", metadata.key());

    put(o, "sourceKind", metadata.sourceKind());
    put(o, "sourceFormat", metadata.sourceFormat());
    put(o, "sourceLength", metadata.sourceLength());
    put(o, "sourceFileSize", metadata.sourceFileSize());
    put(o, "sourceSampleSize", metadata.sourceSampleSize());
    put(o, "sourceSampleRate", metadata.sourceSampleRate());
    put(o, "sourceBitrate", metadata.sourceBitrate());
    put(o, "sourceBitrateMode", metadata.sourceBitrateMode());
    put(o, "sourceChannels", metadata.sourceChannels());
    put(o, "sourceChannelMode", metadata.sourceChannelMode());
    put(o, "sourceTagFormat", metadata.sourceTagFormat());
    put(o, "sourceEncodedWith", metadata.sourceEncodedWith());
    // Written in UTC so that the text does not depend on the machine's time zone: 14:30 at two
    // hours ahead of UTC becomes 12:30 with a Z.
    if (const auto date = metadata.sourceDateModified())
        o.insert(QStringLiteral("sourceDateModified"), date->toUTC().toString(Qt::ISODateWithMs));
    put(o, "sourceLocation", metadata.sourceLocation());
    if (const auto userData = metadata.userData())
        o.insert(QStringLiteral("userData"), userDataObject(*userData));
    return o;
}

QByteArray metadataAsJSON(const AudioMetadata& metadata)
{
    return QJsonDocument(metadataAsJSONObject(metadata)).toJson(QJsonDocument::Indented);
}
