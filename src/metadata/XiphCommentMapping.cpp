// Copies a Xiph (Vorbis) comment into a metadata record.

#include "AudioMetadata.h"
#include "FLACPictureBlock.h"
#include "TagFieldConversions.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <initializer_list>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The values of the first name the comment holds, joined with a space.
std::optional<QString> fieldText(const TagLib::Ogg::XiphComment* tag, std::initializer_list<const char*> names,
                                 int* matched = nullptr)
{
    const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
    int index = 0;
    for (const char* name : names) {
        const auto it = fields.find(name);
        if (it != fields.end()) {
            if (matched)
                *matched = index;
            return C::text(it->second.toString(" "));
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

void setNumber(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata,
               std::initializer_list<const char*> names, C::Getter<OptionalNumber> get,
               C::Setter<OptionalNumber> set)
{
    if (auto text = fieldText(tag, names))
        C::setIfAbsent(metadata, get, set, C::leadingInteger(*text));
}

// METADATA_BLOCK_PICTURE holds Base64 FLAC picture blocks; several values run
// together when joined, so the first block is the one that parses. TagLib
// moves these (and the older COVERART images) out of the field list into the
// comment's picture list while parsing a file, so that list is used when the
// field itself is not there.
void setPicture(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata)
{
    if (metadata->albumArtwork())
        return;
    if (auto text = fieldText(tag, {"METADATA_BLOCK_PICTURE"})) {
        if (auto block = FLACPictureBlock::parse(AlbumArtwork::dataFromBase64String(*text)))
            C::setArtworkIfAbsent(metadata, block->data, int(block->pictureType), block->description,
                                  block->mimeType);
        return;
    }
    // pictureList() only hands out the comment's own list; it changes nothing.
    const TagLib::List<TagLib::FLAC::Picture*> pictures =
        const_cast<TagLib::Ogg::XiphComment*>(tag)->pictureList();
    if (pictures.isEmpty())
        return;
    const TagLib::FLAC::Picture* picture = pictures.front();
    C::setArtworkIfAbsent(metadata, C::bytes(picture->data()), int(picture->type()),
                          C::text(picture->description()), C::text(picture->mimeType()));
}

} // namespace

void AudioMetadata::addInfoFromVorbisTag(const TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    setText(tag, metadata, {"TITLE"}, &M::trackTitle, &M::setTrackTitle);
    setText(tag, metadata, {"ARTIST", "AUTHOR"}, &M::trackArtist, &M::setTrackArtist);
    setText(tag, metadata, {"ALBUM"}, &M::albumTitle, &M::setAlbumTitle);

    int yearName = 0;
    if (auto text = fieldText(tag, {"YEAR", "DATE"}, &yearName)) {
        if (yearName == 0)
            C::setIfAbsent(metadata, &M::trackYear, &M::setTrackYear, C::leadingInteger(*text));
        else
            C::setYearFromDateIfAbsent(metadata, *text);
    }

    setText(tag, metadata, {"DESCRIPTION", "COMMENT"}, &M::trackComment, &M::setTrackComment);
    setNumber(tag, metadata, {"TRACKNUMBER", "TRACKNUM"}, &M::trackNumber, &M::setTrackNumber);
    setNumber(tag, metadata, {"TRACKTOTAL", "TOTALTRACKS"}, &M::totalTracks, &M::setTotalTracks);
    setNumber(tag, metadata, {"DISCNUMBER", "DISCNUM"}, &M::discNumber, &M::setDiscNumber);
    setNumber(tag, metadata, {"DISCTOTAL", "TOTALDISCS"}, &M::discTotal, &M::setDiscTotal);
    setText(tag, metadata, {"GENRE"}, &M::trackGenre, &M::setTrackGenre);
    setText(tag, metadata, {"GROUPING"}, &M::grouping, &M::setGrouping);
    setText(tag, metadata, {"COMPOSER"}, &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, {"ALBUMARTIST"}, &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, {"LYRICS", "UNSYNCEDLYRICS"}, &M::lyrics, &M::setLyrics);
    setNumber(tag, metadata, {"BPM"}, &M::bpm, &M::setBpm);
    setText(tag, metadata, {"KEY"}, &M::key, &M::setKey);
    setText(tag, metadata, {"ISRC"}, &M::ISRC, &M::setISRC);
    if (auto text = fieldText(tag, {"COMPILATION"}))
        C::setIfAbsent(metadata, &M::partOfACompilation, &M::setPartOfACompilation, qint64(C::flag(*text)));
    setText(tag, metadata, {"ENCODEDBY", "ENCODED BY", "ENCODER"}, &M::sourceEncodedWith,
            &M::setSourceEncodedWith);
    setText(tag, metadata, {"COPYRIGHT"}, &M::trackCopyright, &M::setTrackCopyright);
    setPicture(tag, metadata);
}
