/*
 * Turns a scheme such as "{trackArtist}/{trackTitle}" into a file name or relative path, and
 * cleans names for the file systems they will land on. formatRecordNamingScheme computes the value
 * of each specifier up front, then replaces or removes specifiers in the text one at a time until
 * none is found. A value is tied to its name by position alone, so the value list and the name
 * list must stay in step. With safe on, cleaning runs twice: on each value before insertion, then
 * on each folder level of the finished text. The settings store is the shared state, read again on
 * each call for digit padding, the forbidden characters and their replacement.
 */
#include "NamingScheme.h"

#include "FormatSpecifiers.h"
#include "metadata/AudioMetadata.h"
#include "platform/BitrateFormatter.h"
#include "platform/SampleRateFormatter.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <algorithm>

namespace {

// Each character here is also in kNetworkShareSet, which adds + = [ ] , and ;. safeFileName relies
// on that when it cleans the replacement text with the larger set whichever of the two is in
// force.
const QString kWindowsSet = QStringLiteral("<>:\"/\\|?*");
const QString kNetworkShareSet = QStringLiteral("<>:\"/\\|?*+=[],;");

// The caller must have checked that n holds a value. Two digits is a minimum width: 7 gives "07",
// 12 stays "12" and 123 stays "123". The cast keeps just the low 32 bits.
QString numberText(const OptionalNumber& n, bool twoDigits)
{
    return QString::asprintf(twoDigits ? "%02u" : "%u", unsigned(std::uint32_t(*n)));
}

// The value of each specifier in the order of namingSchemeSpecifiers(); none
// where the record or the format has no value.
std::vector<std::optional<QString>> specifierValues(const AudioMetadata* m, const NamingSchemeOutput* f,
                                                    const QString& fileName)
{
    SettingsStore& defaults = SettingsStore::standardUserDefaults();
    const bool twoDigits = defaults.boolForKey(SettingsKeys::useTwoDigitNumbers);
    using Text = std::optional<QString>;
    // Takes a pointer to a getter, so that the check for a null record sits in one place; without
    // a record, the getter is not called and the value is none.
    auto text = [m](OptionalText (AudioMetadata::*get)() const) -> Text { return m ? (m->*get)() : std::nullopt; };
    // An empty tag counts as missing here, so the specifiers that use this always have a value and
    // are never removed from the scheme.
    auto nonEmptyOr = [](const Text& t, const QString& fallback) { return t && !t->isEmpty() ? *t : fallback; };
    // The padding setting reaches track and disc numbers and their totals. Year and BPM go through
    // plainNumber, which leaves them as they are.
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

    // These stay none when there is no output. "{sampleRate}" is then removed even if the source's
    // rate is known; "{sourceSampleRate}" still gives it.
    Text method, bitrate, sampleRate, channels, outputFormat, encoding;
    if (f) {
        // Copied even when empty, and an empty text is still a value: the specifier is then
        // replaced by nothing rather than treated as missing. The same holds for outputFormat and
        // encoding.
        method = f->bitrateMethod;
        // Unlike the sample rate and channels below, a bitrate of 0 has no fallback to the source
        // and is formatted as it stands.
        bitrate = formatted(bitrateFormatter, f->bitsPerSecond);
        sampleRate =
            formatted(sampleRateFormatter, f->sampleRate != 0 ? OptionalNumber(f->sampleRate) : sourceSampleRate);
        channels = f->channels != 0 ? Text(QString::number(f->channels)) : channelsText(sourceChannels);
        outputFormat = f->outputFormat;
        encoding = f->encoding;
    }
    const Text composer = text(&AudioMetadata::trackComposer);

    // Some values appear more than once because several names share them: method, for one, serves
    // bitrateMethod, outputBitrateMethod and encodingMethod.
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
    // The position of a name is its index into the vector from specifierValues. A name added,
    // moved or dropped here needs the same change there, or later specifiers take their
    // neighbour's value. The list is built once, on the first call.
    static const QStringList names = {"trackTitle",
                                      "trackArtist",
                                      "albumArtist",
                                      "albumTitle",
                                      "composer",
                                      "genre",
                                      "grouping",
                                      "year",
                                      "bpm",
                                      "key",
                                      "ISRC",
                                      "trackNumber",
                                      "trackTotal",
                                      "discNumber",
                                      "discTotal",
                                      "comments",
                                      "bitrateMethod",
                                      "outputBitrateMethod",
                                      "bitrate",
                                      "outputBitrate",
                                      "sampleRate",
                                      "outputSampleRate",
                                      "outputChannels",
                                      "encodingMethod",
                                      "outputFormat",
                                      "outputFileFormat",
                                      "encodingFormat",
                                      "outputEncoding",
                                      "sourceBitrateMethod",
                                      "sourceBitrate",
                                      "sourceSampleRate",
                                      "sourceChannels",
                                      "sourceKind",
                                      "sourceFormat",
                                      "sourceFilename",
                                      "sourceEncodedWith"};
    return names;
}

// Only the last extension goes: "a/b.tar.gz" gives "b.tar". A dot in first place does not start an
// extension, so ".flac" stays whole instead of becoming empty.
QString fileNameWithoutExtension(const QString& path)
{
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// The effect of safe shows with an artist "A/B" in "{trackArtist}/{trackTitle}": with it off, the
// artist's own slash makes an extra folder level; with it on, and the Windows-safe setting off,
// the level is "A-B".
QString formatRecordNamingScheme(const QString& scheme, const AudioMetadata* metadata, const NamingSchemeOutput* output,
                                 const QString& sourcePath, bool safe)
{
    const QString fileName = fileNameWithoutExtension(sourcePath);
    const QStringList& names = namingSchemeSpecifiers();
    const std::vector<std::optional<QString>> values = specifierValues(metadata, output, fileName);

    FormatSpecifiers text(scheme.isEmpty() ? QStringLiteral("{sourceFilename}") : scheme);
    // The range is looked up again after every pass, because a replacement changes the text and
    // the old positions no longer fit. The loop ends because each pass takes out the specifier it
    // found.
    for (FormatSpecifiers::Range r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names); r.found();
         r = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names)) {
        const QString name = text.firstFormatSpecifierInRange(names, r);
        // The name must be one from the list: indexOf gives -1 for anything else, which would
        // index far outside the vector.
        const std::optional<QString>& value = values[std::size_t(names.indexOf(name))];
        if (value)
            text.replaceFormatSpecifier(name, safe ? safeFileName(*value) : *value, r);
        else
            text.removeFormatSpecifier(name, r);
    }

    QString result = text.text();
    // Reached when, for example, the scheme held nothing but specifiers without a value. The file
    // name is made safe here even with safe off.
    if (result.isEmpty())
        result = safeFileName(fileName);
    // A last component with a leading dot would be a hidden file: drop that dot.
    const qsizetype slash = result.lastIndexOf(u'/');
    if (result.mid(slash + 1).startsWith(u'.'))
        result.remove(slash + 1, 1);
    // Must follow the dot removal, which can itself leave a trailing slash: "Album/." becomes
    // "Album/" and then needs a file name after it.
    if (result.endsWith(u'/'))
        result += safeFileName(fileName);
    // Slashes inside values are already replaced at this point, so the split finds just those the
    // scheme wrote itself.
    if (safe)
        result = safeRelativePath(result.split(u'/'), fileName);
    return result;
}

// Works in one pass over the original text, so characters of the replacement are not examined
// again even if they are in set. An empty replacement deletes the matches.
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

// Handles a single component, not a path, since "/" is forbidden in every mode. An empty name
// comes back empty; safeRelativePath deals with that case.
QString safeFileName(const QString& name)
{
    SettingsStore& defaults = SettingsStore::standardUserDefaults();
    QString replacement;
    QString set;
    const bool plain = !defaults.boolForKey(SettingsKeys::createWindowsSafeFilenames);
    if (!plain) {
        // The replacement comes from the user's settings, so it is cleaned first; otherwise a
        // replacement such as "/" would put back the kind of character it is meant to remove. It
        // may be empty, in which case forbidden characters are dropped.
        replacement = replaceCharactersInSet(defaults.stringForKey(SettingsKeys::replaceInvalidCharactersWith),
                                             kNetworkShareSet, QStringLiteral("_"));
        // The network share setting has an effect only while Windows-safe names are on.
        set = defaults.boolForKey(SettingsKeys::createSMBSafeFilenames) ? kNetworkShareSet : kWindowsSet;
    } else {
        // "-" rather than ":": a name with ":" cannot be copied to FAT, exFAT,
        // NTFS or a network share, where MP3 files often go.
        replacement = QStringLiteral("-");
        set = QStringLiteral("/");
    }

    // Control characters (a newline, a carriage return, an escape) from a
    // tag never reach a file name.
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (set.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += replacement;
        else
            result += c;
    }
    // A value made only of forbidden characters still names something.
    if (!name.isEmpty() && result.isEmpty())
        return QStringLiteral("_");
    // "." and ".." (and any name of dots only, also one that the replacement
    // left so) would lead out of the folder or into a hidden name: each dot
    // is replaced, by "_" where the replacement itself would still be dots,
    // nothing, or the "-" of the plain mode.
    if (std::all_of(result.begin(), result.end(), [](QChar c) { return c == u'.'; })) {
        // With "." as the replacement, "?" has become "." by now; replacing that dot with "."
        // would change nothing, so "_" is used. In plain mode ".." becomes "__".
        const bool usable = !plain && !replacement.isEmpty()
            && std::any_of(replacement.begin(), replacement.end(), [](QChar c) { return c != u'.'; });
        return replaceCharactersInSet(result, QStringLiteral("."), usable ? replacement : QStringLiteral("_"));
    }
    return result;
}

// With the Windows-safe setting off, the levels "A/B", "", ".." and ".x" give "A-B/__/x": the
// slash is replaced, the empty level skipped, the dots turned into underscores and the leading dot
// stripped.
QString safeRelativePath(const QStringList& levels, const QString& fallbackName)
{
    QStringList safe;
    for (const QString& level : levels) {
        if (level.isEmpty())
            continue;
        // A level of a name from outside never starts a hidden file or
        // folder; one of dots only has become "_" (or the replacement).
        QString name = safeFileName(level);
        // Runs after safeFileName, so a level of dots only has already been given a visible name
        // and is not stripped to nothing.
        while (name.startsWith(u'.'))
            name.remove(0, 1);
        if (!name.isEmpty())
            safe << name;
    }
    // Happens for an empty list or one with nothing but empty levels. The fallback gets the same
    // treatment as a level, and "_" stands in when it too is empty.
    if (safe.isEmpty()) {
        QString name = safeFileName(fallbackName);
        while (name.startsWith(u'.'))
            name.remove(0, 1);
        safe << (name.isEmpty() ? QStringLiteral("_") : name);
    }
    return safe.join(u'/');
}

// Cuts from the end, so an extension in name is the first thing lost; a caller that needs one has
// to add it afterwards and leave room for it in maxBytes. With maxBytes 0 or less the result is
// empty.
QString shortenedFileName(const QString& name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    QString result;
    int bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A character outside the basic plane is a surrogate pair: kept or dropped whole.
        const qsizetype length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        // Counts UTF-8 bytes, not QChars. For "aé€" and a limit of 5 the sizes are 1, 2 and 3:
        // "aé" makes 3 bytes, and "€" would bring it to 6, so "aé" is returned.
        const int size = int(name.mid(i, length).toUtf8().size());
        // Stops at the first character that does not fit instead of trying shorter ones after it,
        // so the result is always a prefix of name.
        if (bytes + size > maxBytes)
            break;
        result += name.mid(i, length);
        bytes += size;
        i += length;
    }
    return result;
}
