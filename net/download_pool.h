#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "net/download_task.h"
#include "net/thread_holder.h"

class CDownloadPool;

struct CDownloadWorker {
    CThreadHolder holder;
    CDownloadPool* pool = nullptr;
    CUniqueHandle wake;  // auto-reset: work was queued, or stop
};

// Two worker threads that take queued downloads in arrival order. The threads
// start with the first Start(); tasks still queued when the pool stops are
// dropped without events.
class CDownloadPool {
public:
    CDownloadPool() = default;
    ~CDownloadPool();
    CDownloadPool(const CDownloadPool&) = delete;
    CDownloadPool& operator=(const CDownloadPool&) = delete;

    bool Start();
    bool IsStarted() const { return started_; }
    // Queues a copy of task and wakes every worker.
    bool QueueTask(const CDownloadTask& task);
    std::unique_ptr<CDownloadTask> PopTask();
    // Stops every worker, waiting for all of them together at most waitMs.
    // False when one is still caught in a network call: it is left to end with
    // the process (which should then end soon), never ended by force.
    bool StopAll(DWORD waitMs = kStopWaitMs);

    static const DWORD kStopWaitMs = 5000;

private:
    static void WorkerLoop(void* worker);
    static void StopWorker(CDownloadWorker& worker);

    std::deque<std::unique_ptr<CDownloadTask>> pending_;
    CCriticalSection lock_;
    std::atomic<bool> started_{false};
    int workerCount_ = 2;
    std::vector<std::unique_ptr<CDownloadWorker>> workers_;
};
