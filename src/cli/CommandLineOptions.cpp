#include "CommandLineOptions.h"

#include "platform/SettingsKeys.h"

#include <QFileInfo>
#include <QHash>

namespace {

enum class KeyType { Bool, Int, Float, Text };

// The keys a command line may set, with the kind of value each holds. Data
// and dictionary keys (the folder grant, format templates) are not settable.
const QHash<QString, KeyType>& keyTypes()
{
    using namespace SettingsKeys;
    static const QHash<QString, KeyType> table{
        {numProcesses, KeyType::Int},
        {showLogOnError, KeyType::Bool},
        {keepFilesInQueueAfterEncoding, KeyType::Bool},
        {keepFilesInQueueAfterWritingMetadata, KeyType::Bool},
        {deleteOriginal, KeyType::Bool},
        {openOutputDirectoryWhenFinished, KeyType::Bool},
        {firstRun, KeyType::Bool},
        {runNumber, KeyType::Int},
        {destinationDirectory, KeyType::Text},
        {outputSameAsSource, KeyType::Bool},
        {preserveInputFileDirectoryStructure, KeyType::Bool},
        {useCustomNamingScheme, KeyType::Bool},
        {customNamingScheme, KeyType::Text},
        {useTwoDigitNumbers, KeyType::Bool},
        {createWindowsSafeFilenames, KeyType::Bool},
        {createSMBSafeFilenames, KeyType::Bool},
        {replaceInvalidCharactersWith, KeyType::Text},
        {overwriteOutputFiles, KeyType::Bool},
        {promptBeforeOverwriting, KeyType::Bool},
        {renameAfterUpdatingMetadata, KeyType::Bool},
        {skipFilesOfSameType, KeyType::Bool},
        {writeMetadata, KeyType::Bool},
        {writeMP3ID3v1Tag, KeyType::Bool},
        {writeMP3ID3v2Tag, KeyType::Bool},
        {writeMP3ApeTag, KeyType::Bool},
        {WriteMP3ID3v2TagVersion, KeyType::Int},
        {writeEncodedByMetadataTag, KeyType::Bool},
        {writeFormatStringToComments, KeyType::Bool},
        {commentsFormatString, KeyType::Text},
        {readAlbumArtworkFromFile, KeyType::Bool},
        {readAlbumArtworkFileName, KeyType::Text},
        {fallbackOnFilenameWhenTitleIsMissing, KeyType::Bool},
        {saveAlbumArtworkToFile, KeyType::Bool},
        {albumArtworkFileName, KeyType::Text},
        {addToiTunesLibrary, KeyType::Bool},
        {addToiTunesPlaylist, KeyType::Bool},
        {iTunesPlaylistName, KeyType::Text},
        {dsd_decimation, KeyType::Int},
        {dsd_gain, KeyType::Float},
        {bitrate, KeyType::Int},
        {quality, KeyType::Int},
        {vbrQuality, KeyType::Int},
        {sampleRate, KeyType::Int},
        {method, KeyType::Int},
        {mode, KeyType::Int},
        {encoderAction, KeyType::Int},
        {supportEmailAddress, KeyType::Text},
    };
    return table;
}

} // namespace

QVariant CommandLineOptions::typedValue(const QString& key, const QString& text, QString* error)
{
    const auto it = keyTypes().constFind(key);
    if (it == keyTypes().constEnd()) {
        *error = QStringLiteral("unknown settings key \"%1\"").arg(key);
        return {};
    }
    bool ok = true;
    QVariant value;
    switch (*it) {
    case KeyType::Bool: {
        const QString t = text.trimmed().toLower();
        if (t == "1" || t == "true" || t == "yes")
            value = true;
        else if (t == "0" || t == "false" || t == "no")
            value = false;
        else
            ok = false;
        break;
    }
    case KeyType::Int:
        value = text.trimmed().toLongLong(&ok);
        break;
    case KeyType::Float:
        value = text.trimmed().toDouble(&ok);
        break;
    case KeyType::Text:
        value = text;
        break;
    }
    if (!ok) {
        *error = QStringLiteral("\"%1\" is not a valid value for \"%2\"").arg(text, key);
        return {};
    }
    return value;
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
    if (options.error.isEmpty() && options.paths.isEmpty() && !options.help && !options.version)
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
        "  --list               print the files that would be queued and convert nothing\n"
        "  -h, --help           show this text\n"
        "  --version            show the version\n"
        "\n"
        "Exit status: 0 when every output was written or skipped, 1 when any failed\n"
        "or the run was interrupted, 2 for a usage error.\n");
}
