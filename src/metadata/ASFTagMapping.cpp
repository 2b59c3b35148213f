// Copies Windows Media attributes into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include <taglib/asfattribute.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>

#include <optional>

namespace {

using C = TagFieldConversions;
using M = AudioMetadata;

// The first attribute stored under the name, if any.
std::optional<TagLib::ASF::Attribute> firstAttribute(const TagLib::ASF::Tag* tag, const char* name)
{
    const TagLib::ASF::AttributeListMap& map = tag->attributeListMap();
    const auto it = map.find(name);
    if (it == map.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second.front();
}

// An integer or boolean attribute by its value, a text attribute by its
// leading integer. (TagLib gives no text for binary-typed attributes, so
// reading a boolean "WM/IsCompilation" or a 16/64-bit number through its
// text would always give 0.)
qint64 numericValue(const TagLib::ASF::Attribute& attribute)
{
    switch (attribute.type()) {
    case TagLib::ASF::Attribute::DWordType:
        return qint64(attribute.toUInt());
    case TagLib::ASF::Attribute::WordType:
        return qint64(attribute.toUShort());
    case TagLib::ASF::Attribute::QWordType:
        return qint64(attribute.toULongLong());
    case TagLib::ASF::Attribute::BoolType:
        return attribute.toBool() ? 1 : 0;
    default:
        return qint64(attribute.toString().toInt());
    }
}

void setNumeric(const TagLib::ASF::Tag* tag, AudioMetadata* metadata, const char* name, C::Getter<OptionalNumber> get,
                C::Setter<OptionalNumber> set)
{
    if (auto attribute = firstAttribute(tag, name))
        C::setIfAbsent(metadata, get, set, numericValue(*attribute));
}

// Texts of every attribute of the name (several make a multi-valued field).
TagLib::StringList attributeTexts(const TagLib::ASF::Tag* tag, const char* name)
{
    TagLib::StringList texts;
    const TagLib::ASF::AttributeListMap& map = tag->attributeListMap();
    if (const auto it = map.find(name); it != map.end()) {
        for (const TagLib::ASF::Attribute& attribute : it->second) {
            if (attribute.type() == TagLib::ASF::Attribute::UnicodeType)
                texts.append(attribute.toString());
        }
    }
    return texts;
}

void setText(const TagLib::ASF::Tag* tag, AudioMetadata* metadata, const char* name, C::Getter<OptionalText> get,
             C::Setter<OptionalText> set)
{
    const QString text = C::joinedText(attributeTexts(tag, name));
    if (!text.isEmpty())
        C::setIfAbsent(metadata, get, set, text);
}

void setPartOfSet(const TagLib::ASF::Tag* tag, AudioMetadata* metadata)
{
    const auto partOfSet = firstAttribute(tag, "WM/PartOfSet");
    if (!partOfSet)
        return;
    const QString text = C::text(partOfSet->toString());
    const auto pair = C::numberAndTotal(text);
    if (C::isPlausibleNumber(pair.number))
        C::setIfAbsent(metadata, &M::discNumber, &M::setDiscNumber, pair.number);
    if (pair.total) {
        if (*pair.total > 0 && C::isPlausibleNumber(*pair.total))
            C::setIfAbsent(metadata, &M::discTotal, &M::setDiscTotal, *pair.total);
    } else {
        setNumeric(tag, metadata, "WM/DiscTotal", &M::discTotal, &M::setDiscTotal);
    }
}

void setPictures(const TagLib::ASF::Tag* tag, AudioMetadata* metadata)
{
    if (metadata->albumArtwork())
        return;
    const TagLib::ASF::AttributeListMap& map = tag->attributeListMap();
    const auto it = map.find("WM/Picture");
    if (it == map.end())
        return;
    std::vector<C::TagPicture> found;
    for (const TagLib::ASF::Attribute& attribute : it->second) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (picture.isValid())
            found.push_back(
                {C::bytes(picture.picture()), int(picture.type()), C::text(picture.description()), QString()});
    }
    C::setArtworksIfAbsent(metadata, found);
}

} // namespace

void AudioMetadata::addInfoFromASFTag(const TagLib::ASF::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    // Several artists: the content description holds the first, "Author"
    // attributes the others.
    TagLib::StringList artists;
    if (!tag->artist().isEmpty())
        artists.append(tag->artist());
    artists.append(attributeTexts(tag, "Author"));
    if (!artists.isEmpty())
        C::setIfAbsent(metadata, &M::trackArtist, &M::setTrackArtist, C::joinedText(artists));
    setText(tag, metadata, "WM/Genre", &M::trackGenre, &M::setTrackGenre);
    if (const TagLib::StringList dates = attributeTexts(tag, "WM/Year"); !dates.isEmpty())
        C::setDateIfAbsent(metadata, C::text(dates.front()), true);
    C::setFromGenericTag(metadata, tag, true);

    setNumeric(tag, metadata, "WM/TrackTotal", &M::totalTracks, &M::setTotalTracks);
    // The older name counts only when the newer one is not there at all.
    setNumeric(tag, metadata, tag->attributeListMap().contains("WM/BeatsPerMinute") ? "WM/BeatsPerMinute" : "WM/BPM",
               &M::bpm, &M::setBpm);
    setText(tag, metadata, "WM/InitialKey", &M::key, &M::setKey);
    setText(tag, metadata, "WM/ISRC", &M::ISRC, &M::setISRC);
    setText(tag, metadata, "WM/Composer", &M::trackComposer, &M::setTrackComposer);
    setText(tag, metadata, "Copyright", &M::trackCopyright, &M::setTrackCopyright);
    // TagLib keeps the copyright of a file's content description apart from
    // the attributes: that is where Windows Media files carry it.
    C::setNonEmptyIfAbsent(metadata, tag->copyright(), &M::trackCopyright, &M::setTrackCopyright);
    setText(tag, metadata, "WM/Lyrics", &M::lyrics, &M::setLyrics);
    setText(tag, metadata, "WM/AlbumArtist", &M::albumArtist, &M::setAlbumArtist);
    setText(tag, metadata, "WM/ContentGroupDescription", &M::grouping, &M::setGrouping);
    setNumeric(tag, metadata, "WM/IsCompilation", &M::partOfACompilation, &M::setPartOfACompilation);
    setText(tag, metadata, "WM/EncodedBy", &M::sourceEncodedWith, &M::setSourceEncodedWith);
    setPartOfSet(tag, metadata);
    setPictures(tag, metadata);
    for (const auto& [name, attributes] : tag->attributeListMap()) {
        const std::string key = name.to8Bit(true);
        TagFieldTable::addExtraField(metadata, TagFieldTable::ASF, C::text(name),
                                     C::texts(attributeTexts(tag, key.c_str())));
    }
}
