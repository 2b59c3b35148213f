// Writes a metadata record into an APE tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include "platform/TaggingThread.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <QtEndian>

#include <initializer_list>

namespace {

using TagLib::String;

String utf8(const OptionalText& text)
{
    return TagFieldConversions::tagText(text);
}

// The values of a multi-valued field as several values of one item.
void replaceItemValues(TagLib::APE::Tag* tag, const char* key, const QStringList& values)
{
    tag->removeItem(key);
    const TagLib::StringList texts = TagFieldConversions::tagTexts(values);
    if (!texts.isEmpty())
        tag->setItem(key, TagLib::APE::Item(key, texts));
}

String number(const OptionalNumber& value)
{
    return value ? String::number(int(*value)) : String();
}

// Removes the old spellings of an item, then writes the new one when there is a value.
void replaceItem(TagLib::APE::Tag* tag, std::initializer_list<const char*> oldKeys, const char* key,
                 const String& value)
{
    for (const char* oldKey : oldKeys)
        tag->removeItem(oldKey);
    if (!value.isEmpty())
        tag->addValue(key, value, true);
}

void appendLittleEndian32(QByteArray* bytes, quint32 value)
{
    char field[4];
    qToLittleEndian(value, field);
    bytes->append(field, 4);
}

// A binary, read-only item: file name, a zero byte, the image data.
TagLib::APE::Item coverItem(const AlbumArtwork& artwork)
{
    const QByteArray key = TagFieldTable::apeCoverKey(artwork.artworkType()).toUtf8();
    QByteArray fileName = artwork.originalFilename().toUtf8();
    if (fileName.isEmpty())
        fileName = "cover.jpg";
    const QByteArray data = artwork.data();

    QByteArray bytes;
    appendLittleEndian32(&bytes, quint32(fileName.size() + 1 + data.size()));
    appendLittleEndian32(&bytes, 3); // binary value, read-only
    bytes.append(key).append('\0').append(fileName).append('\0').append(data);

    TagLib::APE::Item item;
    item.parse(TagFieldConversions::byteVector(bytes));
    return item;
}

} // namespace

void AudioMetadata::fillOutAPETag(TagLib::APE::Tag* tag, const OptionalText& encodedBy,
                                  const OptionalText& comment) const
{
    TaggingThread::assertCurrent();
    if (!tag)
        return;
    tag->setTitle(utf8(trackTitle()));
    replaceItemValues(tag, "ARTIST", values(trackArtist()));
    tag->setAlbum(utf8(albumTitle()));
    // The full date where the record has one ("Year" holds any date text).
    replaceItem(tag, {"YEAR"}, "YEAR", utf8(dateText()));
    tag->setComment(utf8(comment));
    replaceItemValues(tag, "GENRE", values(trackGenre()));

    replaceItem(tag, {"TRACK", "TRACKNUM", "TRACKNUMBER"}, "TRACK", number(trackNumber()));
    replaceItem(tag, {"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", number(totalTracks()));
    replaceItem(tag, {"DISCNUMBER", "DISCNUM"}, "DISCNUMBER", number(discNumber()));
    replaceItem(tag, {"TOTALDISCS", "DISCTOTAL"}, "DISCTOTAL", number(discTotal()));
    replaceItem(tag, {"GROUPING"}, "GROUPING", utf8(grouping()));
    replaceItemValues(tag, "COMPOSER", values(trackComposer()));
    replaceItem(tag, {"COPYRIGHT"}, "COPYRIGHT", utf8(trackCopyright()));
    tag->removeItem("ALBUM ARTIST");
    replaceItemValues(tag, "ALBUMARTIST", values(albumArtist()));
    replaceItem(tag, {"UNSYNCEDLYRICS", "LYRICS"}, "LYRICS", utf8(lyrics()));
    replaceItem(tag, {"BPM"}, "BPM", number(bpm()));
    replaceItem(tag, {"KEY"}, "KEY", utf8(key()));
    replaceItem(tag, {"ISRC"}, "ISRC", utf8(ISRC()));
    const OptionalNumber compilation = partOfACompilation();
    replaceItem(tag, {"COMPILATION"}, "COMPILATION", compilation && *compilation != 0 ? number(compilation) : String());

    // The record's pictures replace every old one.
    QList<TagLib::String> oldCovers;
    for (const auto& [key, item] : tag->itemListMap()) {
        if (TagFieldTable::apeCoverType(TagFieldConversions::text(key)) >= 0)
            oldCovers.append(key);
    }
    for (const TagLib::String& key : oldCovers)
        tag->removeItem(key);
    // One item per key: of several pictures of a kind, the first.
    AlbumArtworkList artworks;
    if (const AlbumArtworkPtr artwork = albumArtwork())
        artworks.append(artwork);
    artworks.append(additionalArtworks().value_or(AlbumArtworkList()));
    QStringList written;
    for (const AlbumArtworkPtr& artwork : artworks) {
        const TagLib::APE::Item item = coverItem(*artwork);
        const QString key = TagFieldConversions::text(item.key());
        if (written.contains(key, Qt::CaseInsensitive))
            continue;
        written.append(key);
        tag->setItem(item.key(), item);
    }

    replaceItem(tag, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, "ENCODEDBY", utf8(encodedBy));

    // The extra fields under the table's APE name, or their own.
    const TagFields extra = extraFields().value_or(TagFields());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        const TagFieldTable::Field* field = TagFieldTable::fieldForName(TagFieldTable::Vorbis, it.key());
        const QByteArray key = field ? QByteArray(field->ape).split('|').first() : it.key().toUtf8();
        replaceItemValues(tag, key.constData(), it.value());
    }
}
