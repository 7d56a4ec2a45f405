#include "net/download_pool.h"

#include <algorithm>
#include <new>

#include "base/log.h"

CDownloadPool::~CDownloadPool()
{
    StopAll();
}

bool CDownloadPool::Start()
{
    if (started_) return true;
    aborted_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Without its watch the pool still works; it only does not heal.
    if (!aborted_ || !supervisor_.Start(SuperviseLoop, this)) Log(L"the download pool runs without its watch");
    CLock lock(lock_);
    for (int i = 0; i < workerCount_; ++i) StartWorker();
    started_ = !workers_.empty();
    return started_;
}

// Under the lock.
bool CDownloadPool::StartWorker()
{
    auto worker = std::make_unique<CDownloadWorker>();
    worker->pool = this;
    worker->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    worker->holder.StopFlag().WatchAborts(aborted_.Get());
    if (!worker->wake || !worker->holder.Start(WorkerLoop, worker.get())) {
        StopWorker(*worker);
        return false;
    }
    workers_.push_back(std::move(worker));
    return true;
}

bool CDownloadPool::QueueTask(const CDownloadTask& task)
{
    try {
        CLock lock(lock_);
        pending_.push_back(std::make_unique<CDownloadTask>(task));
        for (const auto& worker : workers_) SetEvent(worker->wake.Get());
    } catch (const std::bad_alloc&) {
        return false;  // out of memory: the task is not queued, nothing else changes
    }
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

std::unique_ptr<CDownloadTask> CDownloadPool::TakeTask(CDownloadWorker& worker)
{
    CLock lock(lock_);
    std::unique_ptr<CDownloadTask> task = PopTask();
    worker.url = task ? UrlForLog(task->url) : std::wstring();
    return task;
}

int CDownloadPool::WorkersGivenUp() const
{
    CLock lock(lock_);
    return int(givenUp_.size());
}

void CDownloadPool::WorkerLoop(void* argument)
{
    CDownloadWorker* worker = static_cast<CDownloadWorker*>(argument);
    CStopToken& stop = worker->holder.StopFlag();
    CDownloadSession session;
    while (!stop.IsSet()) {
        if (std::unique_ptr<CDownloadTask> task = worker->pool->TakeTask(*worker)) {
            RunTask(session, std::move(task), stop);
            // A given-up worker's pool may be gone by now: it leaves at once.
            if (stop.IsSet()) break;
        } else {
            // New work and stop both set the event; nothing else needs a look.
            WaitForSingleObject(worker->wake.Get(), INFINITE);
        }
    }
}

// Sleeps until an abort, then watches that the aborted calls come back.
void CDownloadPool::SuperviseLoop(void* argument)
{
    CDownloadPool* pool = static_cast<CDownloadPool*>(argument);
    CStopToken& stop = pool->supervisor_.StopFlag();
    DWORD waitMs = INFINITE;
    while (!stop.IsSet()) {
        WaitForSingleObject(pool->aborted_.Get(), waitMs);
        if (stop.IsSet()) break;
        waitMs = pool->GiveUpOverdueWorkers();
    }
}

// Gives up the workers not back from an aborted call within the bound and
// starts one in the place of each; returns how long until the next aborted
// call is due (INFINITE: none is out).
DWORD CDownloadPool::GiveUpOverdueWorkers()
{
    CLock lock(lock_);
    const ULONGLONG now = GetTickCount64();
    DWORD nextMs = INFINITE;
    for (size_t i = 0; i < workers_.size();) {
        CDownloadWorker& worker = *workers_[i];
        const ULONGLONG abortedAt = worker.holder.StopFlag().AbortedAt();
        if (!abortedAt || int(givenUp_.size()) >= kMaxWorkersGivenUp) {
            ++i;
            continue;
        }
        const ULONGLONG due = abortedAt + giveUpAfterMs_;
        if (now < due) {
            nextMs = std::min<DWORD>(nextMs, DWORD(due - now));
            ++i;
            continue;
        }
        // Leaves by itself when its call comes back; no done event is sent.
        worker.holder.StopFlag().Set();
        givenUp_.push_back(std::move(workers_[i]));
        workers_.erase(workers_.begin() + ptrdiff_t(i));
        const bool replaced = StartWorker();
        Log(L"a download worker was not back " + std::to_wstring(now - abortedAt) + L" ms after its call to " +
            givenUp_.back()->url + L" was aborted: given up (" + std::to_wstring(givenUp_.size()) + L" of " +
            std::to_wstring(kMaxWorkersGivenUp) + L" a run), " +
            (replaced ? L"a fresh worker takes its place" : L"no fresh worker could be started"));
        // The fresh worker takes the tasks that wait.
        if (replaced && !pending_.empty()) SetEvent(workers_.back()->wake.Get());
    }
    return nextMs;
}

void CDownloadPool::StopWorker(CDownloadWorker& worker)
{
    worker.holder.StopFlag().Set();
    if (worker.wake) SetEvent(worker.wake.Get());
}

bool CDownloadPool::StopAll(DWORD waitMs)
{
    // The watch first, so that the lists hold still; it never waits on the network.
    if (supervisor_.Thread()) {
        supervisor_.StopFlag().Set();
        SetEvent(aborted_.Get());
        WaitForSingleObject(supervisor_.Thread(), INFINITE);
        supervisor_.CloseThread();
    }
    // All are told at once and waited for together, so the bound is the
    // pool's, not each worker's.
    std::vector<HANDLE> threads;
    {
        CLock lock(lock_);
        for (const auto& worker : workers_) {
            StopWorker(*worker);
            if (worker->holder.Thread()) threads.push_back(worker->holder.Thread());
        }
    }
    if (!threads.empty()) WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, waitMs);
    CLock lock(lock_);
    bool allEnded = true;
    for (auto* list : {&workers_, &givenUp_}) {
        for (auto& worker : *list) {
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
        list->clear();
    }
    started_ = false;
    return allEnded;
}
