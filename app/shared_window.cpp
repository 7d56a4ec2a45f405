#include "app/shared_window.h"

#include "app/global_module.h"
#include "app/messages.h"
#include "app/version_check.h"
#include "res/resource.h"

namespace {

const RECT kGameBounds = {0, 0, 1250, 700};
const RECT kPopupBounds = {0, 0, 880, 420};

// Screens created on demand are freed once their window is gone, by a message
// handled after the destruction (and any browser event around it) has returned.
// Without a login window to carry it the process is ending, and the object goes
// with the process.
void ReleaseLater(CGlobalModule& app, CKTForm* form)
{
    PostMessageW(app.GetLoginHwnd(), WM_RELEASE_FORM, 0, reinterpret_cast<LPARAM>(form));
}

void OpenGameForm(CGlobalModule& app)
{
    // One game window at a time: a page that asks twice before the first request
    // was handled gets the window it already has.
    if (app.pFormGame) return;
    CFormGame* game = new CFormGame;
    app.pFormGame = game;
    game->SetRect(&kGameBounds);
    game->Create(app.formLogin.GetGameUrl());
    game->MaximizeToWorkArea();
    ShowWindow(app.GetLoginHwnd(), SW_HIDE);
    ShowWindow(app.GetBackdropHwnd(), SW_HIDE);
}

void OpenPopup(CGlobalModule& app, LPARAM kind)
{
    // A popup already open gives way to the new one.
    if (app.pFormQQLogin && app.pFormQQLogin->GetHwnd()) DestroyWindow(app.pFormQQLogin->GetHwnd());
    CFormQQLogin* popup = new CFormQQLogin;
    app.pFormQQLogin = popup;
    popup->SetRect(&kPopupBounds);
    popup->Create(app.formLogin.GetPopupUrl(), kind);
    popup->CenterAndShowPopup();
}

// Another start of the client asked for the screen in use to come forward.
void BringForward(CGlobalModule& app)
{
    if (CFormGame* game = app.pFormGame) {
        if (!IsWindowVisible(game->GetHwnd())) {
            ShowWindow(game->GetHwnd(), SW_SHOW);
            game->RemoveTrayIcon();
        }
        if (IsIconic(game->GetHwnd())) ShowWindow(game->GetHwnd(), SW_RESTORE);
        SetForegroundWindow(game->GetHwnd());
        return;
    }
    if (IsIconic(app.GetBackdropHwnd())) ShowWindow(app.GetBackdropHwnd(), SW_RESTORE);
    ShowWindow(app.GetLoginHwnd(), SW_SHOWNA);
    SetForegroundWindow(app.GetLoginHwnd());
}

// The game window is gone: back to the login screen with a fresh login page.
void ReturnToLogin(CGlobalModule& app)
{
    app.formLogin.ReloadLoginPage();
    SetWindowPos(app.GetBackdropHwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ShowWindow(app.GetBackdropHwnd(), SW_SHOWNA);
    ShowWindow(app.GetLoginHwnd(), SW_SHOWNA);
    SetForegroundWindow(app.GetLoginHwnd());
    app.formLogin.InvalidateControls(false);
}

}  // namespace

ATOM RegisterSharedWindowClass(HINSTANCE instance, const wchar_t* className)
{
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_GAME));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = SharedWindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return RegisterClassExW(&wc);
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CGlobalModule* app = AppIfAny();
    if (!app) return DefWindowProcW(window, message, wParam, lParam);

    if (message == WM_OPEN_GAME_FORM) {
        OpenGameForm(*app);
        return 0;
    }
    if (message == WM_OPEN_QQ_LOGIN_FORM) OpenPopup(*app, lParam);
    if (message == WM_BRING_FORWARD) {
        BringForward(*app);
        return 0;
    }
    if (OnUpdateMessage(*app, message)) return 0;
    if (message == WM_RELEASE_FORM) {
        delete reinterpret_cast<CKTForm*>(lParam);
        return 0;
    }

    // Messages go to the screen that owns the handle; those that arrive while a
    // window is still being created (no handle stored yet) go to the default.
    if (CFormQQLogin* popup = app->pFormQQLogin; popup && window == popup->GetHwnd()) {
        const LRESULT result = popup->WindowProc(window, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            app->pFormQQLogin = nullptr;
            ReleaseLater(*app, popup);
        }
        return result;
    }
    if (window == app->formUpdate.GetHwnd()) return app->formUpdate.WindowProc(window, message, wParam, lParam);
    if (window == app->GetLoginHwnd()) return app->formLogin.WindowProc(window, message, wParam, lParam);
    if (window == app->GetBackdropHwnd()) return app->formBack.WindowProc(window, message, wParam, lParam);
    if (CFormGame* game = app->pFormGame; game && window == game->GetHwnd()) {
        if (message != WM_DESTROY) return game->WindowProc(window, message, wParam, lParam);
        game->WindowProc(window, message, wParam, lParam);
        app->pFormGame = nullptr;
        ReleaseLater(*app, game);
        ReturnToLogin(*app);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
