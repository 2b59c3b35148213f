// Copies an ID3v2 tag's frames into a metadata record.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unknownframe.h>

#include <QRegularExpression>

#include <initializer_list>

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

// The first frame's text; the values of a frame with several (ID3v2.4) as
// the record joins them.
std::optional<QString> firstFrameText(const TagLib::ID3v2::Tag* tag, const char* id)
{
    const auto* list = frames(tag, id);
    if (!list)
        return std::nullopt;
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(list->front()))
        return C::joinedText(text->fieldList());
    return C::text(list->front()->toString());
}

// The date of the tag. TagLib reads ID3v2.3's TYER, TDAT and TIME as one
// TDRC date; an ID3v2.2 tag's TDA and TIM it leaves apart (as frames it
// does not know), so their day, month, hour and minute are added here.
std::optional<QString> dateOfTag(const TagLib::ID3v2::Tag* tag)
{
    std::optional<QString> date = firstFrameText(tag, "TDRC");
    if (!date || date->trimmed().size() != 4)
        return date;
    // The four digits of a TDAT (DDMM) or TIME (HHMM) frame in either form.
    const auto digits = [tag](std::initializer_list<const char*> ids) -> QString {
        static const QRegularExpression fourDigits(QStringLiteral("^\\d{4}$"));
        for (const char* id : ids) {
            const auto* list = frames(tag, id);
            if (!list)
                continue;
            QString text = C::text(list->front()->toString());
            if (const auto* unknown = dynamic_cast<const TagLib::ID3v2::UnknownFrame*>(list->front())) {
                // Its text encoding, then Latin-1 digits.
                const QByteArray data = C::bytes(unknown->data());
                text = data.size() > 1 && (data[0] == 0 || data[0] == 3)
                    ? QString::fromLatin1(data.mid(1)).remove(QChar(0))
                    : QString();
            }
            if (fourDigits.match(text.trimmed()).hasMatch())
                return text.trimmed();
        }
        return {};
    };
    const QString dayMonth = digits({"TDAT", "TDA"}); // DDMM
    if (dayMonth.isEmpty())
        return date;
    QString full = date->trimmed() + u'-' + dayMonth.mid(2, 2) + u'-' + dayMonth.left(2);
    if (const QString time = digits({"TIME", "TIM"}); !time.isEmpty()) // HHMM
        full += u'T' + time.left(2) + u':' + time.mid(2, 2);
    return full;
}

// Genres are names, or numbers of the ID3v1 genre list ("17", or the
// "(17)" of ID3v2.3 that TagLib reads as a number of its own).
void setGenres(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    const auto* list = frames(tag, "TCON");
    const auto* frame = list ? dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(list->front()) : nullptr;
    if (!frame)
        return;
    QStringList genres;
    for (const TagLib::String& value : frame->fieldList()) {
        bool number = false;
        const int index = C::text(value).toInt(&number);
        const QString genre = number ? C::text(TagLib::ID3v1::genre(index)) : C::text(value);
        if (!genre.isEmpty() && !genres.contains(genre))
            genres.append(genre);
    }
    if (!genres.isEmpty())
        C::setIfAbsent(metadata, &M::trackGenre, &M::setTrackGenre, AudioMetadata::joinedValues(genres));
}

void setText(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata, const char* id, C::Getter<OptionalText> get,
             C::Setter<OptionalText> set)
{
    if (auto text = firstFrameText(tag, id))
        C::setIfAbsent(metadata, get, set, *text);
}

void setInteger(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata, const char* id, C::Getter<OptionalNumber> get,
                C::Setter<OptionalNumber> set)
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
    if (C::isPlausibleNumber(pair.number))
        (metadata->*setNumber)(pair.number);
    if (pair.total && *pair.total > 0 && C::isPlausibleNumber(*pair.total))
        (metadata->*setTotal)(*pair.total);
}

// Comments frames with a description (iTunNORM and the like) are data, not
// the user's comment: take the first frame without one, else the user text
// frame "comment" that ffmpeg writes.
void setComment(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    if (const auto* list = frames(tag, "COMM")) {
        for (const TagLib::ID3v2::Frame* frame : *list) {
            const auto* comments = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
            if (comments && comments->description().isEmpty()) {
                C::setIfAbsent(metadata, &M::trackComment, &M::setTrackComment, comments->text());
                return;
            }
        }
    }
    if (const auto* list = frames(tag, "TXXX")) {
        for (const TagLib::ID3v2::Frame* frame : *list) {
            const auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            const TagLib::StringList values = user ? user->fieldList() : TagLib::StringList();
            if (user && C::text(user->description()).compare(QLatin1String("comment"), Qt::CaseInsensitive) == 0
                && values.size() > 1) {
                C::setIfAbsent(metadata, &M::trackComment, &M::setTrackComment, values[1]);
                return;
            }
        }
    }
}

void setPictures(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    const auto* list = frames(tag, "APIC");
    if (!list || metadata->albumArtwork())
        return;
    std::vector<C::TagPicture> found;
    for (const TagLib::ID3v2::Frame* frame : *list) {
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            found.push_back(
                {C::bytes(picture->picture()), int(picture->type()), C::text(picture->description()), QString()});
    }
    C::setArtworksIfAbsent(metadata, found);
}

bool isOneOf(const TagLib::ByteVector& id, std::initializer_list<const char*> ids)
{
    for (const char* known : ids) {
        if (id == known)
            return true;
    }
    return false;
}

// The text frames that the record's own fields take.
bool isRecordFrame(const TagLib::ByteVector& id)
{
    return isOneOf(id, {"TIT2", "TPE1", "TPE2", "TALB", "TRCK", "TPOS", "TDRC", "TYER", "TDAT", "TIME", "TDA",
                        "TIM",  "TCON", "TCOM", "TIT1", "TCMP", "TBPM", "TKEY", "TSRC", "TCOP", "TENC"});
}

// Text frames about the source's own coding and tagging.
bool isCodingFrame(const TagLib::ByteVector& id)
{
    return isOneOf(id, {"TSSE", "TFLT", "TDEN", "TDTG"});
}

// The extra field a frame gives: every text frame the record's own fields
// do not take, user text frames by their description, and the MusicBrainz
// recording id of its UFID frame. None for any other frame.
std::optional<std::pair<QString, QStringList>> extraFieldOfFrame(const TagLib::ID3v2::Frame* frame)
{
    using Table = TagFieldTable;
    const auto named = [](const QString& name,
                          const QStringList& values) -> std::optional<std::pair<QString, QStringList>> {
        if (name.isEmpty() || Table::isTechnicalName(name) || values.isEmpty())
            return std::nullopt;
        return std::make_pair(name, values);
    };
    if (const auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
        const QString description = C::text(user->description());
        const Table::Field* field = Table::fieldForUserTextDescription(description);
        QStringList values = C::texts(user->fieldList());
        if (!values.isEmpty())
            values.removeFirst(); // the description
        return named(field ? QString::fromLatin1(field->name) : description, values);
    }
    if (const auto* ufid = dynamic_cast<const TagLib::ID3v2::UniqueFileIdentifierFrame*>(frame)) {
        if (ufid->owner() != "http://musicbrainz.org")
            return std::nullopt;
        return named(QStringLiteral("MUSICBRAINZ_TRACKID"), {QString::fromUtf8(C::bytes(ufid->identifier()))});
    }
    const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
    if (!text || isRecordFrame(frame->frameID()) || isCodingFrame(frame->frameID()))
        return std::nullopt;
    if (const Table::Field* field = Table::fieldForFrameID(QString::fromLatin1(C::bytes(frame->frameID()))))
        return named(QString::fromLatin1(field->name), C::texts(text->fieldList()));
    // Other standard frames under the name TagLib gives them.
    for (const auto& [key, values] : text->asProperties())
        return named(C::text(key), C::texts(values));
    return std::nullopt;
}

// The frames the record's own fields take.
bool isRecordFieldFrame(const TagLib::ID3v2::Frame* frame)
{
    const TagLib::ByteVector id = frame->frameID();
    if (id == "APIC" || id == "USLT")
        return true;
    if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame))
        return comment->description().isEmpty();
    return isRecordFrame(id);
}

// Frames about the MPEG stream itself: seek tables and the gapless-playback
// data of the encoder that made it, wrong for any other stream.
bool isStreamFrame(const TagLib::ID3v2::Frame* frame)
{
    if (isOneOf(frame->frameID(), {"MLLT", "SEEK", "ASPI"}))
        return true;
    const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame);
    return comment && C::text(comment->description()).compare(QLatin1String("iTunSMPB"), Qt::CaseInsensitive) == 0;
}

} // namespace

void AudioMetadata::addInfoFromID3v2Tag(const TagLib::ID3v2::Tag* tag, AudioMetadata* metadata)
{
    if (!tag || !metadata)
        return;
    // The comment comes from the comments frames below; artists and genres
    // from their frames, which may hold several.
    setText(tag, metadata, "TPE1", &M::trackArtist, &M::setTrackArtist);
    setGenres(tag, metadata);
    if (const auto date = dateOfTag(tag))
        C::setDateIfAbsent(metadata, *date, true);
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
    setPictures(tag, metadata);
    for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
        if (const auto extra = extraFieldOfFrame(frame))
            TagFieldTable::addExtraField(metadata, TagFieldTable::Vorbis, extra->first, extra->second);
    }
    // Present, if empty, once a tag has been read: absent tells that the
    // user cleared the record (see framesToKeep).
    if (!metadata->extraFields())
        metadata->setExtraFields(TagFields());
}

AudioMetadata::KeptID3v2Frames AudioMetadata::framesToKeep(const TagLib::ID3v2::Tag* tag, bool forNewAudio) const
{
    KeptID3v2Frames kept;
    if (!tag || !extraFields())
        return kept;
    kept.majorVersion = tag->header()->majorVersion();
    for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
        if (forNewAudio && isStreamFrame(frame))
            continue;
        if (!isRecordFieldFrame(frame) && !extraFieldOfFrame(frame))
            kept.frames.append(C::bytes(frame->render()));
    }
    return kept;
}
