/*
 * Turns an audio file into a metadata record. The format detected for the path selects a single
 * reader, which maps the file's tags and audio properties into the record; a common step then adds
 * location, size, date and the fallbacks for artwork and title. The TagLib readers share a
 * template that opens the file, sets fixed texts and runs a lambda on a valid file. The order of
 * calls matters: several fields are filled only while still absent, so an earlier source takes
 * precedence over a later one. Exceptions end in metadataFromFile, which still returns a record.
 */
#include "metadata/MetadataReader.h"

#include "decoding/FormatTable.h"
#include "decoding/ReadOnlyTagFile.h"
#include "decoding/VTADSDFile.h"
#include "metadata/ASFAttributeOrder.h"
#include "metadata/DSFFile.h"
#include "metadata/FFmpegMetadataReader.h"
#include "metadata/NamingScheme.h"
#include "metadata/PlatformAudioFileInfo.h"
#include "metadata/TagFieldConversions.h"
#include "platform/ErrorLog.h"
#include "platform/MPEGFrameHeader.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/itfile.h>
#include <taglib/modfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/s3mfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xmfile.h>

#include <exception>
#include <functional>

namespace {

// Audio properties every TagLib reader takes: length in whole seconds, bit
// rate in bits per second, sample rate and channels.
void addBasicProperties(const TagLib::AudioProperties& properties, AudioMetadata* metadata)
{
    metadata->setSourceLength(double(properties.length()));
    // TagLib gives the bit rate in kilobits per second, so 320 becomes 320000. The value is
    // widened to 64 bits before the multiplication, which therefore cannot overflow an int.
    metadata->setSourceBitrate(qint64(properties.bitrate()) * 1000);
    metadata->setSourceSampleRate(properties.sampleRate());
    metadata->setSourceChannels(properties.channels());
}

// Major and revision number follow the fixed "2", so a tag with major version 3 and revision 0 is
// named "ID3v2.3.0". The tag is dereferenced unchecked and must not be null.
QString id3v2TagName(TagLib::ID3v2::Tag* tag)
{
    return QStringLiteral("ID3v2.%1.%2").arg(tag->header()->majorVersion()).arg(tag->header()->revisionNumber());
}

// "APE Tag v2.00" in MP3 files, "APE Tag v2.0" in the others.
QString apeTagName(TagLib::APE::Tag* tag, int decimals)
{
    // The APE footer stores its version in thousandths: 2000 * 0.001 is 2.0, shown as "2.00" with
    // two decimals and "2.0" with one.
    return QStringLiteral("APE Tag v%1").arg(tag->footer()->version() * 0.001, 0, 'f', decimals);
}

// The tags of a file with several tag kinds, looked at in order: each present
// one is mapped and named; the names end up joined in sourceTagFormat.
class TagFormatList {
public:
    // The list borrows the record, which has to outlive it. Mapping happens at once in each add
    // call; only the names wait for store().
    explicit TagFormatList(AudioMetadata* metadata)
        : m_metadata(metadata)
    {
    }

    // TagLib can hand out a tag object even when the file on disk has no such tag, so the present
    // flag decides and the pointer is only guarded against null. The sequence of the add calls in
    // a reader is both the order of mapping and the order of the names.
    void addID3v2(bool present, TagLib::ID3v2::Tag* tag)
    {
        if (present && tag) {
            AudioMetadata::addInfoFromID3v2Tag(tag, m_metadata);
            m_names.append(id3v2TagName(tag));
        }
    }
    void addID3v1(bool present, TagLib::ID3v1::Tag* tag)
    {
        if (present && tag) {
            AudioMetadata::addInfoFromID3v1Tag(tag, m_metadata);
            m_names.append(QStringLiteral("ID3v1"));
        }
    }
    void addAPE(bool present, TagLib::APE::Tag* tag, int decimals)
    {
        if (present && tag) {
            AudioMetadata::addInfoFromAPETag(tag, m_metadata);
            m_names.append(apeTagName(tag, decimals));
        }
    }
    void addXiph(bool present, TagLib::Ogg::XiphComment* tag)
    {
        if (present && tag) {
            AudioMetadata::addInfoFromVorbisTag(tag, m_metadata);
            m_names.append(QStringLiteral("Vorbis"));
        }
    }
    // To be called after the last add, for example giving "ID3v2.3.0, ID3v1". Names added later
    // would not reach the record, and a file without tags passes on an empty text.
    void store() { m_metadata->setSourceTagFormat(m_names.join(QStringLiteral(", "))); }

private:
    AudioMetadata* m_metadata;
    QStringList m_names;
};

// The common course of a TagLib reader: open the file with its class, make the
// record with the family's fixed texts, fill the rest only when TagLib finds
// the file valid.
template <class File>
AudioMetadataPtr readWithTagLib(const QString& path, bool readProperties, const char* kind, const char* format,
                                const std::function<void(File&, AudioMetadata*)>& fill)
{
    // Readers that pass false for readProperties skip TagLib's parsing of audio properties and ask
    // PlatformAudioFileInfo afterwards. The file lives only as long as this function, so fill must
    // not keep pointers to the file or its tags.
    ReadOnlyTagFile<File> opened(path, readProperties);
    File& file = opened.file();
    auto metadata = std::make_shared<AudioMetadata>();
    // A null kind or format leaves that field unset here. Readers use this when the text depends
    // on the file's content, such as a codec version, or is set at a later step.
    if (kind)
        metadata->setSourceKind(QString::fromUtf8(kind));
    if (format)
        metadata->setSourceFormat(QString::fromUtf8(format));
    // An invalid file is no error: the record comes back with just the fixed texts. The result is
    // never null, which lets callers pass metadata.get() on without a check.
    if (file.isValid())
        fill(file, metadata.get());
    return metadata;
}

// For files with a single kind of Xiph comment (the Ogg family): the tag
// format is named only when the comment is there.
void addXiphComment(TagLib::Ogg::XiphComment* tag, AudioMetadata* metadata)
{
    if (!tag)
        return;
    AudioMetadata::addInfoFromVorbisTag(tag, metadata);
    metadata->setSourceTagFormat(QStringLiteral("Vorbis"));
}

// Every picture block, the first front cover leading.
void addFLACPictures(TagLib::FLAC::File& file, AudioMetadata* metadata)
{
    // The loop keeps the order of the blocks and passes each picture's type number along; it does
    // not itself move a front cover to the start. FLAC uses the same type numbers as ID3v2, where
    // 3 is the front cover.
    std::vector<TagFieldConversions::TagPicture> found;
    for (const TagLib::FLAC::Picture* picture : file.pictureList())
        found.push_back({TagFieldConversions::bytes(picture->data()), int(picture->type()),
                         TagFieldConversions::text(picture->description()), QString()});
    TagFieldConversions::setArtworksIfAbsent(metadata, found);
}

// The format and channel-mode texts of the first MPEG frame and the bit-rate
// mode its Xing/Info header tells, also when the frame begins the file (an
// MP3 without an ID3v2 tag).
void addMPEGFrameInfo(TagLib::MPEG::File& file, AudioMetadata* metadata)
{
    // A negative offset means that TagLib found no MPEG frame, and the three texts are then left
    // alone. Offset 0 is a real position, so the test must not be "<= 0".
    const long offset = file.firstFrameOffset();
    if (offset < 0)
        return;
    // The Xing/Info header follows the 4-byte frame header and the side information, which is
    // longest in MPEG-1 stereo with 32 bytes: 4 + 32 = 36. In MPEG-1 mono it is 17 bytes, giving
    // offset 21.
    constexpr unsigned kLongestXingOffset = 36;
    constexpr unsigned kXingBytes = 16;
    file.seek(offset);
    // One read of 36 + 16 = 52 bytes covers the frame header and the start of a Xing header at any
    // of its offsets. Near the end of the file the block can be shorter. The view made from it
    // next owns nothing, so this buffer has to stay alive while the view is used.
    const TagLib::ByteVector bytes = file.readBlock(kLongestXingOffset + kXingBytes);
    const QByteArrayView frame(bytes.data(), qsizetype(bytes.size()));
    const auto header = MPEGFrameHeader::parse(frame);
    if (!header)
        return;
    metadata->setSourceFormat(header->formatName());
    metadata->setSourceChannelMode(header->channelModeName());
    // Guards against a short read: a header at offset 21 needs 37 bytes, one at offset 36 needs
    // all 52. Without enough bytes, or without a recognised mode, the bit-rate mode stays as it
    // was, while format and channel mode are already set.
    if (frame.size() >= header->xingHeaderOffset() + qsizetype(kXingBytes)) {
        if (const auto mode = MPEGFrameHeader::bitrateModeOfFrame(frame))
            metadata->setSourceBitrateMode(*mode);
    }
}

// Tracker modules: properties, tempo and tracker text of XM, IT and S3M,
// then the module's own tag.
template <class File>
AudioMetadataPtr readModule(const QString& path, const std::function<void(File&, AudioMetadata*)>& addTracker)
{
    // No fixed format text is given, because addTracker supplies it once the properties are known.
    // A module that TagLib finds invalid ends up with its kind alone.
    auto metadata = readWithTagLib<File>(path, true, "Module File", nullptr, [&](File& file, AudioMetadata* md) {
        if (auto* properties = file.audioProperties()) {
            md->setSourceLength(double(properties->length()));
            md->setSourceChannels(properties->channels());
            // A fixed value, not one read from the module.
            md->setSourceSampleSize(16);
            // Called only inside the null check of the properties. The tracker lambdas rely on
            // this and dereference audioProperties() without a check of their own.
            addTracker(file, md);
        }
        TagLib::Mod::Tag* tag = file.tag();
        if (!tag)
            return;
        md->setSourceTagFormat(QStringLiteral("Module Tag"));
        // TagLib 1.13 no longer tells a null text from an empty one.
        using C = TagFieldConversions;
        // TagLib's module tag has no album, artist, genre, year or track: it returns empty texts
        // and zeros for them, which leave the fields unset. Title, comment and tracker name are
        // the ones that can carry a value.
        C::setNonEmptyIfAbsent(md, tag->album(), &AudioMetadata::albumTitle, &AudioMetadata::setAlbumTitle);
        C::setNonEmptyIfAbsent(md, tag->artist(), &AudioMetadata::trackArtist, &AudioMetadata::setTrackArtist);
        C::setNonEmptyIfAbsent(md, tag->genre(), &AudioMetadata::trackGenre, &AudioMetadata::setTrackGenre);
        C::setNonZeroIfAbsent(md, tag->year(), &AudioMetadata::trackYear, &AudioMetadata::setTrackYear);
        C::setNonEmptyIfAbsent(md, tag->comment(), &AudioMetadata::trackComment, &AudioMetadata::setTrackComment);
        C::setNonEmptyIfAbsent(md, tag->title(), &AudioMetadata::trackTitle, &AudioMetadata::setTrackTitle);
        C::setNonZeroIfAbsent(md, tag->track(), &AudioMetadata::trackNumber, &AudioMetadata::setTrackNumber);
        // The tracker name is stored as the grouping, and only when the record has no grouping
        // yet.
        C::setNonEmptyIfAbsent(md, tag->trackerName(), &AudioMetadata::grouping, &AudioMetadata::setGrouping);
    });
    metadata->setSourceKind(QStringLiteral("Module File"));
    return metadata;
}

// The module's initial tempo in beats per minute and its tracker text. TagLib
// names the initial tempo bpmSpeed() in XM modules but tempo() in IT and S3M
// modules (where bpmSpeed() is the initial speed in ticks per row).
void addTrackerInfo(unsigned initialTempo, const char* pattern, unsigned version, AudioMetadata* metadata)
{
    // Set without a test for zero or for an earlier value, unlike the tag fields in readModule.
    metadata->setBpm(initialTempo);
    // The version is narrowed to 16 bits and written in decimal, so an XM version of 0x0104
    // appears as 260 in the text. The pattern must contain "%1".
    metadata->setSourceFormat(QString::fromLatin1(pattern).arg(std::uint16_t(version)));
}

// Properties of the lossless families: the basic ones, the sample size and
// the format text that names the coding's version.
void addPropertiesWithFormat(const TagLib::AudioProperties& properties, int sampleSize, const QString& format,
                             AudioMetadata* metadata)
{
    // The sample size comes as a separate argument because TagLib's common AudioProperties class
    // has no such value; only the classes of some formats do.
    addBasicProperties(properties, metadata);
    metadata->setSourceSampleSize(sampleSize);
    metadata->setSourceFormat(format);
}

// Monkey's Audio, WavPack and Musepack: an APE tag before an ID3v1 tag.
template <class File>
void addAPEAndID3v1Tags(File& file, AudioMetadata* metadata)
{
    // The APE tag is mapped first, so its longer texts come before the ID3v1 ones, which that
    // format limits to 30 characters.
    TagFormatList tags(metadata);
    tags.addAPE(file.hasAPETag(), file.APETag(), 1);
    tags.addID3v1(file.hasID3v1Tag(), file.ID3v1Tag());
    tags.store();
}

// The APEv2 tag at the end of a file whose TagLib class knows none (TagLib's
// TrueAudio class reads ID3v2 and ID3v1 only, while taggers write APE tags
// to TrueAudio files): its footer at the end, or before an ID3v1 tag.
std::unique_ptr<TagLib::APE::Tag> trailingAPETag(TagLib::File& file, bool hasID3v1)
{
    // An APE footer is 32 bytes and an ID3v1 tag 128, so the footer starts 32 bytes before the
    // end, or 32 + 128 = 160 when an ID3v1 tag follows. In a file of 1,000,000 bytes these are
    // offsets 999,968 and 999,840. The value -1 marks the second place as not applicable; files
    // too short for a footer also give a negative offset and are skipped.
    for (const long footer : {file.length() - 32, hasID3v1 ? file.length() - 160 : -1L}) {
        if (footer < 0)
            continue;
        file.seek(footer);
        // "APETAGEX" is the 8-byte mark of an APE footer; a shorter block at the end of the file
        // simply does not match. The tag is built from the footer's offset and given a pointer to
        // the file, so it should be used while the file is open. The caller owns it, since the
        // file class knows nothing of it.
        if (file.readBlock(8) == "APETAGEX")
            return std::make_unique<TagLib::APE::Tag>(&file, footer);
    }
    return nullptr;
}

} // namespace

// Never returns null and lets no exception out. The record is declared outside the try block, so
// when addCommonInfo throws, what the reader had already gathered is kept. When the reader itself
// throws, the caller gets an empty record without even the location.
AudioMetadataPtr AudioMetadata::metadataFromFile(const QString& path)
{
    AudioMetadataPtr metadata;
    try {
        metadata = MetadataReader::readerResultForFile(path);
        MetadataReader::addCommonInfo(path, metadata.get());
    } catch (const std::exception& e) {
        ErrorLog::logMessage(QStringLiteral("Could Not Initialize Audio Metadata for: %1 Error: %2")
                                 .arg(path, QString::fromUtf8(e.what())));
    } catch (...) {
        // Errors without a description are dropped silently.
    }
    return metadata ? metadata : std::make_shared<AudioMetadata>();
}

AudioMetadataPtr MetadataReader::readerResultForFile(const QString& path)
{
    using Reader = FormatTable::Reader;
    // The switch has no default: Platform breaks out to the return below it, and a value without a
    // case would end there too. A new reader therefore needs its own case here.
    switch (FormatTable::formatOfFile(path).reader) {
    case Reader::FLAC:
        return metadataFromFLACFile(path);
    case Reader::WMA:
        return metadataFromWMAFile(path);
    case Reader::MP3:
        return metadataFromMP3File(path);
    case Reader::MP4:
        return metadataFromMP4File(path);
    case Reader::FFmpeg:
        return FFmpegMetadataReader::metadataFromFFMPEGFile(path);
    case Reader::AIFF:
        return metadataFromAIFFFile(path);
    case Reader::WAVE:
        return metadataFromWAVEFile(path);
    case Reader::MonkeysAudio:
        return metadataFromMonkeysAudioFile(path);
    case Reader::TrueAudio:
        return metadataFromTrueAudioFile(path);
    case Reader::WavPack:
        return metadataFromWavPackFile(path);
    case Reader::Musepack:
        return metadataFromMusepackFile(path);
    case Reader::Module:
        return metadataFromModFile(path);
    case Reader::DSD:
        return metadataFromDSDFile(path);
    case Reader::OggVorbis:
        return metadataFromOggVorbisFile(path);
    case Reader::OggFLAC:
        return metadataFromOggFLACFile(path);
    case Reader::OggSpeex:
        return metadataFromOggSpeexFile(path);
    case Reader::OggOpus:
        return metadataFromOpusFile(path);
    // An Ogg stream of unknown kind gets an empty record and is not passed to the platform reader.
    // Location, size and the fallbacks are still added by addCommonInfo.
    case Reader::UnknownOgg:
        return std::make_shared<AudioMetadata>();
    case Reader::Platform:
        break;
    }
    return metadataFromPlatformFile(path);
}

// Has to run after the reader, because the artwork and title fallbacks look at what the tags left
// missing. The record is dereferenced at once and must not be null.
void MetadataReader::addCommonInfo(const QString& path, AudioMetadata* metadata)
{
    metadata->setSourceLocation(path);

    const QFileInfo info(path);
    // For a path that does not exist, size and modification date stay unset; the location is
    // recorded all the same.
    if (info.exists()) {
        metadata->setSourceFileSize(info.size());
        metadata->setSourceDateModified(info.lastModified());
    }

    SettingsStore& settings = SettingsStore::standardUserDefaults();
    // Artwork already in the record wins, so image files beside the audio file are looked for only
    // when the tags gave none and the setting is on.
    if (settings.boolForKey(SettingsKeys::readAlbumArtworkFromFile) && !metadata->albumArtwork()) {
        // Several patterns separated by ";" ("cover.*;folder.*"): the first
        // that finds an image wins. Split before the specifiers are filled
        // in, so that a ";" inside a tag value stays part of the name.
        const QStringList patterns =
            settings.stringForKey(SettingsKeys::readAlbumArtworkFileName).split(u';', Qt::SkipEmptyParts);
        for (const QString& pattern : patterns) {
            // Trimming allows spaces around the ";" as in "cover.*; folder.*". The resulting name
            // is taken relative to the audio file's folder, while an absolute path would be used
            // as it stands.
            const QString name = formatRecordNamingScheme(pattern.trimmed(), metadata, nullptr, path, true);
            AudioMetadata::readAlbumArtworkFromFilename(QDir(info.path()).filePath(name), metadata);
            // Success is seen from the record itself: once the call above has put an artwork
            // there, the remaining patterns are not tried.
            if (metadata->albumArtwork())
                break;
        }
    }

    // This follows the artwork search, so the naming patterns were filled in while a missing title
    // was still missing, not with the file name in its place.
    if (!metadata->trackTitle() && settings.boolForKey(SettingsKeys::fallbackOnFilenameWhenTitleIsMissing)) {
        // completeBaseName() cuts at the last dot only: "01. Song.live.flac" gives "01.
        // Song.live". The second field receives the same text only when the title came from the
        // file name.
        metadata->setTrackTitle(info.completeBaseName());
        metadata->setFileNameTitle(info.completeBaseName());
    }
}

AudioMetadataPtr MetadataReader::metadataFromFLACFile(const QString& path)
{
    return readWithTagLib<TagLib::FLAC::File>(path, true, "FLAC", "Free Lossless Audio Codec",
                                              [](TagLib::FLAC::File& file, AudioMetadata* metadata) {
                                                  // The picture blocks come before the pictures of any tag.
                                                  addFLACPictures(file, metadata);
                                                  TagFormatList tags(metadata);
                                                  // The Vorbis comment is FLAC's native tag and is
                                                  // mapped before the ID3 tags that some programs add
                                                  // to such files.
                                                  tags.addXiph(file.hasXiphComment(), file.xiphComment());
                                                  tags.addID3v2(file.hasID3v2Tag(), file.ID3v2Tag());
                                                  tags.addID3v1(file.hasID3v1Tag(), file.ID3v1Tag());
                                                  tags.store();
                                                  if (auto* properties = file.audioProperties()) {
                                                      addBasicProperties(*properties, metadata);
                                                      metadata->setSourceSampleSize(properties->bitsPerSample());
                                                  }
                                              });
}

AudioMetadataPtr MetadataReader::metadataFromOggFLACFile(const QString& path)
{
    return readWithTagLib<TagLib::Ogg::FLAC::File>(path, true, "OGG FLAC", "Free Lossless Audio Codec",
                                                   [](TagLib::Ogg::FLAC::File& file, AudioMetadata* metadata) {
                                                       // The flag turns an absent comment into null, on
                                                       // which addXiphComment neither maps fields nor names
                                                       // a tag format. The tag pointer alone would not tell
                                                       // whether the file holds a comment.
                                                       addXiphComment(file.hasXiphComment() ? file.tag() : nullptr,
                                                                      metadata);
                                                       if (auto* properties = file.audioProperties()) {
                                                           addBasicProperties(*properties, metadata);
                                                           metadata->setSourceSampleSize(properties->bitsPerSample());
                                                       }
                                                   });
}

AudioMetadataPtr MetadataReader::metadataFromOggVorbisFile(const QString& path)
{
    return readWithTagLib<TagLib::Ogg::Vorbis::File>(
        path, true, "OGG Vorbis", "Vorbis", [](TagLib::Ogg::Vorbis::File& file, AudioMetadata* metadata) {
            addXiphComment(file.tag(), metadata);
            if (auto* properties = file.audioProperties()) {
                addBasicProperties(*properties, metadata);
                // A Vorbis header may leave its bit-rate limits at 0, meaning not set. Two equal
                // zeros must not count as constant, hence the first test: 128000 and 128000 give
                // "CBR", 0 and 0 give "VBR".
                const bool constant =
                    properties->bitrateMinimum() != 0 && properties->bitrateMinimum() == properties->bitrateMaximum();
                metadata->setSourceBitrateMode(constant ? QStringLiteral("CBR") : QStringLiteral("VBR"));
            }
        });
}

AudioMetadataPtr MetadataReader::metadataFromOggSpeexFile(const QString& path)
{
    return readWithTagLib<TagLib::Ogg::Speex::File>(
        path, true, "OGG Speex", nullptr, [](TagLib::Ogg::Speex::File& file, AudioMetadata* metadata) {
            addXiphComment(file.tag(), metadata);
            if (auto* properties = file.audioProperties()) {
                addBasicProperties(*properties, metadata);
                // The format can be named only now, since the version comes from the stream's
                // header; without properties it stays unset.
                metadata->setSourceFormat(QStringLiteral("Speex v%1").arg(properties->speexVersion()));
            }
        });
}

AudioMetadataPtr MetadataReader::metadataFromOpusFile(const QString& path)
{
    return readWithTagLib<TagLib::Ogg::Opus::File>(
        path, true, "Ogg Opus", "Opus", [](TagLib::Ogg::Opus::File& file, AudioMetadata* metadata) {
            addXiphComment(file.tag(), metadata);
            if (auto* properties = file.audioProperties()) {
                // These three values are set by hand instead of through addBasicProperties, so the
                // bit rate stays unset. TagLib reports 48000 as the sample rate of every Opus
                // file.
                metadata->setSourceLength(double(properties->lengthInSeconds()));
                metadata->setSourceSampleRate(properties->sampleRate());
                metadata->setSourceChannels(properties->channels());
            }
        });
}

AudioMetadataPtr MetadataReader::metadataFromWMAFile(const QString& path)
{
    return readWithTagLib<TagLib::ASF::File>(path, true, "Windows Media", "Windows Media Audio",
                                             [&path](TagLib::ASF::File& file, AudioMetadata* metadata) {
                                                 if (TagLib::ASF::Tag* tag = file.tag()) {
                                                     // Works on the tag object that the next call maps,
                                                     // so it has to come first; swapped, the mapping
                                                     // would see the attributes as they were before.
                                                     ASFAttributeOrder::restore(path, tag);
                                                     AudioMetadata::addInfoFromASFTag(tag, metadata);
                                                     metadata->setSourceTagFormat(QStringLiteral("ASF"));
                                                 }
                                                 if (auto* properties = file.audioProperties())
                                                     addBasicProperties(*properties, metadata);
                                             });
}

AudioMetadataPtr MetadataReader::metadataFromMP3File(const QString& path)
{
    // Kind, format and properties are left out here: the format comes from the first MPEG frame,
    // and the platform reader is asked once TagLib is done.
    auto metadata = readWithTagLib<TagLib::MPEG::File>(path, false, nullptr, nullptr,
                                                       [](TagLib::MPEG::File& file, AudioMetadata* metadata) {
                                                           TagFormatList tags(metadata);
                                                           tags.addID3v2(file.hasID3v2Tag(), file.ID3v2Tag());
                                                           tags.addID3v1(file.hasID3v1Tag(), file.ID3v1Tag());
                                                           // The APE tag comes last here, while
                                                           // addAPEAndID3v1Tags puts it first. With all three
                                                           // tags present the names read, for example,
                                                           // "ID3v2.3.0, ID3v1, APE Tag v2.00".
                                                           tags.addAPE(file.hasAPETag(), file.APETag(), 2);
                                                           tags.store();
                                                           // Needs the open file to read the frame's bytes, so
                                                           // it belongs inside the lambda; after readWithTagLib
                                                           // returns, the file object is gone.
                                                           addMPEGFrameInfo(file, metadata);
                                                       });
    PlatformAudioFileInfo::getCoreAudioInfoFromFile(path, metadata.get());
    return metadata;
}

AudioMetadataPtr MetadataReader::metadataFromMP4File(const QString& path)
{
    auto metadata = readWithTagLib<TagLib::MP4::File>(
        path, false, nullptr, nullptr, [](TagLib::MP4::File& file, AudioMetadata* metadata) {
            if (file.hasMP4Tag() && file.tag()) {
                AudioMetadata::addInfoFromMP4Tag(file.tag(), metadata);
                metadata->setSourceTagFormat(QStringLiteral("MP4 Metadata"));
            }
        });
    // Runs for an invalid file too, as the template returns a record in any case. Unlike AIFF and
    // WAVE, this reader calls the variant for the audio information alone.
    PlatformAudioFileInfo::getCoreAudioInfoFromFile(path, metadata.get());
    return metadata;
}

AudioMetadataPtr MetadataReader::metadataFromAIFFFile(const QString& path)
{
    auto metadata = readWithTagLib<TagLib::RIFF::AIFF::File>(
        path, false, nullptr, nullptr, [](TagLib::RIFF::AIFF::File& file, AudioMetadata* metadata) {
            if (file.hasID3v2Tag() && file.tag()) {
                AudioMetadata::addInfoFromID3v2Tag(file.tag(), metadata);
                metadata->setSourceTagFormat(id3v2TagName(file.tag()));
            }
        });
    // Properties, then the NAME, AUTH, ANNO and "(c) " chunks, the loop and
    // MIDI chunks, for what the ID3v2 tag does not hold.
    PlatformAudioFileInfo::getCoreAudioInfoAndMetadataFromFile(path, metadata.get());
    return metadata;
}

AudioMetadataPtr MetadataReader::metadataFromWAVEFile(const QString& path)
{
    auto metadata = readWithTagLib<TagLib::RIFF::WAV::File>(
        path, false, "WAVE", nullptr, [](TagLib::RIFF::WAV::File& file, AudioMetadata* metadata) {
            if (file.hasID3v2Tag() && file.ID3v2Tag()) {
                AudioMetadata::addInfoFromID3v2Tag(file.ID3v2Tag(), metadata);
                metadata->setSourceTagFormat(id3v2TagName(file.ID3v2Tag()));
            }
        });
    // Properties, then the LIST/INFO chunk, for what the ID3v2 tag does not hold.
    PlatformAudioFileInfo::getCoreAudioInfoAndMetadataFromFile(path, metadata.get());
    return metadata;
}

AudioMetadataPtr MetadataReader::metadataFromMonkeysAudioFile(const QString& path)
{
    return readWithTagLib<TagLib::APE::File>(
        path, true, "Monkey's Audio", nullptr, [](TagLib::APE::File& file, AudioMetadata* metadata) {
            addAPEAndID3v1Tags(file, metadata);
            // The version is written as the plain number that TagLib gives, in thousandths, so
            // version 3.99 reads "APE v3990".
            if (auto* properties = file.audioProperties())
                addPropertiesWithFormat(*properties, properties->bitsPerSample(),
                                        QStringLiteral("APE v%1").arg(properties->version()), metadata);
        });
}

AudioMetadataPtr MetadataReader::metadataFromTrueAudioFile(const QString& path)
{
    return readWithTagLib<TagLib::TrueAudio::File>(
        path, true, "True Audio", nullptr, [](TagLib::TrueAudio::File& file, AudioMetadata* metadata) {
            TagFormatList tags(metadata);
            // The APE tag that taggers write first, then the ID3 tags.
            const std::unique_ptr<TagLib::APE::Tag> ape = trailingAPETag(file, file.hasID3v1Tag());
            // The list only borrows the tag, which ape frees when the lambda ends, while the file
            // is still open. When no footer was found, ape is null and the call does nothing.
            tags.addAPE(ape != nullptr, ape.get(), 2);
            tags.addID3v2(file.hasID3v2Tag(), file.ID3v2Tag());
            tags.addID3v1(file.hasID3v1Tag(), file.ID3v1Tag());
            tags.store();
            if (auto* properties = file.audioProperties())
                addPropertiesWithFormat(*properties, properties->bitsPerSample(),
                                        QStringLiteral("TTA v%1").arg(properties->ttaVersion()), metadata);
        });
}

AudioMetadataPtr MetadataReader::metadataFromDSDFile(const QString& path)
{
    // Case is ignored, and any suffix other than "dsf" counts as DFF. This one flag decides both
    // the format text and whether the DSD reader is asked below.
    const bool dsf = QFileInfo(path).suffix().toLower() == "dsf";
    auto metadata =
        readWithTagLib<DSFFile>(path, true, "DSD", dsf ? "DSF" : "DFF", [](DSFFile& file, AudioMetadata* metadata) {
            if (file.hasID3v2Tag()) {
                AudioMetadata::addInfoFromID3v2Tag(file.tag(), metadata);
                metadata->setSourceTagFormat(id3v2TagName(file.tag()));
            }
            if (auto* properties = file.audioProperties()) {
                addBasicProperties(*properties, metadata);
                metadata->setSourceSampleSize(properties->bitsPerSample());
            }
        });
    // TagLib's file class knows only DSF: a DSDIFF file's properties come
    // from the DSD reader, with the same units as DSF's.
    if (!dsf) {
        // The test for a positive rate also protects the division by it further down. If the file
        // cannot be opened or has no rate, the record keeps just the kind and format texts from
        // the template.
        if (const auto dff = VTADSDFile::initWithFilename(path, 8); dff && dff->dsdSampleRate() > 0) {
            metadata->setSourceSampleRate(dff->dsdSampleRate());
            metadata->setSourceChannels(dff->channels());
            metadata->setSourceSampleSize(1);
            metadata->setSourceLength(double(dff->totalDSDSamples() / dff->dsdSampleRate()));
            // DSD has one bit per sample, so rate times channels is the bit rate. Dividing and
            // multiplying by 1000 drops the part below a kilobit, in line with TagLib's whole
            // kilobits: 2822400 * 2 = 5644800 becomes 5644000.
            metadata->setSourceBitrate(qint64(dff->dsdSampleRate()) * dff->channels() / 1000 * 1000);
        }
    }
    return metadata;
}

AudioMetadataPtr MetadataReader::metadataFromWavPackFile(const QString& path)
{
    return readWithTagLib<TagLib::WavPack::File>(
        path, true, "WavPack", nullptr, [](TagLib::WavPack::File& file, AudioMetadata* metadata) {
            addAPEAndID3v1Tags(file, metadata);
            if (auto* properties = file.audioProperties())
                addPropertiesWithFormat(*properties, properties->bitsPerSample(),
                                        QStringLiteral("WavPack v%1").arg(properties->version()), metadata);
        });
}

AudioMetadataPtr MetadataReader::metadataFromMusepackFile(const QString& path)
{
    return readWithTagLib<TagLib::MPC::File>(
        path, true, "Musepack", nullptr, [](TagLib::MPC::File& file, AudioMetadata* metadata) {
            addAPEAndID3v1Tags(file, metadata);
            // The sample size is a fixed 16 because TagLib's Musepack properties offer none.
            if (auto* properties = file.audioProperties())
                addPropertiesWithFormat(*properties, 16, QStringLiteral("MPC v%1").arg(properties->mpcVersion()),
                                        metadata);
        });
}

AudioMetadataPtr MetadataReader::metadataFromModFile(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // The TagLib class is chosen by the lower-cased suffix alone. A module with the wrong suffix
    // is opened by the wrong class, and if that class finds it invalid, the record keeps only its
    // kind.
    if (extension == "xm") {
        return readModule<TagLib::XM::File>(path, [](TagLib::XM::File& file, AudioMetadata* metadata) {
            const auto* properties = file.audioProperties();
            addTrackerInfo(properties->bpmSpeed(), "Fast Tracker 2 v%1", properties->version(), metadata);
        });
    }
    if (extension == "it") {
        return readModule<TagLib::IT::File>(path, [](TagLib::IT::File& file, AudioMetadata* metadata) {
            const auto* properties = file.audioProperties();
            addTrackerInfo(properties->tempo(), "Impulse Tracker v%1", properties->version(), metadata);
        });
    }
    if (extension == "s3m") {
        return readModule<TagLib::S3M::File>(path, [](TagLib::S3M::File& file, AudioMetadata* metadata) {
            const auto* properties = file.audioProperties();
            addTrackerInfo(properties->tempo(), "Scream Tracker 3 v%1", properties->trackerVersion(), metadata);
        });
    }
    // Takes every other suffix, and files without one. This lambda sets no tempo and a fixed
    // format text, so its file argument goes unused.
    return readModule<TagLib::Mod::File>(path, [](TagLib::Mod::File&, AudioMetadata* metadata) {
        metadata->setSourceFormat(QStringLiteral("Module File"));
    });
}

AudioMetadataPtr MetadataReader::metadataFromPlatformFile(const QString& path)
{
    // No TagLib class is involved: the platform call fills a fresh record, which is returned even
    // if nothing could be read.
    auto metadata = std::make_shared<AudioMetadata>();
    PlatformAudioFileInfo::getCoreAudioInfoAndMetadataFromFile(path, metadata.get());
    return metadata;
}
