#pragma once
// The rows of the queue list: one per job, showing its status text and its
// progress. The jobs announce their changes on their own threads, as often
// as they like; the model collects the changed jobs and redraws their rows
// together on the main thread, at most every kRedrawInterval, so that a long
// queue of running jobs leaves the window free for the user; during a run the
// rows that leave go at those moments too. A timer runs only while some row
// waits for its redraw.

#include "conversion/FileEncodeOperation.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QSet>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;

class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // DetailRole: "artist — album" once the row's tags have been read.
    enum Role { PercentCompleteRole = Qt::UserRole + 1, ProgressUnknownRole, DetailRole };
    using Jobs = QList<FileEncodeOperationPtr>;
    static constexpr std::chrono::milliseconds kRedrawInterval{40};

    explicit QueueListModel(std::function<Jobs()> jobs, QObject* parent = nullptr);
    ~QueueListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the queue as it is now: the rows of jobs that left are removed
    // and new jobs appended (any other change resets the list); an unchanged
    // queue redraws its rows.
    void reload();
    // Takes the queue at the next redraw instead, so that the rows of a run
    // that finish close together leave in one go.
    void reloadSoon();
    // A reload asked for with reloadSoon happens now.
    void applyPendingReload();
    FileEncodeOperationPtr jobAt(int row) const;
    // The job's row, or -1 when it is not in the list.
    int rowOf(const FileEncodeOperation* job) const;
    bool anyProgressUnknown() const;

private:
    struct ChangedJobs;
    struct Row {
        std::uint64_t order = 0; // ascends with the row
        std::vector<Observable::Token> tokens;
    };

    bool takeRemovalsAndAppends(const Jobs& jobs);
    void resetTo(const Jobs& jobs);
    void appendRows(const Jobs& jobs);
    void observe(const FileEncodeOperationPtr& job, std::uint64_t order);
    void stopObserving(const FileEncodeOperationPtr& job);
    void stopObservingAll();
    void scheduleRedraw();
    void redrawChangedRows();
    static QString detailOf(const FileEncodeOperation& job);

    std::function<Jobs()> m_source;
    Jobs m_jobs;
    std::vector<std::uint64_t> m_order; // the order number of each row's job
    std::unordered_map<const FileEncodeOperation*, Row> m_rows;
    std::uint64_t m_nextOrder = 0;
    std::shared_ptr<ChangedJobs> m_changed;
    QTimer* m_redrawTimer = nullptr;
    QElapsedTimer m_sinceRedraw;
    bool m_reloadPending = false;
    // Every job whose progress may be unknown: those that said so, until a
    // look finds it known again (a reset job clears it without a notice).
    mutable QSet<const FileEncodeOperation*> m_progressMaybeUnknown;
};
