// Writes a metadata record into an ID3v1 tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/id3v1tag.h>

void AudioMetadata::fillOutID3v1Tag(TagLib::ID3v1::Tag* tag, const OptionalText& comment) const
{
    if (!tag)
        return;
    using TagLib::String;
    tag->setAlbum(String());
    tag->setArtist(String());
    tag->setComment(String());
    tag->setGenre(String());
    tag->setTitle(String());
    tag->setTrack(0);
    tag->setYear(0);

    // Handed over as UTF-8; TagLib renders them in ID3v1's own character set.
    auto utf8 = [](const OptionalText& text) { return TagFieldConversions::tagText(text, String::UTF8); };
    if (trackTitle())
        tag->setTitle(utf8(trackTitle()));
    if (trackArtist())
        tag->setArtist(utf8(trackArtist()));
    if (albumTitle())
        tag->setAlbum(utf8(albumTitle()));
    if (comment)
        tag->setComment(utf8(comment));
    // TagLib maps the name to a genre number; a name it does not know gives none.
    if (trackGenre())
        tag->setGenre(utf8(trackGenre()));
    if (const OptionalNumber year = trackYear())
        tag->setYear(uint(*year));
    if (const OptionalNumber track = trackNumber())
        tag->setTrack(uint(*track));
}
