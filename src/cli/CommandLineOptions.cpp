/*
 * Reads the arguments into a CommandLineOptions in three steps: a loop applies each argument's row
 * of the option table, a chain of checks refuses combinations that contradict each other, and the
 * encoding choices gathered in CommandLineParse are then turned into settings. These derived
 * settings are appended after those the rows chose, so they win for the same key. The first usage
 * error ends the work, and its message travels back in the result. The help text is put together
 * here too, around the part the table writes.
 */
#include "CommandLineOptions.h"

#include "cli/CommandLineOptionTable.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The first path that is not the folder or inside it (empty: none, or no folder).
QString pathOutside(const QStringList& paths, const QString& folder)
{
    // No base folder means there is nothing to compare with, so no path counts as outside.
    if (folder.isEmpty())
        return QString();
    // The closing slash keeps a sibling with the same beginning out: for "/a/Music",
    // "/a/Music2/x.flac" does not match "/a/Music/". The root already ends with one, and a second
    // would match nothing.
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    for (const QString& path : paths) {
        // Relative paths and ".." are resolved as text before the comparison; symbolic links are
        // not followed. The path is returned as it was given, for the message.
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (absolute != folder && !absolute.startsWith(prefix))
            return path;
    }
    return QString();
}

} // namespace

QVariant CommandLineOptions::typedValue(const QString& key, const QString& text, QString* error)
{
    const QVariant value = SettingsKeyTable::valueFromText(key, text, error);
    // The list of keys helps only when the key itself is unknown; a bad value for a known key
    // keeps the table's message alone. The text is appended through error, so it must not be null.
    if (!value.isValid() && !SettingsKeyTable::ruleForKey(key))
        *error += QStringLiteral("; the keys are: ") + SettingsKeyTable::keys().join(QStringLiteral(", "));
    return value;
}

CommandLineOptions CommandLineOptions::parse(const QStringList& arguments)
{
    using namespace SettingsKeys;
    using Value = CommandLineOption::Value;
    CommandLineOptions options;
    // The same string that CommandLineParse::fail writes, so a row that refuses its value also
    // ends the loop below.
    QString& error = options.error;
    CommandLineParse parse{options};
    const auto set = [&](const QString& key, const QVariant& value) { parse.set(key, value); };

    bool onlyPaths = false;
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size() && error.isEmpty(); ++i) {
        const QString& arg = arguments.at(i);
        // A lone "-" counts as a path, and after "--" so does everything else, which lets a file
        // named "-x.flac" be given.
        if (onlyPaths || !arg.startsWith('-') || arg == QLatin1String("-")) {
            options.paths << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        const CommandLineOptionTable::Match match = CommandLineOptionTable::match(arg);
        if (!match.option) {
            error = QStringLiteral("unknown option %1").arg(arg);
            break;
        }
        QString value = match.attachedValue.value_or(QString());
        // The next argument is taken whatever it begins with, so "--output -x" names the folder
        // "-x". Advancing i keeps the value from being read again as a path.
        if (match.option->value == Value::Separate && !match.attachedValue) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(match.name);
                break;
            }
            value = arguments.at(++i);
        } else if (match.option->value == Value::Optional && i + 1 < arguments.size()
                   && !arguments.at(i + 1).startsWith('-')) {
            value = arguments.at(++i);
        }
        match.option->apply(parse, match.name, value);
    }
    if (!error.isEmpty())
        return options;

    // One chain, so only the first conflict is reported. The level and the bitrate are tested for
    // being present, not for their value: -V 0 counts as given.
    if (parse.vbrLevel && (parse.cbr || parse.abr || parse.bitrateKbps))
        error = QStringLiteral("-V chooses VBR; it excludes -b, --cbr and --abr");
    else if (parse.cbr && parse.abr)
        error = QStringLiteral("--cbr and --abr exclude each other");
    else if (!options.outputDirectory.isEmpty() && options.besideSource)
        error = QStringLiteral("--output and --beside-source exclude each other");
    else if (options.sync && options.outputDirectory.isEmpty())
        error = QStringLiteral("--sync needs --output DIR, the folder the copy is kept in");
    else if (options.sync && (options.updateTags || options.overwrite != Overwrite::FromSettings))
        error = QStringLiteral("--sync decides for existing outputs itself; it excludes --update-tags and --overwrite");
    else if (!options.prune && !options.sync)
        error = QStringLiteral("--no-prune goes with --sync");
    else if (options.sync && options.nulSeparated)
        error = QStringLiteral("-0 goes with --dry-run without --sync");
    else if (options.nulSeparated && !options.dryRun)
        error = QStringLiteral("-0 goes with --dry-run");
    else if (options.verbose && options.quiet)
        error = QStringLiteral("-v and --quiet exclude each other");
    else if (const QString outside = pathOutside(options.paths, options.structureBase); !outside.isEmpty())
        error =
            QStringLiteral("%1 is not inside the folder of --keep-structure=%2").arg(outside, options.structureBase);
    else if (options.paths.isEmpty() && !options.help && !options.version && !options.save && !options.printSettings)
        error = QStringLiteral("no files or folders given");
    // Leaves before any derived setting is added.
    if (!error.isEmpty())
        return options;

    // The bitrate method: -V is VBR; -b alone is CBR, as with LAME.
    if (parse.vbrLevel) {
        // The stored scale runs the other way: -V 0 becomes 10 and -V 2 becomes 8.
        parse.choose(SettingChoices::VBR);
        set(vbrQuality, qint64(10 - *parse.vbrLevel));
    } else if (parse.abr) {
        // Tested before the bare bitrate, so "--abr -b 192" stays ABR, with 192 as its bitrate.
        // With none of these options, no method is set here.
        parse.choose(SettingChoices::ABR);
    } else if (parse.cbr || parse.bitrateKbps) {
        parse.choose(SettingChoices::CBR);
    }
    if (parse.bitrateKbps)
        set(bitrate, qint64(*parse.bitrateKbps));
    // A sync keeps the folders below each SOURCE unless a naming scheme
    // names the outputs.
    if (options.sync) {
        // Goes through all the choices without stopping, so the last one for the key decides, as
        // it does when the settings are applied.
        bool named = false;
        for (const auto& [key, value] : options.settings)
            if (key == useCustomNamingScheme)
                named = value.toBool();
        if (!named)
            set(preserveInputFileDirectoryStructure, true);
    }
    // The patterns share one setting: "cover.jpg" and "folder.png" become "cover.jpg;folder.png".
    // Reading artwork from files is switched on along with it.
    if (!parse.artworkPatterns.isEmpty()) {
        set(readAlbumArtworkFromFile, true);
        set(readAlbumArtworkFileName, parse.artworkPatterns.join(';'));
    }
    return options;
}

// A new row in the option table shows up here by itself. The examples and the exit statuses are
// plain text and have to be kept in step with CommandLineRun::exec by hand.
QString CommandLineOptions::usage()
{
    return QStringLiteral("Usage: brisola-cli [options] PATH...\n"
                          "Converts audio files (and the accepted files in folders, recursively) to MP3.\n"
                          "Without options the stored settings apply (those of the desktop application);\n"
                          "options and --set hold for this run only, unless --save stores them.\n"
                          "\n")
        + CommandLineOptionTable::helpText()
        + QStringLiteral("Examples (a library in ~/Music/FLAC: Band/Album/01.flac and 02.flac, and\n"
                         "Band/Live/01.flac, the first track of a second disc):\n"
                         "  $ brisola-cli -V 2 --keep-structure --output ~/Music/MP3 ~/Music/FLAC\n"
                         "    gives \"~/Music/MP3/FLAC/Band/Album/01.mp3\",\n"
                         "    \"~/Music/MP3/FLAC/Band/Live/01.mp3\", ...\n"
                         "  $ brisola-cli -b 192 --output ~/Phone \\\n"
                         "      --naming \"{discNumber-}{trackNumber} {trackTitle}\" ~/Music/FLAC\n"
                         "    gives \"~/Phone/01 Song 1.mp3\", \"~/Phone/02-01 Encore.mp3\", ...\n"
                         "  $ brisola-cli --update-tags --id3v2 2.4 --no-id3v1 ~/Phone\n"
                         "    rewrites the tags of the MP3 files in place, audio untouched\n"
                         "  $ brisola-cli --dry-run -0 ~/Music/FLAC | xargs -0 -n 50 \\\n"
                         "      brisola-cli -V 2 --keep-structure=$HOME/Music/FLAC --output ~/Lib\n"
                         "    gives \"~/Lib/Band/Album/01.mp3\", \"~/Lib/Band/Live/01.mp3\", ...,\n"
                         "    however the paths are split into runs\n"
                         "\n"
                         "Exit status: 0 when every output was written or skipped, 1 when any failed\n"
                         "or a path named could not be taken (missing, unreadable, not a file or folder),\n"
                         "2 for a usage error, 130 when Ctrl-C interrupted the run.\n"
                         "See brisola-cli(1) for the naming-scheme specifiers and the settings keys.\n");
}
