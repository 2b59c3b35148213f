/*
 * Reads an audio file through the AudioFile service and copies what it reports into an
 * AudioMetadata record. The entry points open the file, do nothing more when that fails, and pass
 * the open file to addCoreAudioInfo for the audio properties and to addCoreAudioMetadata for the
 * tags. Tag sources run in a fixed order, information dictionary, loop chunks, MIDI chunks, and a
 * field is filled only while it is absent, so the earlier source wins. The source length has to be
 * in the record before loop chunks are read, because a loop's tempo is worked out from it.
 */
#include "metadata/PlatformAudioFileInfo.h"

#include "metadata/QBMIDIParser.h"
#include "metadata/TagFieldConversions.h"
#include "platform/AudioFileService.h"

#include <QtEndian>

#include <array>
#include <utility>

namespace {

// The identifier that begins a loop-library metadata chunk.
constexpr std::array<unsigned char, 16> kLoopChunkUUID = {0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                                          0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};
// Sixteen identifier bytes and a four-byte big-endian entry count come before the first entry: 16
// + 4 = 20.
constexpr qsizetype kLoopEntriesOffset = 20;

// Only a missing value is absent; an empty text or a zero held in the optional counts as present
// and keeps later sources out.
template <class T>
bool isAbsent(const std::optional<T>& value)
{
    return !value.has_value();
}

// The text up to the next zero byte (or the end), and the position after it.
std::pair<QString, qsizetype> zeroTerminatedText(QByteArrayView bytes, qsizetype pos)
{
    // pos must not lie beyond the end of bytes; exactly at the end it gives an empty text.
    qsizetype end = pos;
    while (end < bytes.size() && bytes[end] != '\0')
        ++end;
    // Without a zero byte the returned position is one past the size, which lets a caller tell an
    // unterminated text from one closed by the last byte. In ten bytes the first case gives 11,
    // the second 10.
    return {QString::fromUtf8(bytes.sliced(pos, end - pos)), end + 1};
}

// Calls visit with the bytes of every non-empty chunk of one kind, in order,
// while the service reports a size; a chunk that cannot be read ends the walk.
template <class Visit>
void forEachUserDataChunk(const AudioFile& file, std::uint32_t chunkID, Visit visit)
{
    std::uint32_t size = 0;
    for (std::uint32_t index = 0; file.userDataSize(chunkID, index, size) == kAudioServicesNoError; ++index) {
        // An empty chunk is passed over but has used up its index, so the walk goes on with the
        // next one.
        if (size == 0)
            continue;
        QByteArray bytes;
        if (file.userData(chunkID, index, bytes) != kAudioServicesNoError)
            return;
        // The view points into bytes, which is gone after this pass, so visit must copy whatever
        // it wants to keep.
        visit(QByteArrayView(bytes));
    }
}

// Chunks that hold the audio itself or its format rather than extra data:
// those of WAVE and CAF files ("data", "fmt ") and the sound data of AIFF
// files ("SSND"), which would otherwise put the whole audio into the record.
bool isAudioChunk(std::uint32_t id)
{
    return id == fourCharCode("data") || id == fourCharCode("fmt ") || id == fourCharCode("SSND");
}

// The user-data chunks other than the audio data and its format, each kind
// keyed by its four-character code and holding its non-empty chunks in order.
QVariantMap userDataOf(const AudioFile& file)
{
    QVariantMap userData;
    std::vector<std::uint32_t> ids;
    // When the kinds cannot be listed the map stays empty, and addCoreAudioInfo stores it all the
    // same.
    if (file.chunkIDs(ids) != kAudioServicesNoError)
        return userData;
    for (const std::uint32_t id : ids) {
        // A kind listed twice is collected once, since its first turn already takes all its chunks
        // by index.
        if (isAudioChunk(id) || userData.contains(fourCharCodeText(id)))
            continue;
        std::uint32_t count = 0;
        if (file.countUserData(id, count) != kAudioServicesNoError)
            continue;
        QVariantList chunks;
        for (std::uint32_t index = 0; index < count; ++index) {
            QByteArray bytes;
            // Unlike the walk above, an unreadable chunk does not stop the others. Later ones move
            // up, so a position in the list need not be the chunk's index in the file.
            if (file.userData(id, index, bytes) == kAudioServicesNoError && !bytes.isEmpty())
                chunks.append(bytes);
        }
        // A kind without usable chunks gets no key, so a key in the map stands for at least one
        // chunk.
        if (!chunks.isEmpty())
            userData.insert(fourCharCodeText(id), chunks);
    }
    return userData;
}

// Apple Lossless states its source bit depth in its format flags.
std::optional<qint64> appleLosslessSampleSize(std::uint32_t flags)
{
    switch (flags) {
    case 1:
        return 16;
    case 2:
        return 20;
    case 3:
        return 24;
    case 4:
        return 32;
    // Other flag values give none, and the caller then leaves the sample size as it is.
    default:
        return std::nullopt;
    }
}

} // namespace

void PlatformAudioFileInfo::getCoreAudioInfoFromFile(const QString& path, AudioMetadata* metadata)
{
    AudioFile file;
    if (file.open(path) == kAudioServicesNoError)
        addCoreAudioInfo(file, metadata);
}

// Called by itself, this does not set the source length; a loop's tempo can then be derived only
// if the record already holds one.
void PlatformAudioFileInfo::getCoreAudioMetadataFromFile(const QString& path, AudioMetadata* metadata)
{
    AudioFile file;
    if (file.open(path) == kAudioServicesNoError)
        addCoreAudioMetadata(file, metadata);
}

void PlatformAudioFileInfo::getCoreAudioInfoAndMetadataFromFile(const QString& path, AudioMetadata* metadata)
{
    // Opening a file through the service probes its container, which costs
    // more than everything read from it afterwards: once for both.
    AudioFile file;
    if (file.open(path) != kAudioServicesNoError)
        return;
    // The properties go first because addLoopMetadata divides by the source length that this call
    // sets.
    addCoreAudioInfo(file, metadata);
    addCoreAudioMetadata(file, metadata);
}

// The queries are independent: one that fails leaves the fields it feeds untouched, and the
// remaining ones still run.
void PlatformAudioFileInfo::addCoreAudioInfo(const AudioFile& file, AudioMetadata* metadata)
{
    std::uint32_t fileType = 0;
    QString name;
    if (file.fileType(fileType) == kAudioServicesNoError
        && AudioFile::fileTypeName(fileType, name) == kAudioServicesNoError)
        metadata->setSourceKind(name);

    AudioStreamBasicDescription format{};
    if (file.dataFormat(format) == kAudioServicesNoError) {
        // The service gives the rate as a floating-point number; the cast drops any fraction of a
        // hertz.
        metadata->setSourceSampleRate(qint64(format.mSampleRate));
        metadata->setSourceChannels(format.mChannelsPerFrame);
        // Compressed formats report zero bits per channel. That says nothing about the source, so
        // it must not replace a depth already in the record.
        if (format.mBitsPerChannel != 0)
            metadata->setSourceSampleSize(format.mBitsPerChannel);
        if (isAbsent(metadata->sourceFormat())) {
            // Only the format ID and flags take part in the name lookup. The other fields stay
            // zero, so sample rate and channel count cannot influence the name.
            AudioStreamBasicDescription named{};
            named.mFormatID = format.mFormatID;
            named.mFormatFlags = format.mFormatFlags;
            if (AudioFormat::formatName(named, name) == kAudioServicesNoError)
                metadata->setSourceFormat(name);
        }
        // This has to follow the general sample size above, because for Apple Lossless the depth
        // from the flags overrides it: flags of 3 store 24.
        if (format.mFormatID == kAudioFormatAppleLossless) {
            if (const auto sampleSize = appleLosslessSampleSize(format.mFormatFlags))
                metadata->setSourceSampleSize(*sampleSize);
        }
    }

    double duration = 0;
    // The length is rounded through float, which keeps about seven significant digits.
    if (file.estimatedDuration(duration) == kAudioServicesNoError)
        metadata->setSourceLength(double(float(duration)));
    std::uint32_t bitRate = 0;
    if (file.bitRate(bitRate) == kAudioServicesNoError)
        metadata->setSourceBitrate(bitRate);

    AudioChannelLayoutPtr layout;
    // The layout is fetched only when the channel mode is still needed. The pointer is tested as
    // well, since success alone is not taken to mean that there is a layout.
    if (isAbsent(metadata->sourceChannelMode()) && file.channelLayout(layout) == kAudioServicesNoError && layout) {
        if (const auto mode = channelModeForLayoutTag(layout->mChannelLayoutTag))
            metadata->setSourceChannelMode(*mode);
    }

    // Stored without a condition, so user data from an earlier read is replaced, if need be by an
    // empty map.
    metadata->setUserData(userDataOf(file));
}

void PlatformAudioFileInfo::addCoreAudioMetadata(const AudioFile& file, AudioMetadata* metadata)
{
    QMap<QString, QString> info;
    if (file.infoDictionary(info) == kAudioServicesNoError)
        addInfoDictionary(info, metadata);

    // With several loop chunks, the first one to supply a field keeps it.
    forEachUserDataChunk(file, fourCharCode("uuid"), [metadata](QByteArrayView chunk) {
        const QMap<QString, QString> loop = loopMetadataFromChunk(chunk);
        // An empty result means a "uuid" chunk of some other kind, or a loop chunk without
        // entries.
        if (!loop.isEmpty())
            addLoopMetadata(loop, metadata);
    });
    // MIDI comes last, so its tempo and key count only where the sources above left them open.
    forEachUserDataChunk(file, fourCharCode("midi"),
                         [metadata](QByteArrayView chunk) { addMIDIMetadata(chunk, metadata); });
}

std::optional<QString> PlatformAudioFileInfo::channelModeForLayoutTag(std::uint32_t layoutTag)
{
    // The upper half of a tag numbers the layout and the lower half gives its channel count:
    // 0x6D0005 is layout 109 with five channels. The whole tag is looked up, so both halves must
    // match.
    static const QMap<std::uint32_t, QString> modes = {
        {0x640001, "Mono"},          {0x650002, "Stereo"},      {0x660002, "Stereo Headphones"},
        {0x670002, "Matrix Stereo"}, {0x680002, "Mid-Side"},    {0x690002, "XY"},
        {0x6A0002, "Binaural"},      {0x6B0004, "Ambisonic B"}, {0x6C0004, "Quadraphonic"},
        {0x6D0005, "Pentagonal"},    {0x6E0006, "Hexagonal"},   {0x6F0008, "Octagonal"},
        {0x700008, "Cube"}};
    const auto it = modes.constFind(layoutTag);
    if (it == modes.constEnd())
        return std::nullopt;
    return *it;
}

void PlatformAudioFileInfo::addInfoDictionary(const QMap<QString, QString>& info, AudioMetadata* m)
{
    // None stands for a missing key only; a key with an empty text still yields a value.
    const auto text = [&info](const char* key) -> OptionalText {
        const auto it = info.constFind(QLatin1String(key));
        if (it == info.constEnd())
            return std::nullopt;
        return *it;
    };
    // Reads just the leading digits: "3/12" becomes 3 and "120.5" becomes 120. A text that is
    // there but does not start with a number becomes 0, not none.
    const auto number = [&text](const char* key) -> OptionalNumber {
        const OptionalText value = text(key);
        if (!value)
            return std::nullopt;
        return TagFieldConversions::leadingInteger(*value);
    };
    if (isAbsent(m->trackArtist()) && text("artist"))
        m->setTrackArtist(text("artist"));
    if (isAbsent(m->albumTitle()) && text("album"))
        m->setAlbumTitle(text("album"));
    if (isAbsent(m->bpm()) && text("tempo"))
        m->setBpm(number("tempo"));
    if (isAbsent(m->key()) && text("key signature"))
        m->setKey(text("key signature"));
    if (isAbsent(m->trackNumber()) && text("track number"))
        m->setTrackNumber(number("track number"));
    // The text may be a full date, so "2004-05-17" can fill the track date besides the year 2004.
    // The last argument makes a text that is no such date fall back to its leading number.
    if (isAbsent(m->trackYear()) && text("year"))
        TagFieldConversions::setDateIfAbsent(m, *text("year"), true);
    if (isAbsent(m->trackComposer()) && text("composer"))
        m->setTrackComposer(text("composer"));
    if (isAbsent(m->trackGenre()) && text("genre"))
        m->setTrackGenre(text("genre"));
    if (isAbsent(m->trackTitle()) && text("title"))
        m->setTrackTitle(text("title"));
    if (isAbsent(m->trackComment()) && text("comments"))
        m->setTrackComment(text("comments"));
    if (isAbsent(m->trackCopyright()) && text("copyright"))
        m->setTrackCopyright(text("copyright"));
    if (isAbsent(m->sourceEncodedWith()) && text("encoding application"))
        m->setSourceEncodedWith(text("encoding application"));
    if (isAbsent(m->ISRC()) && text("ISRC"))
        m->setISRC(text("ISRC"));
}

QMap<QString, QString> PlatformAudioFileInfo::loopMetadataFromChunk(QByteArrayView chunk)
{
    QMap<QString, QString> entries;
    const QByteArrayView uuid(reinterpret_cast<const char*>(kLoopChunkUUID.data()), qsizetype(kLoopChunkUUID.size()));
    // The length test also guards the read of the entry count, which takes up bytes 16 to 19.
    if (chunk.size() < kLoopEntriesOffset || !chunk.startsWith(uuid))
        return entries;

    // The count only limits the pairs read; the chunk's end always does.
    const std::uint32_t count = qFromBigEndian<std::uint32_t>(chunk.data() + 16);
    qsizetype pos = kLoopEntriesOffset;
    for (std::uint32_t i = 0; i < count && pos < chunk.size(); ++i) {
        // Keys and values follow one another, each closed by a zero byte. If "genre" starts at 20,
        // its value starts at 26, and after "Jazz" the next key starts at 31.
        auto [key, afterKey] = zeroTerminatedText(chunk, pos);
        if (afterKey > chunk.size())
            break; // a key without its value
        // A value may lack its closing zero byte. It then runs to the end of the chunk, and the
        // position past the end stops the loop.
        auto [value, afterValue] = zeroTerminatedText(chunk, afterKey);
        // When a key occurs twice, the later value replaces the earlier one.
        entries.insert(key, value);
        pos = afterValue;
    }
    return entries;
}

void PlatformAudioFileInfo::addLoopMetadata(const QMap<QString, QString>& loop, AudioMetadata* metadata)
{
    if (isAbsent(metadata->key()) && loop.contains(QStringLiteral("key signature"))) {
        QString name = loop.value(QStringLiteral("key signature"));
        // The replacement comes before the type is appended, so "Bc" with the type "minor" is
        // stored as "B Minor".
        name.replace(QStringLiteral("Bc"), QStringLiteral("B"));
        const auto type = loop.constFind(QStringLiteral("key type"));
        // These three words name no single mode, so the key is stored alone, as it is when the
        // type is missing or empty.
        if (type != loop.constEnd() && !type->isEmpty() && *type != QLatin1String("both")
            && *type != QLatin1String("neither") && *type != QLatin1String("any")) {
            // Raising the first letter gives the same form as the keys of MIDI tracks, such as "D
            // Major".
            const QString capitalized = type->left(1).toUpper() + type->mid(1);
            metadata->setKey(QStringLiteral("%1 %2").arg(name, capitalized));
        } else {
            metadata->setKey(name);
        }
    }
    if (isAbsent(metadata->trackGenre()) && loop.contains(QStringLiteral("genre")))
        metadata->setTrackGenre(loop.value(QStringLiteral("genre")));
    if (isAbsent(metadata->bpm())) {
        // A missing beat count comes out as 0, which leaves the tempo unset just as an unknown
        // length does.
        const qint64 beats = TagFieldConversions::leadingInteger(loop.value(QStringLiteral("beat count")));
        const double length = metadata->sourceLength().value_or(0.0);
        // Sixteen beats in 8 seconds give 16 * (60 / 8) = 120; the cast drops any fraction.
        if (beats != 0 && length > 0)
            metadata->setBpm(qint64(float(beats) * (60.0f / float(length))));
    }
}

void PlatformAudioFileInfo::addMIDIMetadata(QByteArrayView chunk, AudioMetadata* metadata)
{
    const QBMIDIParserPtr parser = QBMIDIParser::initWithData(chunk);
    if (!parser)
        return;
    const QList<QBMIDITrackPtr> tracks = parser->tracks();
    if (tracks.isEmpty())
        return;
    // This is the first track the parser kept, so a leading chunk that is not "MTrk" does not
    // count here.
    const QBMIDITrackPtr& first = tracks.front();
    // A tempo of 0 is the track's way of saying it has none.
    if (isAbsent(metadata->bpm()) && first->bpm() != 0)
        metadata->setBpm(first->bpm());
    // The track's key may itself be none, which leaves the field absent.
    if (isAbsent(metadata->key()))
        metadata->setKey(first->key());
}
