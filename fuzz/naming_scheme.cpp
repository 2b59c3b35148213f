// The naming scheme on arbitrary schemes and tag values. The input is split
// at zero bytes: the scheme, then the texts of the record, then the numbers.
// With safe names on, a value never adds a folder level.
#include "FuzzSupport.h"

#include "conversion/EncoderSettings.h"
#include "conversion/UtilityFunctions.h"
#include "metadata/AudioMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\0');
    auto part = [&parts](int i) {
        return i < parts.size() ? std::optional(QString::fromUtf8(parts[i])) : std::nullopt;
    };
    auto number = [&parts](int i) {
        return i < parts.size() && !parts[i].isEmpty() ? std::optional<qint64>(parts[i].toLongLong()) : std::nullopt;
    };
    const QString scheme = part(0).value_or(QString());

    AudioMetadata metadata;
    metadata.setTrackTitle(part(1));
    metadata.setTrackArtist(part(2));
    metadata.setAlbumTitle(part(3));
    metadata.setAlbumArtist(part(4));
    metadata.setTrackComposer(part(5));
    metadata.setTrackGenre(part(6));
    metadata.setTrackComment(part(7));
    metadata.setGrouping(part(8));
    metadata.setTrackNumber(number(9));
    metadata.setTotalTracks(number(10));
    metadata.setDiscNumber(number(11));
    metadata.setDiscTotal(number(12));
    metadata.setTrackYear(number(13));
    metadata.setBpm(number(14));
    metadata.setPartOfACompilation(number(15));
    EncoderSettings settings;
    const QString source = QStringLiteral("/music/") + part(16).value_or(QStringLiteral("source")) + ".flac";

    const QString safe = formatNamingScheme(scheme, &metadata, &settings, source, true);
    (void)formatNamingScheme(scheme, &metadata, &settings, source, false);
    (void)formatNamingScheme(scheme, nullptr, nullptr, source, true);
    if (!scheme.contains('/') && safe.contains('/'))
        __builtin_trap();
    const QString name = safeFileName(part(1).value_or(QString()));
    if (name.contains('/') || name == "." || name == "..")
        __builtin_trap();
    return 0;
}
