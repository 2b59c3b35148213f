// Writes a metadata record into an ID3v2 tag.

#include "AudioMetadata.h"
#include "TagFieldConversions.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <memory>

namespace {

using TagLib::String;
using C = TagFieldConversions;

String decimal(const OptionalNumber& number)
{
    return number ? String(std::to_string(*number)) : String();
}

void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const String& text, String::Type encoding)
{
    // An empty text (absent, or not representable in the encoding) writes no frame.
    if (text.isEmpty())
        return;
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id), encoding);
    frame->setText(text);
    tag->addFrame(frame.release());   // the tag owns its frames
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

} // namespace

void AudioMetadata::fillOutID3v2Tag(TagLib::ID3v2::Tag* tag, int majorVersion, int taglibTextEncoding,
                                    const OptionalText& encodedBy, const OptionalText& comment) const
{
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
    // write runs on the one tagging thread, so no other writer runs meanwhile.
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(encoding);

    tag->setTitle(C::tagText(trackTitle(), encoding));
    tag->setArtist(C::tagText(trackArtist(), encoding));
    tag->setAlbum(C::tagText(albumTitle(), encoding));
    const OptionalNumber year = trackYear();
    tag->setYear(year ? uint(*year) : 0);

    tag->setComment(C::tagText(comment, encoding));
    const TagLib::ID3v2::FrameList comments = tag->frameList("COMM");
    if (!comments.isEmpty()) {
        if (auto* frame = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(comments.front()))
            frame->setLanguage("eng");
    }

    addTextFrame(tag, "TRCK", numberAndTotalText(trackNumber(), totalTracks()), String::Latin1);
    addTextFrame(tag, "TPOS", numberAndTotalText(discNumber(), discTotal()), String::Latin1);

    tag->setGenre(C::tagText(trackGenre(), encoding));

    addTextFrame(tag, "TIT1", C::tagText(grouping(), encoding), encoding);
    addTextFrame(tag, "TCOM", C::tagText(trackComposer(), encoding), encoding);
    addTextFrame(tag, "TCOP", C::tagText(trackCopyright(), encoding), encoding);

    const String lyricsText = C::tagText(lyrics(), encoding);
    if (!lyricsText.isEmpty()) {
        auto frame = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(encoding);
        frame->setText(lyricsText);
        frame->setLanguage("eng");
        tag->addFrame(frame.release());
    }

    addTextFrame(tag, "TBPM", decimal(bpm()), String::Latin1);
    const OptionalNumber compilation = partOfACompilation();
    if (compilation && *compilation != 0)
        addTextFrame(tag, "TCMP", decimal(compilation), String::Latin1);

    addTextFrame(tag, "TKEY", C::tagText(key(), encoding), encoding);
    addTextFrame(tag, "TSRC", C::tagText(ISRC(), encoding), encoding);
    addTextFrame(tag, "TPE2", C::tagText(albumArtist(), encoding), encoding);

    if (const AlbumArtworkPtr artwork = albumArtwork()) {
        auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
        frame->setTextEncoding(encoding);
        frame->setMimeType(C::tagText(artwork->mimeType(), String::Latin1));
        frame->setPicture(C::byteVector(artwork->data()));
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(artwork->artworkType()));
        if (!artwork->comments().isNull())
            frame->setDescription(C::tagText(artwork->comments(), encoding));
        tag->addFrame(frame.release());
    }

    addTextFrame(tag, "TENC", C::tagText(encodedBy, encoding), encoding);
}
