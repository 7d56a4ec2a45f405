// The HTTP client: one WinINet GET per task, run on a download
// worker in the worker's session. The body is streamed through one buffer
// (256 KiB at most) straight into the target file. Nothing goes through the user's URL
// cache, either way: a cached version file could hide a new version, and the
// updater and the beacons would fill what the game window's cleaning walks.
// The Referer and cookie that report a link opened in the platform's browser
// travel with the one task they are meant for. Redirects are followed here rather than by WinINet, so that a
// server that redirects forever costs a few requests and not a worker.
//
// Every request ends whatever the server does: the body has a size cap, the
// task a deadline (or, for a large download, a stall limit), every blocking
// call a timeout, and the send, where the headers are read, is aborted when the
// time is up. No handle is closed on the worker, whose next task would wait
// for WinINet to read the rest of an endless answer first.
//
// The session is asynchronous, so that the worker never sits in WinINet while
// it waits for the network: it waits on an event with the time it has left,
// and on its stop. A body is read without waiting (IRF_NO_WAIT) into the
// buffer, which takes everything that has come, not only the few KiB WinINet
// holds itself; only when nothing has come does WinINet read on for
// us, on a thread of its own, and say so when it is done. That read may be left
// behind when the task's time is up: WinINet's threads may then hold the
// request after the worker has let go of it, and its notices may come late, so
// what they are addressed to is counted (CRequestContext) and lives until
// WinINet says the request is gone.

#include "net/download_task.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "base/win_handles.h"
#include "base/log.h"
#include "base/paths.h"
#include "net/stop_token.h"

namespace {

// A read takes at most this much; a body known to be smaller gets a buffer of
// its own size, one of unknown length (never saved to a file) a small one.
const DWORD kReadBufferSize = 256 * 1024;
const DWORD kSmallReadBufferSize = 16 * 1024;
const DWORD kHostCapacity = 1024;
const DWORD kUserCapacity = 256;
const DWORD kPasswordCapacity = 256;
const int kMaxRedirects = 10;

// A worker's handle. It is closed on the worker once its answer was read to
// the end, so that no close overlaps the worker's next calls on the same
// session: Wine's WinINet corrupts its heap when they do (seen after a few
// thousand requests). An exchange that ended early may leave an answer unread,
// which a close reads to its end, and a hostile answer has none: such handles
// are given up to a thread of the system's pool, with their session.
class CInternetHandle {
public:
    explicit CInternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~CInternetHandle()
    {
        if (handle_) InternetCloseHandle(handle_);
    }
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;

    HINTERNET Get() const { return handle_; }
    void Release() { handle_ = nullptr; }
    void Reset(HINTERNET handle)
    {
        if (handle_) InternetCloseHandle(handle_);
        handle_ = handle;
    }
    void GiveUp()
    {
        if (handle_) CloseInternetHandleLater(handle_);
        handle_ = nullptr;
    }

private:
    HINTERNET handle_;
};

// When the task must be done by: its deadline, and the stall limit of its body.
class CTaskClock {
public:
    explicit CTaskClock(const CDownloadLimits& limits) : limits_(limits), start_(GetTickCount64()) {}

    bool Expired() const { return limits_.deadlineMs && GetTickCount64() - start_ >= limits_.deadlineMs; }
    // Until the deadline; INFINITE without one.
    DWORD MsLeft() const
    {
        if (!limits_.deadlineMs) return INFINITE;
        const ULONGLONG spent = GetTickCount64() - start_;
        return spent >= limits_.deadlineMs ? 0 : DWORD(limits_.deadlineMs - spent);
    }
    // How long a blocking call may still take: what is left of the deadline,
    // or without one the stall limit.
    DWORD CallBoundMs() const
    {
        if (!limits_.deadlineMs) return limits_.stallMs;
        const ULONGLONG spent = GetTickCount64() - start_;
        return spent >= limits_.deadlineMs ? 1 : DWORD(limits_.deadlineMs - spent);
    }

private:
    const CDownloadLimits& limits_;
    ULONGLONG start_;
};

// The body must move by stallBytes in every stallMs.
class CStallWatch {
public:
    explicit CStallWatch(const CDownloadLimits& limits) : limits_(limits), windowStart_(GetTickCount64()) {}

    bool Stalled(unsigned long long received)
    {
        const ULONGLONG now = GetTickCount64();
        if (now - windowStart_ < limits_.stallMs) return false;
        if (received - windowBytes_ < limits_.stallBytes) return true;
        windowStart_ = now;
        windowBytes_ = received;
        return false;
    }
    // Until the present period ends, when Stalled() has something to decide.
    DWORD MsLeft() const
    {
        const ULONGLONG spent = GetTickCount64() - windowStart_;
        return spent >= limits_.stallMs ? 0 : DWORD(limits_.stallMs - spent);
    }

private:
    const CDownloadLimits& limits_;
    ULONGLONG windowStart_;
    unsigned long long windowBytes_ = 0;
};

// Closes handles a moment after the request below them is gone. WinINet sends
// a request's closing notice before it has quite let go of it, on whichever
// thread held it last; a close of its connection at that very moment would
// overlap that thread's last steps in the same tree of handles.
void CloseAfterAMoment(std::vector<HINTERNET> handles)
{
    struct CLater {
        std::vector<HINTERNET> handles;
        static DWORD WINAPI Run(void* later)
        {
            std::unique_ptr<CLater> self(static_cast<CLater*>(later));
            Sleep(200);
            for (HINTERNET handle : self->handles) CloseInternetHandleLater(handle);
            return 0;
        }
    };
    auto later = std::make_unique<CLater>();
    later->handles = std::move(handles);
    if (QueueUserWorkItem(CLater::Run, later.get(), WT_EXECUTELONGFUNCTION)) {
        later.release();
        return;
    }
    for (HINTERNET handle : later->handles) CloseInternetHandleLater(handle);
}

// What WinINet's notices for one request are addressed to. The worker holds
// one reference; WinINet holds another from the request's opening to its
// closing notice, the last it sends for it, which may come on one of its own
// threads after the worker has moved on.
class CRequestContext {
public:
    static CRequestContext* Create()
    {
        auto* context = new (std::nothrow) CRequestContext;
        if (context && (!context->completedEvent_ || !context->goneEvent_)) {
            delete context;
            return nullptr;
        }
        return context;
    }
    void Release()
    {
        if (InterlockedDecrement(&refs_) == 0) delete this;
    }
    DWORD_PTR Key() { return reinterpret_cast<DWORD_PTR>(this); }

    // What a body is read into, of size bytes (asked for once). Here rather
    // than on the worker's stack, as a read that is left behind may still be
    // WinINet's to complete.
    char* Buffer(DWORD size)
    {
        if (!buffer_) buffer_.reset(new (std::nothrow) char[size]);
        return buffer_.get();
    }
    INTERNET_BUFFERSW& Chunk() { return chunk_; }

    // WinINet's reference, for the request about to be opened; given back by
    // its closing notice, or by RequestGone() when none was opened.
    void LendToWinINet()
    {
        InterlockedIncrement(&refs_);
        lent_ = 1;
    }

    // Set by each completion of a call that answered ERROR_IO_PENDING.
    HANDLE Completed() const { return completedEvent_.Get(); }
    // Set once the request is gone.
    HANDLE Gone() const { return goneEvent_.Get(); }
    INTERNET_ASYNC_RESULT Result() const
    {
        CLock lock(lock_);
        return result_;
    }
    // Whether WinINet let go of the request on this thread, inside its close,
    // so that nothing of it is left on another.
    bool GoneOnThisThread() const
    {
        CLock lock(lock_);
        return isGone_ && goneOn_ == GetCurrentThreadId();
    }

    void OnComplete(const INTERNET_ASYNC_RESULT& result)
    {
        {
            CLock lock(lock_);
            result_ = result;
        }
        SetEvent(completedEvent_.Get());
    }
    void RequestGone()
    {
        std::vector<HINTERNET> parents;
        {
            CLock lock(lock_);
            isGone_ = true;
            goneOn_ = GetCurrentThreadId();
            parents.swap(parents_);
        }
        SetEvent(goneEvent_.Get());
        if (!parents.empty()) CloseAfterAMoment(std::move(parents));
        if (InterlockedExchange(&lent_, 0)) Release();
    }
    // The connection and the session above the request, closed (in this
    // order) once the request is gone.
    void CloseAfterRequest(std::vector<HINTERNET> parents)
    {
        {
            CLock lock(lock_);
            if (!isGone_) {
                parents_.insert(parents_.end(), parents.begin(), parents.end());
                return;
            }
        }
        CloseAfterAMoment(std::move(parents));
    }

private:
    CRequestContext()
        : completedEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), goneEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CRequestContext() = default;

    volatile LONG refs_ = 1;
    volatile LONG lent_ = 0;
    CUniqueHandle completedEvent_;
    CUniqueHandle goneEvent_;
    mutable CCriticalSection lock_;
    INTERNET_ASYNC_RESULT result_ = {};
    bool isGone_ = false;
    DWORD goneOn_ = 0;
    std::vector<HINTERNET> parents_;
    std::unique_ptr<char[]> buffer_;
    INTERNET_BUFFERSW chunk_ = {};
};

// The session's status callback. Only requests carry a context (the session's
// and the connections' are 0, for which WinINet sends nothing).
void CALLBACK OnStatus(HINTERNET, DWORD_PTR key, DWORD status, void* info, DWORD length)
{
    auto* context = reinterpret_cast<CRequestContext*>(key);
    if (!context) return;
    if (status == INTERNET_STATUS_REQUEST_COMPLETE && info && length >= sizeof(INTERNET_ASYNC_RESULT))
        context->OnComplete(*static_cast<const INTERNET_ASYNC_RESULT*>(info));
    else if (status == INTERNET_STATUS_HANDLE_CLOSING)
        context->RequestGone();
}

enum class CWaitEnd { Completed, Gone, Stopped, TimeUp };

// Waits for the call that answered ERROR_IO_PENDING.
CWaitEnd WaitForWinINet(const CRequestContext& context, const CStopToken& stop, DWORD ms)
{
    HANDLE events[3] = {context.Completed(), context.Gone(), stop.Event()};
    const DWORD count = stop.Event() ? 3 : 2;
    // Without its event a stop is looked at now and then.
    if (!stop.Event()) ms = std::min<DWORD>(ms, 50);
    switch (WaitForMultipleObjects(count, events, FALSE, ms)) {
    case WAIT_OBJECT_0:
        return CWaitEnd::Completed;
    case WAIT_OBJECT_0 + 1:
        return CWaitEnd::Gone;
    case WAIT_OBJECT_0 + 2:
        return CWaitEnd::Stopped;
    case WAIT_TIMEOUT:
        return stop.IsSet() ? CWaitEnd::Stopped : CWaitEnd::TimeUp;
    default:
        return CWaitEnd::Gone;  // cannot wait: as if the request were gone
    }
}

// Aborts the call lent to the stop token once its time is up.
class CCallWatch {
public:
    CCallWatch(CStopToken& stop, DWORD dueMs)
    {
        if (!CreateTimerQueueTimer(&timer_, nullptr, Fire, &stop, dueMs, 0, WT_EXECUTEONLYONCE)) timer_ = nullptr;
    }
    ~CCallWatch()
    {
        // Waits for a callback under way; it only queues the close.
        if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    }
    CCallWatch(const CCallWatch&) = delete;
    CCallWatch& operator=(const CCallWatch&) = delete;

private:
    static void CALLBACK Fire(void* stop, BOOLEAN) { static_cast<CStopToken*>(stop)->Abort(); }

    HANDLE timer_ = nullptr;
};

struct CUrlParts {
    bool secure = false;
    INTERNET_PORT port = 0;
    wchar_t host[kHostCapacity] = {};
    wchar_t user[kUserCapacity] = {};
    wchar_t password[kPasswordCapacity] = {};
    std::wstring target;  // path and query, as sent
};

bool SplitUrl(const std::wstring& url, CUrlParts& parts)
{
    // As long as the URL itself: a long query (a presence beacon's encoded link)
    // is sent, not dropped.
    std::wstring path(url.size() + 1, L'\0'), extra(url.size() + 1, L'\0');
    URL_COMPONENTSW c = {};
    c.dwStructSize = sizeof(c);
    c.lpszHostName = parts.host;
    c.dwHostNameLength = kHostCapacity;
    c.lpszUserName = parts.user;
    c.dwUserNameLength = kUserCapacity;
    c.lpszPassword = parts.password;
    c.dwPasswordLength = kPasswordCapacity;
    c.lpszUrlPath = &path[0];
    c.dwUrlPathLength = DWORD(path.size());
    c.lpszExtraInfo = &extra[0];
    c.dwExtraInfoLength = DWORD(extra.size());
    if (!InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &c) || parts.host[0] == L'\0') return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.port = c.nPort;
    // The fragment stays in the browser; only path and query go on the wire.
    std::wstring query(extra.c_str());
    query = query.substr(0, query.find(L'#'));
    parts.target = (path[0] ? std::wstring(path.c_str()) : std::wstring(L"/")) + query;
    return true;
}

// The Referer header and the cookie for its page; false when the header could not be added.
bool SendRefererHandOver(HINTERNET request, const CRefererHandOver& handOver)
{
    std::wstring page = handOver.url;
    // A line break would start a header of its own.
    page.erase(std::remove_if(page.begin(), page.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               page.end());
    const std::wstring header = L"Referer: " + page + L"\r\n";
    if (!HttpAddRequestHeadersW(request, header.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
        return false;
    InternetSetCookieW(page.c_str(), nullptr, handOver.cookie.c_str());
    return true;
}

// One request and its connection.
struct CExchange {
    CInternetHandle connection;
    CInternetHandle request;
    CRequestContext* context = nullptr;  // the worker's reference

    CExchange() = default;
    ~CExchange()
    {
        if (context) context->Release();
    }
    CExchange(const CExchange&) = delete;
    CExchange& operator=(const CExchange&) = delete;

    // After an answer read to its end: the request and its connection are
    // closed here, unless one of WinINet's threads still held the request (a
    // read it did for us, finishing) and let go of it after the close; then
    // the connection is to be given up, false.
    bool Close()
    {
        request.Reset(nullptr);
        if (context && !context->GoneOnThisThread()) return false;
        connection.Reset(nullptr);
        return true;
    }

    // The request to the closer; its connection and the session, which is
    // never used again, once WinINet has let go of the request.
    void GiveUp(CDownloadSession& session)
    {
        std::vector<HINTERNET> parents;
        if (connection.Get()) parents.push_back(connection.Get());
        connection.Release();
        if (HINTERNET root = session.Leave()) parents.push_back(root);
        request.GiveUp();
        if (context)
            context->CloseAfterRequest(std::move(parents));
        else
            for (HINTERNET handle : parents) CloseInternetHandleLater(handle);
    }

    // Connects, sends the GET and reads its status; DOWNLOAD_OK when a status came.
    int Send(HINTERNET root, const CUrlParts& url, const CRefererHandOver* referer, const CDownloadLimits& limits,
             const CTaskClock& clock, CStopToken& stop, DWORD& status)
    {
        connection.Reset(InternetConnectW(root, url.host, url.port, url.user[0] ? url.user : nullptr,
                                          url.password[0] ? url.password : nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection.Get()) return DOWNLOAD_NO_CONNECTION;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;

        context = CRequestContext::Create();
        if (!context) return DOWNLOAD_REQUEST_FAILED;
        const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                            (url.secure ? INTERNET_FLAG_SECURE : 0);
        context->LendToWinINet();
        request.Reset(HttpOpenRequestW(connection.Get(), L"GET", url.target.c_str(), nullptr, nullptr, nullptr,
                                       flags, context->Key()));
        if (!request.Get()) {
            context->RequestGone();
            return DOWNLOAD_REQUEST_FAILED;
        }
        // Every wait on the network ends: WinINet's own reads by the receive
        // timeout, the worker's waits by the task's clock.
        DWORD timeout = std::min<DWORD>(limits.stallMs, clock.CallBoundMs());
        for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_CONNECT_TIMEOUT})
            InternetSetOptionW(request.Get(), option, &timeout, sizeof(timeout));
        if (referer && !SendRefererHandOver(request.Get(), *referer)) return DOWNLOAD_REQUEST_FAILED;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;

        // Headers can come slowly or without end: the send is aborted when
        // the task's time is up, and the worker then waits for it to come
        // back as it would for a blocking call (Wine's WinINet reads on; the
        // pool gives up a worker that waits too long). A stop ends the wait.
        stop.Lend(request.Get());
        BOOL sent = FALSE;
        if (!stop.IsSet()) {
            CCallWatch watch(stop, clock.CallBoundMs());
            sent = HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0);
            if (!sent && GetLastError() == ERROR_IO_PENDING)
                sent = WaitForWinINet(*context, stop, INFINITE) == CWaitEnd::Completed && context->Result().dwResult;
        }
        if (!stop.Reclaim()) {
            request.Release();  // closed by the abort
            return stop.IsSet() ? DOWNLOAD_STOPPED : DOWNLOAD_TIMED_OUT;
        }
        if (stop.IsSet()) return DOWNLOAD_STOPPED;
        if (!sent) return clock.Expired() ? DOWNLOAD_TIMED_OUT : DOWNLOAD_REQUEST_FAILED;

        DWORD size = sizeof(status);
        if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
            return DOWNLOAD_BAD_RESPONSE;
        return DOWNLOAD_OK;
    }
};

// The absolute URL a redirect answer sends the request to; false when the
// answer is no redirect or names no target.
bool RedirectTarget(HINTERNET request, DWORD status, const std::wstring& from, std::wstring& to)
{
    if (status != HTTP_STATUS_MOVED && status != HTTP_STATUS_REDIRECT && status != HTTP_STATUS_REDIRECT_METHOD &&
        status != HTTP_STATUS_REDIRECT_KEEP_VERB && status != HTTP_STATUS_PERMANENT_REDIRECT)
        return false;
    DWORD size = 0;
    if (HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &size, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, &location[0], &size, nullptr)) return false;
    location.resize(wcslen(location.c_str()));
    if (location.empty()) return false;

    std::wstring combined(INTERNET_MAX_URL_LENGTH + 1, L'\0');
    DWORD length = DWORD(combined.size());
    if (!InternetCombineUrlW(from.c_str(), location.c_str(), &combined[0], &length, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
        combined.assign(length + 1, L'\0');
        length = DWORD(combined.size());
        if (!InternetCombineUrlW(from.c_str(), location.c_str(), &combined[0], &length, ICU_NO_ENCODE)) return false;
    }
    to.assign(combined.c_str());
    return true;
}

// Content-Length as a number; false when absent or not a plain decimal.
bool QueryContentLength(HINTERNET request, unsigned long long& length)
{
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr) || text[0] == L'\0') return false;
    length = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9' || length > (~0ull - 9) / 10) return false;
        length = length * 10 + unsigned(*p - L'0');
    }
    return true;
}

// The file a body is written to. Until Keep() it is deleted when closed, so
// that a download that fails, or never ends, leaves nothing at its path.
class CTargetFile {
public:
    CTargetFile() = default;
    ~CTargetFile()
    {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    CTargetFile(const CTargetFile&) = delete;
    CTargetFile& operator=(const CTargetFile&) = delete;

    bool Create(const std::wstring& path)
    {
        file_ = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        // Some devices refuse the right to delete; the file is then removed
        // only by the failure's clean-up.
        if (file_ == INVALID_HANDLE_VALUE)
            file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return false;
        SetDeleteOnClose(true);
        return true;
    }
    bool Write(const char* bytes, DWORD count)
    {
        DWORD written = 0;
        return WriteFile(file_, bytes, count, &written, nullptr) && written == count;
    }
    void Keep() { SetDeleteOnClose(false); }

private:
    void SetDeleteOnClose(bool remove)
    {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = remove;
        SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof(disposition));
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Reads the answer's body within the task's size cap and time: into the
// target file, or, without one, to be thrown away.
int ReadBody(CExchange& exchange, CDownloadTask& task, const CTaskClock& clock, CStopToken& stop,
             unsigned long long& received)
{
    HINTERNET request = exchange.request.Get();
    CRequestContext& context = *exchange.context;
    const CDownloadLimits& limits = task.limits;
    const bool toFile = !task.filePath.empty();
    unsigned long long length = 0;
    const bool announced = QueryContentLength(request, length);
    if (toFile && !announced) return DOWNLOAD_BAD_RESPONSE;
    if (announced && length > limits.maxBytes) return DOWNLOAD_TOO_LARGE;
    if (stop.IsSet()) return DOWNLOAD_STOPPED;
    // Large pieces when the line is fast: each read of WinINet's costs a
    // round trip through the system, whatever its size.
    const DWORD bufferSize =
        announced ? DWORD(std::max<unsigned long long>(1, std::min<unsigned long long>(kReadBufferSize, length)))
                  : kSmallReadBufferSize;
    char* buffer = context.Buffer(bufferSize);
    if (!buffer) return DOWNLOAD_READ_FAILED;

    CTargetFile file;
    if (toFile && !file.Create(task.filePath)) return DOWNLOAD_FILE_FAILED;
    CStallWatch stall(limits);
    received = 0;
    while (!announced || received < length) {
        if (stop.IsSet()) return DOWNLOAD_STOPPED;
        if (clock.Expired() || stall.Stalled(received)) return DOWNLOAD_TIMED_OUT;
        // Takes what has come, without waiting for the buffer to fill, so
        // that a body dripped byte by byte is seen to be late.
        INTERNET_BUFFERSW& chunk = context.Chunk();
        chunk = {};
        chunk.dwStructSize = sizeof(chunk);
        chunk.lpvBuffer = buffer;
        chunk.dwBufferLength =
            announced ? DWORD(std::min<unsigned long long>(bufferSize, length - received)) : bufferSize;
        if (!InternetReadFileExW(request, &chunk, IRF_NO_WAIT, context.Key())) {
            if (GetLastError() != ERROR_IO_PENDING) return DOWNLOAD_READ_FAILED;
            // Nothing has come: WinINet reads on by itself (into its own
            // buffer, never ours) and says when something has.
            for (;;) {
                const CWaitEnd end = WaitForWinINet(context, stop, std::min(clock.MsLeft(), stall.MsLeft()));
                if (end == CWaitEnd::Stopped) return DOWNLOAD_STOPPED;
                if (end == CWaitEnd::Gone) return DOWNLOAD_READ_FAILED;
                if (end == CWaitEnd::Completed) break;
                if (clock.Expired() || stall.Stalled(received)) return DOWNLOAD_TIMED_OUT;
            }
            // WinINet's own read waits at most the receive timeout, which
            // the task's limits set: it running out is the task's time.
            const INTERNET_ASYNC_RESULT result = context.Result();
            if (!result.dwResult) return result.dwError == ERROR_INTERNET_TIMEOUT ? DOWNLOAD_TIMED_OUT : DOWNLOAD_READ_FAILED;
            continue;
        }
        const DWORD read = chunk.dwBufferLength;
        if (read == 0) {
            // The connection closed: the end of an unannounced body, or one cut short.
            if (announced) return DOWNLOAD_READ_FAILED;
            break;
        }
        received += read;
        if (received > limits.maxBytes) return DOWNLOAD_TOO_LARGE;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;
        if (!toFile) continue;
        if (task.callback) {
            const CDownloadProgress progress = {received, length};
            if (task.callback(task.context, task.tag, DOWNLOAD_EVENT_PROGRESS, 0, reinterpret_cast<intptr_t>(&progress)))
                return DOWNLOAD_STOPPED;
        }
        if (!file.Write(buffer, read)) return DOWNLOAD_WRITE_FAILED;
    }
    if (toFile) file.Keep();
    return DOWNLOAD_OK;
}

bool IsForbiddenNameChar(wchar_t c)
{
    return c < 32 || wcschr(L"\\/:*?\"<>|", c) != nullptr;
}

}  // namespace

std::wstring FileNameFromUrl(const std::wstring& url)
{
    const std::wstring withoutQuery = url.substr(0, url.find_first_of(L"?#"));
    const size_t slash = withoutQuery.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? withoutQuery : withoutQuery.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..") return std::wstring();
    if (std::any_of(name.begin(), name.end(), IsForbiddenNameChar)) return std::wstring();
    return name;
}

CDownloadSession::~CDownloadSession()
{
    if (root_) InternetCloseHandle(root_);
}

void CDownloadSession::GiveUp()
{
    if (root_) CloseInternetHandleLater(root_);
    root_ = nullptr;
}

HINTERNET CDownloadSession::Leave()
{
    HINTERNET root = root_;
    root_ = nullptr;
    return root;
}

HINTERNET CDownloadSession::Handle()
{
    if (root_) return root_;
    root_ = InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (root_ && InternetSetStatusCallbackW(root_, OnStatus) == INTERNET_INVALID_STATUS_CALLBACK) {
        InternetCloseHandle(root_);
        root_ = nullptr;
    }
    return root_;
}

namespace {

int RequestAndRead(CDownloadSession& session, CDownloadTask& task, CStopToken& stop,
                   std::unique_ptr<CExchange>& exchange, CRequestReport& report)
{
    CUrlParts url;
    if (!SplitUrl(task.url, url)) return DOWNLOAD_REQUEST_FAILED;
    if (!session.Handle()) return DOWNLOAD_NO_CONNECTION;
    if (stop.IsSet()) return DOWNLOAD_STOPPED;

    // Each redirect is a new request; a chain that does not end, leads to an
    // unusable URL or steps down from https to plain HTTP fails.
    std::wstring current = task.url;
    DWORD status = 0;
    const CTaskClock clock(task.limits);
    for (int redirects = 0;; ++redirects) {
        if (exchange) {
            // A redirect's own answer is left unread.
            exchange->GiveUp(session);
            exchange.reset();
            if (!session.Handle()) return DOWNLOAD_NO_CONNECTION;
        }
        exchange = std::make_unique<CExchange>();
        const CRefererHandOver* referer = redirects == 0 && task.referer ? &*task.referer : nullptr;
        const int sent = exchange->Send(session.Handle(), url, referer, task.limits, clock, stop, status);
        if (sent != DOWNLOAD_OK) return sent;
        report.status = status;
        report.redirects = redirects;
        std::wstring next;
        if (!RedirectTarget(exchange->request.Get(), status, current, next)) break;
        CUrlParts nextUrl;
        if (redirects == kMaxRedirects || !SplitUrl(next, nextUrl) || (url.secure && !nextUrl.secure))
            return DOWNLOAD_BAD_RESPONSE;
        url = nextUrl;
        current = next;
    }
    if (status >= 400) return DOWNLOAD_BAD_RESPONSE;

    if (task.appendUrlName && !task.filePath.empty()) {
        const std::wstring name = FileNameFromUrl(task.url);
        if (name.empty()) return DOWNLOAD_FILE_FAILED;
        task.filePath = AddBackslash(task.filePath) + name;
    }
    return ReadBody(*exchange, task, clock, stop, report.bytes);
}

double NowMs()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) * 1000 / double(frequency.QuadPart);
}

// One line for each request: the URL without its query, which carries the
// machine's digests and what a page was given.
void LogRequest(const CDownloadTask& task, int result, const CRequestReport& report, double ms)
{
    std::wstring line = L"request tag " + std::to_wstring(task.tag) + L" " + UrlForLog(task.url);
    if (task.referer) line += L" (with a Referer)";
    line += L": " + std::wstring(DownloadResultName(result));
    line += report.status ? L", HTTP " + std::to_wstring(report.status) : std::wstring(L", no answer");
    if (report.redirects)
        line += L" after " + std::to_wstring(report.redirects) + (report.redirects == 1 ? L" redirect" : L" redirects");
    line += L", " + std::to_wstring(report.bytes) + L" bytes, " + std::to_wstring(std::llround(ms)) + L" ms";
    Log(line);
}

}  // namespace

const wchar_t* DownloadResultName(int result)
{
    switch (result) {
    case DOWNLOAD_OK:
        return L"DOWNLOAD_OK";
    case DOWNLOAD_STOPPED:
        return L"DOWNLOAD_STOPPED";
    case DOWNLOAD_NO_CONNECTION:
        return L"DOWNLOAD_NO_CONNECTION";
    case DOWNLOAD_REQUEST_FAILED:
        return L"DOWNLOAD_REQUEST_FAILED";
    case DOWNLOAD_BAD_RESPONSE:
        return L"DOWNLOAD_BAD_RESPONSE";
    case DOWNLOAD_FILE_FAILED:
        return L"DOWNLOAD_FILE_FAILED";
    case DOWNLOAD_READ_FAILED:
        return L"DOWNLOAD_READ_FAILED";
    case DOWNLOAD_WRITE_FAILED:
        return L"DOWNLOAD_WRITE_FAILED";
    case DOWNLOAD_TOO_LARGE:
        return L"DOWNLOAD_TOO_LARGE";
    case DOWNLOAD_TIMED_OUT:
        return L"DOWNLOAD_TIMED_OUT";
    default:
        return L"DOWNLOAD_?";
    }
}

int PerformRequest(CDownloadSession& session, CDownloadTask& task, CStopToken& stop, CRequestReport* report)
{
    CRequestReport unused;
    std::unique_ptr<CExchange> exchange;
    const int result = RequestAndRead(session, task, stop, exchange, report ? *report : unused);
    if (exchange && (result != DOWNLOAD_OK || !exchange->Close())) exchange->GiveUp(session);
    return result;
}

void RunTask(CDownloadSession& session, std::unique_ptr<CDownloadTask> task, CStopToken& stop)
{
    if (task->callback) task->callback(task->context, task->tag, DOWNLOAD_EVENT_START, 0, 0);
    int result = DOWNLOAD_STOPPED;
    CRequestReport report;
    const double start = NowMs();
    if (!stop.IsSet()) result = PerformRequest(session, *task, stop, &report);
    // Before the done event, which may end the process.
    LogRequest(*task, result, report, NowMs() - start);
    if (!stop.IsSet() && task->callback)
        task->callback(task->context, task->tag, DOWNLOAD_EVENT_DONE, result, reinterpret_cast<intptr_t>(task.get()));
    if ((stop.IsSet() || result != DOWNLOAD_OK) && !task->filePath.empty()) DeleteFileW(task->filePath.c_str());
}
