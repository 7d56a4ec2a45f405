// The installer's helper for the moments it shares with a running client:
//
//   PorticoHandoff.exe /wait <client exe> <milliseconds>
//       Ends with 0 once no client of this user holds the one-client mutex and
//       the client's file can be written, with 1 when that did not happen in
//       time. An upgrade waits here for the client that has just closed itself.
//
//   PorticoHandoff.exe /run <milliseconds> <program> <argument>
//       Runs the program with the argument and waits for it at most that long,
//       then ends it: the client's report runs for the installer and the
//       uninstaller must never hold them. Ends with the program's exit code, or
//       with 1 when it had to be ended.
//
//   PorticoHandoff.exe /launch <program>
//       Starts the program for the user at the desktop: from an elevated
//       installer through the desktop shell, so it does not inherit the
//       administrator's token; otherwise directly. Ends with 0 when it started.
#include <windows.h>
#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <string>

#include "shell/single_instance.h"
#include "services/system.h"
#include "base/win_handles.h"

using Microsoft::WRL::ComPtr;

namespace {

const DWORD kPollMs = 100;

bool ClientStillRunning(const wchar_t* clientExe)
{
    CUniqueHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, InstanceMutexName().c_str()));
    if (mutex) {
        const DWORD result = WaitForSingleObject(mutex.Get(), 0);
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return true;
        ReleaseMutex(mutex.Get());
    }
    // A client of another user, or one just past its mutex, still maps the file.
    HANDLE file = CreateFileW(clientExe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

int WaitForClientToEnd(const wchar_t* clientExe, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (ClientStillRunning(clientExe)) {
        if (GetTickCount64() >= deadline) return 1;
        Sleep(kPollMs);
    }
    return 0;
}

// The desktop's own shell dispatch object: what it starts runs with the
// desktop user's token, whatever ours is.
bool ShellExecuteAsDesktop(const wchar_t* program)
{
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&windows))))
        return false;
    VARIANT desktop = {};
    desktop.vt = VT_I4;
    desktop.lVal = CSIDL_DESKTOP;
    VARIANT none = {};
    long hwnd = 0;
    ComPtr<IDispatch> found;
    if (windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &found) != S_OK || !found)
        return false;
    ComPtr<IServiceProvider> services;
    ComPtr<IShellBrowser> browser;
    ComPtr<IShellView> view;
    ComPtr<IDispatch> background;
    ComPtr<IShellFolderViewDual> folderView;
    ComPtr<IDispatch> application;
    ComPtr<IShellDispatch2> shell;
    if (FAILED(found.As(&services)) ||
        FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) ||
        FAILED(browser->QueryActiveShellView(&view)) ||
        FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background))) || FAILED(background.As(&folderView)) ||
        FAILED(folderView->get_Application(&application)) || FAILED(application.As(&shell)))
        return false;
    BSTR file = SysAllocString(program);
    VARIANT empty = {};
    const HRESULT hr = shell->ShellExecute(file, empty, empty, empty, empty);
    SysFreeString(file);
    return SUCCEEDED(hr);
}

bool StartDirectly(const wchar_t* program)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpFile = program;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

int Launch(const wchar_t* program)
{
    // Where the desktop shell cannot be asked, starting it ourselves still
    // gives the user the game back.
    const bool started = (IsElevated() && ShellExecuteAsDesktop(program)) || StartDirectly(program);
    return started ? 0 : 1;
}

int RunWithTimeLimit(const wchar_t* program, const wchar_t* argument, DWORD timeoutMs)
{
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return int(exitCode);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return 2;
    int result = 2;
    if (count == 4 && _wcsicmp(args[1], L"/wait") == 0) {
        result = WaitForClientToEnd(args[2], static_cast<DWORD>(_wtoi(args[3])));
    } else if (count == 5 && _wcsicmp(args[1], L"/run") == 0) {
        result = RunWithTimeLimit(args[3], args[4], static_cast<DWORD>(_wtoi(args[2])));
    } else if (count == 3 && _wcsicmp(args[1], L"/launch") == 0) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        result = Launch(args[2]);
        CoUninitialize();
    }
    LocalFree(args);
    return result;
}
