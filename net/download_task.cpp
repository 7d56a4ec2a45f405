// The HTTP client: one synchronous WinINet GET per task, run on a download
// worker. The body is streamed through one 10 KiB buffer straight into the
// target file; nothing is kept between requests except the one-shot Referer
// hand-over that the application sets when it opened a link in the platform's
// browser. Redirects are followed here rather than by WinINet, so that a server
// that redirects forever costs a few requests and not a worker; and every
// request carries an explicit receive timeout, so that a connection that stalls
// fails instead of holding its worker until the process ends.

#include "net/download_task.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>

#include "app/global_module.h"
#include "app/storage.h"
#include "net/stop_token.h"

namespace {

const DWORD kReadBufferSize = 10240;
const DWORD kHostCapacity = 1024;
const DWORD kUserCapacity = 256;
const DWORD kPasswordCapacity = 256;
const DWORD kPathCapacity = 1024;
const size_t kCookieDigestLength = 28;
const int kMaxRedirects = 10;
// The receive timeout Windows gives WinINet by default; not every WinINet has one.
const DWORD kReceiveTimeoutMs = 30000;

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

private:
    HINTERNET handle_;
};

// Lends the request handle to the stop token while the request runs; a stop
// closes it there, and then it is no longer ours to close.
class CAttachedRequest {
public:
    CAttachedRequest(CInternetHandle& request, CStopToken& stop) : request_(request), stop_(stop)
    {
        stop_.Attach(request_.Get());
    }
    ~CAttachedRequest()
    {
        if (!stop_.Detach()) request_.Release();
    }
    CAttachedRequest(const CAttachedRequest&) = delete;
    CAttachedRequest& operator=(const CAttachedRequest&) = delete;

private:
    CInternetHandle& request_;
    CStopToken& stop_;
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
    wchar_t path[kPathCapacity] = {};
    wchar_t extra[kPathCapacity] = {};
    URL_COMPONENTSW c = {};
    c.dwStructSize = sizeof(c);
    c.lpszHostName = parts.host;
    c.dwHostNameLength = kHostCapacity;
    c.lpszUserName = parts.user;
    c.dwUserNameLength = kUserCapacity;
    c.lpszPassword = parts.password;
    c.dwPasswordLength = kPasswordCapacity;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = kPathCapacity;
    c.lpszExtraInfo = extra;
    c.dwExtraInfoLength = kPathCapacity;
    if (!InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &c) || parts.host[0] == L'\0') return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.port = c.nPort;
    // The fragment stays in the browser; only path and query go on the wire.
    std::wstring query(extra);
    query = query.substr(0, query.find(L'#'));
    parts.target = (path[0] ? std::wstring(path) : std::wstring(L"/")) + query;
    return true;
}

// The Referer a worker sends once after a link went to the platform browser,
// with the adapter digest as that page's cookie.
bool HandOverReferer(HINTERNET request)
{
    CGlobalModule& app = App();
    if (!app.refererPending) return true;
    std::wstring browserUrl = app.GetBrowserUrl();
    // A line break would start a header of its own.
    browserUrl.erase(std::remove_if(browserUrl.begin(), browserUrl.end(),
                                    [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
                     browserUrl.end());
    const std::wstring header = L"Referer: " + browserUrl + L"\r\n";
    if (!HttpAddRequestHeadersW(request, header.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
        return false;
    const std::wstring cookie = app.statInfo.adapterDigest.substr(0, kCookieDigestLength);
    InternetSetCookieW(browserUrl.c_str(), nullptr, cookie.c_str());
    app.refererPending = false;
    return true;
}

// One request and its connection, lent to the stop token while they are in use.
struct CExchange {
    CInternetHandle connection;
    CInternetHandle request;
    std::unique_ptr<CAttachedRequest> attached;  // declared last: let go of before the handles close

    // Connects, sends the GET and reads its status; DOWNLOAD_OK when a status came.
    int Send(HINTERNET root, const CUrlParts& url, CStopToken& stop, DWORD& status)
    {
        connection.Reset(InternetConnectW(root, url.host, url.port, url.user[0] ? url.user : nullptr,
                                          url.password[0] ? url.password : nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection.Get()) return DOWNLOAD_NO_CONNECTION;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;

        const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | (url.secure ? INTERNET_FLAG_SECURE : 0);
        request.Reset(HttpOpenRequestW(connection.Get(), L"GET", url.target.c_str(), nullptr, nullptr, nullptr,
                                       flags, 0));
        if (!request.Get()) return DOWNLOAD_REQUEST_FAILED;
        attached = std::make_unique<CAttachedRequest>(request, stop);
        DWORD timeout = kReceiveTimeoutMs;
        InternetSetOptionW(request.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
        if (!HandOverReferer(request.Get())) return DOWNLOAD_REQUEST_FAILED;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;

        if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) return DOWNLOAD_REQUEST_FAILED;
        if (stop.IsSet()) return DOWNLOAD_STOPPED;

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

// Lends the open target file to the stop token, so that a worker ended by force
// still leaves no partial file.
class CAttachedFile {
public:
    CAttachedFile(HANDLE file, const std::wstring& path, CStopToken& stop) : file_(file), stop_(stop)
    {
        stop_.AttachFile(file_, path);
    }
    ~CAttachedFile()
    {
        if (stop_.DetachFile()) CloseHandle(file_);
    }
    CAttachedFile(const CAttachedFile&) = delete;
    CAttachedFile& operator=(const CAttachedFile&) = delete;

private:
    HANDLE file_;
    CStopToken& stop_;
};

int ReadBodyToFile(HINTERNET request, CDownloadTask& task, unsigned long long length, CStopToken& stop)
{
    const HANDLE file = CreateFileW(task.filePath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return DOWNLOAD_FILE_FAILED;
    CAttachedFile attached(file, task.filePath, stop);

    char buffer[kReadBufferSize];
    unsigned long long remaining = length;
    while (remaining > 0) {
        if (stop.IsSet()) return DOWNLOAD_STOPPED;
        DWORD read = 0;
        const DWORD want = DWORD(std::min<unsigned long long>(remaining, kReadBufferSize));
        // A read that ends early means the connection closed before the body did.
        if (!InternetReadFile(request, buffer, want, &read) || read == 0) return DOWNLOAD_READ_FAILED;
        remaining -= read;
        if (task.callback) {
            const CDownloadProgress progress = {length - remaining, length};
            if (task.callback(task.context, task.tag, DOWNLOAD_EVENT_PROGRESS, 0, reinterpret_cast<intptr_t>(&progress)))
                return DOWNLOAD_STOPPED;
        }
        DWORD written = 0;
        if (!WriteFile(file, buffer, read, &written, nullptr) || written != read) return DOWNLOAD_WRITE_FAILED;
    }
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

int PerformRequest(CDownloadTask& task, CStopToken& stop)
{
    CUrlParts url;
    if (!SplitUrl(task.url, url)) return DOWNLOAD_REQUEST_FAILED;

    CInternetHandle root(InternetOpenW(L"HTTPDownloader", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root.Get()) return DOWNLOAD_NO_CONNECTION;
    if (stop.IsSet()) return DOWNLOAD_STOPPED;

    // Each redirect is a new request; a chain that does not end, leads to an
    // unusable URL or steps down from https to plain HTTP fails.
    std::wstring current = task.url;
    std::unique_ptr<CExchange> exchange;
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        exchange.reset();
        exchange = std::make_unique<CExchange>();
        const int sent = exchange->Send(root.Get(), url, stop, status);
        if (sent != DOWNLOAD_OK) return sent;
        std::wstring next;
        if (!RedirectTarget(exchange->request.Get(), status, current, next)) break;
        CUrlParts nextUrl;
        if (redirects == kMaxRedirects || !SplitUrl(next, nextUrl) || (url.secure && !nextUrl.secure))
            return DOWNLOAD_BAD_RESPONSE;
        url = nextUrl;
        current = next;
    }
    if (status >= 400) return DOWNLOAD_BAD_RESPONSE;
    if (task.filePath.empty()) return DOWNLOAD_OK;

    if (task.appendUrlName) {
        const std::wstring name = FileNameFromUrl(task.url);
        if (name.empty()) return DOWNLOAD_FILE_FAILED;
        task.filePath = AddBackslash(task.filePath) + name;
    }

    unsigned long long length = 0;
    if (!QueryContentLength(exchange->request.Get(), length)) return DOWNLOAD_BAD_RESPONSE;
    if (stop.IsSet()) return DOWNLOAD_STOPPED;
    return ReadBodyToFile(exchange->request.Get(), task, length, stop);
}

void RunTask(std::unique_ptr<CDownloadTask> task, CStopToken& stop)
{
    if (task->callback) task->callback(task->context, task->tag, DOWNLOAD_EVENT_START, 0, 0);
    int result = DOWNLOAD_STOPPED;
    if (!stop.IsSet()) result = PerformRequest(*task, stop);
    if (!stop.IsSet() && task->callback)
        task->callback(task->context, task->tag, DOWNLOAD_EVENT_DONE, result, reinterpret_cast<intptr_t>(task.get()));
    if ((stop.IsSet() || result != DOWNLOAD_OK) && !task->filePath.empty()) DeleteFileW(task->filePath.c_str());
}
