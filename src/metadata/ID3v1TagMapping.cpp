// Copies an ID3v1 tag into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/id3v1tag.h>

void AudioMetadata::addInfoFromID3v1Tag(const TagLib::ID3v1::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    using C = TagFieldConversions;
    using M = AudioMetadata;
    // ID3v1 pads with blanks: an empty field is no field.
    C::setNonEmptyIfAbsent(metadata, tag->title(), &M::trackTitle, &M::setTrackTitle);
    C::setNonEmptyIfAbsent(metadata, tag->artist(), &M::trackArtist, &M::setTrackArtist);
    C::setNonEmptyIfAbsent(metadata, tag->album(), &M::albumTitle, &M::setAlbumTitle);
    C::setNonEmptyIfAbsent(metadata, tag->comment(), &M::trackComment, &M::setTrackComment);
    C::setNonEmptyIfAbsent(metadata, tag->genre(), &M::trackGenre, &M::setTrackGenre);
    C::setNonZeroIfAbsent(metadata, tag->year(), &M::trackYear, &M::setTrackYear);
    C::setNonZeroIfAbsent(metadata, tag->track(), &M::trackNumber, &M::setTrackNumber);
}
