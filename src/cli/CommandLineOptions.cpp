#include "CommandLineOptions.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsKeyTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <optional>

namespace {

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
    static const QList<qint64> none;
    const SettingsKeyTable::Rule* rule = SettingsKeyTable::ruleForKey(key);
    return rule ? rule->allowed : none;
}

// The whole number of an option's text, or nothing.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The first path that is not the folder or inside it (empty: none, or no folder).
QString pathOutside(const QStringList& paths, const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    for (const QString& path : paths) {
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
    if (!value.isValid() && !SettingsKeyTable::ruleForKey(key))
        *error += QStringLiteral("; the keys are: ") + SettingsKeyTable::keys().join(QStringLiteral(", "));
    return value;
}

CommandLineOptions CommandLineOptions::parse(const QStringList& arguments)
{
    using namespace SettingsKeys;
    CommandLineOptions options;
    QString& error = options.error;
    const auto set = [&](const QString& key, const QVariant& value) { options.settings.append({key, value}); };

    // The encoding choices are gathered first, so that their order on the
    // command line does not matter, and checked against each other at the end.
    std::optional<int> bitrateKbps, vbrLevel;
    bool cbr = false, abr = false;
    QStringList artworkPatterns;

    bool onlyPaths = false;
    for (qsizetype i = 1; i < arguments.size() && error.isEmpty(); ++i) {
        QString arg = arguments.at(i);
        if (onlyPaths || !arg.startsWith('-') || arg == QLatin1String("-")) {
            options.paths << arg;
            continue;
        }
        // LAME's short options also take their value attached ("-V2", "-b192").
        QString attached;
        for (const char* shortOption : {"-b", "-V", "-q", "-m", "-j"}) {
            if (arg.size() > 2 && arg.startsWith(QLatin1String(shortOption))) {
                attached = arg.mid(2);
                arg = QLatin1String(shortOption);
            }
        }
        const auto value = [&]() -> QString {
            if (!attached.isEmpty())
                return attached;
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return QString();
            }
            return arguments.at(++i);
        };
        const auto number = [&](int lowest, int highest, const QString& meaning) -> std::optional<int> {
            const QString text = value();
            if (!error.isEmpty())
                return std::nullopt;
            const auto n = wholeNumber(text);
            if (!n || *n < lowest || *n > highest) {
                error = QStringLiteral("%1 takes %2 to %3 (%4), not \"%5\"")
                            .arg(arg)
                            .arg(lowest)
                            .arg(highest)
                            .arg(meaning, text);
                return std::nullopt;
            }
            return n;
        };

        if (arg == QLatin1String("--")) {
            onlyPaths = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("-b") || arg == QLatin1String("--bitrate")) {
            const QString text = value();
            const auto n = wholeNumber(text);
            if (error.isEmpty() && (!n || !allowedNumbers(bitrate).contains(*n)))
                error = QStringLiteral("%1 takes one of LAME's bitrates (%2 kbps), not \"%3\"")
                            .arg(arg, joinedNumbers(allowedNumbers(bitrate)), text);
            bitrateKbps = n;
        } else if (arg == QLatin1String("--cbr")) {
            cbr = true;
        } else if (arg == QLatin1String("--abr")) {
            abr = true;
        } else if (arg == QLatin1String("-V")) {
            vbrLevel = number(0, 9, QStringLiteral("LAME's VBR scale, 0 is the best"));
        } else if (arg == QLatin1String("-q")) {
            if (const auto q = number(0, 9, QStringLiteral("LAME's quality scale, 0 is the best")))
                set(quality, qint64(10 - *q));
        } else if (arg == QLatin1String("-m")) {
            static const QHash<QString, qint64> modes{{"j", 0}, {"s", 1}, {"f", 2}, {"m", 3}};
            const QString text = value();
            if (modes.contains(text))
                set(mode, modes.value(text));
            else if (error.isEmpty())
                error = QStringLiteral("-m takes j (LAME decides), s (stereo), f (joint stereo with mid/side forced) "
                                       "or m (mono), not \"%1\"")
                            .arg(text);
        } else if (arg == QLatin1String("--resample")) {
            const QString text = value();
            bool ok = false;
            const double khz = text.trimmed().toDouble(&ok);
            // kHz as LAME takes them; a value above 1000 is read as Hz.
            const qint64 hz = ok && std::isfinite(khz) ? std::llround(khz > 1000 ? khz : khz * 1000) : -1;
            if (hz > 0 && allowedNumbers(sampleRate).contains(hz))
                set(sampleRate, hz);
            else if (error.isEmpty())
                error =
                    QStringLiteral("--resample takes 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 (kHz), not \"%1\"")
                        .arg(text);
        } else if (arg == QLatin1String("--keep-structure")) {
            set(preserveInputFileDirectoryStructure, true);
        } else if (arg.startsWith(QLatin1String("--keep-structure="))) {
            // The folder the structure starts at, whatever the paths of this
            // run: every batch of a split library keeps the same folders.
            const QString dir = arg.mid(int(qstrlen("--keep-structure=")));
            if (dir.isEmpty()) {
                error = QStringLiteral("--keep-structure= needs a folder");
            } else {
                options.structureBase = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
                set(preserveInputFileDirectoryStructure, true);
            }
        } else if (arg == QLatin1String("--beside-source")) {
            options.besideSource = true;
            set(outputSameAsSource, true);
        } else if (arg == QLatin1String("--output")) {
            const QString dir = value();
            if (error.isEmpty() && dir.isEmpty())
                error = QStringLiteral("--output needs a folder");
            if (error.isEmpty()) {
                options.outputDirectory = QFileInfo(dir).absoluteFilePath();
                set(destinationDirectory, options.outputDirectory);
                set(outputSameAsSource, false);
            }
        } else if (arg == QLatin1String("--naming")) {
            const QString scheme = value();
            if (error.isEmpty() && scheme.trimmed().isEmpty())
                error = QStringLiteral(
                    "--naming needs a naming scheme such as \"{albumArtist}/{albumTitle}/{trackTitle}\"");
            if (error.isEmpty()) {
                set(useCustomNamingScheme, true);
                set(customNamingScheme, scheme);
            }
        } else if (arg == QLatin1String("--artwork-file")) {
            const QString pattern = value();
            if (error.isEmpty() && (pattern.trimmed().isEmpty() || pattern.contains(';')))
                error = QStringLiteral("--artwork-file takes one file-name pattern such as \"cover.*\" "
                                       "(give the option once per pattern), not \"%1\"")
                            .arg(pattern);
            artworkPatterns << pattern;
        } else if (arg == QLatin1String("-j")) {
            if (const auto jobs = number(1, 1024, QStringLiteral("files converted at the same time")))
                set(numProcesses, qint64(*jobs));
        } else if (arg == QLatin1String("--id3v2")) {
            const QString version = value();
            if (version == QLatin1String("2.3") || version == QLatin1String("2.4")) {
                set(writeMP3ID3v2Tag, true);
                // 2.3 with UTF-16 texts, 2.4 with UTF-8: what players read best.
                set(WriteMP3ID3v2TagVersion, qint64(version == QLatin1String("2.3") ? 2 : 1));
            } else if (error.isEmpty()) {
                error = QStringLiteral("--id3v2 takes 2.3 or 2.4, not \"%1\"").arg(version);
            }
        } else if (arg == QLatin1String("--no-id3v1")) {
            set(writeMP3ID3v1Tag, false);
        } else if (arg == QLatin1String("--ape")) {
            set(writeMP3ApeTag, true);
        } else if (arg == QLatin1String("--update-tags")) {
            options.updateTags = true;
        } else if (arg == QLatin1String("--sync")) {
            options.sync = true;
        } else if (arg == QLatin1String("--no-prune")) {
            options.prune = false;
        } else if (arg == QLatin1String("--dry-run") || arg == QLatin1String("--list")) {
            options.dryRun = true;
        } else if (arg == QLatin1String("-0")) {
            options.nulSeparated = true;
        } else if (arg == QLatin1String("-v") || arg == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (arg == QLatin1String("--quiet")) {
            options.quiet = true;
        } else if (arg == QLatin1String("--settings")) {
            options.printSettings = true;
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith('-'))
                options.settingsKey = arguments.at(++i);
        } else if (arg == QLatin1String("--save")) {
            options.save = true;
        } else if (arg == QLatin1String("--set")) {
            const QString assignment = value();
            const qsizetype equals = assignment.indexOf('=');
            if (!error.isEmpty())
                break;
            if (equals <= 0) {
                error = QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment);
                break;
            }
            const QString key = assignment.left(equals);
            const QVariant typed = typedValue(key, assignment.mid(equals + 1), &error);
            if (typed.isValid())
                set(key, typed);
        } else if (arg == QLatin1String("--replaygain")) {
            const QString how = value();
            static const QStringList kModes{QStringLiteral("off"), QStringLiteral("track"), QStringLiteral("album")};
            const qsizetype measure = kModes.indexOf(how);
            if (measure >= 0)
                set(replayGain, qint64(measure));
            else if (error.isEmpty())
                error = QStringLiteral("--replaygain takes track, album or off, not \"%1\"").arg(how);
        } else if (arg == QLatin1String("--overwrite")) {
            const QString how = value();
            if (how == QLatin1String("ask"))
                options.overwrite = Overwrite::Ask;
            else if (how == QLatin1String("skip"))
                options.overwrite = Overwrite::Skip;
            else if (how == QLatin1String("replace"))
                options.overwrite = Overwrite::Replace;
            else if (how == QLatin1String("rename"))
                options.overwrite = Overwrite::Rename;
            else if (error.isEmpty())
                error = QStringLiteral("--overwrite takes ask, skip, replace or rename, not \"%1\"").arg(how);
        } else {
            error = QStringLiteral("unknown option %1").arg(arg);
        }
    }
    if (!error.isEmpty())
        return options;

    if (vbrLevel && (cbr || abr || bitrateKbps))
        error = QStringLiteral("-V chooses VBR; it excludes -b, --cbr and --abr");
    else if (cbr && abr)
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
    if (!error.isEmpty())
        return options;

    // The bitrate method: -V is VBR; -b alone is CBR, as with LAME.
    if (vbrLevel) {
        set(method, qint64(2));
        set(vbrQuality, qint64(10 - *vbrLevel));
    } else if (abr) {
        set(method, qint64(1));
    } else if (cbr || bitrateKbps) {
        set(method, qint64(0));
    }
    if (bitrateKbps)
        set(bitrate, qint64(*bitrateKbps));
    // A sync keeps the folders below each SOURCE unless a naming scheme
    // names the outputs.
    if (options.sync) {
        bool named = false;
        for (const auto& [key, value] : options.settings)
            if (key == useCustomNamingScheme)
                named = value.toBool();
        if (!named)
            set(preserveInputFileDirectoryStructure, true);
    }
    if (!artworkPatterns.isEmpty()) {
        set(readAlbumArtworkFromFile, true);
        set(readAlbumArtworkFileName, artworkPatterns.join(';'));
    }
    return options;
}

QString CommandLineOptions::usage()
{
    return QStringLiteral(
        "Usage: brisola-cli [options] PATH...\n"
        "Converts audio files (and the accepted files in folders, recursively) to MP3.\n"
        "Without options the stored settings apply (those of the desktop application);\n"
        "options and --set hold for this run only, unless --save stores them.\n"
        "\n"
        "Encoding (LAME's scales):\n"
        "  -b, --bitrate N      bitrate in kbps: 8 16 24 32 40 48 56 64 80 96 112 128\n"
        "                       144 160 192 224 256 320; constant (CBR) unless --abr\n"
        "  --cbr                constant bitrate (with -b, or the stored bitrate)\n"
        "  --abr                average bitrate of -b N\n"
        "  -V N                 variable bitrate, 0 (best, ~245 kbps) to 9 (~65 kbps)\n"
        "  -q N                 encoder quality, 0 (best, slowest) to 9 (fastest)\n"
        "  -m j|s|f|m           channel mode: j LAME decides (joint stereo for most\n"
        "                       sources), s stereo, f joint stereo with mid/side\n"
        "                       forced, m mono\n"
        "  --resample KHZ       output sample rate: 8 11.025 12 16 22.05 24 32 44.1 48\n"
        "\n"
        "Output:\n"
        "  --output DIR         write the outputs into DIR (created when missing)\n"
        "  --beside-source      write each output beside its source\n"
        "  --keep-structure     recreate in DIR the sources' folders below the common\n"
        "                       parent of the PATHs (a folder named keeps its name;\n"
        "                       files named one by one keep the folders between)\n"
        "  --keep-structure=TOP recreate in DIR the sources' folders below TOP, whatever\n"
        "                       PATHs are given (each must be TOP or inside it): runs\n"
        "                       of a library's parts, or of one file, give one tree\n"
        "  --naming SCHEME      name the outputs by a naming scheme, such as\n"
        "                       \"{albumArtist}/{albumTitle}/{discNumber-}{trackNumber} {trackTitle}\"\n"
        "                       (text inside a specifier's braces appears only with\n"
        "                       its value: \"{discNumber-}\" gives \"2-\" or nothing)\n"
        "  --overwrite HOW      for existing output files: ask (on a terminal), skip,\n"
        "                       replace (the old file goes to the trash) or rename\n"
        "  -j N                 convert N files at the same time (default: one per core)\n"
        "  --sync               keep the copy in --output DIR in step with the PATHs:\n"
        "                       convert new and changed sources, rewrite only the tags\n"
        "                       of outputs whose source changed only in its tags, skip\n"
        "                       unchanged ones, move outputs of sources that are gone\n"
        "                       to the trash (the record: DIR/.brisola-sync.db)\n"
        "  --no-prune           with --sync: keep the outputs of sources that are gone\n"
        "\n"
        "Tags:\n"
        "  --id3v2 2.3|2.4      ID3v2 version (2.3 with UTF-16 texts, 2.4 with UTF-8)\n"
        "  --no-id3v1           no ID3v1 tag\n"
        "  --ape                add an APE tag\n"
        "  --artwork-file PAT   take the cover from an image beside the source whose\n"
        "                       name matches PAT (\"cover.*\"; repeatable, the first\n"
        "                       match wins)\n"
        "  --update-tags        only rewrite the tags of MP3 sources in place\n"
        "  --replaygain MODE    measure loudness while encoding and write ReplayGain\n"
        "                       tags: track, album (also the album's figures over\n"
        "                       the tracks of each album in the run) or off\n"
        "\n"
        "Settings and the run:\n"
        "  --set KEY=VALUE      any settings key for this run (repeatable); booleans\n"
        "                       take 1/0/true/false\n"
        "  --save               store this run's options and --set values as the\n"
        "                       settings of later runs (also without PATH)\n"
        "  --settings [KEY]     print the settings a run uses (or the one KEY), one\n"
        "                       \"key = value\" per line, each marked with where it\n"
        "                       comes from: the settings file or the defaults\n"
        "  --dry-run            print the paths a run would convert, convert nothing\n"
        "                       (with --sync: what the sync would do with each file);\n"
        "                       an album with a cue sheet is one path, its sheet (the\n"
        "                       .cue file or the image holding it): brisola-cli given\n"
        "                       it converts every track\n"
        "  -0                   with --dry-run: end each path with NUL (for xargs -0)\n"
        "  -v, --verbose        also print the libraries' diagnostics (FFmpeg, TagLib,\n"
        "                       LAME, libcue), kept in the error log otherwise, and\n"
        "                       every error line of a failed file (else one line:\n"
        "                       \"failed: PATH: REASON\")\n"
        "  --quiet              print only errors and the written files\n"
        "  -h, --help           show this text\n"
        "  --version            show the version\n"
        "\n"
        "Examples (a library in ~/Music/FLAC: Band/Album/01.flac and 02.flac, and\n"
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
