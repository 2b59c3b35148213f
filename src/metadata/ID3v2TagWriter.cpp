// Writes a metadata record into an ID3v2 tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"
#include "TagFieldTable.h"

#include "decoding/ID3v2FrameFactoryLock.h"
#include "platform/TaggingThread.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <atomic>
#include <memory>

namespace {

using TagLib::String;
using C = TagFieldConversions;

String decimal(const OptionalNumber& number)
{
    return number ? String(std::to_string(*number)) : String();
}

// "n/t", "n" or "/t" from a number and its total; nothing when both are absent.
String numberAndTotalText(const OptionalNumber& number, const OptionalNumber& total)
{
    const String n = decimal(number);
    const String t = decimal(total);
    if (t.isEmpty())
        return n;
    return n + "/" + t;
}

// Frames that only ID3v2.4 knows; a field that is not in the field table
// and would go there is written as a user text frame, which every reader
// of both versions shows.
bool isOnlyInVersion4(const TagLib::ByteVector& id)
{
    for (const char* v4 : {"TDEN", "TDRL", "TDTG", "TIPL", "TMCL", "TMOO", "TPRO", "TSST"}) {
        if (id == v4)
            return true;
    }
    return false;
}

// The frame ID of TagLib's standard frame for a field name, if there is one.
QString standardFrameID(const QString& name)
{
    const std::unique_ptr<TagLib::ID3v2::Frame> frame(
        TagLib::ID3v2::Frame::createTextualFrame(C::tagText(name.toUpper()), TagLib::StringList(String("x"))));
    return frame ? QString::fromLatin1(C::bytes(frame->frameID())) : QString();
}

// Adds the frames of one tag. The values of a multi-valued field are
// separated by NUL in ID3v2.4 and joined with "/" in ID3v2.3, where
// readers know no separator of their own.
class FrameWriter {
public:
    FrameWriter(TagLib::ID3v2::Tag* tag, int majorVersion, String::Type encoding)
        : m_tag(tag)
        , m_majorVersion(majorVersion)
        , m_encoding(encoding)
    {
    }

    bool has(const TagLib::ByteVector& id) const { return !m_tag->frameList(id).isEmpty(); }

    // No frame for an empty text or an empty list.
    void addText(const char* id, const QStringList& values, std::optional<String::Type> encoding = std::nullopt)
    {
        const TagLib::StringList texts = versionTexts(values);
        if (texts.isEmpty())
            return;
        auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id),
                                                                              encoding.value_or(m_encoding));
        frame->setText(texts);
        m_tag->addFrame(frame.release()); // the tag owns its frames
    }
    void addText(const char* id, const OptionalText& text, std::optional<String::Type> encoding = std::nullopt)
    {
        addText(id, text ? QStringList{*text} : QStringList(), encoding);
    }
    void addLatin1(const char* id, const String& text)
    {
        if (!text.isEmpty())
            addText(id, C::text(text), String::Latin1);
    }

    void addUserText(const QString& description, const QStringList& values)
    {
        const TagLib::StringList texts = versionTexts(values);
        if (texts.isEmpty() || TagLib::ID3v2::UserTextIdentificationFrame::find(m_tag, C::tagText(description)))
            return;
        auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(m_encoding);
        frame->setDescription(C::tagText(description));
        frame->setText(texts);
        m_tag->addFrame(frame.release());
    }

    // A field of the record's extra fields: to the frame the field table
    // names, to the standard frame TagLib knows for the name, or else to a
    // user text frame with the name as its description.
    void addExtraField(const QString& name, const QStringList& values)
    {
        QString frame;
        if (const TagFieldTable::Field* field = TagFieldTable::fieldForName(TagFieldTable::Vorbis, name))
            frame = QString::fromLatin1(field->id3v2);
        else
            frame = standardFrameID(name);
        if (frame.startsWith(QLatin1String("UFID:"))) {
            addUniqueFileIdentifier(frame.mid(5), values.value(0));
            return;
        }
        const QByteArray id = frame.toLatin1();
        const bool ownFrame = id.size() == 4 && id.startsWith('T') && id != "TXXX" && !has(id.constData())
            && !isOnlyInVersion4(id.constData());
        if (ownFrame)
            addText(id.constData(), values);
        else
            addUserText(frame.startsWith(QLatin1String("TXXX:")) ? frame.mid(5) : name, values);
    }

    void addUniqueFileIdentifier(const QString& owner, const QString& identifier)
    {
        if (identifier.isEmpty() || has("UFID"))
            return;
        m_tag->addFrame(
            new TagLib::ID3v2::UniqueFileIdentifierFrame(C::tagText(owner), C::byteVector(identifier.toUtf8())));
    }

    // Every picture; descriptions are made unique, as ID3v2 asks of
    // pictures in one tag.
    void addPictures(const AlbumArtworkList& artworks)
    {
        QStringList descriptions;
        for (const AlbumArtworkPtr& artwork : artworks) {
            QString description = artwork->comments().isNull() ? QString() : artwork->comments();
            for (int n = 2; descriptions.contains(description); ++n)
                description =
                    (artwork->comments().isNull() ? QString() : artwork->comments() + " ") + QString::number(n);
            descriptions.append(description);

            auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
            frame->setTextEncoding(m_encoding);
            frame->setMimeType(C::tagText(artwork->mimeType()));
            frame->setPicture(C::byteVector(artwork->data()));
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(artwork->artworkType()));
            if (!description.isEmpty())
                frame->setDescription(C::tagText(description));
            m_tag->addFrame(frame.release());
        }
    }

private:
    TagLib::StringList versionTexts(const QStringList& values) const
    {
        const TagLib::StringList texts = C::tagTexts(values);
        if (m_majorVersion == 3 && texts.size() > 1)
            return TagLib::StringList(texts.toString("/"));
        return texts;
    }

    TagLib::ID3v2::Tag* m_tag;
    int m_majorVersion;
    String::Type m_encoding;
};

} // namespace

void AudioMetadata::fillOutID3v2Tag(TagLib::ID3v2::Tag* tag, int majorVersion, int taglibTextEncoding,
                                    const OptionalText& encodedBy, const OptionalText& comment) const
{
    TaggingThread::assertCurrent();
    if (!tag)
        return;
    const auto encoding = String::Type(taglibTextEncoding);

    // The tag is rebuilt from the record alone.
    const TagLib::ID3v2::FrameListMap frames = tag->frameListMap();
    for (const auto& entry : frames)
        tag->removeFrames(entry.first);

    tag->header()->setMajorVersion(uint(majorVersion));
    // TagLib's default encoding is process-wide and is used by the frames the
    // generic interface creates below. It is changed only here, and every tag
    // write runs on the one tagging thread, so no other writer runs meanwhile;
    // readers of tags on other threads read it, so the change waits for them.
    static std::atomic<int> encodingSet{-1};
    if (encodingSet.exchange(int(encoding)) != int(encoding)) {
        std::unique_lock lock(ID3v2FrameFactoryLock::mutex());
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(encoding);
    }
    // A text that Latin-1 cannot hold is not lost: TagLib writes such a
    // frame in UTF-16 (ID3v2.3) or UTF-8 (ID3v2.4) instead.
    FrameWriter writer(tag, majorVersion, encoding);

    writer.addText("TIT2", trackTitle());
    writer.addText("TPE1", values(trackArtist()));
    writer.addText("TALB", albumTitle());
    // The full date in TDRC; TagLib writes it to ID3v2.3 as TYER, TDAT
    // (day and month) and TIME (hour and minute).
    writer.addLatin1("TDRC", C::tagText(dateText()));

    tag->setComment(C::tagText(comment));
    const TagLib::ID3v2::FrameList comments = tag->frameList("COMM");
    if (!comments.isEmpty()) {
        if (auto* frame = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(comments.front()))
            frame->setLanguage("eng");
    }

    writer.addLatin1("TRCK", numberAndTotalText(trackNumber(), totalTracks()));
    writer.addLatin1("TPOS", numberAndTotalText(discNumber(), discTotal()));

    writer.addText("TCON", values(trackGenre()));

    writer.addText("TIT1", grouping());
    writer.addText("TCOM", values(trackComposer()));
    writer.addText("TCOP", trackCopyright());

    const String lyricsText = C::tagText(lyrics());
    if (!lyricsText.isEmpty()) {
        auto frame = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(encoding);
        frame->setText(lyricsText);
        frame->setLanguage("eng");
        tag->addFrame(frame.release());
    }

    writer.addLatin1("TBPM", decimal(bpm()));
    const OptionalNumber compilation = partOfACompilation();
    if (compilation && *compilation != 0)
        writer.addLatin1("TCMP", decimal(compilation));

    writer.addText("TKEY", key());
    writer.addText("TSRC", ISRC());
    writer.addText("TPE2", values(albumArtist()));

    AlbumArtworkList artworks;
    if (const AlbumArtworkPtr artwork = albumArtwork())
        artworks.append(artwork);
    artworks.append(additionalArtworks().value_or(AlbumArtworkList()));
    writer.addPictures(artworks);

    writer.addText("TENC", encodedBy);

    const TagFields extra = extraFields().value_or(TagFields());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        writer.addExtraField(it.key(), it.value());
}

void AudioMetadata::addKeptFrames(TagLib::ID3v2::Tag* tag, const KeptID3v2Frames& kept)
{
    if (!tag)
        return;
    TagLib::ID3v2::Header header;
    header.setMajorVersion(kept.majorVersion);
    for (const QByteArray& rendered : kept.frames) {
        if (TagLib::ID3v2::Frame* frame =
                TagLib::ID3v2::FrameFactory::instance()->createFrame(C::byteVector(rendered), &header))
            tag->addFrame(frame);
    }
}
