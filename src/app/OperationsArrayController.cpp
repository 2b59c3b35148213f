/*
 * Answers questions about the queue from a list fetched through the content callback at each call,
 * so no copy of the rows is kept here. The selection is the one thing stored: row numbers, sorted
 * and free of duplicates, guarded by a mutex and compared with the current rows only when
 * selectedObjects turns them into jobs.
 */
#include "OperationsArrayController.h"

#include "conversion/FileEncodeOperation.h"
#include "platform/MainThread.h"

#include <QFileInfo>

#include <algorithm>

OperationsArrayController::OperationsArrayController(std::function<Jobs()> content)
    : m_content(std::move(content))
{
}

OperationsArrayController::Jobs OperationsArrayController::selectedObjects() const
{
    // Rows may have gone since the selection was set, so an index past the end is skipped: with 3
    // jobs and rows {1, 5} only job 1 is returned.
    const Jobs jobs = arrangedObjects();
    Jobs selected;
    for (const qsizetype row : selectionIndexes())
        if (row >= 0 && row < jobs.size())
            selected.append(jobs.at(row));
    return selected;
}

QList<qsizetype> OperationsArrayController::selectionIndexes() const
{
    std::lock_guard lock(m_selectionLock);
    return m_selection;
}

void OperationsArrayController::setSelectionIndexes(QList<qsizetype> rows)
{
    MainThread::assertCurrent();
    // unique drops only neighbouring duplicates, so the sort must come first: {4, 1, 4} becomes
    // {1, 4}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::lock_guard lock(m_selectionLock);
    m_selection = std::move(rows);
}

bool OperationsArrayController::containsFile(const QString& path) const
{
    return paths().contains(path);
}

bool OperationsArrayController::containsExtension(const QString& extension) const
{
    const Jobs jobs = arrangedObjects();
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const auto& job) { return QFileInfo(job->inFilePath()).suffix().toLower() == extension; });
}

QStringList OperationsArrayController::queueKeys() const
{
    QStringList result;
    for (const auto& job : arrangedObjects())
        result.append(job->queueKey());
    return result;
}

QStringList OperationsArrayController::paths() const
{
    QStringList result;
    for (const auto& job : arrangedObjects())
        result.append(job->inFilePath());
    return result;
}

void OperationsArrayController::arrangedObjectsDidChange() const
{
    MainThread::assertCurrent();
    willChangeValueForKey(kArrangedObjects);
    didChangeValueForKey(kArrangedObjects);
}
