#include "UtilityFunctions.h"

#include "FormatSpecifiers.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "app/BitrateFormatter.h"
#include "app/SettingsKeys.h"
#include "app/SampleRateFormatter.h"
#include "platform/Exception.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const QString kWindowsSet = QStringLiteral("<>:\"/\\|?*");
const QString kNetworkShareSet = QStringLiteral("<>:\"/\\|?*+=[],;");

QString numberText(const OptionalNumber& n, bool twoDigits)
{
    return QString::asprintf(twoDigits ? "%02u" : "%u", unsigned(std::uint32_t(*n)));
}

// The value of each specifier in the order of namingSchemeSpecifiers(); none
// where the record or the format has no value.
std::vector<std::optional<QString>> specifierValues(const AudioMetadata* m, const EncoderSettings* f,
                                                    const QString& fileName)
{
    SettingsStore& defaults = SettingsStore::standardUserDefaults();
    const bool twoDigits = defaults.boolForKey(SettingsKeys::useTwoDigitNumbers);
    using Text = std::optional<QString>;
    auto text = [m](OptionalText (AudioMetadata::*get)() const) -> Text { return m ? (m->*get)() : std::nullopt; };
    auto nonEmptyOr = [](const Text& t, const QString& fallback) { return t && !t->isEmpty() ? *t : fallback; };
    auto number = [m, twoDigits](OptionalNumber (AudioMetadata::*get)() const) -> Text {
        const OptionalNumber n = m ? (m->*get)() : std::nullopt;
        return n ? Text(numberText(n, twoDigits)) : std::nullopt;
    };
    auto plainNumber = [m](OptionalNumber (AudioMetadata::*get)() const) -> Text {
        const OptionalNumber n = m ? (m->*get)() : std::nullopt;
        return n ? Text(QString::number(*n)) : std::nullopt;
    };
    const BitrateFormatter bitrateFormatter;
    const SampleRateFormatter sampleRateFormatter;
    auto formatted = [](const Formatter& formatter, const OptionalNumber& n) -> Text {
        return n ? Text(formatter.stringForObjectValue(qint64(*n))) : std::nullopt;
    };
    const OptionalNumber sourceSampleRate = m ? m->sourceSampleRate() : std::nullopt;
    const OptionalNumber sourceChannels = m ? m->sourceChannels() : std::nullopt;
    auto channelsText = [](const OptionalNumber& n) -> Text {
        return n ? Text(QString::asprintf("%u", unsigned(std::uint32_t(*n)))) : std::nullopt;
    };

    Text method, bitrate, sampleRate, channels, outputFormat, encoding;
    if (f) {
        method = EncoderSettings::bitrateMethodName(f->bitrateMethod());
        const qint64 bitsPerSecond = f->encoderType() == EncoderSettings::MP3 ? f->bitrate() * 1000 : f->bitrate();
        bitrate = formatted(bitrateFormatter, bitsPerSecond);
        sampleRate = formatted(sampleRateFormatter, f->sampleRate() != 0 ? OptionalNumber(f->sampleRate()) : sourceSampleRate);
        switch (f->channelMode()) {
        case EncoderSettings::Stereo:
        case EncoderSettings::JointStereo:
            channels = QStringLiteral("2");
            break;
        case EncoderSettings::Mono:
            channels = QStringLiteral("1");
            break;
        default:
            channels = channelsText(sourceChannels);
            break;
        }
        outputFormat = f->outputFormatDescription();
        encoding = f->encodingDescription();
    }
    const Text composer = text(&AudioMetadata::trackComposer);

    return {
        nonEmptyOr(text(&AudioMetadata::trackTitle), fileName),
        nonEmptyOr(text(&AudioMetadata::trackArtist), QStringLiteral("Unknown Artist")),
        nonEmptyOr(text(&AudioMetadata::albumArtist), QStringLiteral("Unknown Artist")),
        nonEmptyOr(text(&AudioMetadata::albumTitle), QStringLiteral("Unknown Album")),
        composer ? *composer : QStringLiteral("Unknown Composer"),
        text(&AudioMetadata::trackGenre),
        text(&AudioMetadata::grouping),
        plainNumber(&AudioMetadata::trackYear),
        plainNumber(&AudioMetadata::bpm),
        text(&AudioMetadata::key),
        text(&AudioMetadata::ISRC),
        number(&AudioMetadata::trackNumber),
        number(&AudioMetadata::totalTracks),
        number(&AudioMetadata::discNumber),
        number(&AudioMetadata::discTotal),
        text(&AudioMetadata::trackComment),
        method,
        method,
        bitrate,
        bitrate,
        sampleRate,
        sampleRate,
        channels,
        method,
        outputFormat,
        outputFormat,
        encoding,
        encoding,
        text(&AudioMetadata::sourceBitrateMode),
        formatted(bitrateFormatter, m ? m->sourceBitrate() : std::nullopt),
        formatted(sampleRateFormatter, sourceSampleRate),
        channelsText(sourceChannels),
        text(&AudioMetadata::sourceKind),
        text(&AudioMetadata::sourceFormat),
        fileName,
        text(&AudioMetadata::sourceEncodedWith),
    };
}

} // namespace

const QStringList& namingSchemeSpecifiers()
{
    static const QStringList names = {
        "trackTitle", "trackArtist", "albumArtist", "albumTitle", "composer", "genre", "grouping", "year", "bpm",
        "key", "ISRC", "trackNumber", "trackTotal", "discNumber", "discTotal", "comments", "bitrateMethod",
        "outputBitrateMethod", "bitrate", "outputBitrate", "sampleRate", "outputSampleRate", "outputChannels",
        "encodingMethod", "outputFormat", "outputFileFormat", "encodingFormat", "outputEncoding",
        "sourceBitrateMethod", "sourceBitrate", "sourceSampleRate", "sourceChannels", "sourceKind", "sourceFormat",
        "sourceFilename", "sourceEncodedWith"};
    return names;
}

QString fileNameWithoutExtension(const QString& path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString formatNamingScheme(const QString& scheme, const AudioMetadata* metadata, const EncoderSettings* settings,
                           const QString& sourcePath, bool safe)
{
    const QString fileName = fileNameWithoutExtension(sourcePath);
    const QStringList& names = namingSchemeSpecifiers();
    const std::vector<std::optional<QString>> values = specifierValues(metadata, settings, fileName);

    FormatSpecifiers text(scheme.isEmpty() ? QStringLiteral("{sourceFilename}") : scheme);
    for (FormatSpecifiers::Range r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names); r.found();
         r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names)) {
        const QString name = text.firstFormatSpecifierInRange(names, r);
        const std::optional<QString>& value = values[std::size_t(names.indexOf(name))];
        if (value)
            text.replaceFormatSpecifier(name, safe ? safeFileName(*value) : *value, r);
        else
            text.removeFormatSpecifier(name, r);
    }

    QString result = text.text();
    if (result.isEmpty())
        result = safeFileName(fileName);
    // A last component with a leading dot would be a hidden file: drop that dot.
    const qsizetype slash = result.lastIndexOf(u'/');
    if (result.mid(slash + 1).startsWith(u'.'))
        result.remove(slash + 1, 1);
    if (result.endsWith(u'/'))
        result += safeFileName(fileName);
    return result;
}

QString replaceCharactersInSet(const QString& text, const QString& set, const QString& replacement)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (set.contains(c))
            result += replacement;
        else
            result += c;
    }
    return result;
}

QString safeFileName(const QString& name)
{
    SettingsStore& defaults = SettingsStore::standardUserDefaults();
    QString replacement;
    QString set;
    if (defaults.boolForKey(SettingsKeys::createWindowsSafeFilenames)) {
        replacement = replaceCharactersInSet(defaults.stringForKey(SettingsKeys::replaceInvalidCharactersWith),
                                             kNetworkShareSet, QStringLiteral("_"));
        set = defaults.boolForKey(SettingsKeys::createSMBSafeFilenames) ? kNetworkShareSet : kWindowsSet;
    } else {
        replacement = QStringLiteral(":");
        set = QStringLiteral("/");
    }

    // "." and ".." (and any name of dots only) would lead out of the folder or
    // into a hidden name: each dot is replaced, by "_" where the replacement
    // itself would still be dots, nothing, or the ":" of the plain mode.
    if (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c == u'.'; })) {
        const bool usable = !replacement.isEmpty() && replacement != QStringLiteral(":")
            && std::any_of(replacement.begin(), replacement.end(), [](QChar c) { return c != u'.'; });
        return replaceCharactersInSet(name, QStringLiteral("."), usable ? replacement : QStringLiteral("_"));
    }
    return replaceCharactersInSet(name, set, replacement);
}

bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString uniquePath(const QString& path)
{
    if (!pathExists(path))
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const QString base = fileNameWithoutExtension(name);
    const QString extension = name.mid(base.size() + 1);
    for (unsigned long n = 2;; ++n) {
        QString candidate = folder + QStringLiteral("%1 %2").arg(base).arg(n);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        if (!pathExists(candidate))
            return candidate;
    }
}

void createFolderIfMissing(const QString& path)
{
    if (!pathExists(path))
        QDir().mkpath(path);
}

std::optional<QString> createFolderPath(const QString& path)
{
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // The root "/" counts as the first component.
    if (components.size() + 1 < 2)
        return std::nullopt;
    QString current;
    for (const QString& component : components) {
        QString candidate = current + u'/' + component;
        if (!pathExists(candidate)) {
            candidate = current + u'/' + safeFileName(component);
            createFolderIfMissing(candidate);
        }
        current = candidate;
    }
    return current;
}

QString getTemporaryFilePath()
{
    const QString directory = QDir::tempPath();
    brisolaAssert(!directory.isEmpty(), "nil != directory");
    // The user id stands for the login context; mkstemps makes the name unique.
    const QString pattern = QStringLiteral("%1/%2-%3-XXXXXXXX")
                                .arg(directory, QStringLiteral("Vantora"), QString::asprintf("%.8x", unsigned(getuid())));
    QByteArray buffer = QFile::encodeName(pattern);
    const auto fail = [](const char* what, int error) {
        throw BrisolaException(QString::fromUtf8(what).arg(QString::fromLocal8Bit(std::strerror(error))),
                               QStringLiteral("NSInternalInconsistencyException"));
    };
    if (buffer.size() > 1023)
        fail("Unable to create a temporary file: %1", ENAMETOOLONG);
    const int fd = mkstemps(buffer.data(), 0);
    if (fd == -1)
        fail("Unable to create a temporary file: %1", errno);
    if (close(fd) == -1)
        fail("Unable to close the temporary file: %1", errno);
    return QFile::decodeName(buffer);
}
