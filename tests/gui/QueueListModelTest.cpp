// The queue list's rows over a changing queue: rows that leave and jobs that
// come are told to the view as such (the other rows, their selection and
// their observers stay), and a burst of notices from the jobs' threads
// becomes one redraw of the rows concerned.
#include "TestSupport.h"

#include "conversion/FileEncodeOperation.h"
#include "gui/QueueListModel.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace brisola::test;

namespace {

QueueListModel::Jobs makeJobs(int count, const QString& prefix = "/music/")
{
    QueueListModel::Jobs jobs;
    for (int i = 0; i < count; ++i) {
        const QString path = prefix + QString::number(i) + ".flac";
        jobs.append(std::make_shared<FileEncodeOperation>(path, path));
    }
    return jobs;
}

bool observed(const FileEncodeOperationPtr& job)
{
    return job->hasObservers(FileEncodeOperation::kPercentComplete)
        || job->hasObservers(FileEncodeOperation::kCurrentStatus);
}

// Every row shows its job of the queue, and each job knows its row.
void expectRowsOf(const QueueListModel& model, const QueueListModel::Jobs& queue)
{
    ASSERT_EQ(model.rowCount(), queue.size());
    for (int row = 0; row < queue.size(); ++row) {
        EXPECT_EQ(model.jobAt(row), queue.at(row)) << "row " << row;
        EXPECT_EQ(model.rowOf(queue.at(row).get()), row) << "row " << row;
        EXPECT_TRUE(observed(queue.at(row))) << "row " << row;
    }
}

bool noTimerRuns(const QObject& object)
{
    for (const QTimer* timer : object.findChildren<QTimer*>())
        if (timer->isActive())
            return false;
    return true;
}

TEST(QueueListModelTest, RowsThatLeaveAndJobsThatComeLeaveTheOtherRowsAlone)
{
    const auto all = makeJobs(10);
    QueueListModel::Jobs queue = all;
    QueueListModel model([&queue] { return queue; });
    model.reload();
    expectRowsOf(model, queue);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // Rows 2 to 4 and row 7 finish and leave; two files are dropped.
    const auto dropped = makeJobs(2, "/music/new-");
    queue = {all[0], all[1], all[5], all[6], all[8], all[9], dropped[0], dropped[1]};
    model.reload();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 2); // one notice per run of rows, the last run first
    EXPECT_EQ(removed.at(0).at(1).toInt(), 7);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 7);
    EXPECT_EQ(removed.at(1).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(1).at(2).toInt(), 4);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 6);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 7);
    expectRowsOf(model, queue);
    for (const int left : {2, 3, 4, 7}) {
        EXPECT_EQ(model.rowOf(all[left].get()), -1) << left;
        EXPECT_FALSE(observed(all[left])) << left;
    }

    // A queue in another order is taken as a whole.
    queue = {queue[1], queue[0], queue[2]};
    model.reload();
    EXPECT_EQ(resets.count(), 1);
    expectRowsOf(model, queue);
    for (const auto& job : all + dropped)
        EXPECT_EQ(observed(job), queue.contains(job)) << job->inFilePath().toStdString();

    queue.clear();
    model.reload();
    EXPECT_EQ(model.rowCount(), 0);
    for (const auto& job : all + dropped)
        EXPECT_FALSE(observed(job));
}

TEST(QueueListModelTest, ABurstOfNoticesBecomesOneRedrawOfItsRows)
{
    const auto queue = makeJobs(100);
    QueueListModel model([&queue] { return queue; });
    model.reload();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Rows 10 to 19 report fifty times each on a job's thread before the
    // main thread looks.
    std::thread([&queue] {
        for (int step = 1; step <= 50; ++step)
            for (int row = 10; row < 20; ++row) {
                queue.at(row)->setPercentComplete(float(step) / 50.0f);
                queue.at(row)->setCurrentStatus(QString("Encoding %1").arg(step));
            }
    }).join();
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1 && noTimerRuns(model); }));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 10);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 19);
    EXPECT_EQ(model.index(15).data().toString(), "Encoding 50");
    EXPECT_DOUBLE_EQ(model.index(15).data(QueueListModel::PercentCompleteRole).toDouble(), 1.0);

    // A later notice is shown too, and then no timer is left running.
    queue.at(3)->setCurrentStatus("Done");
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 2 && noTimerRuns(model); }));
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 3);
    EXPECT_EQ(changed.at(1).at(1).value<QModelIndex>().row(), 3);
}

TEST(QueueListModelTest, NoticesOfRowsThatLeftRedrawNothing)
{
    auto queue = makeJobs(3);
    const auto gone = queue.at(1);
    QueueListModel model([&queue] { return queue; });
    model.reload();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    gone->setCurrentStatus("Encoding"); // on its way to the main thread...
    queue.removeAt(1);
    model.reload(); // ...when the row leaves
    gone->setCurrentStatus("Encoding more");
    ASSERT_TRUE(waitUntil([&] { return noTimerRuns(model); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(observed(gone));
}

TEST(QueueListModelTest, AnimationEndsWhenAResetJobKnowsItsProgressAgain)
{
    const auto queue = makeJobs(5);
    QueueListModel model([&queue] { return queue; });
    model.reload();
    EXPECT_FALSE(model.anyProgressUnknown());
    queue.at(2)->setProgressUnknown(true);
    ASSERT_TRUE(waitUntil([&] { return model.anyProgressUnknown(); }));
    // A reset clears it without a notice.
    queue.at(2)->resetOperation();
    EXPECT_FALSE(model.anyProgressUnknown());
}

} // namespace

namespace {

TEST(QueueListModelTest, RowsLeaveAtTheNextRedrawWhenAskedSoThatTheyGoTogether)
{
    const auto all = makeJobs(6);
    QueueListModel::Jobs queue = all;
    QueueListModel model([&queue] { return queue; });
    model.reload();
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Three jobs finish one after another.
    for (const int left : {0, 2, 3}) {
        queue.removeOne(all[left]);
        model.reloadSoon();
    }
    EXPECT_EQ(model.rowCount(), 6); // not yet
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 3 && noTimerRuns(model); }));
    EXPECT_EQ(removed.count(), 2); // rows 2-3, then row 0, in the same redraw
    expectRowsOf(model, queue);

    // Whoever needs the rows now takes them now.
    queue.removeOne(all[5]);
    model.reloadSoon();
    model.applyPendingReload();
    expectRowsOf(model, queue);
}

} // namespace

namespace {

// Only what the user would see is redrawn: a row the view does not show is
// not (it is read when shown), nor a shown row whose text and bar look as
// they did; a bar that moves by a pixel is.
TEST(QueueListModelTest, OnlyShownRowsThatLookOtherwiseAreRedrawn)
{
    const auto queue = makeJobs(100);
    QueueListModel model([&queue] { return queue; });
    // Rows 10 to 19 are shown, their bars 200 pixels wide: 5 steps of 1000 a pixel.
    model.setShownRows([] { return QueueListModel::Shown{10, 19, 200}; });
    model.reload();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto redrawn = [&](const std::function<void()>& change) {
        changed.clear();
        change();
        // The notices reach the model, and its redraw comes.
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return noTimerRuns(model); }));
        QCoreApplication::processEvents();
        QList<int> rows;
        for (const auto& signal : changed)
            for (int row = signal.at(0).value<QModelIndex>().row(); row <= signal.at(1).value<QModelIndex>().row();
                 ++row)
                rows << row;
        return rows;
    };

    // The first look at each shown row.
    EXPECT_EQ(redrawn([&] {
                  for (int row = 0; row < 30; ++row)
                      queue.at(row)->setCurrentStatus("Encoding");
              }),
              (QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    // Rows out of sight, and a notice that changes nothing seen.
    EXPECT_EQ(redrawn([&] {
                  queue.at(5)->setCurrentStatus("Encoding 5%");
                  queue.at(50)->setPercentComplete(0.5f);
                  queue.at(12)->setCurrentStatus("Encoding");
              }),
              QList<int>{});
    // Less than a pixel of bar, then a pixel.
    EXPECT_EQ(redrawn([&] { queue.at(14)->setPercentComplete(0.004f); }), QList<int>{});
    EXPECT_EQ(redrawn([&] { queue.at(14)->setPercentComplete(0.006f); }), QList<int>{14});
    // Adjacent rows go together, the others alone.
    EXPECT_EQ(redrawn([&] {
                  for (const int row : {11, 12, 13, 17})
                      queue.at(row)->setCurrentStatus("Writing Metadata");
              }),
              (QList<int>{11, 12, 13, 17}));
    EXPECT_EQ(changed.count(), 2);
    // Unasked, a redraw of the queue as it is redraws nothing that looks the same.
    EXPECT_EQ(redrawn([&] { model.reload(); }), QList<int>{});
    // Out of sight when it changed, it is redrawn as it comes into view.
    queue.at(25)->setCurrentStatus("Done");
    model.setShownRows([] { return QueueListModel::Shown{20, 29, 200}; });
    EXPECT_EQ(redrawn([&] { model.reload(); }), (QList<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
}

} // namespace
