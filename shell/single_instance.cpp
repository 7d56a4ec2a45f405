#include "shell/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "services/messages.h"
#include "base/log.h"

namespace {

// A window that does not answer within this time belongs to a client that is
// hung or ending.
const UINT kAnswerWaitMs = 1000;
// How often a name held by an object of another type is tried again.
const DWORD kSquattedNamePollMs = 100;

struct CClientSearch {
    const wchar_t* className;
    DWORD self;
    bool answered;
};

BOOL CALLBACK AskToComeForward(HWND window, LPARAM param)
{
    CClientSearch* search = reinterpret_cast<CClientSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner == search->self || wcscmp(name, search->className) != 0) return TRUE;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWaitMs, &ignored))
        return TRUE;
    search->answered = true;
    PostMessageW(window, WM_BRING_FORWARD, 0, 0);
    return TRUE;
}

}  // namespace

std::wstring InstanceMutexName()
{
    std::wstring name = L"Local\\NimboPortico.";
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return name;
    CUniqueHandle owner(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    LPWSTR sid = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        name += sid;
        LocalFree(sid);
    }
    return name;
}

bool CSingleInstance::Acquire(unsigned waitMs)
{
    const std::wstring name = InstanceMutexName();
    const DWORD start = GetTickCount();
    bool logged = false;
    while (!mutex_) {
        mutex_.Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (mutex_) break;
        // Any program can create an event or a section under our name, or a
        // mutex we may not open: the name is taken all the same, and running
        // as if alone would make two clients.
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_HANDLE && error != ERROR_ACCESS_DENIED) return true;  // nothing to coordinate with
        if (!logged) {
            Log(error == ERROR_INVALID_HANDLE ? L"the one-client name is held by an object that is no mutex"
                                              : L"the one-client name is held by a mutex this user may not open");
            logged = true;
        }
        if (GetTickCount() - start >= waitMs) return false;
        Sleep(kSquattedNamePollMs);
    }
    const DWORD spent = GetTickCount() - start;
    const DWORD result = WaitForSingleObject(mutex_.Get(), spent < waitMs ? waitMs - spent : 0);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void CSingleInstance::Release()
{
    if (!mutex_) return;
    ReleaseMutex(mutex_.Get());
    mutex_.Reset();
}

bool BringRunningClientForward(const wchar_t* className)
{
    CClientSearch search = {className, GetCurrentProcessId(), false};
    EnumWindows(AskToComeForward, reinterpret_cast<LPARAM>(&search));
    return search.answered;
}
