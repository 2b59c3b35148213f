#include "ApplicationController.h"

#include "app/LibrarySync.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/LoudnessMeter.h"
#include "conversion/PathFunctions.h"
#include "conversion/UtilityFunctions.h"
#include "decoding/FormatTable.h"
#include "metadata/ReplayGainTags.h"
#include "platform/ErrorLog.h"
#include "platform/MainThread.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/TaggingThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

SettingsStore& defaults()
{
    return SettingsStore::standardUserDefaults();
}

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

bool isMP3(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("mp3");
}

} // namespace

ApplicationController::ApplicationController(UserInterfacePort* userInterface)
    : m_ui(userInterface)
{
}

ApplicationController::~ApplicationController()
{
    waitForBackgroundWork();
    stopWatchingOutputFormats();
    std::lock_guard lock(m_lock);
    for (const auto& job : m_operations) {
        auto it = m_jobObservations.find(job.get());
        if (it != m_jobObservations.end())
            job->removeObserver(it->second);
    }
}

// ---- the job delegate ------------------------------------------------------

QList<std::shared_ptr<EncoderSettings>> ApplicationController::encoderSettings() const
{
    std::lock_guard lock(m_lock);
    return m_encoderSettings;
}

void ApplicationController::setEncoderSettings(const QList<std::shared_ptr<EncoderSettings>>& settings)
{
    MainThread::assertCurrent();
    willChangeValueForKey(kEncoderSettings);
    {
        std::lock_guard lock(m_lock);
        m_encoderSettings = settings;
    }
    didChangeValueForKey(kEncoderSettings);
    rememberFirstOutputFormat();
}

TaggingThread* ApplicationController::taggingThread() const
{
    std::lock_guard lock(m_lock);
    return m_taggingThread.get();
}

void ApplicationController::startTaggingThread()
{
    std::lock_guard lock(m_lock);
    if (!m_taggingThread)
        m_taggingThread = std::make_unique<TaggingThread>();
}

bool ApplicationController::createdOutputPathsContains(const QString& path) const
{
    std::lock_guard lock(m_runPathsLock);
    return m_createdOutputPathSet.contains(path);
}

void ApplicationController::appendCreatedOutputPath(const QString& path)
{
    std::lock_guard lock(m_runPathsLock);
    m_createdOutputPaths.append(path);
    m_createdOutputPathSet.insert(path);
}

QStringList ApplicationController::createdOutputPaths() const
{
    std::lock_guard lock(m_runPathsLock);
    return m_createdOutputPaths;
}

bool ApplicationController::sourceQueuedInThisRun(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    std::lock_guard lock(m_runPathsLock);
    return m_runSourcePaths.contains(clean);
}

void ApplicationController::addRunSource(const FileEncodeOperation& job)
{
    const QString path = QDir::cleanPath(job.inFilePath());
    std::lock_guard lock(m_runPathsLock);
    if (m_runSources.contains(&job))
        return;
    m_runSources.emplace(&job, path);
    m_runSourcePaths.insert(path);
}

void ApplicationController::removeRunSource(const FileEncodeOperation& job)
{
    std::lock_guard lock(m_runPathsLock);
    const auto it = m_runSources.find(&job);
    if (it == m_runSources.end())
        return;
    m_runSourcePaths.erase(m_runSourcePaths.find(it->second));
    m_runSources.erase(it);
}

void ApplicationController::clearRunPaths(bool createdOutputsToo)
{
    std::lock_guard lock(m_runPathsLock);
    m_runSources.clear();
    m_runSourcePaths.clear();
    if (createdOutputsToo) {
        m_createdOutputPaths.clear();
        m_createdOutputPathSet.clear();
    }
}

std::shared_ptr<EncoderSettings> ApplicationController::firstOutputFormatFromSettings()
{
    auto format = std::make_shared<EncoderSettings>();
    format->setEnabled(true);
    format->setEncoderType(EncoderSettings::MP3);
    format->setExtension(QStringLiteral("mp3"));
    format->setBitrate(defaults().integerForKey(SettingsKeys::bitrate));
    format->setQuality(defaults().integerForKey(SettingsKeys::quality));
    format->setVbrQuality(defaults().integerForKey(SettingsKeys::vbrQuality));
    format->setSampleRate(defaults().integerForKey(SettingsKeys::sampleRate));
    format->setBitrateMethod(SettingChoices::bitrateMethod());
    format->setChannelMode(SettingChoices::channelMode());
    format->setEncoderAction(SettingChoices::encoderAction());
    return format;
}

// ---- the queue ---------------------------------------------------------------

const QStringList& ApplicationController::acceptedFileExtensions()
{
    // Cue sheets too: each of their tracks becomes a row.
    static const QStringList extensions = FormatTable::acceptedFileExtensions() + QStringList{QStringLiteral("cue")};
    return extensions;
}

QList<std::shared_ptr<FileEncodeOperation>> ApplicationController::operations() const
{
    std::lock_guard lock(m_lock);
    return m_operations;
}

std::shared_ptr<FileEncodeOperation>
ApplicationController::addFileEncodeOperationToQueueWithFilePath(const QString& path, const QString& topLevelPath)
{
    MainThread::assertCurrent();
    auto job = makeQueueJob(path, topLevelPath);
    appendQueueJobs({job});
    return job;
}

std::shared_ptr<FileEncodeOperation> ApplicationController::makeQueueJob(const QString& path,
                                                                         const QString& topLevelPath)
{
    auto job = std::make_shared<FileEncodeOperation>(path, topLevelPath);
    job->setDelegate(this);
    std::weak_ptr<FileEncodeOperation> weak = job;
    // Heard on the thread the job finished on.
    const auto token = job->addObserver(AsyncOperation::kIsFinished, [this, weak](const QString&) {
        auto finished = weak.lock();
        if (finished && finished->isFinished())
            jobDidFinish(finished);
    });
    std::lock_guard lock(m_lock);
    m_jobObservations[job.get()] = token;
    return job;
}

void ApplicationController::appendQueueJobs(const std::vector<std::shared_ptr<FileEncodeOperation>>& jobs)
{
    MainThread::assertCurrent();
    willChangeValueForKey(kOperations);
    {
        std::lock_guard lock(m_lock);
        m_operations.reserve(m_operations.size() + qsizetype(jobs.size()));
        for (const auto& job : jobs)
            m_operations.append(job);
    }
    didChangeValueForKey(kOperations);
    for (const auto& job : jobs) {
        if (!m_containsMP3Files && isMP3(job->inFilePath()))
            m_containsMP3Files = true;
        // A row added while a run goes on is run in it too (an intake's
        // rows are not: it runs only between runs).
        if (m_encoderRunning && !m_processingFiles)
            addRunSource(*job);
    }
}

void ApplicationController::removeJob(const std::shared_ptr<FileEncodeOperation>& job)
{
    MainThread::assertCurrent();
    willChangeValueForKey(kOperations);
    {
        std::lock_guard lock(m_lock);
        auto it = m_jobObservations.find(job.get());
        if (it != m_jobObservations.end()) {
            job->removeObserver(it->second);
            m_jobObservations.erase(it);
        }
        m_operations.removeOne(job);
    }
    didChangeValueForKey(kOperations);
}

// ---- starting a run ------------------------------------------------------------

void ApplicationController::setEncoderRunning(bool running)
{
    MainThread::assertCurrent();
    setAnnounced(m_encoderRunning, running, kEncoderRunning);
}

std::int64_t ApplicationController::numProcesses()
{
    // A store without the registered processor count still runs one job at a time.
    return std::max<std::int64_t>(1, defaults().integerForKey(SettingsKeys::numProcesses));
}

void ApplicationController::encodeFilesMenuItemSelected()
{
    MainThread::assertCurrent();
    if (m_encoderRunning)
        return;
    for (const auto& format : encoderSettings())
        format->setEncoderAction(EncoderSettings::Encode);
    if (!prepareLibrarySync())
        return;
    encode();
}

void ApplicationController::updateMetadataMenuItemSelected()
{
    MainThread::assertCurrent();
    if (m_encoderRunning)
        return;
    for (const auto& format : encoderSettings())
        format->setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    encode();
}

bool ApplicationController::checkRunPreconditions()
{
    const auto formats = encoderSettings();
    const bool updatesTags = std::any_of(formats.begin(), formats.end(), [](const auto& f) {
        return f->encoderAction() == EncoderSettings::UpdateMetadataOnly;
    });
    const bool anyEnabled = std::any_of(formats.begin(), formats.end(), [](const auto& f) { return f->enabled(); });
    if (!updatesTags && !anyEnabled) {
        if (m_ui)
            m_ui->showAlert({tr("No Output Formats Enabled."),
                             tr("Please enable at least one output format."),
                             {tr("OK.")},
                             QString(),
                             UserInterfacePort::AlertStyle::Warning,
                             true},
                            [](int, bool) {});
        return false;
    }

    // A run that only rewrites tags in place writes nothing into the output
    // folder; one that renames the files by the naming scheme does.
    const bool onlyTagsInPlace =
        std::all_of(formats.begin(), formats.end(),
                    [](const auto& f) { return f->encoderAction() == EncoderSettings::UpdateMetadataOnly; })
        && !(defaults().boolForKey(SettingsKeys::useCustomNamingScheme)
             && defaults().boolForKey(SettingsKeys::renameAfterUpdatingMetadata));
    if (!defaults().boolForKey(SettingsKeys::outputSameAsSource) && !onlyTagsInPlace) {
        // The folder as stored: a leading "~" is not expanded.
        const QString folder = defaults().stringForKey(SettingsKeys::destinationDirectory);
        const QFileInfo info(folder);
        QString message, text;
        if (folder.isEmpty() || !info.exists()) {
            message = tr("Output Folder Not Found");
            text = tr("The destination folder does not exist.  Please specify a new one in preferences.");
        } else if (!info.isWritable()) {
            message = tr("Permissions Error.");
            text = tr("You do not have write permissions to the output folder.  Please specify a new one in "
                      "preferences.");
        } else if (folder.contains(QDir::homePath() + QStringLiteral("/Music/iTunes"))) {
            message = tr("Invalid Output Folder.");
            text = tr("Files can not be written to a user's iTunes library folder.  Please choose a different "
                      "output folder in the preferences.");
        }
        if (!message.isEmpty()) {
            if (m_ui)
                m_ui->showAlert({message, text, {tr("OK")}, QString(), UserInterfacePort::AlertStyle::Warning, false},
                                [this](int, bool) {
                                    if (m_ui)
                                        m_ui->showPreferences();
                                });
            return false;
        }
    }
    return true;
}

bool ApplicationController::jobMayStart(const FileEncodeOperation& job) const
{
    return !m_startedThisRun.contains(&job) && !job.isExecuting() && !job.isFinished() && !job.isCancelled();
}

std::vector<std::shared_ptr<FileEncodeOperation>>
ApplicationController::takeJobsToStart(std::int64_t processes, std::optional<qsizetype>& lastRow)
{
    // Rows kept in the queue after they ran are reset, so "not executing and
    // not finished" alone would start them a second time: each row runs at
    // most once per run, in queue order. A job is marked started and counted
    // as running here, under the run lock, before anyone starts it: no other
    // thread takes it again, and a cancel finds it.
    std::vector<std::shared_ptr<FileEncodeOperation>> taken;
    if (m_cancelled || std::int64_t(m_runningJobs.size()) >= processes)
        return taken;
    const auto jobs = operations();
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (std::int64_t(m_runningJobs.size()) >= processes)
            break;
        const auto& job = jobs.at(i);
        if (!jobMayStart(*job))
            continue;
        lastRow = std::max<qsizetype>(0, qsizetype(i + 1 - processes));
        m_startedThisRun.insert(job.get());
        m_runningJobs.emplace(job.get(), job);
        taken.push_back(job);
    }
    m_runningOperations = std::int64_t(m_runningJobs.size());
    return taken;
}

std::size_t ApplicationController::startWaitingJobs()
{
    // Read once, before the lock: a long queue of kept rows is walked after every job.
    const std::int64_t processes = numProcesses();
    std::optional<qsizetype> lastRow;
    std::vector<std::shared_ptr<FileEncodeOperation>> jobs;
    {
        std::lock_guard lock(m_runLock);
        jobs = takeJobsToStart(processes, lastRow);
    }
    // Outside the lock: a job cancelled before it starts finishes within
    // start(), and its finish takes the lock again.
    for (const auto& job : jobs)
        job->start();
    return jobs.size();
}

void ApplicationController::jobDidFinish(const std::shared_ptr<FileEncodeOperation>& job)
{
    // Its source is no longer one that another job of the run must leave alone.
    removeRunSource(*job);
    const std::int64_t processes = numProcesses();
    std::vector<std::shared_ptr<FileEncodeOperation>> next;
    std::optional<qsizetype> startedRow;
    {
        std::lock_guard lock(m_runLock);
        if (m_runningJobs.erase(job.get()) == 0)
            return; // not a job of this run, or heard of already
        m_runningOperations = std::int64_t(m_runningJobs.size());
        // A cancelled job hands its slot to no one: the run is being cancelled.
        if (!job->isCancelled())
            next = takeJobsToStart(processes, startedRow);
    }
    // Posted before the jobs it took start, so that it reaches the main
    // thread before any notice of theirs; after this the controller may be
    // gone (the main thread ends the run with the last notice), so this
    // thread touches none of it any more.
    MainThread::perform([this, alive = std::weak_ptr<int>(m_alive), job, startedRow, started = next.size()] {
        if (!alive.expired())
            operationDidFinish(job, startedRow, started);
    });
    for (const auto& taken : next)
        taken->start();
}

void ApplicationController::encode()
{
    MainThread::assertCurrent();
    if (operations().isEmpty()) {
        if (m_ui)
            m_ui->beep();
        return;
    }
    if (m_encoderRunning)
        return;
    if (!checkRunPreconditions())
        return;

    if (m_ui) {
        m_ui->runWillStart();
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Cancel, true);
    }
    ErrorLog::sharedLog().clear();
    m_failedEncodes = 0;
    m_successfulEncodes = 0;
    m_overwriteExistingFilesHandling = m_initialOverwriteHandling;
    m_albumTracks.clear();
    m_writtenByFailedFiles.clear();
    clearRunPaths(true);
    for (const auto& job : operations())
        addRunSource(*job);
    noteReplayGainWithoutTag();

    {
        std::lock_guard lock(m_runLock);
        m_cancelled = false;
        m_startedThisRun.clear();
        m_runningJobs.clear();
        m_runningOperations = 0;
    }
    // The jobs that start finish on their threads, and may do so before this
    // returns: the run is running when any started, and ends when the main
    // thread has heard of every job started.
    m_unheardJobs = std::int64_t(startWaitingJobs());
    setEncoderRunning(m_unheardJobs != 0);
    if (!m_encoderRunning && m_ui)
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Encode, true);
}

void ApplicationController::cancel()
{
    MainThread::assertCurrent();
    // Under the run lock: no thread starts another job after this, and every
    // job started so far is cancelled, also one whose start is on its way.
    std::vector<std::shared_ptr<FileEncodeOperation>> running;
    {
        std::lock_guard lock(m_runLock);
        m_cancelled = true;
        for (const auto& entry : m_runningJobs)
            running.push_back(entry.second);
    }
    for (const auto& job : running) {
        job->cancel();
        // An operation waiting for the overwrite decision has produced
        // nothing yet: it ends as skipped, so that its job and the run end.
        for (const auto& operation : job->operations())
            if (operation->waitingUserInput())
                skipOperation(operation);
    }
    if (m_ui)
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Cancel, false);
}

// ---- a job finished ------------------------------------------------------------

bool ApplicationController::updatesTagsOnly() const
{
    const auto formats = encoderSettings();
    return !formats.isEmpty() && formats.first()->encoderAction() == EncoderSettings::UpdateMetadataOnly;
}

bool ApplicationController::rowStaysAfterRun(const FileEncodeOperation& job) const
{
    if (updatesTagsOnly() && isMP3(job.inFilePath()))
        return defaults().boolForKey(SettingsKeys::keepFilesInQueueAfterWritingMetadata);
    return defaults().boolForKey(SettingsKeys::keepFilesInQueueAfterEncoding)
        && !defaults().boolForKey(SettingsKeys::deleteOriginal);
}

void ApplicationController::operationDidFinish(const std::shared_ptr<FileEncodeOperation>& job,
                                               std::optional<qsizetype> startedRow, std::size_t started)
{
    MainThread::assertCurrent();
    // The notices of two slots freed at the same moment may come in either
    // order, but a job's own notice always comes after the one of the job
    // that started it: the run has ended when none is left to hear of.
    m_unheardJobs += std::int64_t(started) - 1;
    const bool runEnded = m_unheardJobs <= 0;
    const bool stays = rowStaysAfterRun(*job);

    if (job->isCancelled()) {
        job->resetOperation();
    } else {
        // Files are counted, not outputs: a file with any failed output is a
        // failed file, whatever else it wrote.
        if (job->success()) {
            ++m_successfulEncodes;
        } else {
            ++m_failedEncodes;
            m_writtenByFailedFiles += job->writtenOutputs();
            if (defaults().boolForKey(SettingsKeys::showLogOnError) && m_ui)
                m_ui->showErrorLog();
        }
        if (m_ui)
            m_ui->jobDidFinish(*job);

        if (stays)
            job->resetOperation();
        else
            removeJob(job);
        if (m_ui)
            m_ui->queueDidChange();

        if (m_containsMP3Files) {
            const auto jobs = operations();
            m_containsMP3Files =
                std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return isMP3(j->inFilePath()); });
        }
        // The rows stay: the one its slot went to is kept in view.
        if (stays && startedRow && m_ui)
            m_ui->scrollQueueToRow(*startedRow);
    }
    if (runEnded)
        endRun(stays);
    else
        setEncoderRunning(true);
    if (operations().isEmpty())
        m_containsMP3Files = false;
}

void ApplicationController::endRun(bool lastJobStays)
{
    writeAlbumReplayGain();
    clearRunPaths(false);
    if (m_ownLibrarySync) {
        m_librarySync = nullptr;
        m_ownLibrarySync.reset();
    }
    setEncoderRunning(false);
    if (m_ui) {
        m_ui->runDidEnd(m_failedEncodes, m_successfulEncodes, m_cancelled);
        m_ui->setEncodeButton(UserInterfacePort::EncodeButtonFace::Encode, true);
        if (lastJobStays)
            m_ui->scrollQueueToRow(0);
    }
    if (m_failedEncodes > 0 && m_ui) {
        // The outputs that failed files wrote all the same are named: they
        // exist although their files count as failed.
        const QString text = m_writtenByFailedFiles.isEmpty()
            ? QString()
            : tr("Written all the same: %1.").arg(m_writtenByFailedFiles.join(QStringLiteral(", ")));
        // A tag update encodes nothing: its failures are failed updates.
        m_ui->reportFailures({(updatesTagsOnly() ? tr("Failed To Update The Metadata Of %1 of %2 Files.")
                                                 : tr("Failed To Encode %1 of %2 Files."))
                                  .arg(m_failedEncodes)
                                  .arg(m_failedEncodes + m_successfulEncodes),
                              text,
                              {tr("OK"), tr("Show Report")},
                              QString(),
                              UserInterfacePort::AlertStyle::Warning,
                              true},
                             [this](int button, bool) {
                                 if (button == 1 && m_ui)
                                     m_ui->showErrorLog();
                             });
    }
    if (defaults().boolForKey(SettingsKeys::openOutputDirectoryWhenFinished)
        && !defaults().boolForKey(SettingsKeys::outputSameAsSource) && m_ui)
        m_ui->openFolder(defaults().stringForKey(SettingsKeys::destinationDirectory));
}

// ---- album loudness ------------------------------------------------------------

void ApplicationController::noteReplayGainWithoutTag()
{
    // Only the ID3v2 and the APE tag hold ReplayGain figures.
    if (SettingChoices::replayGain() == SettingChoices::ReplayGain::Off)
        return;
    const auto formats = encoderSettings();
    const bool encodes = std::any_of(formats.begin(), formats.end(), [](const auto& f) {
        return f->enabled() && f->encoderAction() != EncoderSettings::UpdateMetadataOnly;
    });
    if (!encodes)
        return;
    if (!defaults().boolForKey(SettingsKeys::writeMetadata))
        ErrorLog::logMessage(tr("No ReplayGain figures are written: writing tags is turned off."));
    else if (!defaults().boolForKey(SettingsKeys::writeMP3ID3v2Tag)
             && !defaults().boolForKey(SettingsKeys::writeMP3ApeTag))
        ErrorLog::logMessage(tr("No ReplayGain figures are written: only the ID3v2 and the APE tag hold them, "
                                "and neither is written."));
}

void ApplicationController::albumTrackDidFinish(const QString& albumKey, const QString& outputPath,
                                                const std::shared_ptr<const LoudnessMeter>& loudness)
{
    // Not waited for: the run ends on the main thread with the notice of
    // this track's job, which its thread posts after this.
    MainThread::performWithoutWaiting([this, albumKey, outputPath, loudness] {
        m_albumTracks[albumKey].push_back({outputPath, loudness});
    });
}

void ApplicationController::writeAlbumReplayGain()
{
    // Every track of the run has finished: each album's figures go into all
    // of its outputs, as a second tag write on the tagging thread. A
    // cancelled run leaves its albums incomplete, and so without album figures.
    auto albums = std::move(m_albumTracks);
    m_albumTracks.clear();
    if (m_cancelled || albums.empty())
        return;
    const int majorVersion = SettingChoices::majorVersion(SettingChoices::id3v2Tag());
    // The album's figures go into the tags that took the track's.
    const bool intoID3v2 = defaults().boolForKey(SettingsKeys::writeMP3ID3v2Tag);
    const bool intoAPE = defaults().boolForKey(SettingsKeys::writeMP3ApeTag);
    for (const auto& album : albums) {
        // A plain reference, not a structured binding: the lambda below
        // captures it, and clang 14 captures no structured binding.
        const auto& tracks = album.second;
        std::vector<const LoudnessMeter*> meters;
        for (const AlbumTrack& track : tracks)
            meters.push_back(track.loudness.get());
        ReplayGainValues values;
        values.albumGain = LoudnessMeter::albumGain(meters);
        if (!values.albumGain)
            continue;
        values.albumPeak = LoudnessMeter::albumPeak(meters);
        JobDelegate::performOnTaggingThread(this, [&] {
            for (const AlbumTrack& track : tracks)
                if (!ReplayGainTags::addToMP3File(track.outputPath, values, majorVersion, intoID3v2, intoAPE))
                    ErrorLog::logMessage(
                        tr("Could Not Write The Album's ReplayGain Tags To: %1.").arg(track.outputPath));
        });
    }
}

// ---- the overwrite dialogue ----------------------------------------------------

void ApplicationController::skipOperation(const std::shared_ptr<EncodeOperation>& operation)
{
    operation->setWaitingUserInput(false);
    operation->setSuccess(true);
    operation->setSkipped(true);
    operation->completeOperation();
}

void ApplicationController::restartOperation(const std::shared_ptr<EncodeOperation>& operation)
{
    operation->setWaitingUserInput(false);
    operation->start();
}

void ApplicationController::waitingUserInputDidChange(const std::shared_ptr<EncodeOperation>& operation)
{
    MainThread::assertCurrent();
    if (!operation->waitingUserInput() || operation->isFinished())
        return;
    switch (m_overwriteExistingFilesHandling) {
    case AskUser:
        if (m_showingAlert || !m_ui)
            return;
        m_showingAlert = true;
        m_ui->askOverwrite(PathFunctions::displayName(operation->outFilePath()),
                           [this, operation](UserInterfacePort::OverwriteAnswer answer, bool applyToAll) {
                               alertDidEnd(operation, answer, applyToAll);
                           });
        break;
    case SkipExisting:
        skipOperation(operation);
        break;
    case OverwriteExisting:
        // The existing file is replaced when the new one is in place (it goes
        // to the trash then), never before: a failed encode loses nothing.
        restartOperation(operation);
        break;
    case NewName:
        operation->takeFreeOutputName();
        restartOperation(operation);
        break;
    default:
        break;
    }
}

void ApplicationController::alertDidEnd(const std::shared_ptr<EncodeOperation>& operation,
                                        UserInterfacePort::OverwriteAnswer answer, bool applyToAll)
{
    MainThread::assertCurrent();
    m_showingAlert = false;
    const bool stillWaiting = operation->waitingUserInput() && !operation->isFinished();
    operation->setWaitingUserInput(false);

    if (applyToAll) {
        // The others compute their path anew, find the file again and are
        // answered at once by the decision set below.
        for (const auto& job : operations())
            for (const auto& other : job->operations())
                if (other != operation && other->waitingUserInput()) {
                    other->setOutFilePath(QString());
                    restartOperation(other);
                }
    }

    if (stillWaiting) {
        switch (answer) {
        case UserInterfacePort::OverwriteAnswer::Skip:
            if (applyToAll)
                m_overwriteExistingFilesHandling = SkipExisting;
            skipOperation(operation);
            break;
        case UserInterfacePort::OverwriteAnswer::Yes:
            if (applyToAll)
                m_overwriteExistingFilesHandling = OverwriteExisting;
            restartOperation(operation);
            break;
        case UserInterfacePort::OverwriteAnswer::No:
            if (applyToAll)
                m_overwriteExistingFilesHandling = NewName;
            operation->takeFreeOutputName();
            restartOperation(operation);
            break;
        }
    }

    if (!applyToAll) {
        for (const auto& job : operations()) {
            for (const auto& other : job->operations()) {
                if (other->waitingUserInput()) {
                    waitingUserInputDidChange(other);
                    break;
                }
            }
        }
    } else {
        // Only jobs that have not run yet in this run: rows that already ran
        // and stayed in the queue are not encoded again.
        m_unheardJobs += std::int64_t(startWaitingJobs());
    }
}
