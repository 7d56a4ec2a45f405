#include <windows.h>
#include <ole2.h>

#include "app/app_module.h"
#include "app/global_module.h"
#include "app/run.h"
#include "app/run_mode.h"
#include "app/shared_window.h"
#include "browser/document_mode.h"
#include "res/resource.h"

// Constructed before wWinMain, in this order: the application object (which
// reads the settings) and then the module.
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
