/*
 * Turns a request into a task for the application's pool, with the limits that belong to its tag,
 * and starts the pool on first use.
 */
#include "services/downloads.h"

#include "services/app_state.h"
#include "services/version_check.h"

void QueueAppDownload(const std::wstring& url, const std::wstring& filePath, bool appendUrlName, int tag,
                      std::optional<CRefererHandOver> referer)
{
    CAppState& app = AppState();
    CDownloadPool* pool = app.pDownloadPool.get();
    // The pool is gone once StopDownloads() has run, so late requests are dropped.
    if (!pool) return;
    if (!pool->IsStarted()) pool->Start();
    CDownloadTask task;
    task.url = url;
    task.filePath = filePath;
    task.appendUrlName = appendUrlName;
    task.callback = OnDownloadEvent;
    task.context = &app;
    task.tag = tag;
    task.referer = std::move(referer);
    task.limits = DownloadLimitsFor(tag);
    pool->QueueTask(task);
}
