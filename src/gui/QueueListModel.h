#pragma once
// The rows of the queue list: one per job, showing its status text and its
// progress. The jobs announce their changes on their own threads, as often
// as they like; the model collects the changed jobs and redraws their rows
// together on the main thread, at most every kRedrawInterval, so that a long
// queue of running jobs leaves the window free for the user; during a run the
// rows that leave go at those moments too. A timer runs only while some row
// waits for its redraw. Only what the user would see is redrawn: rows the
// view does not show are left for when it shows them (it reads them then),
// and a shown row only when its text or the end of its bar moves by a pixel.

#include "conversion/FileEncodeOperation.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QSet>

#include <chrono>
#include <climits>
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
    // One frame of the list: ten a second follow progress smoothly enough, and
    // each costs a redraw of every shown row when rows leave above them.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    // What the view shows: its rows from first to last, and the width in
    // pixels of their progress bars. Without a view every row counts as
    // shown, with bars of 1000 pixels.
    struct Shown {
        int first = 0;
        int last = INT_MAX;
        int barWidth = 1000;
    };
    void setShownRows(std::function<Shown()> shown) { m_shown = std::move(shown); }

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
    // What a row showed when it was last redrawn.
    struct Look {
        QString status;
        QString detail;
        int barEnd = -1; // the pixel where the bar's filled part ends; -1 unknown progress
        bool operator==(const Look&) const = default;
    };
    struct Row {
        std::uint64_t order = 0; // ascends with the row
        std::vector<Observable::Token> tokens;
        Look shown; // what it showed at its last redraw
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

    static Look lookOf(const FileEncodeOperation& job, int barWidth);
    // Whether the row looks otherwise than at its last redraw; it is taken
    // as redrawn now.
    bool takeLook(int row, int barWidth);
    // Tells the view that rows changed: each run of adjacent rows at once.
    void announceRows(std::vector<int> rows);

    std::function<Jobs()> m_source;
    std::function<Shown()> m_shown;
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
