/*
 * Answers property queries about one audio file with status codes, handing the values back through
 * out parameters. open builds an AudioSource for what FFmpeg knows of the file; the chunk queries
 * go to an AudioChunkReader that reads the same path when first needed. Until open has succeeded,
 * the queries return kAudioFileNotOpenError, apart from the static fileTypeName, which is a plain
 * table lookup.
 */
#include "AudioFile.h"

#include "platform/AudioChunkReader.h"
#include "platform/AudioSource.h"

namespace {

// FFmpeg's tag keys (and the platform's own, which CAF files carry) onto the
// keys of the platform's information dictionary.
QString infoKey(const QString& key)
{
    // Several tag names lead to one key, so infoDictionary has to settle duplicates: both date and
    // year become year.
    static const QMap<QString, QString> kKeys = {
        {"title", "title"},
        {"artist", "artist"},
        {"author", "artist"},
        {"album", "album"},
        {"genre", "genre"},
        {"comment", "comments"},
        {"comments", "comments"},
        {"date", "year"},
        {"year", "year"},
        {"track", "track number"},
        {"track number", "track number"},
        {"composer", "composer"},
        {"copyright", "copyright"},
        {"encoder", "encoding application"},
        {"encoding application", "encoding application"},
        {"isrc", "ISRC"},
        {"tsrc", "ISRC"},
        {"tbpm", "tempo"},
        {"bpm", "tempo"},
        {"tempo", "tempo"},
        {"tkey", "key signature"},
        {"initialkey", "key signature"},
        {"key signature", "key signature"},
        {"lyricist", "lyricist"},
        {"time signature", "time signature"},
        {"source encoder", "source encoder"},
        {"nominal bit rate", "nominal bit rate"},
        {"channel layout", "channel layout"},
        {"recorded date", "recorded date"},
        {"approximate duration in seconds", "approximate duration in seconds"},
    };
    // Tag case varies between formats, so the lookup is in lower case; an unknown tag gives an
    // empty string and is left out by infoDictionary.
    return kKeys.value(key.toLower());
}

} // namespace

// Constructor and destructor are defined here because the header just declares AudioSource and
// AudioChunkReader, and unique_ptr needs the complete types to delete them.
AudioFile::AudioFile() = default;
AudioFile::~AudioFile() = default;

OSStatus AudioFile::open(const QString& path)
{
    auto source = std::make_unique<AudioSource>();
    if (const OSStatus status = source->open(path))
        return status;
    // Assigned after success alone, so a failed open leaves the earlier file in use.
    m_source = std::move(source);
    m_path = path;
    return kAudioServicesNoError;
}

OSStatus AudioFile::fileType(std::uint32_t& type) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    type = m_source->fileType();
    return kAudioServicesNoError;
}

OSStatus AudioFile::dataFormat(AudioStreamBasicDescription& format) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    format = m_source->dataFormat();
    return kAudioServicesNoError;
}

OSStatus AudioFile::estimatedDuration(double& seconds) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    const AVStream* stream = m_source->stream();
    // The stream's own duration comes first, in units of its time base: 441000 ticks of 1/44100 s
    // are 10 seconds. The container's duration, in AV_TIME_BASE units, is the fallback; with
    // neither, seconds stays untouched.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (m_source->format()->duration != AV_NOPTS_VALUE && m_source->format()->duration > 0)
        seconds = double(m_source->format()->duration) / AV_TIME_BASE;
    else
        return kAudioFileUnsupportedPropertyError;
    return kAudioServicesNoError;
}

OSStatus AudioFile::bitRate(std::uint32_t& bitsPerSecond) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    std::int64_t rate = m_source->stream()->codecpar->bit_rate;
    // Zero means that FFmpeg has no rate for the stream; the container's rate then counts the
    // whole file, other streams included.
    if (rate <= 0)
        rate = m_source->format()->bit_rate;
    if (rate <= 0)
        return kAudioFileUnsupportedPropertyError;
    bitsPerSecond = std::uint32_t(rate);
    return kAudioServicesNoError;
}

OSStatus AudioFile::channelLayout(AudioChannelLayoutPtr& layout) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    layout = m_source->channelLayout();
    return kAudioServicesNoError;
}

AudioChunkReader* AudioFile::chunks() const
{
    if (!m_chunksRead) {
        // Set before the attempt, so that a file without a chunk directory is tried once and not
        // on each query.
        m_chunksRead = true;
        auto reader = std::make_unique<AudioChunkReader>();
        if (reader->open(m_path))
            m_chunks = std::move(reader);
    }
    return m_chunks.get();
}

OSStatus AudioFile::chunkIDs(std::vector<std::uint32_t>& ids) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    // No directory is an error here, while countUserData reports the same case as a count of 0.
    if (!chunks())
        return kAudioFileUnsupportedPropertyError;
    ids = chunks()->chunkIDs();
    return kAudioServicesNoError;
}

OSStatus AudioFile::infoDictionary(QMap<QString, QString>& info) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    info.clear();
    // Container tags are walked before stream tags and the first value for a key stays, so the
    // container wins a conflict.
    for (const AVDictionary* dictionary : {m_source->format()->metadata, m_source->stream()->metadata}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const QString key = infoKey(QString::fromUtf8(entry->key));
            if (!key.isEmpty() && !info.contains(key))
                info.insert(key, QString::fromUtf8(entry->value));
        }
    }
    return kAudioServicesNoError;
}

OSStatus AudioFile::countUserData(std::uint32_t chunkID, std::uint32_t& count) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    count = chunks() ? chunks()->count(chunkID) : 0;
    return kAudioServicesNoError;
}

OSStatus AudioFile::userDataSize(std::uint32_t chunkID, std::uint32_t index, std::uint32_t& size) const
{
    if (!m_source)
        return kAudioFileNotOpenError;
    const AudioChunkReader::Chunk* chunk = chunks() ? chunks()->find(chunkID, index) : nullptr;
    if (!chunk)
        return kAudioFileInvalidChunkError;
    size = std::uint32_t(chunk->size);
    return kAudioServicesNoError;
}

OSStatus AudioFile::userData(std::uint32_t chunkID, std::uint32_t index, QByteArray& bytes) const
{
    std::uint32_t size = 0;
    if (const OSStatus status = userDataSize(chunkID, index, size))
        return status;
    // The size query has just proved that the chunk exists, so neither pointer can be null. read
    // gives empty bytes on failure, which the size check turns into an error; an empty chunk
    // passes.
    bytes = chunks()->read(*chunks()->find(chunkID, index));
    return std::uint32_t(bytes.size()) == size ? kAudioServicesNoError : kAudioFileEndOfFileError;
}

OSStatus AudioFile::fileTypeName(std::uint32_t fileType, QString& name)
{
    static const QMap<std::uint32_t, QString> kNames = {
        {kAudioFileWAVEType, "WAVE"},
        {kAudioFileAIFFType, "AIFF"},
        {kAudioFileAIFCType, "AIFC"},
        {kAudioFileCAFType, "CAF"},
        {kAudioFileNextType, "NeXT/Sun"},
        {kAudioFileMP1Type, "MPEG Layer 1"},
        {kAudioFileMP2Type, "MPEG Layer 2"},
        {kAudioFileMP3Type, "MPEG Layer 3"},
        {kAudioFileM4AType, "Apple MPEG-4 Audio"},
        {kAudioFileMPEG4Type, "MPEG-4 Audio"},
        {kAudioFile3GPType, "3GPP Audio"},
        {kAudioFile3GP2Type, "3GPP-2 Audio"},
        {kAudioFileAMRType, "AMR"},
        {kAudioFileAAC_ADTSType, "AAC ADTS"},
        {kAudioFileAC3Type, "AC3"},
        {fourCharCode("Sd2f"), "Sound Designer II"},
    };
    const auto found = kNames.constFind(fileType);
    // An unlisted code leaves name untouched.
    if (found == kNames.constEnd())
        return kAudioFileUnsupportedFileTypeError;
    name = *found;
    return kAudioServicesNoError;
}
