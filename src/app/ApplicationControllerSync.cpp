// The application controller's part in a library sync: the job delegate's
// sync hooks, forwarded to the run's sync, the desktop's choice "Update when
// the source changed", and taking the unchanged sources out of the queue.
#include "ApplicationController.h"

#include "app/LibrarySync.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/MainThread.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>

// No sync and a sync without an instruction for this job look the same to the caller: both give an
// empty optional.
std::optional<SyncInstruction> ApplicationController::syncInstruction(const EncodeOperation& operation) const
{
    return m_librarySync ? m_librarySync->instruction(operation) : std::nullopt;
}

// Without a sync the output may go ahead and the error text stays untouched. With one, its answer
// decides, and false holds the output back.
bool ApplicationController::outputWillTakePlace(EncodeOperation& operation, const QString& staged,
                                                const QString& target, QString* error)
{
    return !m_librarySync || m_librarySync->outputWillTakePlace(operation, staged, target, error);
}

void ApplicationController::outputDidTakePlace(EncodeOperation& operation, const QString& target)
{
    if (m_librarySync)
        m_librarySync->outputDidTakePlace(operation, target);
}

void ApplicationController::outputNameTaken(const EncodeOperation& operation, const QString& taken,
                                            const QString& freeName)
{
    if (m_librarySync)
        m_librarySync->outputNameTaken(operation, taken, freeName);
}

// Jobs are matched by address, not by content, and those that stay keep their order. An empty set
// returns before any observer is told of a change.
void ApplicationController::removeJobs(const QSet<const FileEncodeOperation*>& jobs)
{
    MainThread::assertCurrent();
    if (jobs.isEmpty())
        return;
    // Both change notices are sent outside the lock, so an observer that takes m_lock to read the
    // queue does not wait on this method.
    willChangeValueForKey(kOperations);
    {
        std::lock_guard lock(m_lock);
        QList<std::shared_ptr<FileEncodeOperation>> kept;
        kept.reserve(m_operations.size());
        for (const auto& job : m_operations) {
            if (!jobs.contains(job.get())) {
                kept.append(job);
                continue;
            }
            // The controller's observer is taken off while the job is still alive, and its entry
            // goes too, so no address of a removed job stays behind as a key.
            auto it = m_jobObservations.find(job.get());
            if (it != m_jobObservations.end()) {
                job->removeObserver(it->second);
                m_jobObservations.erase(it);
            }
        }
        m_operations.swap(kept);
    }
    didChangeValueForKey(kOperations);
    if (m_ui)
        m_ui->queueDidChange();
}

// True means that the run may start, with or without a sync; false comes only from a sync that
// could not be opened, after the user has been told.
bool ApplicationController::prepareLibrarySync()
{
    // The command line's sync is its own.
    if (m_librarySync && !m_ownLibrarySync)
        return true;
    // The plain pointer is cleared before its owner lets the old sync go, so it never points at a
    // destroyed object.
    m_librarySync = nullptr;
    m_ownLibrarySync.reset();
    auto& settings = SettingsStore::standardUserDefaults();
    const QString folder = settings.stringForKey(SettingsKeys::destinationDirectory);
    // Beside the sources there is no copy to keep in step; a missing output
    // folder is the run's own check to refuse.
    if (!settings.boolForKey(SettingsKeys::updateOutputsWhenSourceChanged)
        || settings.boolForKey(SettingsKeys::outputSameAsSource) || !QFileInfo(folder).isDir())
        return true;
    // The sync is planned for one format, the first enabled one in the list. With none enabled
    // there is nothing to plan.
    std::shared_ptr<EncoderSettings> format;
    for (const auto& candidate : encoderSettings()) {
        if (candidate->enabled()) {
            format = candidate;
            break;
        }
    }
    if (!format)
        return true;

    LibrarySync::Options options;
    options.folder = folder;
    options.prune = false;
    // Each top-level path is listed once: five jobs from two added folders give two sources.
    for (const auto& job : operations())
        if (!options.sources.contains(job->topLevelPath()))
            options.sources << job->topLevelPath();
    QString error;
    auto sync = LibrarySync::open(options, &error);
    if (!sync) {
        if (m_ui)
            m_ui->showAlert({QCoreApplication::translate("UI", "The Outputs Can Not Be Updated."),
                             error,
                             {QCoreApplication::translate("UI", "OK")},
                             QString(),
                             UserInterfacePort::AlertStyle::Warning,
                             false},
                            [](int, bool) {});
        return false;
    }
    // The plan is made before m_librarySync is set, so until it is finished the hooks above answer
    // as if there were no sync.
    sync->plan(*this, format);
    m_ownLibrarySync = std::move(sync);
    m_librarySync = m_ownLibrarySync.get();
    return true;
}
