#pragma once
// The keys of the settings store, each named after its key. Every part reads
// the keys it needs from SettingsStore::standardUserDefaults() when it needs
// them, so a change affects the work that starts afterwards.

#include <QString>

namespace SettingsKeys {

// Queue, run and application.
inline const QString numProcesses = QStringLiteral("numProcesses"); // registered as decimal text
inline const QString showLogOnError = QStringLiteral("showLogOnError");
inline const QString keepFilesInQueueAfterEncoding = QStringLiteral("keepFilesInQueueAfterEncoding");
inline const QString keepFilesInQueueAfterWritingMetadata = QStringLiteral("keepFilesInQueueAfterWritingMetadata");
inline const QString deleteOriginal = QStringLiteral("deleteOriginal");
inline const QString openOutputDirectoryWhenFinished = QStringLiteral("openOutputDirectoryWhenFinished");
inline const QString firstRun = QStringLiteral("firstRun");
inline const QString runNumber = QStringLiteral("runNumber");

// Output location and file names.
inline const QString destinationDirectory = QStringLiteral("destinationDirectory");
inline const QString destinationDirectoryBookmark = QStringLiteral("destinationDirectoryBookmark");
inline const QString outputSameAsSource = QStringLiteral("outputSameAsSource");
inline const QString preserveInputFileDirectoryStructure = QStringLiteral("preserveInputFileDirectoryStructure");
inline const QString useCustomNamingScheme = QStringLiteral("useCustomNamingScheme");
inline const QString customNamingScheme = QStringLiteral("customNamingScheme");
inline const QString useTwoDigitNumbers = QStringLiteral("useTwoDigitNumbers");
inline const QString createWindowsSafeFilenames = QStringLiteral("createWindowsSafeFilenames");
inline const QString createSMBSafeFilenames = QStringLiteral("createSMBSafeFilenames");
inline const QString replaceInvalidCharactersWith = QStringLiteral("replaceInvalidCharactersWith");
inline const QString overwriteOutputFiles = QStringLiteral("overwriteOutputFiles");
inline const QString promptBeforeOverwriting = QStringLiteral("promptBeforeOverwriting");
// Existing outputs are kept in step with their sources, as brisola-cli --sync --no-prune does.
inline const QString updateOutputsWhenSourceChanged = QStringLiteral("updateOutputsWhenSourceChanged");
inline const QString renameAfterUpdatingMetadata = QStringLiteral("renameAfterUpdatingMetadata");
inline const QString skipFilesOfSameType = QStringLiteral("skipFilesOfSameType");

// Tags, artwork and the music library.
inline const QString writeMetadata = QStringLiteral("writeMetadata");
inline const QString writeMP3ID3v1Tag = QStringLiteral("writeMP3ID3v1Tag");
inline const QString writeMP3ID3v2Tag = QStringLiteral("writeMP3ID3v2Tag");
inline const QString writeMP3ApeTag = QStringLiteral("writeMP3ApeTag");
inline const QString WriteMP3ID3v2TagVersion = QStringLiteral("WriteMP3ID3v2TagVersion");
inline const QString writeEncodedByMetadataTag = QStringLiteral("writeEncodedByMetadataTag");
// Loudness measured while encoding: 0 off, 1 track gain, 2 track and album gain.
inline const QString replayGain = QStringLiteral("replayGain");
inline const QString writeFormatStringToComments = QStringLiteral("writeFormatStringToComments");
inline const QString commentsFormatString = QStringLiteral("commentsFormatString");
inline const QString readAlbumArtworkFromFile = QStringLiteral("readAlbumArtworkFromFile");
inline const QString readAlbumArtworkFileName = QStringLiteral("readAlbumArtworkFileName");
inline const QString fallbackOnFilenameWhenTitleIsMissing = QStringLiteral("fallbackOnFilenameWhenTitleIsMissing");
inline const QString saveAlbumArtworkToFile = QStringLiteral("saveAlbumArtworkToFile");
inline const QString albumArtworkFileName = QStringLiteral("albumArtworkFileName");
inline const QString addToiTunesLibrary = QStringLiteral("addToiTunesLibrary");
inline const QString addToiTunesPlaylist = QStringLiteral("addToiTunesPlaylist");
inline const QString iTunesPlaylistName = QStringLiteral("iTunesPlaylistName");
inline const QString dsd_decimation = QStringLiteral("dsd_decimation");
inline const QString dsd_gain = QStringLiteral("dsd_gain"); // decibels, clamped to 0 ... 6 by the reader

// Output formats: templates, and the seven keys of the first format at start-up.
inline const QString defaultEncoderSetting = QStringLiteral("defaultEncoderSetting");
inline const QString previousMP3Settings = QStringLiteral("previousMP3Settings");
inline const QString bitrate = QStringLiteral("bitrate");
inline const QString quality = QStringLiteral("quality");
inline const QString vbrQuality = QStringLiteral("vbrQuality");
inline const QString sampleRate = QStringLiteral("sampleRate");
inline const QString method = QStringLiteral("method");
inline const QString mode = QStringLiteral("mode");
inline const QString encoderAction = QStringLiteral("encoderAction");

// The address that error reports are mailed to.
inline const QString supportEmailAddress = QStringLiteral("supportEmailAddress");

} // namespace SettingsKeys
