#include "EncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/JobDelegate.h"
#include "conversion/M3UPlaylist.h"
#include "conversion/PathFunctions.h"
#include "conversion/UtilityFunctions.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/FileAttributes.h"
#include "platform/MainThread.h"
#include "platform/ReplacementFile.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

} // namespace

EncodeOperation::EncodeOperation(const QString& filePath, const QString& topLevelPath)
    : m_inFilePath(filePath)
    , m_topLevelPath(topLevelPath)
{
}

EncodeOperation::~EncodeOperation() = default;

std::shared_ptr<EncodeOperation> EncodeOperation::sharedEncodeOperation()
{
    return std::static_pointer_cast<EncodeOperation>(shared_from_this());
}

// ---- life of the operation -------------------------------------------------

void EncodeOperation::start()
{
    if (isCancelled()) {
        // A cancelled operation that never ran counts as successful; the
        // outcome is set before the finished notice, in which the job counts it.
        setSuccess(true);
        setAnnounced(m_finished, true, kIsFinished);
        return;
    }
    // The state is announced before the thread exists, so that a quick
    // completion on the main thread can never be overtaken by this notice.
    setAnnounced(m_executing, true, kIsExecuting);
    std::thread([self = sharedEncodeOperation()] { self->main(); }).detach();
}

void EncodeOperation::completeOperation()
{
    willChangeValueForKey(kIsFinished);
    willChangeValueForKey(kIsExecuting);
    m_executing = false;
    m_finished = true;
    didChangeValueForKey(kIsExecuting);
    didChangeValueForKey(kIsFinished);
}

void EncodeOperation::completeOnMainThread()
{
    MainThread::performAndWait([this] { completeOperation(); });
}

void EncodeOperation::failAndComplete(const QString& message)
{
    ErrorLog::logMessage(message);
    setSuccess(false);
    completeOnMainThread();
}

QString EncodeOperation::iTunesLibraryFolder()
{
    return QDir::homePath() + QStringLiteral("/Music/iTunes");
}

bool EncodeOperation::createdInThisRun(const QString& path) const
{
    bool created = false;
    MainThread::performAndWait([&] { created = m_delegate && m_delegate->createdOutputPathsContains(path); });
    return created;
}

// ---- the output path -------------------------------------------------------

QString EncodeOperation::sourceFileName() const
{
    const QString name = QFileInfo(inFilePath()).fileName();
    if (!m_cueTrack)
        return name;
    return m_cueTrack->displayName() + "." + QFileInfo(name).suffix();
}

bool EncodeOperation::determineOutputPath()
{
    const bool outputSameAsSource = defaults().boolForKey(SettingsKeys::outputSameAsSource);
    const bool preserveStructure = defaults().boolForKey(SettingsKeys::preserveInputFileDirectoryStructure);
    const bool useCustomNamingScheme = defaults().boolForKey(SettingsKeys::useCustomNamingScheme);
    const auto format = settings();
    const QString ext = format ? format->extension() : QString();
    const QString source = inFilePath();

    const QString baseFolder = outputSameAsSource ? QFileInfo(source).path()
                                                  : defaults().stringForKey(SettingsKeys::destinationDirectory);

    // A restart after an overwrite decision keeps the decided path.
    if (!outFilePath().isEmpty())
        return true;

    QString candidate;
    if (!preserveStructure || outputSameAsSource) {
        if (useCustomNamingScheme) {
            QString scheme = defaults().stringForKey(SettingsKeys::customNamingScheme);
            if (scheme.isEmpty())
                scheme = QStringLiteral("{sourceFilename}");
            const QString name = formatNamingScheme(scheme, metadata().get(), format.get(), source, true);
            // Only the scheme's own "/" make sub-folders below the base folder.
            candidate = PathFunctions::appendingPathComponent(
                PathFunctions::appendingPathComponent(baseFolder, PathFunctions::deletingLastPathComponent(name)),
                PathFunctions::lastPathComponent(name) + "." + ext);
        } else {
            candidate = PathFunctions::appendingPathComponent(
                baseFolder, PathFunctions::deletingPathExtension(sourceFileName()) + "." + ext);
        }
    } else {
        const QString top = topLevelPath();
        QString relative;
        if (source.length() != top.length())
            relative = source.mid(PathFunctions::deletingLastPathComponent(top).length());
        else
            relative = QFileInfo(source).fileName();
        if (m_cueTrack)
            relative = PathFunctions::appendingPathComponent(PathFunctions::deletingLastPathComponent(relative),
                                                             sourceFileName());
        candidate = PathFunctions::appendingPathComponent(baseFolder, PathFunctions::deletingPathExtension(relative))
            + "." + ext;
    }

    if (candidate.contains(iTunesLibraryFolder())) {
        failAndComplete(tr("Tracks can not be written to your iTunes library folder.  Please choose an alternate "
                           "destination folder in the preferences."));
        return false;
    }

    if (!pathExists(candidate)) {
        setOutFilePath(uniquePath(candidate));
        return true;
    }

    setOutputFileExistedBeforeEncode(true);
    const bool created = createdInThisRun(candidate);

    if (defaults().boolForKey(SettingsKeys::overwriteOutputFiles)) {
        setOutFilePath(candidate);
        if (defaults().boolForKey(SettingsKeys::promptBeforeOverwriting) && !created) {
            willChangeValueForKey(kIsExecuting);
            willChangeValueForKey(kWaitingUserInput);
            m_executing = false;
            m_waitingUserInput = true;
            didChangeValueForKey(kIsExecuting);
            didChangeValueForKey(kWaitingUserInput);
            return false;
        }
        return true;
    }

    if (outputSameAsSource
        && QFileInfo(source).suffix().toLower() == ext.toLower())
        setOutFilePath(candidate);
    else
        setOutFilePath(uniquePath(candidate));
    return true;
}

// ---- tag-only path ---------------------------------------------------------

void EncodeOperation::updateMetadataOnly()
{
    setSuccess(true);
    const QString source = inFilePath();
    setTempFilePath(source);

    if (source.contains(iTunesLibraryFolder())) {
        failAndComplete(tr("The Metadata Of Music In Your iTunes Library Can Not Be Edited"));
        return;
    }

    if (defaults().boolForKey(SettingsKeys::useCustomNamingScheme)
        && defaults().boolForKey(SettingsKeys::renameAfterUpdatingMetadata)) {
        if (!determineOutputPath())
            return;
        // The file keeps its own extension, in the case its name has.
        setOutFilePath(PathFunctions::deletingPathExtension(outFilePath()) + "." + QFileInfo(source).suffix());
    } else {
        setOutFilePath(source);
    }

    // The tags go into a copy beside the source that then replaces it in one
    // rename, so the source is never left half-written, whatever happens
    // during the save (the process may die). The copy keeps the source's
    // permissions, owner and extended attributes.
    ReplacementFile replacement(source);
    if (!replacement.open()) {
        failAndComplete(tr("Could Not Write Metadata To: %1.  Error:%2").arg(source, replacement.error()));
        return;
    }
    setTempFilePath(replacement.path());
    // A failed tag write ends this operation, not the process: main runs on a
    // thread of its own, where an escaping exception would terminate everything.
    try {
        JobDelegate::performOnTaggingThread(m_delegate, [this] { writeMetadata(); });
    } catch (const std::exception& e) {
        setTempFilePath(source);
        failAndComplete(tr("Could Not Write Metadata To: %1.  Error:%2").arg(source, QString::fromUtf8(e.what())));
        return;
    }
    setTempFilePath(source);
    if (!replacement.commit()) {
        failAndComplete(tr("Could Not Write Metadata To: %1.  Error:%2").arg(source, replacement.error()));
        return;
    }

    const QString temp = tempFilePath();
    QString out = outFilePath();
    if (temp != out) {
        createFolderPath(PathFunctions::deletingLastPathComponent(out));
        if (pathExists(out) && QFileInfo(out) != QFileInfo(source)) {
            if (defaults().boolForKey(SettingsKeys::overwriteOutputFiles))
                QFile::remove(out);
            else
                setOutFilePath(out = uniquePath(out));
        }
        QFile file(temp);
        if (!file.rename(out)) {
            ErrorLog::logMessage(
                tr("Could Not Move Encoded File To Folder %1.  Error:%2")
                    .arg(PathFunctions::displayName(PathFunctions::deletingLastPathComponent(out)), file.errorString()));
            setSuccess(false);
        }
    }
    completeOnMainThread();
}

void EncodeOperation::deletePartiallyEncodedFileIfCancelled()
{
    if (isCancelled() && !tempFilePath().isEmpty())
        QFile::remove(tempFilePath());
}

// ---- moving into place -----------------------------------------------------

void EncodeOperation::moveEncodedFileToOutputLocation()
{
    const QString temp = tempFilePath();
    if (!temp.isEmpty() && pathExists(temp)) {
        // The resource-fork file ("._" beside the temporary file) and its
        // extended attribute exist only on the desktop platform this system
        // came from; nothing writes such a file here.
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther);

        const QString out = outFilePath();
        QFile tempFile(temp);
        QString destination;
        bool copied = false;
        // The copy never replaces a file. Several encodes of a run may pick
        // the same free name at the same moment; the one that loses takes the
        // next free name instead of failing.
        for (int attempt = 0; attempt < 100 && !copied; ++attempt) {
            destination = uniquePath(out);
            const auto folder = createFolderPath(PathFunctions::deletingLastPathComponent(destination));
            if (folder)
                destination = PathFunctions::appendingPathComponent(*folder, PathFunctions::lastPathComponent(destination));
            copied = tempFile.copy(destination);
            if (!copied && !pathExists(destination))
                break;
        }
        if (!copied) {
            ErrorLog::logMessage(
                tr("Could Not Move Encoded File To Folder %1.  Error:%2")
                    .arg(PathFunctions::displayName(PathFunctions::deletingLastPathComponent(out)),
                         tempFile.errorString()));
            setSuccess(false);
        } else {
            const bool outExists = pathExists(out);
            const bool overwrite = defaults().boolForKey(SettingsKeys::overwriteOutputFiles);
            const bool created = createdInThisRun(out);
            const bool sameAsSource = defaults().boolForKey(SettingsKeys::deleteOriginal) && inFilePath() == out;
            // A file created earlier in this run is never replaced, also when
            // it has taken the source's place (an earlier format's output).
            // Nor is the source while a later format of the job has still to
            // decode it: that one's output takes its place instead.
            const bool replacesNeededSource = (sourceNeededLater() || sourceDamaged()) && inFilePath() == out;
            const bool replace = ((outExists && overwrite && outputFileExistedBeforeEncode()) || sameAsSource)
                && !created && !replacesNeededSource;

            QString written = destination;
            if (replace && destination != out) {
                if (!QFile::moveToTrash(out))
                    QFile::remove(out);
                QFile moved(destination);
                if (moved.rename(out)) {
                    written = out;
                } else {
                    ErrorLog::logMessage(
                        tr("Could Not Move File To Output Location %1.  Error:%2")
                            .arg(PathFunctions::displayName(out), moved.errorString()));
                    setSuccess(false);
                }
            }
            // The output path follows the file actually written (a free name
            // beside an existing file, or a folder made under a safe name), so
            // that the later steps and the run's list of created outputs
            // refer to it.
            setOutFilePath(written);
            FileAttributes::releaseFromQuarantine(written);
            MainThread::performAndWait([&] {
                if (m_delegate)
                    m_delegate->appendCreatedOutputPath(written);
            });
        }
    }
    if (!temp.isEmpty())
        QFile::remove(temp);
    if (!decodeFilePath().isEmpty())
        QFile::remove(decodeFilePath());
}

// ---- artwork and music library ---------------------------------------------

void EncodeOperation::saveAlbumArtworkToFile()
{
    const auto record = metadata();
    const AlbumArtworkPtr artwork = record ? record->albumArtwork() : nullptr;
    if (!artwork)
        return;
    const QString mime = artwork->mimeType();
    QString ext = QStringLiteral("jpg");
    if (mime == QLatin1String("image/png"))
        ext = QStringLiteral("png");
    else if (mime == QLatin1String("image/gif"))
        ext = QStringLiteral("gif");
    else if (mime == QLatin1String("image/tiff"))
        ext = QStringLiteral("tiff");
    else if (mime == QLatin1String("image/bmp"))
        ext = QStringLiteral("bmp");

    const QString name = formatNamingScheme(defaults().stringForKey(SettingsKeys::albumArtworkFileName), record.get(),
                                            settings().get(), inFilePath(), true);
    const QString path = PathFunctions::appendingPathComponent(
        PathFunctions::deletingLastPathComponent(outFilePath()), name + "." + ext);
    if (artwork->writeToFile(path))
        FileAttributes::releaseFromQuarantine(path);
}

void EncodeOperation::addToPlaylist()
{
    const auto record = metadata();
    const QString name = formatNamingScheme(defaults().stringForKey(SettingsKeys::iTunesPlaylistName), record.get(),
                                            settings().get(), inFilePath(), false);
    const QString playlist = M3UPlaylist::pathForName(name);
    const int seconds = record && record->sourceLength() ? int(*record->sourceLength() + 0.5) : -1;
    QString title = record && record->trackTitle() ? *record->trackTitle() : QFileInfo(outFilePath()).completeBaseName();
    if (record && record->trackArtist() && !record->trackArtist()->isEmpty())
        title = *record->trackArtist() + QStringLiteral(" - ") + title;
    if (!M3UPlaylist::append(playlist, outFilePath(), seconds, title))
        ErrorLog::logMessage(tr("Unable to add %1 to the playlist %2.").arg(outFilePath(), playlist));
}

// There is no scripting bridge to a music library application on this
// platform: nothing is added.
bool EncodeOperation::addToiTunes()
{
    return false;
}

bool EncodeOperation::addToMusic()
{
    return false;
}

// ---- properties ------------------------------------------------------------

QString EncodeOperation::text(QString EncodeOperation::*field) const
{
    std::lock_guard lock(m_textMutex);
    return this->*field;
}

void EncodeOperation::setText(QString EncodeOperation::*field, const QString& value, const QString& key)
{
    willChangeValueForKey(key);
    {
        std::lock_guard lock(m_textMutex);
        this->*field = value;
    }
    didChangeValueForKey(key);
}

QString EncodeOperation::inFilePath() const { return text(&EncodeOperation::m_inFilePath); }
void EncodeOperation::setInFilePath(const QString& path) { setText(&EncodeOperation::m_inFilePath, path, QStringLiteral("inFilePath")); }
QString EncodeOperation::topLevelPath() const { return text(&EncodeOperation::m_topLevelPath); }
void EncodeOperation::setTopLevelPath(const QString& path) { setText(&EncodeOperation::m_topLevelPath, path, QStringLiteral("topLevelPath")); }
QString EncodeOperation::outFilePath() const { return text(&EncodeOperation::m_outFilePath); }
void EncodeOperation::setOutFilePath(const QString& path) { setText(&EncodeOperation::m_outFilePath, path, kOutFilePath); }
QString EncodeOperation::tempFilePath() const { return text(&EncodeOperation::m_tempFilePath); }
void EncodeOperation::setTempFilePath(const QString& path) { setText(&EncodeOperation::m_tempFilePath, path, QStringLiteral("tempFilePath")); }
QString EncodeOperation::decodeFilePath() const { return text(&EncodeOperation::m_decodeFilePath); }
void EncodeOperation::setDecodeFilePath(const QString& path) { setText(&EncodeOperation::m_decodeFilePath, path, QStringLiteral("decodeFilePath")); }
QString EncodeOperation::currentStatus() const { return text(&EncodeOperation::m_currentStatus); }
void EncodeOperation::setCurrentStatus(const QString& status) { setText(&EncodeOperation::m_currentStatus, status, kCurrentStatus); }

std::shared_ptr<AudioMetadata> EncodeOperation::metadata()
{
    {
        std::lock_guard lock(m_textMutex);
        if (m_metadata)
            return m_metadata;
    }
    willChangeValueForKey(kMetadata);
    auto record = AudioMetadata::metadataFromFile(inFilePath());
    {
        std::lock_guard lock(m_textMutex);
        if (!m_metadata)
            m_metadata = record;
        record = m_metadata;
    }
    didChangeValueForKey(kMetadata);
    return record;
}

void EncodeOperation::setMetadata(const std::shared_ptr<AudioMetadata>& metadata)
{
    willChangeValueForKey(kMetadata);
    {
        std::lock_guard lock(m_textMutex);
        m_metadata = metadata;
    }
    didChangeValueForKey(kMetadata);
}

std::shared_ptr<EncoderSettings> EncodeOperation::settings() const
{
    std::lock_guard lock(m_textMutex);
    return m_settings;
}

void EncodeOperation::setSettings(const std::shared_ptr<EncoderSettings>& settings)
{
    willChangeValueForKey(QStringLiteral("settings"));
    {
        std::lock_guard lock(m_textMutex);
        m_settings = settings;
    }
    didChangeValueForKey(QStringLiteral("settings"));
}

void EncodeOperation::setCurrentFrame(std::int64_t frame)
{
    setAnnounced(m_currentFrame, frame, kCurrentFrame);
}

float EncodeOperation::fractionComplete() const
{
    const std::int64_t total = totalFrames();
    if (total <= 0)
        return 0.0f;
    return std::min(float(currentFrame()) / float(total), 1.0f);
}

void EncodeOperation::setTotalFrames(std::int64_t frames)
{
    setAnnounced(m_totalFrames, frames, kTotalFrames);
}

void EncodeOperation::setSuccess(bool success)
{
    setAnnounced(m_success, success, kSuccess);
}

void EncodeOperation::setSkipped(bool skipped)
{
    setAnnounced(m_skipped, skipped, kSkipped);
}

void EncodeOperation::setWaitingUserInput(bool waiting)
{
    setAnnounced(m_waitingUserInput, waiting, kWaitingUserInput);
}

void EncodeOperation::setOutputFileExistedBeforeEncode(bool existed)
{
    setAnnounced(m_outputFileExistedBeforeEncode, existed, QStringLiteral("outputFileExistedBeforeEncode"));
}
