#include <windows.h>
#include <ole2.h>

#include "app/app_module.h"
#include "app/global_module.h"
#include "app/run_mode.h"
#include "app/shared_window.h"
#include "res/resource.h"

// Constructed before wWinMain, in this order: the application object (which
// reads the settings) and then the module.
CGlobalModule g_globalModule;
CAppModule g_appModule;

namespace {

// The screens and beacons that the run modes drive are not part of the client
// yet: every mode ends once the application object stands.
int Run(RunMode)
{
    return 0;
}

}  // namespace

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

    const int exitCode = Run(SelectRunMode(GetCommandLineW()));

    g_appModule.Term();
    OleUninitialize();
    CoUninitialize();
    return exitCode;
}
