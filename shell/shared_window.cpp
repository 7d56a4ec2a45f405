#include "shell/shared_window.h"

#include "shell/global_module.h"
#include "forms/form_game.h"
#include "services/messages.h"
#include "services/version_check.h"
#include "shell/hide_key.h"
#include "shell/upgrade.h"
#include "base/log.h"

namespace {

const RECT kGameBounds = {0, 0, 1250, 700};
const RECT kPopupBounds = {0, 0, 880, 420};

// How many calls of the window procedure are running: screens are freed only
// from the outermost one, so that no frame of a screen is still on the stack.
int g_dispatchDepth = 0;
bool g_releasePosted = false;

struct CDispatchScope {
    CDispatchScope() { ++g_dispatchDepth; }
    ~CDispatchScope() { --g_dispatchDepth; }
};

// The release request goes to a window of the client that is still there. A
// queue that a flood has filled refuses it; it is asked again after the next
// message.
void PostRelease(const CGlobalModule& app)
{
    if (g_releasePosted) return;
    const HWND carrier = IsWindow(app.GetLoginHwnd()) ? app.GetLoginHwnd() : app.GetBackdropHwnd();
    g_releasePosted = PostMessageW(carrier, WM_RELEASE_FORM, 0, 0) != FALSE;
}

// Screens created on demand are freed once their window is gone, by a message
// handled after the destruction (and any browser event around it) has returned.
// The message names nothing: what is freed is what the client queued itself.
void ReleaseLater(CGlobalModule& app, CKTForm* form)
{
    app.formsToRelease.emplace_back(form);
    PostRelease(app);
}

// Screens open only over a login screen that is up and staying.
bool LoginScreenUp(const CGlobalModule& app)
{
    return !app.closing && IsWindow(app.GetLoginHwnd()) && IsWindow(app.GetBackdropHwnd());
}

// The screen a window is, by its name in the log; null for the backdrop and
// for the bare login window of the runs that show no screen.
const wchar_t* ScreenName(const CGlobalModule& app, HWND window)
{
    if (app.pFormQQLogin && window == app.pFormQQLogin->GetHwnd()) return L"account popup";
    if (app.pFormGame && window == app.pFormGame->GetHwnd()) return L"game window";
    if (window == app.formUpdate.GetHwnd()) return L"update window";
    if (window == app.GetLoginHwnd() && app.GetBackdropHwnd()) return L"login screen";
    return nullptr;
}

// Another request of the same kind already waiting replaces this one.
bool SupersededByQueued(UINT message)
{
    MSG queued;
    return PeekMessageW(&queued, nullptr, message, message, PM_NOREMOVE | PM_NOYIELD) != FALSE;
}

void OpenGameForm(CGlobalModule& app)
{
    // One game window at a time: a page that asks twice before the first request
    // was handled gets the window it already has.
    if (app.pFormGame || !LoginScreenUp(app)) return;
    CFormGame* game = new CFormGame;
    app.pFormGame = game;
    game->SetRect(&kGameBounds);
    game->Create(app.formLogin.GetGameUrl());
    game->OpenAtSavedPlace();
    ShowWindow(app.GetLoginHwnd(), SW_HIDE);
    ShowWindow(app.GetBackdropHwnd(), SW_HIDE);
    Log(L"screen opened: game window");
}

void OpenPopup(CGlobalModule& app, LPARAM kind)
{
    // A popup already open gives way to the new one; of a burst of requests only
    // the last opens one.
    if (!LoginScreenUp(app) || SupersededByQueued(WM_OPEN_QQ_LOGIN_FORM)) return;
    if (app.pFormQQLogin && app.pFormQQLogin->GetHwnd()) DestroyWindow(app.pFormQQLogin->GetHwnd());
    CFormQQLogin* popup = new CFormQQLogin;
    app.pFormQQLogin = popup;
    popup->SetRect(&kPopupBounds);
    popup->Create(app.formLogin.GetPopupUrl(), kind);
    popup->CenterAndShowPopup();
    Log(L"screen opened: account popup, " + std::wstring(PopupTitle(kind)));
}

// Another start of the client asked for the screen in use to come forward.
void BringForward(CGlobalModule& app)
{
    if (!LoginScreenUp(app)) return;
    ShowHiddenClient(app);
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
    if (!LoginScreenUp(app)) return;
    app.formLogin.ReloadLoginPage();
    SetWindowPos(app.GetBackdropHwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ShowWindow(app.GetBackdropHwnd(), SW_SHOWNA);
    ShowWindow(app.GetLoginHwnd(), SW_SHOWNA);
    SetForegroundWindow(app.GetLoginHwnd());
    app.formLogin.InvalidateControls(false);
}

LRESULT RouteMessage(CGlobalModule& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_OPEN_GAME_FORM) {
        OpenGameForm(app);
        return 0;
    }
    if (message == WM_OPEN_QQ_LOGIN_FORM) OpenPopup(app, lParam);
    if (message == WM_BRING_FORWARD) {
        BringForward(app);
        return 0;
    }
    if (OnUpdateMessage(app, message)) return 0;
    if (message == WM_HOTKEY && window == app.GetLoginHwnd() && OnHideHotKey(app, wParam, lParam)) return 0;
    if (message == WM_DESTROY)
        if (const wchar_t* screen = ScreenName(app, window)) Log(L"screen closed: " + std::wstring(screen));
    if (message == WM_RELEASE_FORM) {
        g_releasePosted = false;
        if (g_dispatchDepth == 1) app.ReleaseQueuedForms();
        return 0;
    }

    // Messages go to the screen that owns the handle; those that arrive while a
    // window is still being created (no handle stored yet) go to the default.
    if (CFormQQLogin* popup = app.pFormQQLogin; popup && window == popup->GetHwnd()) {
        const LRESULT result = popup->WindowProc(window, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            app.pFormQQLogin = nullptr;
            ReleaseLater(app, popup);
        }
        return result;
    }
    if (window == app.formUpdate.GetHwnd()) return app.formUpdate.WindowProc(window, message, wParam, lParam);
    if (window == app.GetLoginHwnd()) {
        // The client is ending: no screen comes back or opens from here on, and
        // the game window goes with it (its tray icon too).
        if (message == WM_DESTROY) {
            app.closing = true;
            RemoveHideKey(app);
            if (app.pFormGame) DestroyWindow(app.pFormGame->GetHwnd());
        }
        return app.formLogin.WindowProc(window, message, wParam, lParam);
    }
    if (window == app.GetBackdropHwnd()) return app.formBack.WindowProc(window, message, wParam, lParam);
    if (CFormGame* game = app.pFormGame; game && window == game->GetHwnd()) {
        if (message != WM_DESTROY) {
            const LRESULT result = game->WindowProc(window, message, wParam, lParam);
            if (message == WM_WINDOWPOSCHANGED || message == WM_SIZE) NoteGameWindowState(app);
            return result;
        }
        game->WindowProc(window, message, wParam, lParam);
        app.pFormGame = nullptr;
        NoteGameWindowState(app);
        ReleaseLater(app, game);
        ReturnToLogin(app);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ATOM RegisterSharedWindowClass(HINSTANCE instance, const wchar_t* className)
{
    // The icon's own pictures at the sizes the system shows at its DPI; the class
    // keeps them for the life of the process.
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = SharedWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadGameIcon(instance, SM_CXICON, SM_CYICON);
    wc.hIconSm = LoadGameIcon(instance, SM_CXSMICON, SM_CYSMICON);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return RegisterClassExW(&wc);
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CGlobalModule* app = AppIfAny();
    if (!app) return DefWindowProcW(window, message, wParam, lParam);
    const CDispatchScope scope;
    const LRESULT result = RouteMessage(*app, window, message, wParam, lParam);
    // A release request that came inside another message's handling (a message
    // box, a menu) comes again once that handling is over.
    if (g_dispatchDepth == 1 && !app->formsToRelease.empty()) PostRelease(*app);
    return result;
}
