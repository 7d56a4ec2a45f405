#include "shell/global_module.h"

#include <utility>

#include "base/log.h"
#include "base/start_marks.h"
#include "shell/hide_key.h"

namespace {
CGlobalModule* g_app = nullptr;
}

CGlobalModule& App()
{
    return *g_app;
}

CGlobalModule* AppIfAny()
{
    return g_app;
}

CGlobalModule::CGlobalModule(const wchar_t* commandLine) : CAppState(commandLine)
{
    // Its screens' members are made: the window system has started (their first cursor).
    StartMark("application object made");
    g_app = this;
    CScreenHooks hooks;
    hooks.loginWindow = [this] { return GetLoginHwnd(); };
    hooks.backdropWindow = [this] { return GetBackdropHwnd(); };
    hooks.centerBackdrop = [this] { formBack.ShowCentered(false); };
    hooks.loginForm = [this]() -> CFormLogin& { return formLogin; };
    hooks.popupWindow = [this] { return pFormQQLogin ? pFormQQLogin->GetHwnd() : nullptr; };
    hooks.gameOpen = [this] { return pFormGame != nullptr; };
    SetScreens(std::move(hooks));
    formBack.CarryAlong(&formLogin);
}

CGlobalModule::~CGlobalModule()
{
    // Workers may still call into this object, and its screens, until they are gone.
    StopDownloads();
    if (g_app == this) {
        g_app = nullptr;
        SetScreens(CScreenHooks());
    }
}

void CGlobalModule::OpenLoginScreen()
{
    const RECT bounds = {0, 0, 1241, 680};
    formBack.SetRect(&bounds);
    InitializeBackdrop();
    StartMark("backdrop window made");
    formLogin.SetRect(&bounds);
    formLogin.Create();
    StartMark("login window made");
    formLogin.ShowLoginScreen();
    StartMark("login screen shown");
    Log(L"screen opened: login screen");
    sound.Load();
    InstallHideKey(*this);
    StartMark("sound and hiding key");
}

void CGlobalModule::ReleaseQueuedForms()
{
    // Swapped out first: whatever a destructor sets off finds an empty list.
    std::vector<std::unique_ptr<CKTForm>> forms;
    forms.swap(formsToRelease);
}

BOOL CGlobalModule::PreTranslateMessage(MSG* msg)
{
    // The screen in front hands the keys and clicks its page needs to the page.
    const HWND front = GetForegroundWindow();
    if (pFormQQLogin && pFormQQLogin->GetHwnd() == front && pFormQQLogin->PreTranslateMessage(msg)) return TRUE;
    if (IsWindowVisible(formLogin.GetHwnd()) && formLogin.GetHwnd() == front && formLogin.PreTranslateMessage(msg))
        return TRUE;
    if (pFormGame && pFormGame->GetHwnd() == front && pFormGame->PreTranslateMessage(msg)) return TRUE;
    return FALSE;
}
