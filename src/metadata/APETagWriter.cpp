// Writes a metadata record into an APE tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <QtEndian>

#include <initializer_list>

namespace {

using TagLib::String;

String utf8(const OptionalText& text)
{
    return TagFieldConversions::tagText(text, String::UTF8);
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
    const QByteArray key = artwork.artworkType() == 4 ? "Cover Art (back)" : "Cover Art (front)";
    QByteArray fileName = artwork.originalFilename().toUtf8();
    if (fileName.isEmpty())
        fileName = "cover.jpg";
    const QByteArray data = artwork.data();

    QByteArray bytes;
    appendLittleEndian32(&bytes, quint32(fileName.size() + 1 + data.size()));
    appendLittleEndian32(&bytes, 3);   // binary value, read-only
    bytes.append(key).append('\0').append(fileName).append('\0').append(data);

    TagLib::APE::Item item;
    item.parse(TagFieldConversions::byteVector(bytes));
    return item;
}

} // namespace

void AudioMetadata::fillOutAPETag(TagLib::APE::Tag* tag, const OptionalText& encodedBy,
                                  const OptionalText& comment) const
{
    if (!tag)
        return;
    tag->setTitle(utf8(trackTitle()));
    tag->setArtist(utf8(trackArtist()));
    tag->setAlbum(utf8(albumTitle()));
    const OptionalNumber year = trackYear();
    tag->setYear(year ? uint(*year) : 0);
    tag->setComment(utf8(comment));
    tag->setGenre(utf8(trackGenre()));

    replaceItem(tag, {"TRACK", "TRACKNUM", "TRACKNUMBER"}, "TRACK", number(trackNumber()));
    replaceItem(tag, {"TOTALTRACKS", "TRACKTOTAL"}, "TRACKTOTAL", number(totalTracks()));
    replaceItem(tag, {"DISCNUMBER", "DISCNUM"}, "DISCNUMBER", number(discNumber()));
    replaceItem(tag, {"TOTALDISCS", "DISCTOTAL"}, "DISCTOTAL", number(discTotal()));
    replaceItem(tag, {"GROUPING"}, "GROUPING", utf8(grouping()));
    replaceItem(tag, {"COMPOSER"}, "COMPOSER", utf8(trackComposer()));
    replaceItem(tag, {"COPYRIGHT"}, "COPYRIGHT", utf8(trackCopyright()));
    replaceItem(tag, {"ALBUMARTIST"}, "ALBUMARTIST", utf8(albumArtist()));
    replaceItem(tag, {"UNSYNCEDLYRICS", "LYRICS"}, "LYRICS", utf8(lyrics()));
    replaceItem(tag, {"BPM"}, "BPM", number(bpm()));
    replaceItem(tag, {"KEY"}, "KEY", utf8(key()));
    replaceItem(tag, {"ISRC"}, "ISRC", utf8(ISRC()));
    const OptionalNumber compilation = partOfACompilation();
    replaceItem(tag, {"COMPILATION"}, "COMPILATION",
                compilation && *compilation != 0 ? number(compilation) : String());

    tag->removeItem("Cover Art (front)");
    tag->removeItem("APIC");
    if (const AlbumArtworkPtr artwork = albumArtwork()) {
        const TagLib::APE::Item item = coverItem(*artwork);
        tag->setItem(item.key(), item);
    }

    replaceItem(tag, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, "ENCODEDBY", utf8(encodedBy));
}
