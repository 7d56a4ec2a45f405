#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CStopToken;

// Events a task reports to its handler.
const int DOWNLOAD_EVENT_START = 1;
const int DOWNLOAD_EVENT_PROGRESS = 2;  // extra: a CDownloadProgress, valid during the call; a non-zero answer stops the download
const int DOWNLOAD_EVENT_DONE = 3;      // result: a code below; extra: the task, valid during the call

// Results of PerformRequest.
const int DOWNLOAD_OK = 0;
const int DOWNLOAD_STOPPED = -1;
const int DOWNLOAD_NO_CONNECTION = -2;
const int DOWNLOAD_REQUEST_FAILED = -3;
const int DOWNLOAD_BAD_RESPONSE = -4;
const int DOWNLOAD_FILE_FAILED = -5;
const int DOWNLOAD_READ_FAILED = -6;
const int DOWNLOAD_WRITE_FAILED = -7;
const int DOWNLOAD_TOO_LARGE = -8;  // the answer's body is beyond the task's size cap
const int DOWNLOAD_TIMED_OUT = -9;  // the task's deadline passed, or its body stalled

// How far a body has come; total 0 when the server announced no length.
struct CDownloadProgress {
    unsigned long long received;
    unsigned long long total;
};

// (context, tag, event, result, extra); the return value counts for progress events only.
typedef int (*DownloadCallback)(void* context, int tag, int event, int result, intptr_t extra);

// What the request that reports a link opened in the platform's browser sends
// once: the link as its Referer, and a cookie set for the link beforehand.
struct CRefererHandOver {
    std::wstring url;
    std::wstring cookie;
};

// How much a task may fetch and for how long; beyond either it fails.
struct CDownloadLimits {
    unsigned long long maxBytes = 64 * 1024;
    // The whole request, headers and body; 0: no total, only the stall limit.
    unsigned long deadlineMs = 30000;
    // The receive timeout; and the body must move by at least stallBytes in
    // every period of this length, so that a drip of bytes does not hold on.
    unsigned long stallMs = 30000;
    unsigned long stallBytes = 1;
};

// One HTTP GET. filePath empty: the body is read and thrown away. With
// appendUrlName, filePath names a folder and the URL's last path segment is
// the file name.
struct CDownloadTask {
    std::wstring url;
    std::wstring filePath;
    DownloadCallback callback = nullptr;
    void* context = nullptr;
    int tag = 0;
    bool appendUrlName = false;
    // Goes with this task's first request only, never with a redirect or another task.
    std::optional<CRefererHandOver> referer;
    CDownloadLimits limits;
};

// A worker's WinINet session, kept for all its tasks: asynchronous, with the
// status callback of the download task. Opened when first asked for; the
// close of a session given up is handed to the system's pool like every other.
class CDownloadSession {
public:
    CDownloadSession() = default;
    ~CDownloadSession();
    CDownloadSession(const CDownloadSession&) = delete;
    CDownloadSession& operator=(const CDownloadSession&) = delete;

    // Null when WinINet refuses; the next call tries again.
    HINTERNET Handle();
    // Hands the session to a thread of the system's pool to be closed after
    // the handles given up before it; the next Handle() opens a new one.
    void GiveUp();
    // Lets go of the session without closing it, for whoever closes it once
    // the requests below it are gone; the next Handle() opens a new one.
    HINTERNET Leave();

private:
    HINTERNET root_ = nullptr;
};

// How far a request came, whatever its result.
struct CRequestReport {
    DWORD status = 0;  // of the last answer; 0 when none came
    int redirects = 0;
    unsigned long long bytes = 0;  // of the body read
};

// Performs the request in session on the calling worker; rewrites
// task.filePath to the final file path. Checks stop between steps.
int PerformRequest(CDownloadSession& session, CDownloadTask& task, CStopToken& stop,
                   CRequestReport* report = nullptr);

// What a worker does with a task it took: start event, the request, a line in
// the log, done event (unless stopping), and no file left behind by a failed
// or stopped download.
void RunTask(CDownloadSession& session, std::unique_ptr<CDownloadTask> task, CStopToken& stop);

// "DOWNLOAD_OK" and so on, for the log.
const wchar_t* DownloadResultName(int result);

// The file name a URL saves under: its last path segment without query or
// fragment. Empty when that is no plain file name (empty, "." or "..", or a
// character Windows forbids in names), so nothing lands outside the folder.
std::wstring FileNameFromUrl(const std::wstring& url);
