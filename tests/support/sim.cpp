/*
 * Talks HTTP to the local simulator through WinINet. The control calls and Get build a URL and
 * hand it to Request, which opens a session of its own each time, goes round the cache and turns
 * the status into a bool. FetchThroughUrlCache stays apart because it needs WinINet's default
 * caching. QueryValue works on the text that Log returns, one line at a time.
 */
#include "tests/support/sim.h"

#include <windows.h>
#include <wininet.h>

#include "tests/support/test_env.h"

namespace sim {
namespace {

// Lets Request return early at any step: what was opened is closed in reverse order, request
// before connection before session, and a null handle is skipped.
struct InternetHandle {
    HINTERNET handle;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle()
    {
        if (handle) InternetCloseHandle(handle);
    }
};

bool Request(const wchar_t* verb, const std::wstring& url, const std::string& body, std::string* response)
{
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    wchar_t host[256] = {}, path[4096] = {};
    // InternetCrackUrlW copies the host and path into these buffers and fails when one is too
    // small, so an overlong URL ends here before anything is sent.
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 4096;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return false;
    // The query rides along in lpszExtraInfo unless asked for separately; keep it.
    const std::wstring target = std::wstring(path) + (parts.lpszExtraInfo ? parts.lpszExtraInfo : L"");

    InternetHandle root(InternetOpenW(L"PorticoTests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    InternetHandle connection(
        InternetConnectW(root.handle, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    InternetHandle request(HttpOpenRequestW(connection.handle, verb, target.c_str(), nullptr, nullptr, nullptr,
                                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
    // One check covers all three opens, since a null session or connection makes the next call
    // return null as well.
    if (!request.handle) return false;
    if (!HttpSendRequestW(request.handle, nullptr, 0, const_cast<char*>(body.data()), DWORD(body.size())))
        return false;
    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    // The body is collected before the status is judged, so a caller also gets the text of an
    // error answer.
    if (response) {
        response->clear();
        char buffer[8192];
        DWORD read = 0;
        while (InternetReadFile(request.handle, buffer, sizeof(buffer), &read) && read > 0)
            response->append(buffer, read);
    }
    return status < 400;
}

}  // namespace

std::wstring Host()
{
    return L"127.0.0.1:" + std::to_wstring(testenv::SimPort());
}

std::wstring Url(const std::wstring& pathAndQuery)
{
    return L"http://" + Host() + pathAndQuery;
}

std::string QueryValue(const std::string& line, const std::string& key)
{
    // The search starts at the query object and a match past its closing brace is refused, so
    // fields around it are not mistaken for parameters. In "query": {"id": "7"}, "size": "9" the
    // key id gives 7, and size gives "<absent>".
    const size_t queryAt = line.find("\"query\": {");
    if (queryAt == std::string::npos) return "<absent>";
    const std::string query = line.substr(queryAt);
    const std::string marker = "\"" + key + "\": \"";
    const size_t at = query.find(marker);
    if (at == std::string::npos || at > query.find('}')) return "<absent>";
    const size_t start = at + marker.size();
    return query.substr(start, query.find('"', start) - start);
}

bool Get(const std::wstring& url, std::string* body)
{
    return Request(L"GET", url, std::string(), body);
}

void FetchThroughUrlCache(const std::wstring& url)
{
    HINTERNET root = InternetOpenW(L"tests", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlW(root, url.c_str(), nullptr, 0, 0, 0);
    char buffer[4096];
    DWORD read = 0;
    // WinINet stores an entry in its cache once the body has been read to the end, so the loop
    // must drain it though the bytes are dropped.
    while (request && InternetReadFile(request, buffer, sizeof(buffer), &read) && read > 0) {
    }
    if (request) InternetCloseHandle(request);
    if (root) InternetCloseHandle(root);
}

std::string Log(const std::wstring& path)
{
    std::string log;
    // The result of Request is ignored: when the simulator can't be reached, the log is simply
    // empty.
    Request(L"GET", Url(L"/_sim/log" + (path.empty() ? std::wstring() : L"?path=" + path)), std::string(), &log);
    return log;
}

bool Reset()
{
    return Request(L"GET", Url(L"/_sim/reset"), std::string(), nullptr);
}

bool SetFile(const std::wstring& path, const std::string& bytes)
{
    // The path is put into the query as given, so a character such as & has to come already
    // escaped.
    return Request(L"POST", Url(L"/_sim/file?path=" + path), bytes, nullptr);
}

bool SetFault(const std::wstring& path, const std::wstring& mode, int arg)
{
    const std::wstring query = L"/_sim/fault?path=" + path + L"&mode=" + mode +
                               (arg >= 0 ? L"&arg=" + std::to_wstring(arg) : std::wstring());
    return Get(Url(query));
}

}  // namespace sim
