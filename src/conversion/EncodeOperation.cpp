#include "EncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/JobDelegate.h"
#include "conversion/M3UPlaylist.h"
#include "conversion/OutputNameClaims.h"
#include "conversion/PathFunctions.h"
#include "conversion/UtilityFunctions.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/FileAttributes.h"
#include "platform/FilePlacement.h"
#include "platform/MPEGAudioSpan.h"
#include "platform/MPEGFrameWalk.h"
#include "platform/PictureReader.h"
#include "platform/ReplacementFile.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/resource.h>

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

// The path with every level below folder cut to the 255 bytes that a file
// name may take; the file name keeps its extension and room for the " 2" of
// a free name beside a taken one.
QString fittedPath(const QString& folder, const QString& path)
{
    const QString base = QDir::cleanPath(folder);
    const QString clean = QDir::cleanPath(path);
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (!clean.startsWith(prefix))
        return path;
    QStringList components = clean.mid(prefix.size()).split(u'/');
    constexpr int maxBytes = 255;
    constexpr int roomForNumber = 8;
    for (qsizetype i = 0; i + 1 < components.size(); ++i)
        components[i] = shortenedFileName(components[i], maxBytes);
    QString& name = components.last();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString stem = dot > 0 ? name.left(dot) : name;
    name = shortenedFileName(stem, maxBytes - roomForNumber - int(extension.toUtf8().size())) + extension;
    return prefix + components.join(u'/');
}

// Whether path lies below folder, after "." and ".." are resolved.
bool isInsideFolder(const QString& path, const QString& folder)
{
    const QString base = QDir::cleanPath(folder);
    return QDir::cleanPath(path).startsWith(base.endsWith(u'/') ? base : base + u'/');
}

// Why the copy of a tag-only update may not replace the file, or nothing
// when its MPEG frames are the file's, byte for byte.
QString lostAudio(const QString& file, const QString& copy)
{
    const std::optional<MPEGFrameWalk> before = MPEGFrameWalk::ofFile(file);
    const std::optional<MPEGFrameWalk> after = MPEGFrameWalk::ofFile(copy);
    if (!before || !after)
        return tr(
            "The audio of the file and its updated copy could not be read to compare them; the file is unchanged");
    if (before->frameCount == 0)
        return tr("No MPEG audio frames were found in the file; the file is unchanged");
    if (after->frameCount != before->frameCount || after->audioBytes != before->audioBytes)
        return tr("The updated copy holds %1 MPEG frames (%2 bytes of audio) where the file holds %3 (%4 bytes); "
                  "the file is unchanged")
            .arg(after->frameCount)
            .arg(after->audioBytes)
            .arg(before->frameCount)
            .arg(before->audioBytes);
    if (after->digest != before->digest)
        return tr("The MPEG frames of the updated copy differ from the file's; the file is unchanged");
    return {};
}

} // namespace

EncodeOperation::EncodeOperation(const QString& filePath, const QString& topLevelPath)
    : m_inFilePath(filePath)
    , m_topLevelPath(topLevelPath)
{
}

EncodeOperation::~EncodeOperation()
{
    OutputNameClaims::release(this);
}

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
    if (m_delegate)
        m_sync = m_delegate->syncInstruction(*this);
    // The state is announced before the thread exists, so that a quick
    // completion on the main thread can never be overtaken by this notice.
    setAnnounced(m_executing, true, kIsExecuting);
    std::thread([self = sharedEncodeOperation()] {
        const ErrorLog::Subject about(self->logSubject());
        self->main();
    }).detach();
}

void EncodeOperation::finishOperation()
{
    // A name chosen and not written is free again.
    OutputNameClaims::release(this);
    // On this thread: the job hears of it here and, when this was its last
    // operation, its slot goes to the next job from here, without a turn
    // through the main thread (which hears of it in a posted notice).
    completeOperation();
}

void EncodeOperation::failAndComplete(const QString& message)
{
    logFailure(message);
    finishOperation();
}

void EncodeOperation::logFailure(const QString& message)
{
    ErrorLog::logMessage(message);
    {
        std::lock_guard lock(m_textMutex);
        if (m_failureReason.isEmpty())
            m_failureReason = message;
    }
    setSuccess(false);
}

QString EncodeOperation::failureReason() const
{
    return text(&EncodeOperation::m_failureReason);
}

QString EncodeOperation::iTunesLibraryFolder()
{
    return QDir::homePath() + QStringLiteral("/Music/iTunes");
}

bool EncodeOperation::createdInThisRun(const QString& path) const
{
    // The operation's own source is no other job's: replacing it is decided
    // by the job itself (a later format that still decodes it, say).
    const bool ownSource = QDir::cleanPath(path) == QDir::cleanPath(inFilePath());
    return m_delegate
        && (m_delegate->createdOutputPathsContains(path) || (!ownSource && m_delegate->sourceQueuedInThisRun(path)));
}

QString EncodeOperation::claimFreeName(const QString& path)
{
    {
        std::lock_guard lock(m_textMutex);
        m_outputNameBase = path;
    }
    return OutputNameClaims::claimFreeName(path, this);
}

void EncodeOperation::takeFreeOutputName()
{
    setOutFilePath(claimFreeName(outFilePath()));
}

// ---- the output path -------------------------------------------------------

QString EncodeOperation::sourceBaseName() const
{
    // A track of an image is named after the track ("03 - Title"): the text
    // comes from the cue sheet, and takes the same safe-name path as a tag.
    if (m_cueTrack)
        return m_cueTrack->displayName();
    return PathFunctions::deletingPathExtension(QFileInfo(inFilePath()).fileName());
}

bool EncodeOperation::determineOutputPath()
{
    const bool outputSameAsSource = defaults().boolForKey(SettingsKeys::outputSameAsSource);
    const bool preserveStructure = defaults().boolForKey(SettingsKeys::preserveInputFileDirectoryStructure);
    const bool useCustomNamingScheme = defaults().boolForKey(SettingsKeys::useCustomNamingScheme);
    const auto format = settings();
    const QString ext = format ? format->extension() : QString();
    const QString source = inFilePath();

    const QString baseFolder =
        outputSameAsSource ? QFileInfo(source).path() : defaults().stringForKey(SettingsKeys::destinationDirectory);

    // A restart after an overwrite decision keeps the decided path.
    if (!outFilePath().isEmpty())
        return true;

    // Every level below the base folder is a text from outside (a tag, a cue
    // sheet, a file or folder name): all of them go through safeRelativePath,
    // so a "/" in one of them never makes a level and none leads out.
    QString relative;
    if (!preserveStructure || outputSameAsSource) {
        if (useCustomNamingScheme) {
            QString scheme = defaults().stringForKey(SettingsKeys::customNamingScheme);
            if (scheme.isEmpty())
                scheme = QStringLiteral("{sourceFilename}");
            // Only the scheme's own "/" make sub-folders below the base folder.
            relative = formatNamingScheme(scheme, metadata().get(), format.get(), source, true);
        } else {
            relative = safeRelativePath({sourceBaseName()}, QFileInfo(source).fileName());
        }
    } else {
        const QString top = topLevelPath();
        QStringList levels;
        if (source.length() != top.length())
            levels = source.mid(PathFunctions::deletingLastPathComponent(top).length()).split(u'/');
        if (levels.isEmpty())
            levels << QString();
        levels.last() = sourceBaseName();
        relative = safeRelativePath(levels, QFileInfo(source).fileName());
    }
    QString candidate = PathFunctions::appendingPathComponent(baseFolder, relative) + "." + ext;

    // No tag value and no setting ever puts an output outside the output folder.
    candidate = fittedPath(baseFolder, candidate);
    if (!isInsideFolder(candidate, baseFolder)) {
        failAndComplete(tr("The Output Path %1 Is Outside The Output Folder %2.").arg(candidate, baseFolder));
        return false;
    }

    if (candidate.contains(iTunesLibraryFolder())) {
        failAndComplete(tr("Tracks can not be written to your iTunes library folder.  Please choose an alternate "
                           "destination folder in the preferences."));
        return false;
    }

    // A free name is claimed at once: an operation running beside this one
    // that wants the same name takes the next one, as it would have if this
    // one's file were already there.
    if (!pathExists(candidate) && !OutputNameClaims::claimedByOther(candidate, this)) {
        setOutFilePath(claimFreeName(candidate));
        return true;
    }

    setOutputFileExistedBeforeEncode(true);
    // A sync replaces only its own earlier output of this source; any other
    // file at the name (the user's own, another source's output) stays, and
    // the output takes a free name beside it.
    if (m_sync) {
        // The own output may be a free name beside the taken one already
        // (made so by an earlier sync): it is replaced where it is.
        const QFileInfo own(m_sync->ownOutput);
        const bool ownBeside = !m_sync->ownOutput.isEmpty() && own.absolutePath() == QFileInfo(candidate).absolutePath()
            && own.suffix() == QFileInfo(candidate).suffix();
        if (own == QFileInfo(candidate) || ownBeside) {
            setOutFilePath(ownBeside ? m_sync->ownOutput : candidate);
            m_replacesOwnOutput = true;
        } else {
            setOutFilePath(claimFreeName(candidate));
            if (m_delegate)
                m_delegate->outputNameTaken(*this, candidate, outFilePath());
        }
        return true;
    }
    const bool created = createdInThisRun(candidate);

    const SettingChoices::Overwrite overwrite = SettingChoices::overwrite();
    if (overwrite != SettingChoices::Overwrite::Keep) {
        setOutFilePath(candidate);
        if (overwrite == SettingChoices::Overwrite::AskFirst && !created) {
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

    if (outputSameAsSource && QFileInfo(source).suffix().toLower() == ext.toLower())
        setOutFilePath(candidate);
    else
        setOutFilePath(claimFreeName(candidate));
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

    if (!rewriteTagsInPlace(source)) {
        finishOperation();
        return;
    }

    const QString out = outFilePath();
    if (out != source && QFileInfo(out) != QFileInfo(source)) {
        const auto folder = createFolderPath(PathFunctions::deletingLastPathComponent(out));
        const QString target =
            folder ? PathFunctions::appendingPathComponent(*folder, PathFunctions::lastPathComponent(out)) : out;
        // The same rules as for encoded files: a file made or renamed in this
        // run is never replaced, and a replaced file goes to the trash.
        const auto placed = placeFile(source, target, SettingChoices::overwrite() != SettingChoices::Overwrite::Keep);
        if (placed)
            setOutFilePath(*placed);
        else
            setSuccess(false);
    }
    finishOperation();
}

bool EncodeOperation::rewriteTagsInPlace(const QString& file,
                                         const std::function<bool(const QString& copy)>& beforeCommit)
{
    // The tags go into a copy beside the file that then replaces it in one
    // rename, so the file is never left half-written, whatever happens
    // during the save (the process may die, the disk may fill up). The copy
    // keeps the file's permissions, owner and extended attributes; a link
    // is followed, so the file it names gets the tags.
    ReplacementFile replacement(file);
    // The copy goes before the operation completes: the run (and the
    // process) may end as soon as it has.
    const auto cannotWrite = [&](const QString& reason) {
        replacement.discard();
        setTempFilePath(file);
        logFailure(tr("Could Not Write Metadata To: %1.  Error:%2").arg(file, reason));
        return false;
    };
    setTempFilePath(file);
    if (!FilePlacement::isRegularFile(file))
        return cannotWrite(tr("Not a regular file"));
    if (!replacement.open())
        return cannotWrite(replacement.error());
    setTempFilePath(replacement.path());
    // A failed tag write ends this operation, not the process: main runs on a
    // thread of its own, where an escaping exception would terminate everything.
    try {
        JobDelegate::performOnTaggingThread(m_delegate, [this] { writeMetadata(); });
    } catch (const std::exception& e) {
        return cannotWrite(QString::fromUtf8(e.what()));
    }
    // Only tags may differ. The MPEG frames of both files, found by their
    // headers alone, are the witness that no tag parsing (ours or TagLib's)
    // took audio for a tag: the same frames, byte for byte, or the file stays.
    if (const QString lost = lostAudio(replacement.target(), replacement.path()); !lost.isEmpty())
        return cannotWrite(lost);
    // A copy whose audio is not byte for byte the file's (a write cut short
    // by a full disk or a size limit) never takes its place.
    if (!MPEGAudioSpan::sameAudio(replacement.target(), replacement.path())) {
        // The disk (or a file-size limit) is blamed only when the copy may
        // have hit it; otherwise the tag library read the file's tags other
        // than they are (a tag that claims more bytes than the file has).
        const qint64 size = QFileInfo(replacement.target()).size();
        rlimit limit{};
        const bool sizeLimited = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && rlim_t(size) >= limit.rlim_cur / 2;
        const bool diskFull = QStorageInfo(QFileInfo(replacement.path()).absolutePath()).bytesAvailable() < size;
        if (diskFull || sizeLimited)
            return cannotWrite(tr("The updated copy is incomplete (the disk may be full); the file is unchanged"));
        return cannotWrite(tr("Writing its tags would change its audio (its tags are not well-formed); the file is "
                              "unchanged"));
    }
    if (beforeCommit && !beforeCommit(replacement.path()))
        return cannotWrite(tr("The file is unchanged"));
    setTempFilePath(file);
    if (!replacement.commit())
        return cannotWrite(replacement.error());
    return true;
}

void EncodeOperation::updateOutputTags()
{
    setSuccess(true);
    const QString out = m_sync ? m_sync->ownOutput : QString();
    setOutFilePath(out);
    QString error;
    const bool written = m_delegate && rewriteTagsInPlace(out, [&](const QString& copy) {
                             if (m_delegate->outputWillTakePlace(*this, copy, out, &error))
                                 return true;
                             ErrorLog::logMessage(error);
                             return false;
                         });
    if (written)
        m_delegate->outputDidTakePlace(*this, out);
    else
        setSuccess(false);
    setTempFilePath(QString());
    finishOperation();
}

QByteArray EncodeOperation::audioDigest() const
{
    std::lock_guard lock(m_textMutex);
    return m_audioDigest;
}

void EncodeOperation::setAudioDigest(const QByteArray& digest)
{
    std::lock_guard lock(m_textMutex);
    m_audioDigest = digest;
}

std::mutex& EncodeOperation::outputNamesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString> EncodeOperation::placeFile(const QString& file, const QString& out, bool replaceAllowed,
                                                  bool freeNameWhenTaken,
                                                  const std::function<bool(const QString& target)>& beforeRename)
{
    // Deciding on a name, trashing what it replaces and the rename are one
    // step across every operation of the process, so that two operations
    // never both take a free name or one replaces the other's fresh file.
    std::lock_guard lock(outputNamesMutex());
    bool replace = replaceAllowed && pathExists(out) && !createdInThisRun(out);
    QString announced;
    const auto mayTake = [&](const QString& target) {
        if (!beforeRename || target == announced)
            return true;
        announced = target;
        return beforeRename(target);
    };
    // What is replaced is told of before it goes to the trash.
    if (replace && !mayTake(out))
        return std::nullopt;
    if (replace) {
        QString why;
        if (!Trash::moveToTrash(out, &why)) {
            ErrorLog::logMessage(tr("Could Not Move %1 To The Trash.  Error:%2").arg(out, why));
            replace = false;
        }
    }
    QString error;
    const bool taken = pathExists(out) || OutputNameClaims::claimedByOther(out, this);
    if (!replace && !freeNameWhenTaken && taken)
        return std::nullopt;
    // Free names count from the name they were first taken beside ("Song 3"
    // after "Song 2", never "Song 2 2").
    QString base = text(&EncodeOperation::m_outputNameBase);
    if (base.isEmpty()
        || PathFunctions::deletingLastPathComponent(base) != PathFunctions::deletingLastPathComponent(out))
        base = out;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = attempt == 0 && (replace || !taken) ? out : claimFreeName(base);
        if (!mayTake(target))
            return std::nullopt;
        bool exists = false;
        if (FilePlacement::renameWithoutReplacing(file, target, &error, &exists)) {
            // The file is there now and speaks for itself; it is in the
            // run's list before its name is free for the claims again.
            if (m_delegate)
                m_delegate->appendCreatedOutputPath(target);
            OutputNameClaims::release(this);
            return target;
        }
        if (!exists)
            break;
    }
    const QString message =
        tr("Could Not Move File To Output Location %1.  Error:%2").arg(PathFunctions::displayName(out), error);
    // An output that is not in place fails the operation; a side file (the
    // artwork beside it) does not.
    if (freeNameWhenTaken)
        logFailure(message);
    else
        ErrorLog::logMessage(message);
    return std::nullopt;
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
        QString out = outFilePath();
        const auto folder = createFolderPath(PathFunctions::deletingLastPathComponent(out));
        if (folder)
            out = PathFunctions::appendingPathComponent(*folder, PathFunctions::lastPathComponent(out));
        // The copy into the output folder is made under a hidden name, so that
        // no half-copied file is ever at an output name; the rename gives it
        // its name.
        QString error;
        // It ends as the output does: a copy that a folder turned read-only
        // keeps there is a complete file of its kind.
        const QString suffix = QFileInfo(out).suffix().isEmpty() ? QString() : "." + QFileInfo(out).suffix();
        const auto staged =
            FilePlacement::stagingCopy(temp, PathFunctions::deletingLastPathComponent(out), suffix, &error);
        // In a sync, what a damaged source gave never takes the place of the
        // complete output made from it earlier.
        const bool keepsOwnOutput = staged && m_sync && !m_sync->ownOutput.isEmpty() && sourceDamaged();
        if (keepsOwnOutput) {
            logFailure(tr("%1 Stays As It Was.").arg(m_sync->ownOutput));
            QFile::remove(staged->path());
        } else if (!staged) {
            logFailure(tr("Could Not Move Encoded File To Folder %1.  Error:%2")
                           .arg(PathFunctions::displayName(PathFunctions::deletingLastPathComponent(out)), error));
        } else {
            const bool overwrite = SettingChoices::overwrite() != SettingChoices::Overwrite::Keep;
            const bool sameAsSource = defaults().boolForKey(SettingsKeys::deleteOriginal) && inFilePath() == out;
            // A file created earlier in this run is never replaced (placeFile
            // sees to that), also when it has taken the source's place (an
            // earlier format's output). Nor is the source while a later format
            // of the job has still to decode it: that one's output takes its
            // place instead.
            const bool replacesNeededSource = (sourceNeededLater() || sourceDamaged()) && inFilePath() == out;
            const bool replace = ((overwrite && outputFileExistedBeforeEncode()) || sameAsSource || m_replacesOwnOutput)
                && !replacesNeededSource;
            // In a sync the record learns of the output before it takes its name.
            const auto announce = [&, stagedPath = staged->path()](const QString& target) {
                QString why;
                if (m_delegate->outputWillTakePlace(*this, stagedPath, target, &why))
                    return true;
                logFailure(tr("Could Not Move File To Output Location %1.  Error:%2")
                               .arg(PathFunctions::displayName(target), why));
                return false;
            };
            const auto written = m_sync && m_delegate ? placeFile(staged->path(), out, replace, true, announce)
                                                      : placeFile(staged->path(), out, replace);
            if (written && m_sync && m_delegate)
                m_delegate->outputDidTakePlace(*this, *written);
            if (written) {
                // The output path follows the file actually written (a free
                // name beside an existing file, or a folder made under a safe
                // name), so that the later steps refer to it.
                setOutFilePath(*written);
                FileAttributes::releaseFromQuarantine(*written);
            } else {
                QFile::remove(staged->path());
                setSuccess(false);
            }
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
    // The extension comes from the image data, not from the type a tag
    // claims; data that is no image is never written.
    const auto picture = PictureReader::read(artwork->data());
    if (!picture) {
        ErrorLog::logMessage(
            tr("The Album Artwork Of %1 Is Not An Image; No Artwork File Was Saved.").arg(inFilePath()));
        return;
    }
    const QString ext = picture->format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(picture->format);

    const QString name = formatNamingScheme(defaults().stringForKey(SettingsKeys::albumArtworkFileName), record.get(),
                                            settings().get(), inFilePath(), true);
    const QString folder = PathFunctions::deletingLastPathComponent(outFilePath());
    const QString path = fittedPath(folder, PathFunctions::appendingPathComponent(folder, name + "." + ext));
    if (!isInsideFolder(path, folder))
        return;
    // An artwork file of this run (an earlier track of the album) stays; a
    // user's file is replaced only when outputs may be, and goes to the trash.
    const bool overwrite = SettingChoices::overwrite() != SettingChoices::Overwrite::Keep;
    if (pathExists(path) && (!overwrite || createdInThisRun(path)))
        return;
    const auto artFolder = createFolderPath(PathFunctions::deletingLastPathComponent(path));
    if (!artFolder)
        return;
    const QString staging = getTemporaryFilePath();
    const bool written = artwork->writeToFile(staging);
    QString error;
    const auto staged = written ? FilePlacement::stagingCopy(staging, *artFolder, "." + ext, &error) : std::nullopt;
    QFile::remove(staging);
    if (!staged) {
        ErrorLog::logMessage(tr("Could Not Save The Album Artwork To %1.  Error:%2").arg(path, error));
        return;
    }
    const QString target = PathFunctions::appendingPathComponent(*artFolder, PathFunctions::lastPathComponent(path));
    if (const auto placed = placeFile(staged->path(), target, overwrite, false))
        FileAttributes::releaseFromQuarantine(*placed);
    QFile::remove(staged->path());
}

void EncodeOperation::addToPlaylist()
{
    const auto record = metadata();
    const QString name = formatNamingScheme(defaults().stringForKey(SettingsKeys::iTunesPlaylistName), record.get(),
                                            settings().get(), inFilePath(), false);
    const QString playlist = M3UPlaylist::pathForName(name);
    const int seconds = record && record->sourceLength() ? int(*record->sourceLength() + 0.5) : -1;
    QString title =
        record && record->trackTitle() ? *record->trackTitle() : QFileInfo(outFilePath()).completeBaseName();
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

QString EncodeOperation::inFilePath() const
{
    return text(&EncodeOperation::m_inFilePath);
}
void EncodeOperation::setInFilePath(const QString& path)
{
    setText(&EncodeOperation::m_inFilePath, path, kInFilePath);
}
QString EncodeOperation::topLevelPath() const
{
    return text(&EncodeOperation::m_topLevelPath);
}
void EncodeOperation::setTopLevelPath(const QString& path)
{
    setText(&EncodeOperation::m_topLevelPath, path, kTopLevelPath);
}
QString EncodeOperation::outFilePath() const
{
    return text(&EncodeOperation::m_outFilePath);
}
void EncodeOperation::setOutFilePath(const QString& path)
{
    setText(&EncodeOperation::m_outFilePath, path, kOutFilePath);
}
QString EncodeOperation::tempFilePath() const
{
    return text(&EncodeOperation::m_tempFilePath);
}
void EncodeOperation::setTempFilePath(const QString& path)
{
    setText(&EncodeOperation::m_tempFilePath, path, kTempFilePath);
}
QString EncodeOperation::decodeFilePath() const
{
    return text(&EncodeOperation::m_decodeFilePath);
}
void EncodeOperation::setDecodeFilePath(const QString& path)
{
    setText(&EncodeOperation::m_decodeFilePath, path, kDecodeFilePath);
}
QString EncodeOperation::currentStatus() const
{
    return text(&EncodeOperation::m_currentStatus);
}
void EncodeOperation::setCurrentStatus(const QString& status)
{
    setText(&EncodeOperation::m_currentStatus, status, kCurrentStatus);
}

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
    willChangeValueForKey(kSettings);
    {
        std::lock_guard lock(m_textMutex);
        m_settings = settings;
    }
    didChangeValueForKey(kSettings);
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
    setAnnounced(m_outputFileExistedBeforeEncode, existed, kOutputFileExistedBeforeEncode);
}
