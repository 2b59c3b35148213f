/*
 * Runs operations from a list kept in order of addition. addOperation registers an observer for
 * the finish and calls startReady, which fills the free slots; the observer leads to
 * operationFinished, which drops the entry and calls startReady again, so each finish starts the
 * next operation. List and mutex sit in a shared State that observers reach through a weak
 * pointer, so an operation can outlive the queue.
 */
#include "OperationQueue.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    struct Item {
        std::shared_ptr<AsyncOperation> operation;
        Observable::Token token = 0;
        bool started = false;
    };

    int maxConcurrent = 1;
    mutable std::mutex mutex;
    std::deque<Item> items;

    void startReady()
    {
        std::vector<std::shared_ptr<AsyncOperation>> toStart;
        {
            std::lock_guard lock(mutex);
            int running = int(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.started; }));
            // With a limit of 2 and A running, B is started and C waits for the next finish. The
            // flag is set under the lock, so two threads here cannot start one operation twice.
            for (Item& item : items) {
                if (running >= maxConcurrent)
                    break;
                if (!item.started) {
                    item.started = true;
                    ++running;
                    toStart.push_back(item.operation);
                }
            }
        }
        // start of a concurrent operation returns at once, so each of these
        // threads is short-lived; a plain thread keeps the hand-over visible
        // to the thread sanitizer, which cannot follow a Qt thread pool's.
        for (auto& operation : toStart)
            std::thread([operation] { operation->start(); }).detach();
    }

    void operationFinished(AsyncOperation* operation)
    {
        // Declared outside the lock: if the list held the last reference, the operation is
        // destroyed only after the mutex is released.
        std::shared_ptr<AsyncOperation> keep;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(items.begin(), items.end(),
                                   [operation](const Item& i) { return i.operation.get() == operation; });
            // A finish can be reported both by the observer and by addOperation; the second report
            // ends here.
            if (it == items.end())
                return;
            keep = it->operation;
            keep->removeObserver(it->token);
            items.erase(it);
        }
        startReady();
    }
};

OperationQueue::OperationQueue(int maxConcurrentOperationCount)
    : m_state(std::make_shared<State>())
{
    // A limit of 0 or less would let nothing start, so it becomes 1.
    m_state->maxConcurrent = std::max(1, maxConcurrentOperationCount);
}

OperationQueue::~OperationQueue()
{
    // Operations still running keep running; they no longer report here.
    std::lock_guard lock(m_state->mutex);
    for (auto& item : m_state->items)
        item.operation->removeObserver(item.token);
    m_state->items.clear();
}

void OperationQueue::addOperation(const std::shared_ptr<AsyncOperation>& operation)
{
    std::weak_ptr<State> weak = m_state;
    AsyncOperation* raw = operation.get();
    {
        // Held from registration to push_back, so that a finish announced on another thread in
        // between waits for the entry instead of missing it. The observer captures a raw pointer
        // because a shared one would make the operation own itself.
        std::lock_guard lock(m_state->mutex);
        State::Item item;
        item.operation = operation;
        item.token = operation->addObserver(AsyncOperation::kIsFinished, [weak, raw](const QString&) {
            if (!raw->isFinished())
                return;
            if (auto state = weak.lock())
                state->operationFinished(raw);
        });
        m_state->items.push_back(std::move(item));
    }
    // An operation that had finished before it was added announces nothing more, so its entry is
    // removed here.
    if (operation->isFinished())
        m_state->operationFinished(raw);
    else
        m_state->startReady();
}

void OperationQueue::cancelAllOperations()
{
    // Loops over a copy of the list, so cancel runs without the mutex held and may lead to entries
    // being removed.
    for (auto& operation : operations())
        operation->cancel();
}

std::vector<std::shared_ptr<AsyncOperation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::shared_ptr<AsyncOperation>> result;
    for (const auto& item : m_state->items)
        result.push_back(item.operation);
    return result;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->items.size();
}
