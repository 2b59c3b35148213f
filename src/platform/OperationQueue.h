#pragma once
// On Linux: our own worker threads stand in for the platform's operation queue.
// A queue that starts its operations in the order they were added, at most
// maxConcurrentOperationCount at a time. An operation occupies its slot from
// start until it announces "isFinished" (an operation that waits for the user
// keeps its slot). start is called on one of the queue's worker threads.

#include "AsyncOperation.h"

#include <memory>
#include <vector>

class OperationQueue {
public:
    explicit OperationQueue(int maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(const std::shared_ptr<AsyncOperation>& operation);
    void cancelAllOperations();

    // Operations added and not yet finished, in the order they were added.
    std::vector<std::shared_ptr<AsyncOperation>> operations() const;
    std::size_t operationCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
