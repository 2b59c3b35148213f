// Copies an MP4 file's metadata atoms into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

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
            (metadata->*set)(C::joinedText(item->toStringList()));
    }
}

void setInteger(const TagLib::MP4::Tag* tag, AudioMetadata* metadata, const char* name, C::Getter<OptionalNumber> get,
                C::Setter<OptionalNumber> set)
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
        if (C::isPlausibleNumber(pair.first))
            C::setNonZeroIfAbsent(metadata, pair.first, getNumber, setNumber);
        if (C::isPlausibleNumber(pair.second))
            C::setNonZeroIfAbsent(metadata, pair.second, getTotal, setTotal);
    }
}

// Every cover of "covr"; they carry no type, the first is the front cover.
void setCovers(const TagLib::MP4::Tag* tag, AudioMetadata* metadata)
{
    const auto item = validItem(tag, "covr");
    if (!item || metadata->albumArtwork())
        return;
    std::vector<C::TagPicture> found;
    for (const TagLib::MP4::CoverArt& cover : item->toCoverArtList())
        found.push_back({C::bytes(cover.data()), found.empty() ? 3 : 0, QString(), QString()});
    C::setArtworksIfAbsent(metadata, found);
}

// Freeform "----:com.apple.iTunes:NAME" atoms and the table's other atoms.
void addExtraFields(const TagLib::MP4::Tag* tag, AudioMetadata* metadata)
{
    static const QString kFreeform = QStringLiteral("----:com.apple.iTunes:");
    for (const auto& [key, item] : tag->itemMap()) {
        const QString name = QString::fromLatin1(key.toCString(false));
        const TagFieldTable::Field* field = TagFieldTable::fieldForName(TagFieldTable::MP4, name);
        if (!field && !name.startsWith(kFreeform))
            continue;
        TagFieldTable::addExtraField(metadata, TagFieldTable::Vorbis,
                                     field ? QString::fromLatin1(field->name) : name.mid(kFreeform.size()),
                                     C::texts(item.toStringList()));
    }
}

} // namespace

void AudioMetadata::addInfoFromMP4Tag(const TagLib::MP4::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    // Artists and genres from their atoms, which may hold several.
    setText(tag, metadata, {"\251ART"}, &M::trackArtist, &M::setTrackArtist);
    setText(tag, metadata, {"\251gen"}, &M::trackGenre, &M::setTrackGenre);
    if (const auto date = validItem(tag, "\251day"); date && !date->toStringList().isEmpty())
        C::setDateIfAbsent(metadata, C::text(date->toStringList().front()), true);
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
    setCovers(tag, metadata);
    addExtraFields(tag, metadata);
}
