/*
 * Keeps the command line's options in one table that serves both the parsing and the help.
 * makeOptions builds the rows and options() hands out the one shared list. match() finds the row
 * an argument names and splits off a value attached to it; the row's apply then works on a
 * CommandLineParse, where it stores a setting, a field or a failure. helpText() prints the same
 * rows group by group, so a row added to the table is both recognised and documented. Row order is
 * the order within each help section.
 */
#include "CommandLineOptionTable.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cmath>

namespace {

using Value = CommandLineOption::Value;
using Group = CommandLineOption::Group;
using namespace SettingsKeys;

QString joinedNumbers(const QList<qint64>& values)
{
    QStringList texts;
    for (const qint64 value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

// The values the settings table allows for a key of a list of numbers
// (LAME's bitrates, its sample rates).
const QList<qint64>& allowedNumbers(const QString& key)
{
    // The function returns a reference, so the empty list has to outlive the call. A key without a
    // rule gets this list, and a check against it then refuses every number.
    static const QList<qint64> none;
    const SettingsKeyTable::Rule* rule = SettingsKeyTable::ruleForKey(key);
    return rule ? rule->allowed : none;
}

// The whole number of an option's text, or nothing.
std::optional<int> wholeNumber(const QString& text)
{
    // The flag keeps a valid 0 apart from a failure, for which toInt returns 0 as well. Text such
    // as "12k", an empty text and a number too large for int all give nothing, while " 7 " gives
    // 7.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A whole number from lowest to highest, or a usage error that says what the
// option's scale means.
std::optional<int> numberOnScale(CommandLineParse& parse, const QString& name, const QString& text, int lowest,
                                 int highest, const QString& meaning)
{
    // Both ends belong to the scale: for 0 to 9, "0" and "9" pass and "10" is refused.
    const auto n = wholeNumber(text);
    if (!n || *n < lowest || *n > highest) {
        // The last call fills %4 and %5 in one pass, so a "%1" typed by the user stays as it is
        // and isn't taken for a place to fill.
        parse.fail(
            QStringLiteral("%1 takes %2 to %3 (%4), not \"%5\"").arg(name).arg(lowest).arg(highest).arg(meaning, text));
        // The failure is already recorded, so a caller only has to leave its setting alone when
        // nothing comes back.
        return std::nullopt;
    }
    return n;
}

// An option that only switches something on.
template <typename Switch>
auto switching(Switch change)
{
    // Fits a change that needs only the parse into the three-argument form of apply; the option's
    // name and text are dropped.
    return [change](CommandLineParse& parse, const QString&, const QString&) { change(parse); };
}

// Designated initialisers must follow the order in which the fields are declared, and a field left
// out keeps its default. An apply reports a bad value through parse.fail and doesn't stop the
// program itself.
QList<CommandLineOption> makeOptions()
{
    return {
        // ---- encoding, in LAME's scales ----
        {.longName = "bitrate",
         .shortName = u'b',
         .value = Value::Separate,
         .valueName = "N",
         .group = Group::Encoding,
         .help = "bitrate in kbps: 8 16 24 32 40 48 56 64 80 96 112 128\n"
                 "144 160 192 224 256 320; constant (CBR) unless --abr",
         .apply =
             [](CommandLineParse& parse, const QString& name, const QString& text) {
                 const auto n = wholeNumber(text);
                 // The number must be in the list of the settings rule; one that lies between two
                 // listed rates is refused, not rounded to a neighbour.
                 if (!n || !allowedNumbers(bitrate).contains(*n))
                     parse.fail(QStringLiteral("%1 takes one of LAME's bitrates (%2 kbps), not \"%3\"")
                                    .arg(name, joinedNumbers(allowedNumbers(bitrate)), text));
                 // Kept in a field of its own, as are cbr, abr and the VBR level, because an
                 // option further along the line may still decide how the number is meant. "-b 192
                 // --abr" and "--abr -b 192" leave the same fields behind.
                 parse.bitrateKbps = n;
             }},
        {.longName = "cbr",
         .group = Group::Encoding,
         .help = "constant bitrate (with -b, or the stored bitrate)",
         .apply = switching([](CommandLineParse& parse) { parse.cbr = true; })},
        {.longName = "abr",
         .group = Group::Encoding,
         .help = "average bitrate of -b N",
         .apply = switching([](CommandLineParse& parse) { parse.abr = true; })},
        {.shortName = u'V',
         .value = Value::Separate,
         .valueName = "N",
         .group = Group::Encoding,
         .help = "variable bitrate, 0 (best, ~245 kbps) to 9 (~65 kbps)",
         .apply =
             [](CommandLineParse& parse, const QString& name, const QString& text) {
                 // A refused number leaves the level empty, even when an earlier -V had filled it.
                 parse.vbrLevel =
                     numberOnScale(parse, name, text, 0, 9, QStringLiteral("LAME's VBR scale, 0 is the best"));
             }},
        {.shortName = u'q',
         .value = Value::Separate,
         .valueName = "N",
         .group = Group::Encoding,
         .help = "encoder quality, 0 (best, slowest) to 9 (fastest)",
         .apply =
             [](CommandLineParse& parse, const QString& name, const QString& text) {
                 // The setting counts the other way round from LAME's scale, with higher numbers
                 // for better quality: "-q 0" is stored as 10, "-q 2" as 8 and "-q 9" as 1. A
                 // refused number leaves the setting untouched.
                 if (const auto q =
                         numberOnScale(parse, name, text, 0, 9, QStringLiteral("LAME's quality scale, 0 is the best")))
                     parse.set(quality, qint64(10 - *q));
             }},
        {.shortName = u'm',
         .value = Value::Separate,
         .valueName = "j|s|f|m",
         .group = Group::Encoding,
         .help = "channel mode: j LAME decides (joint stereo for most\n"
                 "sources), s stereo, f joint stereo with mid/side\n"
                 "forced, m mono",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& text) {
                 using C = SettingChoices;
                 // The letters are compared exactly, so "J" is refused.
                 static const QHash<QString, C::ChannelMode> modes{
                     {"j", C::AutomaticChannels}, {"s", C::Stereo}, {"f", C::JointStereo}, {"m", C::Mono}};
                 // The key has to be looked for first: value() returns a default-constructed mode
                 // for an unknown letter, which couldn't be told from a real choice.
                 if (modes.contains(text))
                     parse.choose(modes.value(text));
                 else
                     parse.fail(
                         QStringLiteral("-m takes j (LAME decides), s (stereo), f (joint stereo with mid/side forced) "
                                        "or m (mono), not \"%1\"")
                             .arg(text));
             }},
        {.longName = "resample",
         .value = Value::Separate,
         .valueName = "KHZ",
         .group = Group::Encoding,
         .help = "output sample rate: 8 11.025 12 16 22.05 24 32 44.1 48",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& text) {
                 bool ok = false;
                 const double khz = text.trimmed().toDouble(&ok);
                 // kHz as LAME takes them; a value above 1000 is read as Hz.
                 const qint64 hz = ok && std::isfinite(khz) ? std::llround(khz > 1000 ? khz : khz * 1000) : -1;
                 // The first test drops the -1 of unusable text, the second any rate that the
                 // settings rule doesn't list; a near miss isn't moved to the closest rate.
                 if (hz > 0 && allowedNumbers(sampleRate).contains(hz))
                     parse.set(sampleRate, hz);
                 else
                     parse.fail(QStringLiteral(
                                    "--resample takes 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 (kHz), not \"%1\"")
                                    .arg(text));
             }},

        // ---- where the outputs go and what they are called ----
        {.longName = "output",
         .value = Value::Separate,
         .valueName = "DIR",
         .group = Group::Output,
         .help = "write the outputs into DIR (created when missing)",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& dir) {
                 // Refused before anything is stored, so the field and the two settings below keep
                 // what they had.
                 if (dir.isEmpty()) {
                     parse.fail(QStringLiteral("--output needs a folder"));
                     return;
                 }
                 // A relative folder is resolved against the current directory now, and the
                 // setting gets the same absolute text. Given in /music, "out" becomes /music/out
                 // in both places, and a saved setting doesn't depend on where a later run is
                 // started.
                 parse.options.outputDirectory = QFileInfo(dir).absoluteFilePath();
                 parse.set(destinationDirectory, parse.options.outputDirectory);
                 // --beside-source writes true to this same key. The field above and besideSource
                 // each record that their option was given, so a line that names both can still be
                 // recognised.
                 parse.set(outputSameAsSource, false);
             }},
        {.longName = "beside-source",
         .group = Group::Output,
         .help = "write each output beside its source",
         .apply = switching([](CommandLineParse& parse) {
             parse.options.besideSource = true;
             parse.set(outputSameAsSource, true);
         })},
        {.longName = "keep-structure",
         .group = Group::Output,
         .help = "recreate in DIR the sources' folders below the common\n"
                 "parent of the PATHs (a folder named keeps its name;\n"
                 "files named one by one keep the folders between)",
         .apply = switching([](CommandLineParse& parse) { parse.set(preserveInputFileDirectoryStructure, true); })},
        {.longName = "keep-structure",
         .value = Value::Attached,
         .valueName = "TOP",
         .group = Group::Output,
         .help = "recreate in DIR the sources' folders below TOP, whatever\n"
                 "PATHs are given (each must be TOP or inside it): runs\n"
                 "of a library's parts, or of one file, give one tree",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& dir) {
                 // The folder the structure starts at, whatever the paths of
                 // this run: every batch of a split library keeps the same folders.
                 if (dir.isEmpty()) {
                     // Reached by "--keep-structure=" with no text after the sign. The row above
                     // has the same long name but takes no value; match() tells the two apart by
                     // the "=".
                     parse.fail(QStringLiteral("--keep-structure= needs a folder"));
                     return;
                 }
                 // cleanPath resolves "." and ".." and drops a closing slash, so different
                 // spellings of a folder give one base: in /music, "jazz/../rock/" becomes
                 // /music/rock.
                 parse.options.structureBase = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
                 parse.set(preserveInputFileDirectoryStructure, true);
             }},
        {.longName = "naming",
         .value = Value::Separate,
         .valueName = "SCHEME",
         .group = Group::Output,
         .help = "name the outputs by a naming scheme, such as\n"
                 "\"{albumArtist}/{albumTitle}/{discNumber-}{trackNumber} {trackTitle}\"\n"
                 "(text inside a specifier's braces appears only with\n"
                 "its value: \"{discNumber-}\" gives \"2-\" or nothing)",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& scheme) {
                 // A scheme of blanks alone counts as missing, and custom naming is then not
                 // switched on.
                 if (scheme.trimmed().isEmpty()) {
                     parse.fail(QStringLiteral(
                         "--naming needs a naming scheme such as \"{albumArtist}/{albumTitle}/{trackTitle}\""));
                     return;
                 }
                 parse.set(useCustomNamingScheme, true);
                 // Stored as typed: the trimming above serves only the test, and spaces at either
                 // end of the scheme are kept.
                 parse.set(customNamingScheme, scheme);
             }},
        {.longName = "overwrite",
         .value = Value::Separate,
         .valueName = "HOW",
         .group = Group::Output,
         .help = "for existing output files: ask (on a terminal), skip,\n"
                 "replace (the old file goes to the trash) or rename",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& how) {
                 using Overwrite = CommandLineOptions::Overwrite;
                 static const QHash<QString, Overwrite> choices{{"ask", Overwrite::Ask},
                                                                {"skip", Overwrite::Skip},
                                                                {"replace", Overwrite::Replace},
                                                                {"rename", Overwrite::Rename}};
                 // An unknown word is reported and leaves the choice as it was. The words are
                 // compared exactly, so "Skip" is refused.
                 if (choices.contains(how))
                     parse.options.overwrite = choices.value(how);
                 else
                     parse.fail(QStringLiteral("--overwrite takes ask, skip, replace or rename, not \"%1\"").arg(how));
             }},
        {.shortName = u'j',
         .value = Value::Separate,
         .valueName = "N",
         .group = Group::Output,
         .help = "convert N files at the same time (default: one per core)",
         .apply =
             [](CommandLineParse& parse, const QString& name, const QString& text) {
                 // The lower end of the scale refuses "-j 0"; it isn't read as a request for the
                 // default. Only a number from 1 to 1024 reaches the setting.
                 if (const auto jobs =
                         numberOnScale(parse, name, text, 1, 1024, QStringLiteral("files converted at the same time")))
                     parse.set(numProcesses, qint64(*jobs));
             }},
        {.longName = "sync",
         .group = Group::Output,
         .help = "keep the copy in --output DIR in step with the PATHs:\n"
                 "convert new and changed sources, rewrite only the tags\n"
                 "of outputs whose source changed only in its tags, skip\n"
                 "unchanged ones, move outputs of sources that are gone\n"
                 "to the trash (the record: DIR/.brisola-sync.db)",
         .apply = switching([](CommandLineParse& parse) { parse.options.sync = true; })},
        {.longName = "no-prune",
         .group = Group::Output,
         .help = "with --sync: keep the outputs of sources that are gone",
         .apply = switching([](CommandLineParse& parse) { parse.options.prune = false; })},

        // ---- tags ----
        {.longName = "id3v2",
         .value = Value::Separate,
         .valueName = "2.3|2.4",
         .group = Group::Tags,
         .help = "ID3v2 version (2.3 with UTF-16 texts, 2.4 with UTF-8)",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& version) {
                 // Tested before anything is set, so a refused version doesn't switch the tag on.
                 // It also leaves just two cases for the choice at the end, where whatever isn't
                 // 2.3 must be 2.4.
                 if (version != QLatin1String("2.3") && version != QLatin1String("2.4")) {
                     parse.fail(QStringLiteral("--id3v2 takes 2.3 or 2.4, not \"%1\"").arg(version));
                     return;
                 }
                 // Naming a version also asks for the tag itself, so writing is switched on even
                 // if the stored settings have it off.
                 parse.set(writeMP3ID3v2Tag, true);
                 // 2.3 with UTF-16 texts, 2.4 with UTF-8: what players read best.
                 using Tag = SettingChoices::ID3v2Tag;
                 parse.choose(version == QLatin1String("2.3") ? Tag::V23UTF16 : Tag::V24UTF8);
             }},
        {.longName = "no-id3v1",
         .group = Group::Tags,
         .help = "no ID3v1 tag",
         .apply = switching([](CommandLineParse& parse) { parse.set(writeMP3ID3v1Tag, false); })},
        {.longName = "ape",
         .group = Group::Tags,
         .help = "add an APE tag",
         .apply = switching([](CommandLineParse& parse) { parse.set(writeMP3ApeTag, true); })},
        {.longName = "artwork-file",
         .value = Value::Separate,
         .valueName = "PAT",
         .group = Group::Tags,
         .help = "take the cover from an image beside the source whose\n"
                 "name matches PAT (\"cover.*\"; repeatable, the first\n"
                 "match wins)",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& pattern) {
                 // With ";" refused, each use of the option carries exactly one pattern, and
                 // several patterns have to come from several uses.
                 if (pattern.trimmed().isEmpty() || pattern.contains(';'))
                     parse.fail(QStringLiteral("--artwork-file takes one file-name pattern such as \"cover.*\" "
                                               "(give the option once per pattern), not \"%1\"")
                                    .arg(pattern));
                 // Appended, not replaced: the list keeps the order of the options, on which the
                 // rule that the first match wins depends.
                 parse.artworkPatterns << pattern;
             }},
        {.longName = "update-tags",
         .group = Group::Tags,
         .help = "only rewrite the tags of MP3 sources in place",
         .apply = switching([](CommandLineParse& parse) { parse.options.updateTags = true; })},
        {.longName = "replaygain",
         .value = Value::Separate,
         .valueName = "MODE",
         .group = Group::Tags,
         .help = "measure loudness while encoding and write ReplayGain\n"
                 "tags: track, album (also the album's figures over\n"
                 "the tracks of each album in the run) or off",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& how) {
                 using ReplayGain = SettingChoices::ReplayGain;
                 static const QHash<QString, ReplayGain> measures{
                     {"off", ReplayGain::Off}, {"track", ReplayGain::Track}, {"album", ReplayGain::TrackAndAlbum}};
                 // As with the channel modes, the word is looked up before its value is taken,
                 // since a missing word would give a default-constructed mode.
                 if (measures.contains(how))
                     parse.choose(measures.value(how));
                 else
                     parse.fail(QStringLiteral("--replaygain takes track, album or off, not \"%1\"").arg(how));
             }},

        // ---- the settings and the run ----
        {.longName = "set",
         .value = Value::Separate,
         .valueName = "KEY=VALUE",
         .group = Group::Run,
         .help = "any settings key for this run (repeatable); booleans\n"
                 "take 1/0/true/false",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& assignment) {
                 // Only the first "=" separates, so a value may contain more of them: "a=b=c"
                 // gives the key a and the value "b=c".
                 const qsizetype equals = assignment.indexOf('=');
                 // Covers both a missing sign (-1) and a missing key (0). "a=" passes and hands on
                 // an empty value.
                 if (equals <= 0) {
                     parse.fail(QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment));
                     return;
                 }
                 const QString key = assignment.left(equals);
                 // typedValue receives the parse's error text to fill in. Here only the validity
                 // of the result is looked at: an invalid one means that nothing is set.
                 const QVariant typed =
                     CommandLineOptions::typedValue(key, assignment.mid(equals + 1), &parse.options.error);
                 if (typed.isValid())
                     parse.set(key, typed);
             }},
        {.longName = "save",
         .group = Group::Run,
         .help = "store this run's options and --set values as the\n"
                 "settings of later runs (also without PATH)",
         .apply = switching([](CommandLineParse& parse) { parse.options.save = true; })},
        {.longName = "settings",
         .value = Value::Optional,
         .valueName = "KEY",
         .group = Group::Run,
         .help = "print the settings a run uses (or the one KEY), one\n"
                 "\"key = value\" per line, each marked with where it\n"
                 "comes from: the settings file or the defaults",
         .apply =
             [](CommandLineParse& parse, const QString&, const QString& key) {
                 // The flag is needed beside the key: KEY may be left out, so an empty key alone
                 // couldn't show that the option was given.
                 parse.options.printSettings = true;
                 parse.options.settingsKey = key;
             }},
        {.longName = "dry-run",
         .group = Group::Run,
         .help = "print the paths a run would convert, convert nothing\n"
                 "(with --sync: what the sync would do with each file);\n"
                 "an album with a cue sheet is one path, its sheet (the\n"
                 ".cue file or the image holding it): brisola-cli given\n"
                 "it converts every track",
         .apply = switching([](CommandLineParse& parse) { parse.options.dryRun = true; }),
         .olderName = "list"},
        {.shortName = u'0',
         .group = Group::Run,
         .help = "with --dry-run: end each path with NUL (for xargs -0)",
         .apply = switching([](CommandLineParse& parse) { parse.options.nulSeparated = true; })},
        {.longName = "verbose",
         .shortName = u'v',
         .group = Group::Run,
         .help = "also print the libraries' diagnostics (FFmpeg, TagLib,\n"
                 "LAME, libcue), kept in the error log otherwise, and\n"
                 "every error line of a failed file (else one line:\n"
                 "\"failed: PATH: REASON\")",
         .apply = switching([](CommandLineParse& parse) { parse.options.verbose = true; })},
        {.longName = "quiet",
         .group = Group::Run,
         .help = "print only errors and the written files",
         .apply = switching([](CommandLineParse& parse) { parse.options.quiet = true; })},
        {.longName = "help",
         .shortName = u'h',
         .group = Group::Run,
         .help = "show this text",
         .apply = switching([](CommandLineParse& parse) { parse.options.help = true; })},
        {.longName = "version",
         .group = Group::Run,
         .help = "show the version",
         .apply = switching([](CommandLineParse& parse) { parse.options.version = true; })},
    };
}

} // namespace

// Builds the left column of the help from the names and the kind of value: "-b, --bitrate N", "-V
// N", "--keep-structure=TOP", "--settings [KEY]".
QString CommandLineOption::synopsis() const
{
    QString text;
    if (!shortName.isNull())
        text = QStringLiteral("-") + shortName;
    // The comma is added only after a short name, so a row with just a long name starts directly
    // with its dashes.
    if (!longName.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("--") + longName;
    switch (value) {
    case Value::None:
        break;
    case Value::Separate:
        text += ' ' + valueName;
        break;
    case Value::Attached:
        text += '=' + valueName;
        break;
    case Value::Optional:
        text += QStringLiteral(" [") + valueName + ']';
        break;
    }
    return text;
}

// Gives the spellings of an option without its value. An attached option keeps the "=" as part of
// its name, which separates "--keep-structure" from "--keep-structure=" and agrees with the name
// match() reports. An older name isn't listed, though match() still accepts it.
QStringList CommandLineOption::names() const
{
    QStringList names;
    if (!shortName.isNull())
        names << QStringLiteral("-") + shortName;
    if (!longName.isEmpty())
        names << QStringLiteral("--") + longName + (value == Value::Attached ? QStringLiteral("=") : QString());
    return names;
}

const QList<CommandLineOption>& CommandLineOptionTable::options()
{
    // Built at the first call and constant from then on, so the pointers to rows that match()
    // gives out stay valid while the program runs.
    static const QList<CommandLineOption> options = makeOptions();
    return options;
}

const QList<CommandLineOptionTable::Group>& CommandLineOptionTable::groups()
{
    // This order is the order of the sections in the help. An option whose group had no entry here
    // would still be matched, but helpText() would leave it out.
    static const QList<Group> groups{
        {CommandLineOption::Group::Encoding, QStringLiteral("Encoding (LAME's scales):"),
         QStringLiteral("ENCODING OPTIONS")},
        {CommandLineOption::Group::Output, QStringLiteral("Output:"), QStringLiteral("OUTPUT OPTIONS")},
        {CommandLineOption::Group::Tags, QStringLiteral("Tags:"), QStringLiteral("TAG OPTIONS")},
        {CommandLineOption::Group::Run, QStringLiteral("Settings and the run:"), QStringLiteral("OTHER OPTIONS")},
    };
    return groups;
}

// Finds the row for one argument and fills in the attached value only when the argument itself
// carries it; a value that follows as the next argument is for the caller to fetch. When no row
// fits, the Match is returned just as it was constructed.
CommandLineOptionTable::Match CommandLineOptionTable::match(const QString& argument)
{
    Match match;
    if (argument.startsWith(QLatin1String("--"))) {
        const QString name = argument.mid(2);
        // Only attached options look at the part before the sign. The others are compared with the
        // whole name, so "--output=DIR" fits no row, while "--output" does. Without a sign this is
        // -1 and the attached rows are passed over.
        const qsizetype equals = name.indexOf('=');
        for (const CommandLineOption& option : options()) {
            // Rows with only a short name must be left out, or a bare "--", whose name is empty,
            // would be taken for the first of them.
            if (option.longName.isEmpty())
                continue;
            if (option.value == Value::Attached) {
                // "--keep-structure=TOP": the value after "=", empty or not.
                if (equals >= 0 && name.left(equals) == option.longName) {
                    match.option = &option;
                    match.name = QStringLiteral("--") + option.longName + '=';
                    // Can be empty, as for "--keep-structure="; the option still counts as found,
                    // and its apply reports the missing folder.
                    match.attachedValue = name.mid(equals + 1);
                    return match;
                }
            } else if (name == option.longName || (!option.olderName.isEmpty() && name == option.olderName)) {
                match.option = &option;
                // The name as the user typed it, so a message about an option given by its older
                // name repeats that name.
                match.name = argument;
                return match;
            }
        }
        return match;
    }
    // A short option; LAME's also take their value attached ("-V2", "-b192").
    if (argument.size() < 2)
        return match;
    // Only the second character is compared from here on; the argument is expected to begin with a
    // dash when it arrives.
    for (const CommandLineOption& option : options()) {
        // The comparison heeds case, which keeps -v (verbose) apart from -V (variable bitrate).
        if (option.shortName != argument.at(1))
            continue;
        if (argument.size() == 2) {
            match.option = &option;
            match.name = argument;
        } else if (option.value == Value::Separate) {
            // The rest of the argument is the value: "-b192" gives the name "-b" and the value
            // "192". An "=" isn't removed, so "-b=192" passes on "=192", which the bitrate check
            // refuses.
            match.option = &option;
            match.name = argument.left(2);
            match.attachedValue = argument.mid(2);
        }
        // Each letter belongs to one row, so the search ends here whether or not the argument
        // fitted. "-vh" finds the row of -v, but that takes no value, so the result stays empty:
        // switches can't be joined behind one dash.
        return match;
    }
    return match;
}

QString CommandLineOptionTable::helpText()
{
    // The help of each option starts in this column, its synopsis before it.
    constexpr qsizetype kHelpColumn = 23;
    // Lines after the first have no synopsis beside them and need the full width in blanks to line
    // up.
    const QString indent(kHelpColumn, ' ');
    QString text;
    for (const Group& group : groups()) {
        text += group.heading + '\n';
        // The whole table is walked once per group, so rows of a group needn't stand together;
        // they appear in table order under their heading.
        for (const CommandLineOption& option : options()) {
            if (option.group != group.group)
                continue;
            // split returns at least one element, even for an empty help text, so first() below
            // has a line to take.
            const QStringList lines = option.help.split('\n');
            // leftJustified pads but doesn't cut. "  -b, --bitrate N " has 18 characters and gets
            // 5 blanks; "  --keep-structure=TOP " has exactly 23 and gets none. A synopsis of more
            // than 20 characters would push its first help line to the right, with the added blank
            // still parting the two.
            text += (QStringLiteral("  ") + option.synopsis() + ' ').leftJustified(kHelpColumn) + lines.first() + '\n';
            for (qsizetype i = 1; i < lines.size(); ++i)
                text += indent + lines.at(i) + '\n';
        }
        // An empty line closes each section, the last one included, so the text ends with one.
        text += '\n';
    }
    return text;
}
