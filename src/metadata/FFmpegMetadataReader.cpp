/*
 * Builds a metadata record from what libavformat reports about a media file. The container's name,
 * length and bit rate are taken first, then the parameters of one chosen stream, and last the
 * container's dictionary, whose entries are matched by key to the record's setters. Number and
 * date texts pass through shared conversions on the way. A file that cannot be opened gives an
 * empty record rather than a null pointer.
 */
#include "metadata/FFmpegMetadataReader.h"

#include "metadata/DateReader.h"
#include "metadata/TagFieldConversions.h"
#include "platform/ErrorLog.h"
#include "platform/FFmpegHandles.h"
#include "platform/FFmpegInputOpener.h"

namespace {

// "n/total" gives both; a text without "/" only the number.
void setNumberAndTotal(const QString& value, void (AudioMetadata::*setNumber)(const OptionalNumber&),
                       void (AudioMetadata::*setTotal)(const OptionalNumber&), AudioMetadata* metadata)
{
    // "3/12" sets the number 3 and the total 12.
    const auto parsed = TagFieldConversions::numberAndTotal(value);
    (metadata->*setNumber)(parsed.number);
    // Without a total its setter is not called, so a total the record already has stays.
    if (parsed.total)
        (metadata->*setTotal)(*parsed.total);
}

// Matches the whole key without regard to case, so "Artist" and "ARTIST" are the same; a key
// outside the chain is dropped.
void addDictionaryEntry(const QString& key, const QString& value, AudioMetadata* metadata)
{
    const auto is = [&key](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("album"))
        metadata->setAlbumTitle(value);
    else if (is("artist") || is("author"))
        metadata->setTrackArtist(value);
    else if (is("album_artist"))
        metadata->setAlbumArtist(value);
    else if (is("title"))
        metadata->setTrackTitle(value);
    else if (is("comment"))
        metadata->setTrackComment(value);
    else if (is("copyright"))
        metadata->setTrackCopyright(value);
    else if (is("composer"))
        metadata->setTrackComposer(value);
    else if (is("lyrics"))
        metadata->setLyrics(value);
    else if (is("bpm"))
        metadata->setBpm(TagFieldConversions::leadingInteger(value));
    else if (is("compilation"))
        metadata->setPartOfACompilation(TagFieldConversions::leadingInteger(value));
    else if (is("genre"))
        metadata->setTrackGenre(value);
    else if (is("date")) {
        // The year and the full date are read independently: a text may give a year without being
        // accepted as an ISO date.
        if (const auto year = DateReader::yearFromText(value))
            metadata->setTrackYear(*year);
        // Four characters are a bare year, which the year field already covers: "2004" sets no
        // date, "2004-05" would.
        if (const auto date = TagFieldConversions::isoDate(value); date && date->size() > 4)
            metadata->setTrackDate(*date);
    } else if (is("disc"))
        setNumberAndTotal(value, &AudioMetadata::setDiscNumber, &AudioMetadata::setDiscTotal, metadata);
    else if (is("track"))
        setNumberAndTotal(value, &AudioMetadata::setTrackNumber, &AudioMetadata::setTotalTracks, metadata);
}

} // namespace

AudioMetadataPtr FFmpegMetadataReader::metadataFromFFMPEGFile(const QString& path)
{
    auto metadata = std::make_shared<AudioMetadata>();

    AVFormatContextPtr context;
    const int result = FFmpegInputOpener::openWithRetry(context, path);
    // The error number is logged with the path first, then the readable text for the same number.
    if (result != 0) {
        ErrorLog::logMessage(QStringLiteral("FFMPEG Could Not Open Input For File For Metadata Reading: %1 ERROR: %2")
                                 .arg(path)
                                 .arg(result));
        ErrorLog::logMessage(QStringLiteral("%1: %2").arg(path, ffmpegErrorText(result)));
        return metadata;
    }

    metadata->setSourceKind(QString::fromUtf8(context->iformat->name));
    if (context->iformat->long_name)
        metadata->setSourceFormat(QString::fromUtf8(context->iformat->long_name));
    // The division is between integers, so the length is in whole seconds: a duration of 215900000
    // gives 215.
    if (context->duration != AV_NOPTS_VALUE)
        metadata->setSourceLength(double(context->duration / AV_TIME_BASE));
    if (context->bit_rate != 0)
        metadata->setSourceBitrate(context->bit_rate);

    // Probing can fill in codec parameters that the header alone did not give, so it has to come
    // before the streams are looked at.
    avformat_find_stream_info(context.get(), nullptr);
    if (context->nb_streams > 0) {
        // The first audio stream is used; the last stream stands in when none is audio.
        const AVStream* chosen = context->streams[context->nb_streams - 1];
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                chosen = context->streams[i];
                break;
            }
        }
        const AVCodecParameters* parameters = chosen->codecpar;
        // The stream's own rate replaces the container's, but only where the container gave one.
        if (metadata->sourceBitrate() && parameters->bit_rate != 0)
            metadata->setSourceBitrate(parameters->bit_rate);
        if (parameters->sample_rate != 0)
            metadata->setSourceSampleRate(parameters->sample_rate);
        if (parameters->ch_layout.nb_channels != 0)
            metadata->setSourceChannels(parameters->ch_layout.nb_channels);
    }

    const AVDictionaryEntry* entry = nullptr;
    // Handing the previous entry back makes av_dict_get continue after it; null starts at the
    // beginning.
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        addDictionaryEntry(QString::fromUtf8(entry->key), QString::fromUtf8(entry->value), metadata.get());

    return metadata;
}
