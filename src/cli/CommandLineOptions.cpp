#include "CommandLineOptions.h"

#include "platform/SettingsKeyTable.h"
#include "platform/SettingsKeys.h"

#include <QFileInfo>

QVariant CommandLineOptions::typedValue(const QString& key, const QString& text, QString* error)
{
    return SettingsKeyTable::valueFromText(key, text, error);
}

CommandLineOptions CommandLineOptions::parse(const QStringList& arguments)
{
    CommandLineOptions options;
    const auto needValue = [&](qsizetype& i, const QString& name) -> QString {
        if (i + 1 >= arguments.size()) {
            options.error = QStringLiteral("%1 needs a value").arg(name);
            return QString();
        }
        return arguments.at(++i);
    };

    bool onlyPaths = false;
    for (qsizetype i = 1; i < arguments.size() && options.error.isEmpty(); ++i) {
        const QString arg = arguments.at(i);
        if (onlyPaths || !arg.startsWith('-') || arg == QLatin1String("-")) {
            options.paths << arg;
        } else if (arg == QLatin1String("--")) {
            onlyPaths = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("--beside-source")) {
            options.besideSource = true;
        } else if (arg == QLatin1String("--update-tags")) {
            options.updateTags = true;
        } else if (arg == QLatin1String("--list")) {
            options.listOnly = true;
        } else if (arg == QLatin1String("--settings")) {
            options.printSettings = true;
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith('-'))
                options.settingsKey = arguments.at(++i);
        } else if (arg == QLatin1String("--set")) {
            const QString assignment = needValue(i, arg);
            const qsizetype equals = assignment.indexOf('=');
            if (!options.error.isEmpty())
                break;
            if (equals <= 0) {
                options.error = QStringLiteral("--set takes KEY=VALUE, not \"%1\"").arg(assignment);
                break;
            }
            const QString key = assignment.left(equals);
            const QVariant value = typedValue(key, assignment.mid(equals + 1), &options.error);
            if (value.isValid())
                options.settings.append({key, value});
        } else if (arg == QLatin1String("--output")) {
            const QString dir = needValue(i, arg);
            if (options.error.isEmpty())
                options.outputDirectory = QFileInfo(dir).absoluteFilePath();
        } else if (arg == QLatin1String("--replaygain")) {
            const QString how = needValue(i, arg);
            static const QStringList kModes{QStringLiteral("off"), QStringLiteral("track"), QStringLiteral("album")};
            const qsizetype mode = kModes.indexOf(how);
            if (mode >= 0)
                options.settings.append({SettingsKeys::replayGain, qlonglong(mode)});
            else if (options.error.isEmpty())
                options.error = QStringLiteral("--replaygain takes track, album or off, not \"%1\"").arg(how);
        } else if (arg == QLatin1String("--overwrite")) {
            const QString how = needValue(i, arg);
            if (how == QLatin1String("ask"))
                options.overwrite = Overwrite::Ask;
            else if (how == QLatin1String("skip"))
                options.overwrite = Overwrite::Skip;
            else if (how == QLatin1String("replace"))
                options.overwrite = Overwrite::Replace;
            else if (how == QLatin1String("rename"))
                options.overwrite = Overwrite::Rename;
            else if (options.error.isEmpty())
                options.error = QStringLiteral("--overwrite takes ask, skip, replace or rename, not \"%1\"").arg(how);
        } else {
            options.error = QStringLiteral("unknown option %1").arg(arg);
        }
    }
    if (options.error.isEmpty() && !options.outputDirectory.isEmpty() && options.besideSource)
        options.error = QStringLiteral("--output and --beside-source exclude each other");
    if (options.error.isEmpty() && options.paths.isEmpty() && !options.help && !options.version
        && !options.printSettings)
        options.error = QStringLiteral("no files or folders given");
    return options;
}

QString CommandLineOptions::usage()
{
    return QStringLiteral(
        "Usage: brisola-cli [options] PATH...\n"
        "Converts audio files (and the accepted files in folders, recursively) to MP3\n"
        "with the output format and the choices of Brisola's settings.\n"
        "\n"
        "Options:\n"
        "  --set KEY=VALUE      store a setting before the run (repeatable); booleans\n"
        "                       take 1/0/true/false. The settings are the desktop\n"
        "                       application's own.\n"
        "  --output DIR         write the outputs into DIR (stored as the output folder)\n"
        "  --beside-source      write each output beside its source (stored)\n"
        "  --update-tags        only rewrite the tags of MP3 sources in place\n"
        "  --overwrite HOW      for existing output files, this run only:\n"
        "                       ask (on a terminal), skip, replace or rename\n"
        "  --replaygain MODE    measure loudness while encoding and write ReplayGain\n"
        "                       tags: track, album (also the album's figures over\n"
        "                       the tracks of each album in the run) or off (stored)\n"
        "  --list               print the files that would be queued and convert nothing\n"
        "  --settings [KEY]     print the settings a run uses (or the one KEY), one\n"
        "                       \"key = value\" per line, each marked with where it\n"
        "                       comes from: the settings file or the defaults\n"
        "  -h, --help           show this text\n"
        "  --version            show the version\n"
        "\n"
        "Exit status: 0 when every output was written or skipped, 1 when any failed\n"
        "or the run was interrupted, 2 for a usage error.\n");
}
