#include "QueueListModel.h"

#include "metadata/AudioMetadata.h"
#include "platform/MainThread.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_set>

// The jobs that announced a change since the last redraw. Notices arrive on
// any thread; only the first one after a redraw asks the main thread for the
// next, however many jobs report in between.
struct QueueListModel::ChangedJobs {
    std::mutex lock;
    std::unordered_set<const FileEncodeOperation*> jobs;
    bool redrawAsked = false;
};

QueueListModel::QueueListModel(std::function<Jobs()> jobs, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(std::move(jobs))
    , m_changed(std::make_shared<ChangedJobs>())
    , m_redrawTimer(new QTimer(this))
{
    m_redrawTimer->setSingleShot(true);
    connect(m_redrawTimer, &QTimer::timeout, this, &QueueListModel::redrawChangedRows);
}

QueueListModel::~QueueListModel()
{
    stopObservingAll();
}

void QueueListModel::observe(const FileEncodeOperationPtr& job, std::uint64_t order)
{
    Row& row = m_rows[job.get()];
    row.order = order;
    const FileEncodeOperation* raw = job.get();
    if (job->progressUnknown())
        m_progressMaybeUnknown.insert(raw);
    QPointer<QueueListModel> self(this);
    const auto changed = m_changed;
    for (const QString& key : {FileEncodeOperation::kPercentComplete, FileEncodeOperation::kProgressUnknown,
                               FileEncodeOperation::kCurrentStatus, FileEncodeOperation::kMetadata})
        row.tokens.push_back(job->addObserver(key, [self, changed, raw](const QString&) {
            {
                std::lock_guard lock(changed->lock);
                changed->jobs.insert(raw);
                if (changed->redrawAsked)
                    return;
                changed->redrawAsked = true;
            }
            MainThread::perform([self] {
                if (self)
                    self->scheduleRedraw();
            });
        }));
}

void QueueListModel::stopObserving(const FileEncodeOperationPtr& job)
{
    const auto it = m_rows.find(job.get());
    if (it == m_rows.end())
        return; // a job listed twice: done at its first row
    for (const auto token : it->second.tokens)
        job->removeObserver(token);
    m_rows.erase(it);
    m_progressMaybeUnknown.remove(job.get());
}

void QueueListModel::stopObservingAll()
{
    for (const auto& job : m_jobs)
        stopObserving(job);
    m_rows.clear();
    m_progressMaybeUnknown.clear();
}

void QueueListModel::reloadSoon()
{
    m_reloadPending = true;
    scheduleRedraw();
}

void QueueListModel::applyPendingReload()
{
    if (m_reloadPending)
        reload();
}

void QueueListModel::reload()
{
    m_reloadPending = false;
    const Jobs jobs = m_source();
    if (jobs == m_jobs) {
        // The shown rows that look otherwise now are redrawn.
        const Shown shown = m_shown ? m_shown() : Shown{};
        std::vector<int> rows;
        for (int row = std::max(0, shown.first); row <= std::min(shown.last, int(m_jobs.size()) - 1); ++row)
            if (takeLook(row, shown.barWidth))
                rows.push_back(row);
        announceRows(std::move(rows));
        return;
    }
    if (!takeRemovalsAndAppends(jobs))
        resetTo(jobs);
    // Shares the controller's list, so that the next unchanged reload
    // compares in one step.
    m_jobs = jobs;
}

bool QueueListModel::takeRemovalsAndAppends(const Jobs& jobs)
{
    // The queue only ever loses jobs and gains new ones at its end; walking
    // both lists finds the rows that left and the jobs that came.
    std::vector<int> removed;
    qsizetype next = 0;
    for (int row = 0; row < m_jobs.size(); ++row) {
        if (next < jobs.size() && jobs.at(next) == m_jobs.at(row))
            ++next;
        else
            removed.push_back(row);
    }
    const Jobs added = jobs.mid(next);
    std::unordered_set<const FileEncodeOperation*> seen;
    for (const auto& job : added)
        if (m_rows.contains(job.get()) || !seen.insert(job.get()).second)
            return false; // moved or repeated: not a removal and an append

    // Contiguous rows leave together, the last ones first so that the rows
    // still to remove keep their numbers.
    for (auto end = removed.rbegin(); end != removed.rend();) {
        auto begin = end;
        while (std::next(begin) != removed.rend() && *std::next(begin) == *begin - 1)
            ++begin;
        const int first = *begin, last = *end;
        beginRemoveRows({}, first, last);
        for (int row = first; row <= last; ++row)
            stopObserving(m_jobs.at(row));
        m_jobs.remove(first, last - first + 1);
        m_order.erase(m_order.begin() + first, m_order.begin() + last + 1);
        endRemoveRows();
        end = std::next(begin);
    }
    appendRows(added);
    return true;
}

void QueueListModel::appendRows(const Jobs& jobs)
{
    if (jobs.isEmpty())
        return;
    const int first = int(m_jobs.size());
    beginInsertRows({}, first, first + int(jobs.size()) - 1);
    for (const auto& job : jobs) {
        const std::uint64_t order = m_nextOrder++;
        m_jobs.append(job);
        m_order.push_back(order);
        observe(job, order);
    }
    endInsertRows();
}

void QueueListModel::resetTo(const Jobs& jobs)
{
    beginResetModel();
    stopObservingAll();
    m_jobs.clear();
    m_order.clear();
    for (const auto& job : jobs) {
        const std::uint64_t order = m_nextOrder++;
        m_jobs.append(job);
        m_order.push_back(order);
        if (!m_rows.contains(job.get())) // a job listed twice is observed once
            observe(job, order);
    }
    endResetModel();
}

int QueueListModel::rowOf(const FileEncodeOperation* job) const
{
    const auto it = m_rows.find(job);
    if (it == m_rows.end())
        return -1;
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), it->second.order);
    return at != m_order.end() && *at == it->second.order ? int(at - m_order.begin()) : -1;
}

void QueueListModel::scheduleRedraw()
{
    if (m_redrawTimer->isActive())
        return;
    // The first change after a quiet spell shows at once; later ones wait
    // for the rest of the interval.
    const qint64 interval = kRedrawInterval.count();
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : interval;
    m_redrawTimer->start(int(std::max<qint64>(0, interval - since)));
}

void QueueListModel::redrawChangedRows()
{
    applyPendingReload();
    std::unordered_set<const FileEncodeOperation*> changed;
    {
        std::lock_guard lock(m_changed->lock);
        changed.swap(m_changed->jobs);
        m_changed->redrawAsked = false;
    }
    m_sinceRedraw.start();
    const Shown shown = m_shown ? m_shown() : Shown{};
    std::vector<int> rows;
    for (const FileEncodeOperation* job : changed) {
        const int row = rowOf(job);
        if (row < 0)
            continue; // it left the list since
        if (m_jobs.at(row)->progressUnknown())
            m_progressMaybeUnknown.insert(job);
        // A row the view does not show is read when it shows it.
        if (row >= shown.first && row <= shown.last && takeLook(row, shown.barWidth))
            rows.push_back(row);
    }
    announceRows(std::move(rows));
}

QueueListModel::Look QueueListModel::lookOf(const FileEncodeOperation& job, int barWidth)
{
    Look look;
    look.status = job.currentStatus();
    look.detail = detailOf(job);
    if (!job.progressUnknown())
        look.barEnd = int(qBound(0.0, double(job.percentComplete()), 1.0) * 1000.0) * barWidth / 1000;
    return look;
}

bool QueueListModel::takeLook(int row, int barWidth)
{
    const auto it = m_rows.find(m_jobs.at(row).get());
    if (it == m_rows.end())
        return false;
    Look look = lookOf(*m_jobs.at(row), barWidth);
    if (look == it->second.shown)
        return false;
    it->second.shown = std::move(look);
    return true;
}

void QueueListModel::announceRows(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    for (auto begin = rows.begin(); begin != rows.end();) {
        auto end = begin;
        while (std::next(end) != rows.end() && *std::next(end) <= *end + 1)
            ++end;
        emit dataChanged(index(*begin), index(*end));
        begin = std::next(end);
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
    // Only the jobs that said so are looked at; each found known again is
    // forgotten.
    for (auto it = m_progressMaybeUnknown.begin(); it != m_progressMaybeUnknown.end();) {
        const int row = rowOf(*it);
        if (row >= 0 && m_jobs.at(row)->progressUnknown())
            return true;
        it = m_progressMaybeUnknown.erase(it);
    }
    return false;
}

QString QueueListModel::detailOf(const FileEncodeOperation& job)
{
    const auto record = job.metadataIfRead();
    if (!record)
        return {};
    QStringList parts;
    for (const auto& text :
         {record->trackArtist() ? record->trackArtist() : record->albumArtist(), record->albumTitle()})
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
