// Copies an ID3v1 tag into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/id3v1tag.h>

void AudioMetadata::addInfoFromID3v1Tag(const TagLib::ID3v1::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;

    // ID3v1 pads with blanks: an empty field is no field.
    TagFieldConversions::setFromGenericTag(metadata, tag, true);
}
