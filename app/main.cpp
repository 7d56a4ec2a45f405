#include <windows.h>
#include <ole2.h>

#include "app/app_module.h"
#include "app/global_module.h"
#include "app/run.h"
#include "app/run_mode.h"
#include "app/shared_window.h"
#include "app/single_instance.h"
#include "browser/document_mode.h"
#include "res/resource.h"

namespace {

// A closing client lets go of the mutex within this time.
const unsigned kClosingClientWaitMs = 2000;

// Decides before anything else of the process exists: a second normal start
// brings the running client forward and ends, counting and sending nothing.
struct COneClientAtATime {
    COneClientAtATime()
    {
        if (SelectRunMode(GetCommandLineW()) != RunMode::Normal || instance.Acquire(kClosingClientWaitMs)) return;
        wchar_t className[100] = {};
        LoadStringW(GetModuleHandleW(nullptr), IDS_WINDOW_CLASS, className, ARRAYSIZE(className));
        BringRunningClientForward(className);
        ExitProcess(0);
    }
    CSingleInstance instance;
};

}  // namespace

// Constructed before wWinMain, in this order: the one-client check, the
// application object (which reads the settings) and then the module.
COneClientAtATime g_oneClientAtATime;
CGlobalModule g_globalModule;
CAppModule g_appModule;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    CoInitialize(nullptr);
    OleInitialize(nullptr);
    g_appModule.Init(instance);

    CGlobalModule& app = App();
    app.hInstance = instance;
    LoadStringW(instance, IDS_APP_TITLE, app.szTitle, ARRAYSIZE(app.szTitle));
    LoadStringW(instance, IDS_WINDOW_CLASS, app.szWindowClass, ARRAYSIZE(app.szWindowClass));
    RegisterSharedWindowClass(instance, app.szWindowClass);
    OptInBrowserDocumentMode();

    const int exitCode = RunClient(SelectRunMode(GetCommandLineW()), g_appModule);

    g_appModule.Term();
    OleUninitialize();
    CoUninitialize();
    return exitCode;
}
