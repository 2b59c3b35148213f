#include "QueueListModel.h"

#include "metadata/AudioMetadata.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <atomic>

QueueListModel::QueueListModel(std::function<Jobs()> jobs, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(std::move(jobs))
{
}

QueueListModel::~QueueListModel()
{
    stopObserving();
}

void QueueListModel::stopObserving()
{
    for (const auto& [job, tokens] : m_observations)
        for (const auto token : tokens)
            job->removeObserver(token);
    m_observations.clear();
}

void QueueListModel::reload()
{
    const Jobs jobs = m_source();
    if (jobs == m_jobs) {
        if (!m_jobs.isEmpty())
            emit dataChanged(index(0), index(int(m_jobs.size()) - 1));
        return;
    }
    beginResetModel();
    stopObserving();
    m_jobs = jobs;
    QPointer<QueueListModel> self(this);
    for (const auto& job : m_jobs) {
        auto& tokens = m_observations[job];
        if (!tokens.empty())
            continue;
        const FileEncodeOperation* raw = job.get();
        // One redraw of the row waits on the main thread at a time, however
        // often the job reports.
        auto pending = std::make_shared<std::atomic<bool>>(false);
        for (const QString& key : {FileEncodeOperation::kPercentComplete, FileEncodeOperation::kProgressUnknown,
                                   FileEncodeOperation::kCurrentStatus, FileEncodeOperation::kMetadata})
            tokens.push_back(job->addObserver(key, [self, raw, pending](const QString&) {
                if (pending->exchange(true))
                    return;
                MainThread::perform([self, raw, pending] {
                    pending->store(false);
                    if (self)
                        self->jobDidChange(raw);
                });
            }));
    }
    endResetModel();
}

void QueueListModel::jobDidChange(const FileEncodeOperation* job)
{
    for (int row = 0; row < m_jobs.size(); ++row)
        if (m_jobs.at(row).get() == job) {
            emit dataChanged(index(row), index(row));
            return;
        }
}

int QueueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_jobs.size());
}

FileEncodeOperationPtr QueueListModel::jobAt(int row) const
{
    return row >= 0 && row < m_jobs.size() ? m_jobs.at(row) : nullptr;
}

bool QueueListModel::anyProgressUnknown() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return job->progressUnknown(); });
}

QString QueueListModel::detailOf(const FileEncodeOperation& job)
{
    const auto record = job.metadataIfRead();
    if (!record)
        return {};
    QStringList parts;
    for (const auto& text : {record->trackArtist() ? record->trackArtist() : record->albumArtist(), record->albumTitle()})
        if (text && !text->trimmed().isEmpty())
            parts << text->trimmed();
    return parts.join(QStringLiteral(" — "));
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const
{
    const auto job = jobAt(index.row());
    if (!job)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return job->currentStatus();
    case DetailRole:
        return detailOf(*job);
    case Qt::AccessibleTextRole:
    case Qt::AccessibleDescriptionRole: {
        const QString detail = detailOf(*job);
        return detail.isEmpty() ? job->currentStatus() : job->currentStatus() + QStringLiteral(", ") + detail;
    }
    case Qt::ToolTipRole:
        return job->inFilePath();
    case PercentCompleteRole:
        return double(job->percentComplete());
    case ProgressUnknownRole:
        return job->progressUnknown();
    default:
        return {};
    }
}
