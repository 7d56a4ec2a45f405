#include "tests/forms/login_screens.h"

#include "app/shared_window.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace loginscreens {

std::unique_ptr<CGlobalModule> Open(const std::string& settings)
{
    settings_file::Write(settings);
    auto app = std::make_unique<CGlobalModule>(L"NimboPortico.exe");
    app->hInstance = GetModuleHandleW(nullptr);
    wcscpy(app->szWindowClass, L"NimboPortico");
    wcscpy(app->szTitle, L"Tovra铁砧王庭");
    RegisterSharedWindowClass(app->hInstance, app->szWindowClass);

    const RECT bounds = {0, 0, 1241, 680};
    app->formBack.SetRect(&bounds);
    app->InitializeBackdrop();
    app->formBack.ParkOffscreen();
    app->formLogin.SetRect(&bounds);
    app->formLogin.Create();
    app->formLogin.ParkOffscreen();
    testenv::PumpUntil([] { return false; }, 1500);
    return app;
}

void Close(std::unique_ptr<CGlobalModule>& app)
{
    if (app->pFormGame) DestroyWindow(app->pFormGame->GetHwnd());
    if (app->pFormQQLogin) DestroyWindow(app->pFormQQLogin->GetHwnd());
    DestroyWindow(app->GetLoginHwnd());
    DestroyWindow(app->GetBackdropHwnd());
    testenv::PumpUntil([] { return false; }, 200);
    app->pDownloadPool->StopAll();
    app.reset();
    settings_file::Remove();
}

Microsoft::WRL::ComPtr<IDispatch> TopBrowser(CBrowserView& view)
{
    Microsoft::WRL::ComPtr<IDispatch> top;
    view.QueryControl(IID_IDispatch, reinterpret_cast<void**>(top.GetAddressOf()));
    return top;
}

}  // namespace loginscreens
