// Copies an MP4 file's metadata atoms into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <initializer_list>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The item of an atom name when TagLib holds a valid one. Atom names are
// case-sensitive; "\251" is the byte 0xA9 that begins the four-letter names.
std::optional<TagLib::MP4::Item> validItem(const TagLib::MP4::Tag* tag, const char* name)
{
    const TagLib::String key(name, TagLib::String::Latin1);
    if (!tag->contains(key))
        return std::nullopt;
    TagLib::MP4::Item item = tag->item(key);
    if (!item.isValid())
        return std::nullopt;
    return item;
}

// Every valid item of the names sets the field, as long as it was absent
// before the first name was tried: the last one present wins.
void setText(const TagLib::MP4::Tag* tag, AudioMetadata* metadata, std::initializer_list<const char*> names,
             C::Getter<OptionalText> get, C::Setter<OptionalText> set)
{
    if ((metadata->*get)())
        return;
    for (const char* name : names) {
        if (auto item = validItem(tag, name))
            (metadata->*set)(C::text(item->toStringList().toString(" ")));
    }
}

void setInteger(const TagLib::MP4::Tag* tag, AudioMetadata* metadata, const char* name,
                C::Getter<OptionalNumber> get, C::Setter<OptionalNumber> set)
{
    if (auto item = validItem(tag, name))
        C::setNonZeroIfAbsent(metadata, item->toInt(), get, set);
}

void setPair(const TagLib::MP4::Tag* tag, AudioMetadata* metadata, const char* name,
             C::Getter<OptionalNumber> getNumber, C::Setter<OptionalNumber> setNumber,
             C::Getter<OptionalNumber> getTotal, C::Setter<OptionalNumber> setTotal)
{
    if (auto item = validItem(tag, name)) {
        const TagLib::MP4::Item::IntPair pair = item->toIntPair();
        C::setNonZeroIfAbsent(metadata, pair.first, getNumber, setNumber);
        C::setNonZeroIfAbsent(metadata, pair.second, getTotal, setTotal);
    }
}

void setCover(const TagLib::MP4::Tag* tag, AudioMetadata* metadata)
{
    const auto item = validItem(tag, "covr");
    if (!item || metadata->albumArtwork())
        return;
    const TagLib::MP4::CoverArtList covers = item->toCoverArtList();
    if (covers.isEmpty())
        return;
    const TagLib::MP4::CoverArt& cover = covers.front();
    const QString mimeType = cover.format() == TagLib::MP4::CoverArt::JPEG ? QStringLiteral("image/jpeg")
                                                                          : QStringLiteral("image/png");
    C::setArtworkIfAbsent(metadata, C::bytes(cover.data()), 3, QString(), mimeType);
}

} // namespace

void AudioMetadata::addInfoFromMP4Tag(const TagLib::MP4::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    C::setFromGenericTag(metadata, tag, true);
    // The lower-case artist atom some programs write, when the usual one is missing.
    setText(tag, metadata, {"\251art"}, &M::trackArtist, &M::setTrackArtist);
    setPair(tag, metadata, "trkn", &M::trackNumber, &M::setTrackNumber, &M::totalTracks, &M::setTotalTracks);
    setPair(tag, metadata, "disk", &M::discNumber, &M::setDiscNumber, &M::discTotal, &M::setDiscTotal);
    setText(tag, metadata, {"\251wrt"}, &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, {"cprt"}, &M::trackCopyright, &M::setTrackCopyright);
    setText(tag, metadata, {"aART"}, &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, {"\251grp"}, &M::grouping, &M::setGrouping);
    setText(tag, metadata, {"\251lyr"}, &M::lyrics, &M::setLyrics);
    setInteger(tag, metadata, "tmpo", &M::bpm, &M::setBpm);
    setText(tag, metadata, {"----:com.apple.iTunes:KEY", "----:com.apple.iTunes:initialkey"}, &M::key, &M::setKey);
    setText(tag, metadata, {"ISRC", "----:com.apple.iTunes:ISRC"}, &M::ISRC, &M::setISRC);
    // TagLib reads "cpil" as a boolean item.
    if (auto item = validItem(tag, "cpil"))
        C::setNonZeroIfAbsent(metadata, item->toBool() ? 1 : 0, &M::partOfACompilation, &M::setPartOfACompilation);
    setText(tag, metadata, {"\251too"}, &M::sourceEncodedWith, &M::setSourceEncodedWith);
    setCover(tag, metadata);
}
