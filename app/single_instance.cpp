/*
 * Admits one client per user and session through a named mutex, and lets a start that gave up
 * waiting ask the running client to show itself. The running client is found by window class among
 * the top-level windows of other processes, so both starts must use the same class name.
 */
#include "app/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "app/messages.h"

namespace {

struct CClientSearch {
    const wchar_t* className;
    DWORD self;
};

BOOL CALLBACK AskToComeForward(HWND window, LPARAM param)
{
    const CClientSearch* search = reinterpret_cast<const CClientSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner != search->self && wcscmp(name, search->className) == 0) PostMessageW(window, WM_BRING_FORWARD, 0, 0);
    return TRUE;
}

}  // namespace

std::wstring InstanceMutexName()
{
    std::wstring name = L"Local\\NimboPortico.";
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return name;
    CUniqueHandle owner(token);
    // The first call only reports the size to allocate. If the SID cannot be read, the bare prefix
    // is the name.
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
    mutex_.Reset(CreateMutexW(nullptr, FALSE, InstanceMutexName().c_str()));
    if (!mutex_) return true;  // without the mutex there is nothing to coordinate with
    const DWORD result = WaitForSingleObject(mutex_.Get(), waitMs);
    // An abandoned mutex had an owner that ended without releasing it; the wait still hands over
    // ownership.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void BringRunningClientForward(const wchar_t* className)
{
    CClientSearch search = {className, GetCurrentProcessId()};
    EnumWindows(AskToComeForward, reinterpret_cast<LPARAM>(&search));
}
