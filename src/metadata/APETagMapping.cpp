// Copies an APE tag's items into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>

#include <algorithm>
#include <initializer_list>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The first of the keys whose item is present and not empty.
const TagLib::APE::Item* findItem(const TagLib::APE::Tag* tag, std::initializer_list<const char*> keys,
                                  int* matched = nullptr)
{
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    // The position of the matching key: for YEAR, DATE with only DATE filled it is 1. Without a
    // match, *matched keeps the caller's value.
    int index = 0;
    for (const char* key : keys) {
        // TagLib keeps APE keys in upper case.
        const auto it = items.find(TagLib::String(key).upper());
        // An empty item counts as missing, so a later spelling still gets its chance.
        if (it != items.end() && !it->second.isEmpty()) {
            if (matched)
                *matched = index;
            // Points into the tag's own map, so it must not be used after that item is removed or
            // the tag is gone.
            return &it->second;
        }
        ++index;
    }
    return nullptr;
}

std::optional<QString> itemText(const TagLib::APE::Tag* tag, std::initializer_list<const char*> keys)
{
    if (const auto* item = findItem(tag, keys))
        return C::joinedText(item->values());
    // No value, as opposed to an empty text, tells the callers that there is nothing to set.
    return std::nullopt;
}

// The order of the keys is their priority: only the first filled item is read, and values under
// the other spellings are not merged in.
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

// A cover item ("Cover Art (Front)", "Cover Art (Back)", ...) holds a file
// name, a zero byte and the image data; some programs store the image data
// alone. Of the cover items, front covers come first.
void setCovers(const TagLib::APE::Tag* tag, AudioMetadata* metadata)
{
    // Artwork already in the record wins, and no picture data is copied for nothing.
    if (metadata->albumArtwork())
        return;
    std::vector<C::TagPicture> found;
    for (const auto& [key, item] : tag->itemListMap()) {
        const int type = TagFieldTable::apeCoverType(C::text(key));
        // A negative type means that the key is not a cover's. A text item under a cover key has
        // no image bytes to take.
        if (type < 0 || item.type() != TagLib::APE::Item::Binary)
            continue;
        const QByteArray value = C::bytes(item.binaryData());
        // For "cover.jpg", a zero byte and the image, zero is 9: the first 9 bytes are the name
        // and the image starts at byte 10.
        const qsizetype zero = value.indexOf('\0');
        // Without a file name the value is the image itself: an image never
        // begins with a zero byte, and a name never holds one.
        const bool named = zero >= 0 && AlbumArtwork::artworkForPlayers(value.left(zero)) == nullptr
            && !QString::fromUtf8(value.left(zero)).contains(QChar::ReplacementCharacter);
        if (named)
            found.push_back({value.mid(zero + 1), type, QString(), QString::fromUtf8(value.left(zero))});
        else
            found.push_back({value, type, QString(), QString()});
    }
    // Type 3 is the front cover. Types 0, 3, 4 become 3, 0, 4: the stable sort leaves the others
    // in the order of the tag's map.
    std::stable_sort(found.begin(), found.end(), [](const C::TagPicture& a, const C::TagPicture& b) {
        return (a.artworkType == 3) > (b.artworkType == 3);
    });
    C::setArtworksIfAbsent(metadata, found);
}

} // namespace

// The named fields are filled only where the record has none, so values set before this call take
// precedence over the APE tag's.
void AudioMetadata::addInfoFromAPETag(const TagLib::APE::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    setText(tag, metadata, {"ALBUM"}, &M::albumTitle, &M::setAlbumTitle);
    setText(tag, metadata, {"ARTIST"}, &M::trackArtist, &M::setTrackArtist);
    setText(tag, metadata, {"GENRE"}, &M::trackGenre, &M::setTrackGenre);

    // Stays 0 when neither key is found, so it means YEAR only inside the branch below.
    int yearKey = 0;
    if (const auto* item = findItem(tag, {"YEAR", "DATE"}, &yearKey)) {
        C::setDateIfAbsent(metadata, C::text(item->toString()), yearKey == 0);
    }

    setText(tag, metadata, {"COMMENT"}, &M::trackComment, &M::setTrackComment);
    setText(tag, metadata, {"TITLE"}, &M::trackTitle, &M::setTrackTitle);
    // Number and total are looked up separately but handed over together; either may be missing.
    C::setNumberAndTotalIfAbsent(metadata, itemText(tag, {"TRACK", "TRACKNUMBER"}),
                                 itemText(tag, {"TRACKTOTAL", "TOTALTRACKS"}), &M::trackNumber, &M::setTrackNumber,
                                 &M::totalTracks, &M::setTotalTracks);
    C::setNumberAndTotalIfAbsent(metadata, itemText(tag, {"DISC", "DISCNUMBER", "DISCNUM"}),
                                 itemText(tag, {"DISCTOTAL", "TOTALDISCS"}), &M::discNumber, &M::setDiscNumber,
                                 &M::discTotal, &M::setDiscTotal);
    setNumber(tag, metadata, {"BPM"}, &M::bpm, &M::setBpm);
    setText(tag, metadata, {"KEY"}, &M::key, &M::setKey);
    setText(tag, metadata, {"ISRC"}, &M::ISRC, &M::setISRC);
    // An item that is present sets the field even when its flag is false; without one the field
    // stays unset.
    if (auto text = itemText(tag, {"COMPILATION"}))
        C::setIfAbsent(metadata, &M::partOfACompilation, &M::setPartOfACompilation, qint64(C::flag(*text)));
    setText(tag, metadata, {"GROUPING"}, &M::grouping, &M::setGrouping);
    setText(tag, metadata, {"COMPOSER"}, &M::trackComposer, &M::setTrackComposer);
    // The first spelling is the one fillOutAPETag writes; the spaced one is read as a fallback.
    setText(tag, metadata, {"ALBUMARTIST", "ALBUM ARTIST"}, &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, {"LYRICS", "UNSYNCEDLYRICS"}, &M::lyrics, &M::setLyrics);
    setText(tag, metadata, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, &M::sourceEncodedWith, &M::setSourceEncodedWith);
    setText(tag, metadata, {"COPYRIGHT"}, &M::trackCopyright, &M::setTrackCopyright);
    setCovers(tag, metadata);
    // Every text item is offered here, those read above included, with its values as a list
    // instead of one joined text. Binary items such as covers stay out.
    for (const auto& [key, item] : tag->itemListMap()) {
        if (item.type() == TagLib::APE::Item::Text)
            TagFieldTable::addExtraField(metadata, TagFieldTable::APE, C::text(key), C::texts(item.values()));
    }
}
