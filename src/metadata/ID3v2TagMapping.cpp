// Copies an ID3v2 tag's frames into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

const TagLib::ID3v2::FrameList* frames(const TagLib::ID3v2::Tag* tag, const char* id)
{
    const TagLib::ID3v2::FrameListMap& map = tag->frameListMap();
    const auto it = map.find(id);
    if (it == map.end() || it->second.isEmpty())
        return nullptr;
    return &it->second;
}

std::optional<QString> firstFrameText(const TagLib::ID3v2::Tag* tag, const char* id)
{
    if (const auto* list = frames(tag, id))
        return C::text(list->front()->toString());
    return std::nullopt;
}

void setText(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata, const char* id, C::Getter<OptionalText> get,
             C::Setter<OptionalText> set)
{
    if (auto text = firstFrameText(tag, id))
        C::setIfAbsent(metadata, get, set, *text);
}

void setInteger(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata, const char* id,
                C::Getter<OptionalNumber> get, C::Setter<OptionalNumber> set)
{
    if (const auto* list = frames(tag, id))
        C::setIfAbsent(metadata, get, set, qint64(list->front()->toString().toInt()));
}

// "TRCK" and "TPOS" replace what earlier tags gave; the total only when the frame has one.
void setNumberAndTotal(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata, const char* id,
                       C::Setter<OptionalNumber> setNumber, C::Setter<OptionalNumber> setTotal)
{
    const auto text = firstFrameText(tag, id);
    if (!text)
        return;
    const auto pair = C::numberAndTotal(*text);
    (metadata->*setNumber)(pair.number);
    if (pair.total)
        (metadata->*setTotal)(*pair.total);
}

// Comments frames with a description (iTunNORM and the like) are data, not
// the user's comment: take the first frame without one.
void setComment(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    const auto* list = frames(tag, "COMM");
    if (!list)
        return;
    for (const TagLib::ID3v2::Frame* frame : *list) {
        const auto* comments = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
        if (comments && comments->description().isEmpty()) {
            C::setIfAbsent(metadata, &M::trackComment, &M::setTrackComment, comments->text());
            return;
        }
    }
}

void setPicture(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    const auto* list = frames(tag, "APIC");
    if (!list || metadata->albumArtwork())
        return;
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(list->front());
    if (!picture)
        return;
    C::setArtworkIfAbsent(metadata, C::bytes(picture->picture()), int(picture->type()),
                          C::text(picture->description()), C::text(picture->mimeType()));
}

} // namespace

void AudioMetadata::addInfoFromID3v2Tag(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    // The comment comes from the comments frames below.
    C::setFromGenericTag(metadata, tag, false);

    setComment(tag, metadata);
    setText(tag, metadata, "TCOM", &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, "TCOP", &M::trackCopyright, &M::setTrackCopyright);
    setText(tag, metadata, "TENC", &M::sourceEncodedWith, &M::setSourceEncodedWith);
    setInteger(tag, metadata, "TBPM", &M::bpm, &M::setBpm);
    setText(tag, metadata, "TKEY", &M::key, &M::setKey);
    setText(tag, metadata, "TSRC", &M::ISRC, &M::setISRC);
    setInteger(tag, metadata, "TCMP", &M::partOfACompilation, &M::setPartOfACompilation);
    setText(tag, metadata, "USLT", &M::lyrics, &M::setLyrics);
    setText(tag, metadata, "TPE2", &M::albumArtist, &M::setAlbumArtist);
    setNumberAndTotal(tag, metadata, "TRCK", &M::setTrackNumber, &M::setTotalTracks);
    setNumberAndTotal(tag, metadata, "TPOS", &M::setDiscNumber, &M::setDiscTotal);
    setText(tag, metadata, "TIT1", &M::grouping, &M::setGrouping);
    setPicture(tag, metadata);
}
