#pragma once
// The queue as the window sees it: the jobs in queue order (arrangedObjects),
// the jobs of the selected rows (selectedObjects), and the questions the
// intake asks of it. The selection is read by background commands too, so it
// is kept under a lock.
// Threads: the selection is set and a change of the rows announced on the
// main thread (both check it); the reads come from any thread.

#include "platform/Observable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class FileEncodeOperation;

class OperationsArrayController : public Observable {
public:
    static inline const QString kArrangedObjects = QStringLiteral("arrangedObjects");
    using Jobs = QList<std::shared_ptr<FileEncodeOperation>>;

    explicit OperationsArrayController(std::function<Jobs()> content);

    Jobs arrangedObjects() const { return m_content(); }
    // The jobs of the selected rows that still exist, in row order.
    Jobs selectedObjects() const;
    QList<qsizetype> selectionIndexes() const;
    void setSelectionIndexes(QList<qsizetype> rows);

    // Whether some job's source path is path, compared as text.
    bool containsFile(const QString& path) const;
    // Whether some job's source has, lower-cased, exactly that extension.
    bool containsExtension(const QString& extension) const;
    // Every job's source path, in queue order.
    QStringList paths() const;
    // The jobs' queue keys: their paths, and for tracks of images also the track.
    QStringList queueKeys() const;

    // Tells observers that the rows changed.
    void arrangedObjectsDidChange() const;

private:
    std::function<Jobs()> m_content;
    mutable std::mutex m_selectionLock;
    QList<qsizetype> m_selection;
};
