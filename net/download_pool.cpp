#include "net/download_pool.h"

#include <new>

#include "app/global_module.h"
#include "app/system.h"
#include "app/version_check.h"

namespace {
const DWORD kIdlePollMs = 10000;
const DWORD kStopWaitMs = 5000;
}  // namespace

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
    while (!stop.IsSet()) {
        if (std::unique_ptr<CDownloadTask> task = worker->pool->PopTask()) {
            RunTask(std::move(task), stop);
            if (stop.IsSet()) break;
        } else {
            WaitForSingleObject(worker->wake.Get(), kIdlePollMs);
        }
    }
}

void CDownloadPool::StopWorker(CDownloadWorker& worker)
{
    worker.holder.StopFlag().Set();
    if (worker.wake) SetEvent(worker.wake.Get());
    if (HANDLE thread = worker.holder.Thread()) {
        // A worker stuck in a network call that closing its request did not
        // free is ended by force; its task is neither finished nor reported,
        // and what it had written of the file goes.
        if (WaitForSingleObject(thread, kStopWaitMs) == WAIT_TIMEOUT) {
            TerminateThread(thread, 0);
            WaitForSingleObject(thread, kStopWaitMs);
            worker.holder.StopFlag().DiscardFile();
        }
        worker.holder.CloseThread();
    }
}

void CDownloadPool::StopAll()
{
    for (const auto& worker : workers_) StopWorker(*worker);
    workers_.clear();
    started_ = false;
}

void QueueAppDownload(const std::wstring& url, const std::wstring& filePath, bool appendUrlName, int tag)
{
    CGlobalModule& app = App();
    CDownloadPool* pool = app.pDownloadPool.get();
    if (!pool) return;
    if (!pool->IsStarted()) pool->Start();
    CDownloadTask task;
    task.url = url;
    task.filePath = filePath;
    task.appendUrlName = appendUrlName;
    task.callback = OnDownloadEvent;
    task.context = &app;
    task.tag = tag;
    pool->QueueTask(task);
}

void QueueTempDownload(const std::wstring& url, int tag, const std::wstring& fileName)
{
    QueueAppDownload(url, GetTempDir() + fileName, fileName.empty(), tag);
}
