#include "net/download_pool.h"

#include <new>

CDownloadPool::~CDownloadPool()
{
    StopAll();
}

bool CDownloadPool::Start()
{
    if (started_) return true;
    for (int i = 0; i < workerCount_; ++i) {
        auto worker = std::make_unique<CDownloadWorker>();
        worker->pool = this;
        worker->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (worker->wake && worker->holder.Start(WorkerLoop, worker.get()))
            workers_.push_back(std::move(worker));
        else
            StopWorker(*worker);
    }
    started_ = !workers_.empty();
    return started_;
}

bool CDownloadPool::QueueTask(const CDownloadTask& task)
{
    try {
        CLock lock(lock_);
        pending_.push_back(std::make_unique<CDownloadTask>(task));
    } catch (const std::bad_alloc&) {
        return false;  // out of memory: the task is not queued, nothing else changes
    }
    for (const auto& worker : workers_) SetEvent(worker->wake.Get());
    return true;
}

std::unique_ptr<CDownloadTask> CDownloadPool::PopTask()
{
    CLock lock(lock_);
    if (pending_.empty()) return nullptr;
    std::unique_ptr<CDownloadTask> task = std::move(pending_.front());
    pending_.pop_front();
    return task;
}

void CDownloadPool::WorkerLoop(void* argument)
{
    CDownloadWorker* worker = static_cast<CDownloadWorker*>(argument);
    CStopToken& stop = worker->holder.StopFlag();
    CDownloadSession session;
    while (!stop.IsSet()) {
        if (std::unique_ptr<CDownloadTask> task = worker->pool->PopTask()) {
            RunTask(session, std::move(task), stop);
            if (stop.IsSet()) break;
        } else {
            // New work and stop both set the event; nothing else needs a look.
            WaitForSingleObject(worker->wake.Get(), INFINITE);
        }
    }
}

void CDownloadPool::StopWorker(CDownloadWorker& worker)
{
    worker.holder.StopFlag().Set();
    if (worker.wake) SetEvent(worker.wake.Get());
}

bool CDownloadPool::StopAll(DWORD waitMs)
{
    // All are told at once and waited for together, so the bound is the
    // pool's, not each worker's.
    std::vector<HANDLE> threads;
    for (const auto& worker : workers_) {
        StopWorker(*worker);
        if (worker->holder.Thread()) threads.push_back(worker->holder.Thread());
    }
    if (!threads.empty()) WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, waitMs);
    bool allEnded = true;
    for (auto& worker : workers_) {
        if (HANDLE thread = worker->holder.Thread()) {
            if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
                // Still inside a network call that nothing could interrupt.
                // Ending it by force could leave a lock of the heap or of
                // WinINet held; it keeps its objects and goes with the process.
                worker.release();
                allEnded = false;
                continue;
            }
            worker->holder.CloseThread();
        }
    }
    workers_.clear();
    started_ = false;
    return allEnded;
}
