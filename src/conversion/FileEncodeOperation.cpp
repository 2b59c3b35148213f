#include "FileEncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/JobDelegate.h"
#include "conversion/MP3EncodeOperation.h"
#include "metadata/AudioMetadata.h"
#include "platform/AudioFileService.h"
#include "platform/ErrorLog.h"
#include "platform/MainThread.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <thread>

namespace {

// Sources whose own data format decides whether a format of the same
// extension re-encodes them (an AAC .m4a may become an Apple Lossless .m4a).
const QSet<QString>& platformFileExtensions()
{
    static const QSet<QString> extensions{"aif", "aiff", "aifc", "wav",  "wave", "m4a", "m4b", "m4r",
                                          "mp4", "mp2",  "aac",  "aacp", "sd2",  "3ga", "3gp", "3gpp",
                                          "3gs", "3g2",  "caf",  "snd",  "au",   "amr", "sdir"};
    return extensions;
}

} // namespace

FileEncodeOperation::FileEncodeOperation(const QString& fullPath, const QString& topLevelPath)
    : m_inFilePath(fullPath)
    , m_topLevelPath(topLevelPath)
    , m_currentStatus(QFileInfo(fullPath).fileName())
{
}

FileEncodeOperation::~FileEncodeOperation()
{
    std::lock_guard lock(m_lock);
    for (const auto& operation : m_operations) {
        auto it = m_observations.find(operation.get());
        if (it != m_observations.end())
            for (auto token : it->second)
                operation->removeObserver(token);
    }
}

QString FileEncodeOperation::logSubject() const
{
    std::lock_guard lock(m_textMutex);
    return m_logSubject;
}

QString FileEncodeOperation::displayPath() const
{
    if (m_cueTrack)
        return QStringLiteral("%1 (%2)").arg(m_cueTrack->sheetPath, m_cueTrack->displayName());
    return inFilePath();
}

QString FileEncodeOperation::fileName() const
{
    if (m_cueTrack)
        return m_cueTrack->displayName();
    return QFileInfo(inFilePath()).fileName();
}

void FileEncodeOperation::setCueTrack(const CueSheetTrackPtr& track)
{
    m_cueTrack = track;
    setCurrentStatus(fileName());
}

QString FileEncodeOperation::queueKey() const
{
    return queueKey(inFilePath(), m_cueTrack.get());
}

QString FileEncodeOperation::queueKey(const QString& path, const CueSheetTrack* track)
{
    if (!track)
        return path;
    return QStringLiteral("%1\n%2\n%3").arg(path, track->sheetPath).arg(track->number);
}

// ---- life of the job -------------------------------------------------------

void FileEncodeOperation::start()
{
    if (isCancelled()) {
        setAnnounced(m_finished, true, kIsFinished);
        setSuccess(true);
        return;
    }
    setAnnounced(m_executing, true, kIsExecuting);
    {
        std::lock_guard lock(m_textMutex);
        m_logSubject = queueKey(m_inFilePath, m_cueTrack.get());
    }
    // The record is read and the operations are made on a thread of the
    // job's own: whoever starts the job (the thread of the job that freed the
    // slot, or the main thread at the start of a run) goes straight on, and
    // the records of all starting jobs are read at the same time.
    std::thread([self = shared_from_this()] {
        const ErrorLog::Subject about(static_cast<FileEncodeOperation&>(*self).logSubject());
        self->main();
    }).detach();
}

bool FileEncodeOperation::formatApplies(const EncoderSettings& format) const
{
    if (format.encoderAction() != EncoderSettings::UpdateMetadataOnly && !format.enabled())
        return false;
    if (!SettingsStore::standardUserDefaults().boolForKey(SettingsKeys::skipFilesOfSameType)
        || format.encoderAction() == EncoderSettings::UpdateMetadataOnly)
        return true;

    const QString sourceExtension = QFileInfo(inFilePath()).suffix().toLower();
    if (sourceExtension != format.extension().toLower())
        return true;
    if (!platformFileExtensions().contains(sourceExtension))
        return false;

    // Same extension: used only when the source's data format differs.
    ExtAudioFile file;
    if (file.open(inFilePath()) != kAudioServicesNoError)
        return false;
    AudioStreamBasicDescription fileFormat{};
    return file.fileDataFormat(fileFormat) == kAudioServicesNoError && fileFormat.mFormatID != format.formatID();
}

void FileEncodeOperation::main()
{
    // The formats that apply come first, so that every operation is told
    // before it starts whether a later one of this job still needs the source.
    QList<std::shared_ptr<EncoderSettings>> applying;
    const auto formats = m_delegate ? m_delegate->encoderSettings() : QList<std::shared_ptr<EncoderSettings>>();
    for (const auto& format : formats) {
        if (!format || !formatApplies(*format))
            continue;
        applying.append(format);
        // One tag-only operation per source, whatever the number of formats.
        if (format->encoderAction() == EncoderSettings::UpdateMetadataOnly)
            break;
    }

    // The record is read once, here, and shared by every operation.
    const std::shared_ptr<AudioMetadata> record = applying.isEmpty() ? nullptr : metadata();
    // A job cancelled while its record was read (that may take long) starts
    // no operation.
    if (isCancelled())
        applying.clear();

    // Every operation is in the list before the first is queued: one that
    // finishes at once (a cancelled one, a source that cannot be decoded)
    // must not find the list empty and end the job before the others exist.
    std::vector<EncodeOperationPtr> created;
    for (const auto& format : applying) {
        auto operation = std::make_shared<MP3EncodeOperation>(inFilePath(), topLevelPath());
        operation->setSettings(format);
        operation->setDelegate(m_delegate);
        operation->setCueTrack(m_cueTrack);
        operation->setLogSubject(logSubject());
        // The other tracks of an image still need it.
        operation->setSourceNeededLater(m_cueTrack || created.size() + 1 < std::size_t(applying.size()));
        operation->setMetadata(record);
        observe(operation);
        created.push_back(operation);
    }
    {
        std::lock_guard lock(m_lock);
        m_operations.insert(m_operations.end(), created.begin(), created.end());
    }
    for (const auto& operation : created) {
        queue().addOperation(operation);
        // A cancel that came while the operations were being made found this
        // one not yet queued: it is cancelled here (a cancelled operation
        // that has not started finishes at once).
        if (isCancelled())
            operation->cancel();
    }
    if (created.empty()) {
        // No output format applies to this source (a source of the format's
        // own type, with skipFilesOfSameType): the file is skipped, not done.
        if (!isCancelled() && !formats.isEmpty())
            setSkipped(true);
        completeOperation();
    }
}

void FileEncodeOperation::resetOperation()
{
    {
        std::lock_guard lock(m_lock);
        if (m_queue)
            m_queue->cancelAllOperations();
    }
    m_successfulEncodes = 0;
    m_failedEncodes = 0;
    m_percentComplete = 0.0f;
    m_progressUnknown = false;
    {
        std::lock_guard lock(m_textMutex);
        m_currentStatus = m_cueTrack ? m_cueTrack->displayName() : QFileInfo(m_inFilePath).fileName();
    }
    {
        std::lock_guard lock(m_lock);
        m_writtenOutputs.clear();
        m_failureReasons.clear();
        m_anySkipped = false;
        m_allSkipped = true;
    }
    m_cancelled = false;
    m_skipped = false;
    m_finished = false;
    m_executing = false;
    m_reEncodeToSamefile = false;
    m_success = true;
}

void FileEncodeOperation::cancel()
{
    setCancelled(true);
}

void FileEncodeOperation::setCancelled(bool cancelled)
{
    m_cancelled = cancelled;
    if (cancelled) {
        std::lock_guard lock(m_lock);
        if (m_queue)
            m_queue->cancelAllOperations();
    }
}

// ---- following the encode operations ---------------------------------------

void FileEncodeOperation::observe(const EncodeOperationPtr& operation)
{
    std::weak_ptr<AsyncOperation> weakJob = weak_from_this();
    std::weak_ptr<EncodeOperation> weakOperation = operation;
    auto handler = [weakJob, weakOperation](void (*react)(FileEncodeOperation&, const EncodeOperationPtr&)) {
        return [weakJob, weakOperation, react](const QString&) {
            auto job = weakJob.lock();
            auto op = weakOperation.lock();
            if (job && op)
                react(static_cast<FileEncodeOperation&>(*job), op);
        };
    };

    std::vector<Observable::Token> tokens;
    tokens.push_back(operation->addObserver(AsyncOperation::kIsFinished,
                                            handler([](FileEncodeOperation& job, const EncodeOperationPtr& op) {
                                                if (op->isFinished())
                                                    job.encodeOperationDidFinish(op);
                                            })));
    tokens.push_back(operation->addObserver(
        EncodeOperation::kWaitingUserInput, handler([](FileEncodeOperation& job, const EncodeOperationPtr& op) {
            if (op->waitingUserInput() && job.m_delegate)
                MainThread::performAndWait([&] { job.m_delegate->waitingUserInputDidChange(op); });
        })));
    tokens.push_back(operation->addObserver(EncodeOperation::kCurrentFrame,
                                            handler([](FileEncodeOperation& job, const EncodeOperationPtr& op) {
                                                job.encodeOperationDidChangeFrame(op);
                                            })));
    tokens.push_back(operation->addObserver(
        EncodeOperation::kCurrentStatus, handler([](FileEncodeOperation& job, const EncodeOperationPtr& op) {
            job.showOnMainThread(QStringLiteral("%1 - %2").arg(job.fileName(), op->currentStatus()), std::nullopt);
        })));

    std::lock_guard lock(m_lock);
    m_observations[operation.get()] = std::move(tokens);
}

void FileEncodeOperation::encodeOperationDidChangeFrame(const EncodeOperationPtr& operation)
{
    std::size_t pending = 0;
    {
        std::lock_guard lock(m_lock);
        pending = m_operations.size();
    }
    const float done = float(m_successfulEncodes + m_failedEncodes);
    const float total = float(pending) + done;
    const float fraction = done / total + operation->fractionComplete() / total;
    showOnMainThread(std::nullopt, fraction);
}

void FileEncodeOperation::showOnMainThread(std::optional<QString> status, std::optional<float> fraction)
{
    {
        std::lock_guard lock(m_pendingLock);
        if (status)
            m_pendingStatus = std::move(status);
        if (fraction)
            m_pendingFraction = fraction;
        if (m_pendingQueued)
            return;
        m_pendingQueued = true;
    }
    const auto show = [](FileEncodeOperation& job) {
        std::optional<QString> status;
        std::optional<float> fraction;
        {
            std::lock_guard lock(job.m_pendingLock);
            status.swap(job.m_pendingStatus);
            fraction.swap(job.m_pendingFraction);
            job.m_pendingQueued = false;
        }
        if (fraction)
            job.setPercentCompleteNumber(*fraction);
        if (status)
            job.setCurrentStatus(*status);
    };
    if (MainThread::isMainThread()) {
        show(*this);
        return;
    }
    std::weak_ptr<AsyncOperation> weak = weak_from_this();
    MainThread::perform([weak, show] {
        if (auto self = weak.lock())
            show(static_cast<FileEncodeOperation&>(*self));
    });
}

void FileEncodeOperation::encodeOperationDidFinish(const EncodeOperationPtr& operation)
{
    if (!operation->success()) {
        setSuccess(false);
        ++m_failedEncodes;
    } else {
        ++m_successfulEncodes;
    }
    const auto format = operation->settings();
    // A tag update's output is the source itself, also when it was renamed:
    // there is no original left to move to the trash.
    if (operation->inFilePath() == operation->outFilePath()
        || (format && format->encoderAction() == EncoderSettings::UpdateMetadataOnly))
        m_reEncodeToSamefile = true;

    // After a tag-only update the row follows its file under its new name;
    // only when the update succeeded, so that the row never points to a
    // file that is not there.
    const bool followRename = format && format->encoderAction() == EncoderSettings::UpdateMetadataOnly
        && QFileInfo(operation->inFilePath()).suffix().toLower() == QLatin1String("mp3") && operation->success();
    const QString newPath = operation->outFilePath();

    bool last = false;
    {
        std::lock_guard lock(m_lock);
        auto it = m_observations.find(operation.get());
        if (it != m_observations.end()) {
            for (auto token : it->second)
                operation->removeObserver(token);
            m_observations.erase(it);
        }
        std::erase(m_operations, operation);
        last = m_operations.empty();
        const bool skippedOne = operation->skipped();
        m_anySkipped = m_anySkipped || skippedOne;
        m_allSkipped = m_allSkipped && skippedOne;
        if (!operation->success())
            m_failureReasons.append(operation->failureReason());
        else if (!skippedOne && !operation->isCancelled() && !operation->outFilePath().isEmpty())
            m_writtenOutputs.append(operation->outFilePath());
    }
    if (!last)
        return;
    // The file is skipped when none of its outputs was made or failed; a
    // file with one output made and another skipped is done.
    bool allSkipped = false;
    {
        std::lock_guard lock(m_lock);
        allSkipped = m_allSkipped;
    }
    setSkipped(allSkipped);
    // A file that wrote some outputs and failed others says both.
    if (!success() && !writtenOutputs().isEmpty()) {
        const ErrorLog::Subject about(logSubject());
        ErrorLog::logMessage(QStringLiteral("%1: %2").arg(inFilePath(), failureReason()));
    }

    // A track's image holds the other tracks too: it never goes to the trash.
    bool anySkipped = false;
    {
        std::lock_guard lock(m_lock);
        anySkipped = m_anySkipped;
    }
    // A source is trashed only when every output it was to give exists.
    if (SettingsStore::standardUserDefaults().boolForKey(SettingsKeys::deleteOriginal) && success()
        && !m_reEncodeToSamefile && !isCancelled() && !anySkipped && !m_cueTrack) {
        QString why;
        if (!Trash::moveToTrash(inFilePath(), &why)) // a failure leaves the source where it is
            ErrorLog::logMessage(
                QCoreApplication::translate("UI", "Could Not Move %1 To The Trash.  Error:%2").arg(inFilePath(), why));
    }
    if (followRename && !newPath.isEmpty())
        setInFilePath(newPath);
    // Here, on the thread of the operation that finished last: the
    // application hands the job's slot to the next job from this thread.
    completeOperation();
}

// ---- record, queue and operations ------------------------------------------

std::shared_ptr<AudioMetadata> FileEncodeOperation::metadata()
{
    std::lock_guard lock(m_lock);
    if (!m_metadata) {
        auto record = AudioMetadata::metadataFromFile(inFilePath());
        if (m_cueTrack)
            m_cueTrack->applyTo(record.get());
        setAnnounced(m_metadata, record, kMetadata);
    }
    return m_metadata;
}

std::shared_ptr<AudioMetadata> FileEncodeOperation::metadataIfRead() const
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    return lock.owns_lock() ? m_metadata : nullptr;
}

void FileEncodeOperation::setMetadata(const std::shared_ptr<AudioMetadata>& metadata)
{
    std::lock_guard lock(m_lock);
    m_metadata = metadata;
}

OperationQueue& FileEncodeOperation::queue()
{
    std::lock_guard lock(m_lock);
    if (!m_queue)
        m_queue = std::make_unique<OperationQueue>(1);
    return *m_queue;
}

QStringList FileEncodeOperation::writtenOutputs() const
{
    std::lock_guard lock(m_lock);
    return m_writtenOutputs;
}

QString FileEncodeOperation::failureReason() const
{
    std::lock_guard lock(m_lock);
    if (m_failureReasons.isEmpty())
        return QString();
    QStringList reasons;
    for (const QString& reason : m_failureReasons)
        reasons << (reason.isEmpty() ? QCoreApplication::translate("UI", "an output failed") : reason);
    const QString failures = reasons.join(QStringLiteral("; "));
    if (m_writtenOutputs.isEmpty())
        return failures;
    return QCoreApplication::translate("UI", "%1 of %2 outputs failed: %3; written: %4")
        .arg(m_failureReasons.size())
        .arg(m_failureReasons.size() + m_writtenOutputs.size())
        .arg(failures, m_writtenOutputs.join(QStringLiteral(", ")));
}

QList<EncodeOperationPtr> FileEncodeOperation::operations() const
{
    std::lock_guard lock(m_lock);
    return QList<EncodeOperationPtr>(m_operations.begin(), m_operations.end());
}

// ---- properties ------------------------------------------------------------

QString FileEncodeOperation::inFilePath() const
{
    std::lock_guard lock(m_textMutex);
    return m_inFilePath;
}

void FileEncodeOperation::setInFilePath(const QString& path)
{
    willChangeValueForKey(kInFilePath);
    {
        std::lock_guard lock(m_textMutex);
        m_inFilePath = path;
    }
    didChangeValueForKey(kInFilePath);
}

QString FileEncodeOperation::topLevelPath() const
{
    std::lock_guard lock(m_textMutex);
    return m_topLevelPath;
}

void FileEncodeOperation::setTopLevelPath(const QString& path)
{
    willChangeValueForKey(kTopLevelPath);
    {
        std::lock_guard lock(m_textMutex);
        m_topLevelPath = path;
    }
    didChangeValueForKey(kTopLevelPath);
}

QString FileEncodeOperation::currentStatus() const
{
    std::lock_guard lock(m_textMutex);
    return m_currentStatus;
}

void FileEncodeOperation::setCurrentStatus(const QString& status)
{
    willChangeValueForKey(kCurrentStatus);
    {
        std::lock_guard lock(m_textMutex);
        m_currentStatus = status;
    }
    didChangeValueForKey(kCurrentStatus);
}

void FileEncodeOperation::setPercentComplete(float value)
{
    willChangeValueForKey(kPercentComplete);
    if (m_percentComplete != value)
        m_percentComplete = value;
    didChangeValueForKey(kPercentComplete);
}

void FileEncodeOperation::setPercentCompleteNumber(double number)
{
    const float value = float(number);
    if (value >= 0.0f)
        setProgressUnknown(false);
    setPercentComplete(value);
}

void FileEncodeOperation::setProgressUnknown(bool unknown)
{
    setAnnounced(m_progressUnknown, unknown, kProgressUnknown);
}

void FileEncodeOperation::setSuccess(bool success)
{
    setAnnounced(m_success, success, kSuccess);
}

void FileEncodeOperation::setSkipped(bool skipped)
{
    setAnnounced(m_skipped, skipped, kSkipped);
}

void FileEncodeOperation::setSuccessfulEncodes(std::int64_t count)
{
    setAnnounced(m_successfulEncodes, count, kSuccessfulEncodes);
}

void FileEncodeOperation::setFailedEncodes(std::int64_t count)
{
    setAnnounced(m_failedEncodes, count, kFailedEncodes);
}
