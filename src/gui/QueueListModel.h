#pragma once
// The rows of the queue list: one per job, showing its status text and its
// progress. The jobs announce their changes on their own threads; the model
// moves each notice to the main thread and redraws that job's row.

#include "conversion/FileEncodeOperation.h"

#include <QAbstractListModel>

#include <functional>
#include <map>

class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // DetailRole: "artist — album" once the row's tags have been read.
    enum Role { PercentCompleteRole = Qt::UserRole + 1, ProgressUnknownRole, DetailRole };
    using Jobs = QList<FileEncodeOperationPtr>;

    explicit QueueListModel(std::function<Jobs()> jobs, QObject* parent = nullptr);
    ~QueueListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the queue as it is now.
    void reload();
    FileEncodeOperationPtr jobAt(int row) const;
    bool anyProgressUnknown() const;

private:
    void jobDidChange(const FileEncodeOperation* job);
    void stopObserving();
    static QString detailOf(const FileEncodeOperation& job);

    std::function<Jobs()> m_source;
    Jobs m_jobs;
    std::map<FileEncodeOperationPtr, std::vector<Observable::Token>> m_observations;
};
