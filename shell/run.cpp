#include "shell/run.h"

#include <windows.h>
#include <shldisp.h>
#include <string>
#include <wrl/client.h>

#include "shell/global_module.h"
#include "services/messages.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "base/log.h"
#include "stats/beacons.h"

namespace {

// Messages that only the system sends, while it creates or destroys a window.
// Taken from a queue, whichever loop takes it, one is another program's forgery
// (a posted WM_DESTROY would have a screen freed under its live window) and is
// emptied before anyone sees it.
LRESULT CALLBACK DropForgedSystemMessages(int code, WPARAM removal, LPARAM lParam)
{
    if (code == HC_ACTION) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        switch (msg->message) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_DESTROY:
        case WM_NCDESTROY:
            msg->message = WM_NULL;
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
}

// The main loop with that guard on this thread's queue; the screens that went
// meanwhile are freed after it.
int RunGuardedLoop(CAppModule& module, CGlobalModule& app)
{
    const HHOOK guard = SetWindowsHookExW(WH_GETMESSAGE, DropForgedSystemMessages, nullptr, GetCurrentThreadId());
    const int result = RunMessageLoop(module, &app);
    if (guard) UnhookWindowsHookEx(guard);
    app.ReleaseQueuedForms();
    return result;
}

// A run mode that is not a normal run ends by itself within this time,
// whatever the network, WinINet or the shell does: the beacon's own 20 s
// deadline and a margin. [Common] RunModeLimitMs may only shorten it.
const int kRunModeLimitMs = 25000;
UINT_PTR g_runModeTimer = 0;
int g_runModeLimitMs = kRunModeLimitMs;

void CALLBACK EndRunModeInTime(HWND, UINT, UINT_PTR, DWORD)
{
    CGlobalModule& app = App();
    // Kept on while the request cannot be posted, so that the next tick tries again.
    if (!PostMessageW(app.GetLoginHwnd(), WM_CLOSE_CLIENT, 0, 0)) return;
    KillTimer(nullptr, g_runModeTimer);
    app.NoteEnd(L"the run mode's time was up");
    Log(L"the run mode did not end within its limit of " + std::to_wstring(g_runModeLimitMs) +
        L" ms: the client is closed");
}

// Armed on the main thread before the run's work begins; its tick is
// dispatched by whichever loop runs there.
void BoundRunMode()
{
    const int limitMs = IniReadInt(L"Common", L"RunModeLimitMs", kRunModeLimitMs);
    if (limitMs > 0 && limitMs < kRunModeLimitMs) g_runModeLimitMs = limitMs;
    g_runModeTimer = SetTimer(nullptr, 0, UINT(g_runModeLimitMs), EndRunModeInTime);
    if (!g_runModeTimer) Log(L"the run mode's time limit could not be set");
}

// The installer and the uninstaller start the client to report themselves: a
// hidden window exists before the report is queued, so that the close request
// of a report that ends at once always finds it.
int RunBeacon(CAppModule& module, void (*send)(CStatInfo&))
{
    CGlobalModule& app = App();
    app.formLogin.CreateBare();
    BoundRunMode();
    send(app.statInfo);
    return RunGuardedLoop(module, app);
}

}  // namespace

void ToggleDesktop()
{
    CoInitialize(nullptr);
    {
        Microsoft::WRL::ComPtr<IShellDispatch4> shell;
        if (SUCCEEDED(CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_SERVER, IID_IShellDispatch4,
                                       reinterpret_cast<void**>(shell.GetAddressOf()))))
            shell->ToggleDesktop();
    }
    CoUninitialize();
}

int RunClient(RunMode mode, CAppModule& module)
{
    CGlobalModule& app = App();
    switch (mode) {
    case RunMode::SetupSuccess:
        return RunBeacon(module, SendInstallBeacon);
    case RunMode::UninstallSuccess:
        return RunBeacon(module, SendUninstallBeacon);
    case RunMode::ShowDesktop:
        app.formLogin.CreateBare();
        BoundRunMode();
        ToggleDesktop();
        app.NoteEnd(L"the desktop was toggled");
        PostMessageW(app.GetLoginHwnd(), WM_CLOSE_CLIENT, 0, 0);
        return RunGuardedLoop(module, app);
    case RunMode::Normal:
    default: {
        app.OpenLoginScreen();
        StartDeskIconFx();
        return RunGuardedLoop(module, app);
    }
    }
}
