#include "metadata/PlatformAudioFileInfo.h"

#include "metadata/QBMIDIParser.h"
#include "metadata/TextNumbers.h"

#include <QtEndian>

#include <array>
#include <utility>

namespace {

// The identifier that begins a loop-library metadata chunk.
constexpr std::array<unsigned char, 16> kLoopChunkUUID = {0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                                          0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};
constexpr qsizetype kLoopEntriesOffset = 20;

template <class T>
bool isAbsent(const std::optional<T>& value)
{
    return !value.has_value();
}

// The text up to the next zero byte (or the end), and the position after it.
std::pair<QString, qsizetype> zeroTerminatedText(QByteArrayView bytes, qsizetype pos)
{
    qsizetype end = pos;
    while (end < bytes.size() && bytes[end] != '\0')
        ++end;
    return {QString::fromUtf8(bytes.sliced(pos, end - pos)), end + 1};
}

} // namespace

std::optional<QString> PlatformAudioFileInfo::channelModeForLayoutTag(std::uint32_t layoutTag)
{
    static const QMap<std::uint32_t, QString> modes = {
        {0x640001, "Mono"},         {0x650002, "Stereo"},      {0x660002, "Stereo Headphones"},
        {0x670002, "Matrix Stereo"}, {0x680002, "Mid-Side"},   {0x690002, "XY"},
        {0x6A0002, "Binaural"},     {0x6B0004, "Ambisonic B"}, {0x6C0004, "Quadraphonic"},
        {0x6D0005, "Pentagonal"},   {0x6E0006, "Hexagonal"},   {0x6F0008, "Octagonal"},
        {0x700008, "Cube"}};
    const auto it = modes.constFind(layoutTag);
    if (it == modes.constEnd())
        return std::nullopt;
    return *it;
}

void PlatformAudioFileInfo::addInfoDictionary(const QVariantMap& info, AudioMetadata* m)
{
    const auto text = [&info](const char* key) -> OptionalText {
        const auto it = info.constFind(QLatin1String(key));
        if (it == info.constEnd())
            return std::nullopt;
        return it->toString();
    };
    const auto number = [&text](const char* key) -> OptionalNumber {
        const OptionalText value = text(key);
        if (!value)
            return std::nullopt;
        return leadingInteger(*value);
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
    if (isAbsent(m->trackYear()) && text("year"))
        m->setTrackYear(number("year"));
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
    if (chunk.size() < kLoopEntriesOffset || !chunk.startsWith(uuid))
        return entries;

    // The count only limits the pairs read; the chunk's end always does.
    const std::uint32_t count = qFromBigEndian<std::uint32_t>(chunk.data() + 16);
    qsizetype pos = kLoopEntriesOffset;
    for (std::uint32_t i = 0; i < count && pos < chunk.size(); ++i) {
        auto [key, afterKey] = zeroTerminatedText(chunk, pos);
        if (afterKey > chunk.size())
            break;   // a key without its value
        auto [value, afterValue] = zeroTerminatedText(chunk, afterKey);
        entries.insert(key, value);
        pos = afterValue;
    }
    return entries;
}

void PlatformAudioFileInfo::addLoopMetadata(const QMap<QString, QString>& loop, AudioMetadata* metadata)
{
    if (isAbsent(metadata->key()) && loop.contains(QStringLiteral("key signature"))) {
        QString name = loop.value(QStringLiteral("key signature"));
        name.replace(QStringLiteral("Bc"), QStringLiteral("B"));
        const auto type = loop.constFind(QStringLiteral("key type"));
        if (type != loop.constEnd() && !type->isEmpty() && *type != QLatin1String("both")
            && *type != QLatin1String("neither") && *type != QLatin1String("any")) {
            const QString capitalized = type->left(1).toUpper() + type->mid(1);
            metadata->setKey(QStringLiteral("%1 %2").arg(name, capitalized));
        } else {
            metadata->setKey(name);
        }
    }
    if (isAbsent(metadata->trackGenre()) && loop.contains(QStringLiteral("genre")))
        metadata->setTrackGenre(loop.value(QStringLiteral("genre")));
    if (isAbsent(metadata->bpm())) {
        const qint64 beats = leadingInteger(loop.value(QStringLiteral("beat count")));
        const double length = metadata->sourceLength().value_or(0.0);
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
    const QBMIDITrackPtr& first = tracks.front();
    if (isAbsent(metadata->bpm()) && first->bpm() != 0)
        metadata->setBpm(first->bpm());
    if (isAbsent(metadata->key()))
        metadata->setKey(first->key());
}
