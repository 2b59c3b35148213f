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
    auto utf8 = [](const OptionalText& text) { return TagFieldConversions::tagText(text); };
    if (trackTitle())
        tag->setTitle(utf8(trackTitle()));
    if (trackArtist())
        tag->setArtist(utf8(trackArtist()));
    if (albumTitle())
        tag->setAlbum(utf8(albumTitle()));
    if (comment)
        tag->setComment(utf8(comment));
    // TagLib maps the name to a genre number; a name it does not know gives none.
    // Of several genres, the first.
    if (const QStringList genres = values(trackGenre()); !genres.isEmpty())
        tag->setGenre(utf8(genres.first()));
    if (const OptionalNumber year = trackYear(); year && *year > 0)
        tag->setYear(uint(*year));
    if (const OptionalNumber track = trackNumber(); track && *track > 0 && *track <= 255)
        tag->setTrack(uint(*track));
}
