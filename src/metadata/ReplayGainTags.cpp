/*
 * Puts ReplayGain figures into the ID3v2 and APE tags that TagLib holds, and takes them out again.
 * forEachFigure turns the figures present into names and texts; both apply overloads remove older
 * entries of a name, in any letter case, before adding the new one. These methods change a tag in
 * memory only and do nothing for a null tag. addToMP3File is the one that opens and saves a file.
 */
#include "ReplayGainTags.h"

#include "platform/TaggingThread.h"

#include <QFile>

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace {

const char* const kTrackGain = "REPLAYGAIN_TRACK_GAIN";
const char* const kTrackPeak = "REPLAYGAIN_TRACK_PEAK";
const char* const kAlbumGain = "REPLAYGAIN_ALBUM_GAIN";
const char* const kAlbumPeak = "REPLAYGAIN_ALBUM_PEAK";

bool isReplayGainName(const TagLib::String& name)
{
    // The prefix also catches ReplayGain names beyond the four above, whatever their letter case.
    return name.upper().startsWith("REPLAYGAIN_");
}

TagLib::String taglibText(const QString& text)
{
    // toStdString yields UTF-8, and TagLib would take the bytes for Latin-1 unless told so.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// The figures present, as (name, text) pairs.
template <typename Visit>
void forEachFigure(const ReplayGainValues& values, Visit visit)
{
    // A figure of 0 is present and gets written; only a missing one is skipped.
    if (values.trackGain)
        visit(kTrackGain, ReplayGainTags::gainText(*values.trackGain));
    if (values.trackPeak)
        visit(kTrackPeak, ReplayGainTags::peakText(*values.trackPeak));
    if (values.albumGain)
        visit(kAlbumGain, ReplayGainTags::gainText(*values.albumGain));
    if (values.albumPeak)
        visit(kAlbumPeak, ReplayGainTags::peakText(*values.albumPeak));
}

// Removes the TXXX frames whose description equals name, ignoring case; an empty name stands for
// all ReplayGain frames.
void removeFrame(TagLib::ID3v2::Tag* tag, const TagLib::String& name)
{
    // The list is a copy, because removeFrame takes entries out of the tag's own list during the
    // walk.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (txxx
            && (name.isEmpty() ? isReplayGainName(txxx->description()) : txxx->description().upper() == name.upper()))
            tag->removeFrame(frame);
    }
}

} // namespace

QString ReplayGainTags::gainText(double gain)
{
    // Two decimals with a point in any locale: -6.537 becomes "-6.54 dB".
    return QStringLiteral("%1 dB").arg(gain, 0, 'f', 2);
}

QString ReplayGainTags::peakText(double peak)
{
    return QString::number(peak, 'f', 6);
}

void ReplayGainTags::removeAll(TagLib::ID3v2::Tag* tag)
{
    if (tag)
        removeFrame(tag, TagLib::String());
}

void ReplayGainTags::removeAll(TagLib::APE::Tag* tag)
{
    if (!tag)
        return;
    // The names are collected first, since removing items while iterating over the tag's map would
    // invalidate the iteration.
    TagLib::StringList names;
    for (const auto& item : tag->itemListMap())
        if (isReplayGainName(item.first))
            names.append(item.first);
    for (const auto& name : names)
        tag->removeItem(name);
}

void ReplayGainTags::apply(TagLib::ID3v2::Tag* tag, const ReplayGainValues& values)
{
    if (!tag)
        return;
    forEachFigure(values, [&](const char* name, const QString& text) {
        // The removal must come before addFrame, or it would take the new frame out as well.
        removeFrame(tag, name);
        // Latin-1 is enough here, as the names and the formatted figures are plain ASCII.
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
        frame->setDescription(name);
        frame->setText(taglibText(text));
        tag->addFrame(frame); // the tag owns its frames
    });
}

void ReplayGainTags::setUserText(TagLib::ID3v2::Tag* tag, const QString& description, const QString& text)
{
    if (!tag)
        return;
    const TagLib::String name = taglibText(description);
    // The description must not be empty, because removeFrame reads an empty name as all ReplayGain
    // frames.
    removeFrame(tag, name);
    // Free text can hold characters outside Latin-1, unlike the figures above.
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(name);
    frame->setText(taglibText(text));
    tag->addFrame(frame); // the tag owns its frames
}

void ReplayGainTags::apply(TagLib::APE::Tag* tag, const ReplayGainValues& values)
{
    if (!tag)
        return;
    forEachFigure(values, [&](const char* name, const QString& text) {
        TagLib::StringList names;
        for (const auto& item : tag->itemListMap())
            if (item.first.upper() == TagLib::String(name))
                names.append(item.first);
        for (const auto& old : names)
            tag->removeItem(old);
        tag->addValue(name, taglibText(text), true);
    });
}

bool ReplayGainTags::addToMP3File(const QString& path, const ReplayGainValues& values, int id3v2MajorVersion,
                                  bool intoID3v2, bool intoAPE)
{
    TaggingThread::assertCurrent();
    // The false skips the reading of audio properties, which are not needed for tagging.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid())
        return false;
    // Collects the tag kinds that were changed; if it stays 0, the file is not saved and the
    // result is false.
    int tags = 0;
    if (intoID3v2) {
        apply(file.ID3v2Tag(true), values);
        tags |= TagLib::MPEG::File::ID3v2;
    }
    if (intoAPE && file.hasAPETag()) {
        apply(file.APETag(false), values);
        tags |= TagLib::MPEG::File::APE;
    }
    if (tags == 0)
        return false;
    // StripNone leaves tags outside the mask in the file, and DoNotDuplicate stops TagLib from
    // copying values between ID3v1 and ID3v2. Any version other than 3 is written as ID3v2.4.
    return file.save(tags, TagLib::File::StripNone, id3v2MajorVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}
