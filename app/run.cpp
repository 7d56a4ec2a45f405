#include "app/run.h"

#include <windows.h>
#include <shldisp.h>
#include <wrl/client.h>

#include "app/global_module.h"
#include "app/messages.h"
#include "app/side_tasks.h"
#include "stats/beacons.h"

namespace {

// The installer and the uninstaller start the client to report themselves: a
// hidden window exists before the report is queued, so that the close request
// of a report that ends at once always finds it.
int RunBeacon(CAppModule& module, void (*send)(CStatInfo&))
{
    CGlobalModule& app = App();
    app.formLogin.CreateBare();
    send(app.statInfo);
    return RunMessageLoop(module, &app);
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
        ToggleDesktop();
        PostMessageW(app.GetLoginHwnd(), WM_CLOSE_CLIENT, 0, 0);
        return RunMessageLoop(module, &app);
    case RunMode::Normal:
    default: {
        // Both windows wait off screen until the login page has loaded.
        const RECT bounds = {0, 0, 1241, 680};
        app.formBack.SetRect(&bounds);
        app.formBack.Initialize();
        app.formBack.ParkOffscreen();
        app.formLogin.SetRect(&bounds);
        app.formLogin.Create();
        app.formLogin.ParkOffscreen();
        StartDeskIconFx();
        return RunMessageLoop(module, &app);
    }
    }
}
