// Copies a Xiph (Vorbis) comment into a metadata record.

#include "AudioMetadata.h"
#include "FLACPictureBlock.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <initializer_list>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The values of the first name the comment holds, as the record joins them.
std::optional<QString> fieldText(const TagLib::Ogg::XiphComment* tag, std::initializer_list<const char*> names,
                                 int* matched = nullptr)
{
    // TagLib keeps the field names in upper case and find() compares exactly, so callers must pass
    // upper-case names.
    const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
    int index = 0;
    for (const char* name : names) {
        const auto it = fields.find(name);
        if (it != fields.end()) {
            // Written only on a match; without one the caller's variable keeps its value.
            if (matched)
                *matched = index;
            // The first name present wins even when its text is empty; later names are not tried.
            return C::joinedText(it->second);
        }
        ++index;
    }
    return std::nullopt;
}

void setText(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata, std::initializer_list<const char*> names,
             C::Getter<OptionalText> get, C::Setter<OptionalText> set)
{
    if (auto text = fieldText(tag, names))
        C::setIfAbsent(metadata, get, set, *text);
}

// Keeps only the integer part: a BPM of "128.5" is stored as 128.
void setNumber(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata, std::initializer_list<const char*> names,
               C::Getter<OptionalNumber> get, C::Setter<OptionalNumber> set)
{
    if (auto text = fieldText(tag, names))
        C::setIfAbsent(metadata, get, set, C::leadingInteger(*text));
}

// METADATA_BLOCK_PICTURE holds Base64 FLAC picture blocks, one per value.
// TagLib moves these (and the older COVERART images) out of the field list
// into the comment's picture list while parsing a file, so that list is used
// when the field itself is not there.
void setPictures(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata)
{
    // Saves decoding pictures that setArtworksIfAbsent would refuse anyway.
    if (metadata->albumArtwork())
        return;
    // Both sources are collected before the single call at the end. With one call per source, the
    // first would fill the artwork and the pictures of the second would be lost.
    std::vector<C::TagPicture> found;
    const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
    if (const auto it = fields.find("METADATA_BLOCK_PICTURE"); it != fields.end()) {
        for (const TagLib::String& value : it->second) {
            // A value that does not parse as a picture block is skipped, and the remaining ones
            // are still read.
            if (auto block = FLACPictureBlock::parse(AlbumArtwork::dataFromBase64String(C::text(value))))
                found.push_back({block->data, int(block->pictureType), block->description, QString()});
        }
    }
    // pictureList() only hands out the comment's own list; it changes nothing.
    for (const TagLib::FLAC::Picture* picture : const_cast<TagLib::Ogg::XiphComment*>(tag)->pictureList())
        found.push_back({C::bytes(picture->data()), int(picture->type()), C::text(picture->description()), QString()});
    C::setArtworksIfAbsent(metadata, found);
}

} // namespace

// Fills only what the record still lacks, so values from a tag read earlier stay. Within one call
// the order of the names sets the priority. Does nothing when either pointer is null.
void AudioMetadata::addInfoFromVorbisTag(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    setText(tag, metadata, {"TITLE"}, &M::trackTitle, &M::setTrackTitle);
    setText(tag, metadata, {"ARTIST", "AUTHOR"}, &M::trackArtist, &M::setTrackArtist);
    setText(tag, metadata, {"ALBUM"}, &M::albumTitle, &M::setAlbumTitle);

    int yearName = 0;
    // Index 0 means YEAR matched, which lets setDateIfAbsent accept a plain leading number. With
    // YEAR=1999 and DATE=2001-05-04 only YEAR is read, so the year is 1999 and the fuller date is
    // not used.
    if (auto text = fieldText(tag, {"YEAR", "DATE"}, &yearName))
        C::setDateIfAbsent(metadata, *text, yearName == 0);

    // When both are present COMMENT is not used, and it does not reach the extra fields either, as
    // its table row is marked as in the record.
    setText(tag, metadata, {"DESCRIPTION", "COMMENT"}, &M::trackComment, &M::setTrackComment);
    // TRACKNUMBER=3/12 gives number 3 and total 12; an additional TRACKTOTAL=10 makes the total
    // 10.
    C::setNumberAndTotalIfAbsent(metadata, fieldText(tag, {"TRACKNUMBER", "TRACKNUM"}),
                                 fieldText(tag, {"TRACKTOTAL", "TOTALTRACKS"}), &M::trackNumber, &M::setTrackNumber,
                                 &M::totalTracks, &M::setTotalTracks);
    C::setNumberAndTotalIfAbsent(metadata, fieldText(tag, {"DISCNUMBER", "DISCNUM"}),
                                 fieldText(tag, {"DISCTOTAL", "TOTALDISCS"}), &M::discNumber, &M::setDiscNumber,
                                 &M::discTotal, &M::setDiscTotal);
    setText(tag, metadata, {"GENRE"}, &M::trackGenre, &M::setTrackGenre);
    setText(tag, metadata, {"GROUPING"}, &M::grouping, &M::setGrouping);
    setText(tag, metadata, {"COMPOSER"}, &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, {"ALBUMARTIST"}, &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, {"LYRICS", "UNSYNCEDLYRICS"}, &M::lyrics, &M::setLyrics);
    setNumber(tag, metadata, {"BPM"}, &M::bpm, &M::setBpm);
    setText(tag, metadata, {"KEY"}, &M::key, &M::setKey);
    setText(tag, metadata, {"ISRC"}, &M::ISRC, &M::setISRC);
    // The cast makes the value's type agree with the field's number type, which the template needs
    // to deduce T. A field saying "0" is stored as 0, which differs from an absent one.
    if (auto text = fieldText(tag, {"COMPILATION"}))
        C::setIfAbsent(metadata, &M::partOfACompilation, &M::setPartOfACompilation, qint64(C::flag(*text)));
    setText(tag, metadata, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, &M::sourceEncodedWith, &M::setSourceEncodedWith);
    setText(tag, metadata, {"COPYRIGHT"}, &M::trackCopyright, &M::setTrackCopyright);
    setPictures(tag, metadata);
    // Passes every field, including those read above; addExtraField drops the record's own and the
    // technical ones. LABEL is kept, while TITLE and METADATA_BLOCK_PICTURE are not.
    for (const auto& [name, values] : tag->fieldListMap())
        TagFieldTable::addExtraField(metadata, TagFieldTable::Vorbis, C::text(name), C::texts(values));
}
