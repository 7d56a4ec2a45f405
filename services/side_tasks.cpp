/*
 * Starts other programs through the shell and keeps one activity flag in the INI file.
 * LaunchInBrowser checks the URL first, then picks a program by what is on disk, with
 * QuoteArgument shaping the URL for the command line. Failed starts are not reported to callers.
 */
#include "services/side_tasks.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "services/app_state.h"
#include "services/storage.h"
#include "services/text.h"

namespace {
const wchar_t kCommon[] = L"Common";
const INT_PTR kShellExecuteFailed = 32;  // ShellExecuteW results up to this value are errors

// A program to start: the shell would open a folder of that name in a file window.
bool IsExistingFile(const std::wstring& path)
{
    return PathFileExistsW(path.c_str()) && !PathIsDirectoryW(path.c_str());
}
}  // namespace

void StartDeskIconFx()
{
    if (GetDataDir().empty()) return;
    const std::wstring path = GetDataDir() + L"deskIconFx.exe";
    if (IsExistingFile(path)) ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool IsActiveMarked()
{
    // A missing key reads as 0, and a value such as 2 does not count as marked either.
    return IniReadInt(kCommon, L"ActiveCount", 0) == 1;
}

void MarkActive()
{
    IniWriteString(kCommon, L"ActiveCount", L"1");
}

std::wstring QuoteArgument(const std::wstring& url)
{
    // Backslashes are held back until the next character shows what they mean. One backslash
    // before a quote comes out as three and then the quote; one before a letter stays one.
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : url) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote; elsewhere they stand for themselves.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so trailing backslashes are doubled too; otherwise the last one
    // would escape it.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

BrowserOpened LaunchInBrowser(const std::wstring& url)
{
    // The shell would run a program path or open a document given in place of a URL, so nothing
    // else gets past here, and browserUrl keeps its old value.
    if (!IsHttpUrl(url)) return BrowserOpened::None;
    CAppState& app = AppState();
    const std::wstring browser = app.GetBrowserPath();
    if (!browser.empty() && IsExistingFile(browser)) {
        app.browserUrl = url;
        ShellExecuteW(nullptr, nullptr, browser.c_str(), QuoteArgument(url).c_str(), nullptr, SW_SHOWNORMAL);
        return BrowserOpened::Platform;
    }
    app.browserUrl = url;
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"iexplore", QuoteArgument(url).c_str(), nullptr, SW_SHOW));
    // If iexplore cannot be started, the shell opens the URL with the program registered for its
    // scheme. This result is not looked at.
    if (result <= kShellExecuteFailed) ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
    return BrowserOpened::Other;
}

std::wstring GetPayUrl()
{
    const CAppState& app = AppState();
    return HttpUrl(app.hosts.web, L"/pay.html?gid=8357&sid=") + app.serverId + L"&uid=" + app.userName;
}
