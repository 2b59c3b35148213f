// Commands on the tags of the selected rows: clear, clear artwork, clear
// lyrics, copy, paste and revert. Records change in memory only.
#include "ApplicationController.h"

#include "conversion/FileEncodeOperation.h"
#include "metadata/AudioMetadata.h"
#include "platform/MainThread.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UI", text);
}

// From this many selected rows on, clear and revert work behind the progress sheet.
constexpr qsizetype kBackgroundThreshold = 31;

} // namespace

// The text must hold one %1, which takes the number of selected rows. That number is only for the
// question: the selection is read again after the answer, so the step runs on the rows selected by
// then. Without a user interface nobody can confirm, and nothing is changed.
void ApplicationController::confirmSelectionCommand(const QString& message, const QString& text,
                                                    const QString& sheetText, const char* reportText,
                                                    std::function<void(FileEncodeOperation&)> step)
{
    if (!m_ui)
        return;
    const qsizetype count = m_operationsController.selectedObjects().size();
    m_ui->showAlert(
        {message, text.arg(count), {tr("Yes"), tr("No")}, QString(), UserInterfacePort::AlertStyle::Warning, true, 1},
        [this, sheetText, reportText, step = std::move(step)](int button, bool) {
            // Index 0 is "Yes" in the button list above; any other answer leaves the records as
            // they are.
            if (button != 0)
                return;
            // The work captures its texts and the step by value because it can run in the
            // background after this callback has returned. Whatever touches the window or
            // m_cancelled at the end goes through the main thread.
            const auto work = [this, reportText, step] {
                forEachJobWithProgress(m_operationsController.selectedObjects(), reportText, step);
                MainThread::performAndWait([this] {
                    if (m_ui) {
                        m_ui->endProgressSheet(1);
                        m_ui->refreshMetadataWindow(); // reverted rows have new records
                    }
                    m_cancelled = false;
                });
            };
            // With 30 selected rows the work runs right here, without a sheet; with 31 it goes to
            // the background.
            if (m_operationsController.selectedObjects().size() < kBackgroundThreshold) {
                work();
                return;
            }
            // A cancel left over from an earlier run must not stop this one, so the flag is
            // cleared before the work starts.
            m_cancelled = false;
            if (m_ui) {
                m_ui->setProgressPanelTextValue(sheetText);
                m_ui->setProgressPanelIndicatorIndeterminate(false);
                m_ui->setProgressPanelIndicatorValue(0);
                m_ui->showProgressSheet();
            }
            runInBackground(work);
        });
}

void ApplicationController::clearAllMetadata()
{
    MainThread::assertCurrent();
    confirmSelectionCommand(tr("Clear Metadata"),
                            tr("Are you sure you want to clear all the metadata from %1 selected files?"),
                            tr("Clearing Metadata"), "Clearing Metadata %1 of %2",
                            [](FileEncodeOperation& job) { job.metadata()->clearAll(); });
}

void ApplicationController::revertMetadata()
{
    MainThread::assertCurrent();
    // Unlike clearing, which empties the record a job already has, reverting gives the job a new
    // record read from its source path. A pointer to the old record therefore no longer leads to
    // the job's tags.
    confirmSelectionCommand(tr("Revert Metadata"),
                            tr("Are you sure you want to revert the metadata on %1 selected files?  This will re-read "
                               "the metadata from the original source file and undo any changes you've made."),
                            tr("Reading Metadata"), "Reading Metadata %1 of %2", [](FileEncodeOperation& job) {
                                job.setMetadata(AudioMetadata::metadataFromFile(job.inFilePath()));
                            });
}

// Runs at once on the main thread, with no question and no progress sheet, whatever the size of
// the selection.
void ApplicationController::clearAlbumArtwork()
{
    MainThread::assertCurrent();
    for (const auto& job : m_operationsController.selectedObjects())
        job->metadata()->setAlbumArtwork(nullptr);
}

void ApplicationController::clearLyrics()
{
    MainThread::assertCurrent();
    for (const auto& job : m_operationsController.selectedObjects())
        job->metadata()->setLyrics(std::nullopt);
}

void ApplicationController::copyAllMetadata()
{
    MainThread::assertCurrent();
    const auto selected = m_operationsController.selectedObjects();
    if (selected.isEmpty())
        return;
    // Only the first selected row is copied, however many are selected. An empty selection returns
    // earlier and so keeps the previous copy. The dictionary is built before the lock is taken,
    // which keeps the locked part down to one assignment.
    const QVariantMap copied = selected.first()->metadata()->dictionary();
    std::lock_guard lock(m_lock);
    m_copiedMetadata = copied;
}

void ApplicationController::pasteAllMetadata()
{
    MainThread::assertCurrent();
    // This takes a snapshot, so m_lock is already free while the jobs are changed. An empty
    // optional means that nothing has been copied yet.
    const auto copied = copiedMetadata();
    if (!copied)
        return;
    for (const auto& job : m_operationsController.selectedObjects())
        job->metadata()->applyDictionary(*copied);
}

std::optional<QVariantMap> ApplicationController::copiedMetadata() const
{
    std::lock_guard lock(m_lock);
    return m_copiedMetadata;
}
