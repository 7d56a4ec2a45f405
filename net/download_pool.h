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
    std::wstring url;    // of the task in hand, for the log; under the pool's lock
};

// Two worker threads that take queued downloads in arrival order. The threads
// start with the first Start(); tasks still queued when the pool stops are
// dropped without events.
//
// The pool heals: a worker that is not back from an aborted call (it waits for
// a send whose task's time ran out, which Wine's WinINet may never end) a while
// after the abort is given up and a fresh worker, with a session of its own,
// takes its place, a few times per run at most; so one hostile host cannot hold
// the requests to the others, and no more than a few of its endless answers
// are read at once. A given-up worker is never ended by force: it is stopped,
// which ends its wait, and leaves without a done event and without touching
// the pool; its session is never used again (a close that overlaps the same
// session's next calls corrupts Wine's WinINet heap).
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
    // False when one (a given-up one too) has not come back: one held by its
    // task's handler, say (a wait on the network ends with the stop). It is
    // left to end with the process (which should then end soon), never ended
    // by force.
    bool StopAll(DWORD waitMs = kStopWaitMs);

    // How long after its abort a call may take to come back; set before Start().
    void SetGiveUpAfterMs(DWORD ms) { giveUpAfterMs_ = ms; }
    int WorkersGivenUp() const;

    static constexpr DWORD kStopWaitMs = 5000;
    static constexpr DWORD kGiveUpAfterMs = 5000;
    static constexpr int kMaxWorkersGivenUp = 4;

private:
    static void WorkerLoop(void* worker);
    static void SuperviseLoop(void* pool);
    static void StopWorker(CDownloadWorker& worker);
    bool StartWorker();
    std::unique_ptr<CDownloadTask> TakeTask(CDownloadWorker& worker);
    DWORD GiveUpOverdueWorkers();

    std::deque<std::unique_ptr<CDownloadTask>> pending_;
    mutable CCriticalSection lock_;  // the queue and the lists of workers
    std::atomic<bool> started_{false};
    int workerCount_ = 2;
    std::vector<std::unique_ptr<CDownloadWorker>> workers_;
    std::vector<std::unique_ptr<CDownloadWorker>> givenUp_;
    DWORD giveUpAfterMs_ = kGiveUpAfterMs;
    CThreadHolder supervisor_;
    CUniqueHandle aborted_;  // auto-reset: an abort closed a worker's call, or stop
};
