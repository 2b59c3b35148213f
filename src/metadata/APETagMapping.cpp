// Copies an APE tag's items into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <initializer_list>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The first of the keys whose item is present and not empty.
const TagLib::APE::Item* findItem(const TagLib::APE::Tag* tag, std::initializer_list<const char*> keys,
                                  int* matched = nullptr)
{
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    int index = 0;
    for (const char* key : keys) {
        // TagLib keeps APE keys in upper case.
        const auto it = items.find(TagLib::String(key).upper());
        if (it != items.end() && !it->second.isEmpty()) {
            if (matched)
                *matched = index;
            return &it->second;
        }
        ++index;
    }
    return nullptr;
}

std::optional<QString> itemText(const TagLib::APE::Tag* tag, std::initializer_list<const char*> keys)
{
    if (const auto* item = findItem(tag, keys))
        return C::text(item->toString());
    return std::nullopt;
}

void setText(const TagLib::APE::Tag* tag, AudioMetadata* metadata, std::initializer_list<const char*> keys,
             C::Getter<OptionalText> get, C::Setter<OptionalText> set)
{
    if (auto text = itemText(tag, keys))
        C::setIfAbsent(metadata, get, set, *text);
}

void setNumber(const TagLib::APE::Tag* tag, AudioMetadata* metadata, std::initializer_list<const char*> keys,
               C::Getter<OptionalNumber> get, C::Setter<OptionalNumber> set)
{
    if (auto text = itemText(tag, keys))
        C::setIfAbsent(metadata, get, set, C::leadingInteger(*text));
}

// A cover item holds a file name, a zero byte and the image data. Without
// the zero byte there is no telling where the image starts: no artwork.
void setCover(const TagLib::APE::Tag* tag, AudioMetadata* metadata)
{
    if (metadata->albumArtwork())
        return;
    const auto* item = findItem(tag, {"COVER ART (FRONT)", "APIC", "COVER ART (BACK)"});
    if (!item)
        return;
    const QByteArray value = C::bytes(item->binaryData());
    const qsizetype zero = value.indexOf('\0');
    if (zero < 0)
        return;
    C::setArtworkIfAbsent(metadata, value.mid(zero + 1), 3, QString(), std::nullopt,
                          QString::fromUtf8(value.left(zero)));
}

} // namespace

void AudioMetadata::addInfoFromAPETag(const TagLib::APE::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    setText(tag, metadata, {"ALBUM"}, &M::albumTitle, &M::setAlbumTitle);
    setText(tag, metadata, {"ARTIST"}, &M::trackArtist, &M::setTrackArtist);
    setText(tag, metadata, {"GENRE"}, &M::trackGenre, &M::setTrackGenre);

    int yearKey = 0;
    if (const auto* item = findItem(tag, {"YEAR", "DATE"}, &yearKey)) {
        const QString text = C::text(item->toString());
        if (yearKey == 0)
            C::setIfAbsent(metadata, &M::trackYear, &M::setTrackYear, C::leadingInteger(text));
        else
            C::setYearFromDateIfAbsent(metadata, text);
    }

    setText(tag, metadata, {"COMMENT"}, &M::trackComment, &M::setTrackComment);
    setText(tag, metadata, {"TITLE"}, &M::trackTitle, &M::setTrackTitle);
    setNumber(tag, metadata, {"TRACK"}, &M::trackNumber, &M::setTrackNumber);
    setNumber(tag, metadata, {"TRACKTOTAL", "TOTALTRACKS"}, &M::totalTracks, &M::setTotalTracks);
    setNumber(tag, metadata, {"DISCNUMBER", "DISCNUM"}, &M::discNumber, &M::setDiscNumber);
    setNumber(tag, metadata, {"DISCTOTAL", "TOTALDISCS"}, &M::discTotal, &M::setDiscTotal);
    setNumber(tag, metadata, {"BPM"}, &M::bpm, &M::setBpm);
    setText(tag, metadata, {"KEY"}, &M::key, &M::setKey);
    setText(tag, metadata, {"ISRC"}, &M::ISRC, &M::setISRC);
    if (auto text = itemText(tag, {"COMPILATION"}))
        C::setIfAbsent(metadata, &M::partOfACompilation, &M::setPartOfACompilation, qint64(C::flag(*text)));
    setText(tag, metadata, {"GROUPING"}, &M::grouping, &M::setGrouping);
    setText(tag, metadata, {"COMPOSER"}, &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, {"ALBUMARTIST"}, &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, {"LYRICS", "UNSYNCEDLYRICS"}, &M::lyrics, &M::setLyrics);
    setText(tag, metadata, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, &M::sourceEncodedWith,
            &M::setSourceEncodedWith);
    setText(tag, metadata, {"COPYRIGHT"}, &M::trackCopyright, &M::setTrackCopyright);
    setCover(tag, metadata);
}
