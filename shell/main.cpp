#include <windows.h>
#include <ole2.h>

#include "shell/app_module.h"
#include "services/client_log.h"
#include "shell/global_module.h"
#include "shell/run.h"
#include "shell/run_mode.h"
#include "shell/shared_window.h"
#include "shell/single_instance.h"
#include "base/log.h"
#include "base/start_marks.h"
#include "browser/document_mode.h"
#include "net/download_pool.h"
#include "res/resource.h"
#include "skin/skin_image.h"

namespace {

// After the loader has loaded and started every DLL, before the C runtime starts.
void NTAPI MarkLoaderDone(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_PROCESS_ATTACH) StartMark("imports loaded");
}

// The log comes first, so that every start says what it was, the ones that
// end at once too.
struct CStartLog {
    CStartLog()
    {
        StartMark("static constructors");
        StartClientLog(GetCommandLineW(), RunModeName(SelectRunMode(GetCommandLineW())));
        StartMark("log started");
    }
};

// A closing client lets go of the mutex within this time.
const unsigned kClosingClientWaitMs = 2000;
// A client that holds it without answering is ending, bounded by its stop.
const unsigned kEndingClientWaitMs = CDownloadPool::kStopWaitMs + 3000;

// Decides before anything else of the process exists: a second normal start
// brings the running client forward and ends, counting and sending nothing.
struct COneClientAtATime {
    COneClientAtATime()
    {
        const bool go = SelectRunMode(GetCommandLineW()) != RunMode::Normal || instance.Acquire(kClosingClientWaitMs);
        StartMark("one client checked");
        if (go) return;
        HINSTANCE module = GetModuleHandleW(nullptr);
        wchar_t className[100] = {};
        LoadStringW(module, IDS_WINDOW_CLASS, className, ARRAYSIZE(className));
        if (BringRunningClientForward(className)) EndProcessNow(L"another client is running and was brought forward");
        // No client window answers: one still ending, or another program
        // holding the name. Never end without a word.
        if (instance.Acquire(kEndingClientWaitMs)) return;
        wchar_t title[100] = {};
        LoadStringW(module, IDS_APP_TITLE, title, ARRAYSIZE(title));
        const std::wstring text = std::wstring(title) + L"仍在运行但没有响应，暂时无法启动。请稍后再试。";
        MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK | MB_ICONINFORMATION);
        EndProcessNow(L"another client holds the one-client name and does not answer");
    }
    CSingleInstance instance;
};

// The login screen's pictures are decoded on a thread of their own from here
// on, while the rest of the process starts; the screens take them as they are made.
struct CDecodeLoginScreenEarly {
    CDecodeLoginScreenEarly()
    {
        if (SelectRunMode(GetCommandLineW()) != RunMode::Normal) return;
        std::vector<UINT> ids = CFormLogin::SkinIds();
        ids.insert(ids.begin(), IDP_BACKDROP);
        PreloadSkinImages(GetModuleHandleW(nullptr), ids.data(), ids.size());
        StartMark("decoding thread started");
    }
};

}  // namespace

extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK g_markLoaderDone = MarkLoaderDone;

// Constructed before wWinMain, in this order: the log, the one-client check,
// the early decoding of the login screen, the application object (which reads
// the settings) and then the module.
CStartLog g_startLog;
COneClientAtATime g_oneClientAtATime;
CDecodeLoginScreenEarly g_decodeLoginScreenEarly;
CGlobalModule g_globalModule;
CAppModule g_appModule;

namespace {

BOOL CALLBACK HideThreadWindow(HWND window, LPARAM)
{
    ShowWindow(window, SW_HIDE);
    return TRUE;
}

// The client's end is bounded whatever a server or the disk does: its windows
// go at once, the next start may begin, and neither a download worker still
// caught in a network call nor the log's last lines keep the process long.
void EndClient(CGlobalModule& app, int exitCode)
{
    EnumThreadWindows(GetCurrentThreadId(), HideThreadWindow, 0);
    g_oneClientAtATime.instance.Release();
    const bool workerCaught = app.pDownloadPool && !app.pDownloadPool->StopAll();
    if (workerCaught) Log(L"a download worker is still in a network call: the process is ended by force");
    WriteStartMarks();
    LogClientEnd(app.EndReason() ? app.EndReason() : L"the login window was closed", exitCode);
    // Everything of ours is saved; without DLL notifications no lock that
    // worker holds can stop the end.
    if (workerCaught) TerminateProcess(GetCurrentProcess(), UINT(exitCode));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    StartMark("wWinMain");
    CoInitialize(nullptr);
    OleInitialize(nullptr);
    StartMark("COM and OLE initialised");
    g_appModule.Init(instance);

    CGlobalModule& app = App();
    app.hInstance = instance;
    LoadStringW(instance, IDS_APP_TITLE, app.szTitle, ARRAYSIZE(app.szTitle));
    LoadStringW(instance, IDS_WINDOW_CLASS, app.szWindowClass, ARRAYSIZE(app.szWindowClass));
    RegisterSharedWindowClass(instance, app.szWindowClass);
    OptInBrowserDocumentMode();
    StartMark("window class registered");

    const int exitCode = RunClient(SelectRunMode(GetCommandLineW()), g_appModule);
    EndClient(app, exitCode);

    g_appModule.Term();
    OleUninitialize();
    CoUninitialize();
    return exitCode;
}
