/*
 * Builds the skinned window around the game page and routes its input, menus, tray icon and cache
 * cleaning. Create makes the title-bar controls and the page view; LayoutControls,
 * MaximizeToWorkArea and RestoreToBounds place them. The flags maximized and fullScreen_ also
 * decide whether a move may update the remembered restored rectangle, so when they change around a
 * SetWindowPos matters. Closing asks a yes-or-no question first, except when the page navigates
 * back to the login, which posts WM_CLOSE_FORM. Cleaning runs on its own thread and reports
 * through an event and a posted message.
 */
#include "forms/form_game.h"

#include <process.h>

#include <memory>

#include "forms/form_login.h"
#include "forms/game_sound.h"
#include "forms/links.h"
#include "res/resource.h"
#include "services/app_state.h"
#include "services/messages.h"
#include "services/system.h"
#include "services/window_place.h"

namespace {
// No caption, no sizing frame, no maximise box.
const LONG_PTR kStyleKeep = LONG_PTR(0xFF3AFFFF);
const COLORREF kTitleColour = RGB(255, 255, 0);
// A first place for the view, in 96-DPI lengths; LayoutControls later gives it all the room below
// the bar.
const RECT kViewStart = {308, 170, 910, 547};
const UINT kTrayIconId = 156;
const DWORD kCleanWaitMs = 5000;
const wchar_t kGameTitle[] = L"潮汐行者OL";
const wchar_t kExitQuestion[] = L"此操作将退出游戏，是否继续？";

// What a cleaning thread is given: values only, so that the game window may go
// while it runs.
struct CCleaningOrder {
    // Used only as the target of a post, which simply fails once the window is gone.
    HWND window;
    CUniqueHandle done;  // the thread's own handle of the window's event
    void (*clean)();
};
}  // namespace

HICON LoadGameIcon(HINSTANCE instance, int widthMetric, int heightMetric)
{
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_GAME), IMAGE_ICON,
                                         GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                         LR_DEFAULTCOLOR));
}

HMENU LoadDropDown(HINSTANCE instance, UINT menuId)
{
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(menuId));
    if (!menu) return nullptr;
    HMENU dropDown = GetSubMenu(menu, 0);
    // Detached first, because DestroyMenu also destroys the submenus still attached to a menu.
    if (dropDown) RemoveMenu(menu, 0, MF_BYPOSITION);
    DestroyMenu(menu);
    return dropDown;
}

UINT TrackDropDown(HMENU menu, POINT at, HWND owner)
{
    // Without the owner in front the menu would not close when the user clicks
    // elsewhere; the null message lets the owner's queue notice that it has.
    SetForegroundWindow(owner);
    // TPM_RETURNCMD makes the chosen id the return value instead of a WM_COMMAND to the owner, so
    // callers act on it directly, after the menu has closed.
    const UINT command = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return command;
}

bool CFormGame::Create(const std::wstring& url)
{
    CAppState& app = AppState();
    // Besides clearing unused fields, this supplies the terminator of szTip: AddTrayIcon copies at
    // most one character less than the array holds and leaves the last one zero.
    ZeroMemory(&trayIcon, sizeof(trayIcon));
    trayIcon.cbSize = kTrayIconRecordSize;
    CKTForm::Create(app.szWindowClass, app.szTitle, app.hInstance, nullptr);
    RestyleCaptionless(kStyleKeep);

    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // Added first, so that each picture is loaded once, at the window's DPI.
    AddControl(&titleBar);
    titleBar.LoadImage(app.hInstance, IDP_GAME_TITLEBAR);
    struct {
        CKTButton* button;
        UINT normal, hover;
    } const buttons[] = {
        {&minimizeButton, IDP_GAME_MIN, IDP_GAME_MIN_HOVER},     {&closeButton, IDP_GAME_CLOSE, IDP_GAME_CLOSE_HOVER},
        {&maximizeButton, IDP_GAME_RESTORE, IDP_GAME_RESTORE_HOVER},
        {&trayButton, IDP_GAME_TRAY, IDP_GAME_TRAY_HOVER},       {&settingsButton, IDP_GAME_SETTINGS, IDP_GAME_SETTINGS_HOVER},
        {&forumButton, IDP_GAME_FORUM, IDP_GAME_FORUM_HOVER},    {&siteButton, IDP_GAME_SITE, IDP_GAME_SITE_HOVER},
        {&payButton, IDP_GAME_PAY, IDP_GAME_PAY_HOVER},          {&serviceButton, IDP_GAME_SERVICE, IDP_GAME_SERVICE_HOVER},
    };
    for (const auto& entry : buttons) {
        AddControl(entry.button);
        // The hover picture serves for the pressed state too.
        entry.button->LoadStateImages(app.hInstance, entry.normal, entry.hover, entry.hover);
        entry.button->cursor = hand;
        if (entry.button != &maximizeButton) continue;
        // Only this button has a second set of pictures: the plain slots offer restoring, the
        // selected ones maximising. ToggleMaximized switches between the sets.
        maximizeButton.LoadSlotImage(app.hInstance, BUTTON_SELECTED_NORMAL, IDP_GAME_MAX);
        maximizeButton.LoadSlotImage(app.hInstance, BUTTON_SELECTED_HOVER, IDP_GAME_MAX_HOVER);
        maximizeButton.LoadSlotImage(app.hInstance, BUTTON_SELECTED_PRESSED, IDP_GAME_MAX_HOVER);
        if (maximizeButton.selected) {
            maximizeButton.selected = false;
            maximizeButton.SetState(BUTTON_STATE_REAPPLY, true);
        }
    }
    AddControl(&icon);
    icon.LoadImage(app.hInstance, IDP_GAME_ICON);
    AddControl(&titleLabel);
    // The page decides the title: it keeps to its place in the bar, shortened with
    // an ellipsis, and never reaches over the buttons beside it.
    titleLabel.SetAutoWidth(false, 0);
    titleLabel.SetText(kGameTitle, true);
    pageTitle_ = kGameTitle;
    titleLabel.SetTextColor(kTitleColour, true);

    view.Create(nullptr, Px(kViewStart), hwnd);
    // Registered before Navigate, so that the first navigation's notifications already reach
    // OnWebNotify.
    view.webNotify.AddHandler(this, &CFormGame::OnWebNotify);
    view.blockPopups = true;
    playerZoom_ = ReadPlayerZoom();
    ApplyZoom();
    view.Navigate(url);
    return true;
}

// Places everything from the current client size, so it can be called again after any change of
// size, DPI or full-screen state. The window buttons are packed from the right edge leftwards,
// with x as the left edge of the last one placed: in a client 1000 pixels wide, a 30-pixel close
// button gets x = 970 and the next button ends there.
void CFormGame::LayoutControls()
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    // Full screen shows the page alone: the bar's controls neither draw nor take the pointer.
    for (CKTBaseControl* control : controls) control->SetVisible(!fullScreen_, false);
    // A height of 0 lets the view start at the top and take the whole client area in full screen.
    const int barHeight = fullScreen_ ? 0 : titleBar.GetImageHeight();
    const RECT bar = {0, 0, w, barHeight};
    titleBar.SetRect(&bar);

    // The buttons are as large as their pictures, which are drawn for the DPI;
    // the gaps between them are lengths of the 96-DPI bar.
    int x = w;
    for (CKTButton* button : {&closeButton, &maximizeButton, &minimizeButton, &trayButton}) {
        x -= button->GetImageWidth();
        const RECT r = {x, Px(1), x + button->GetImageWidth(), Px(1) + button->GetImageHeight()};
        button->SetRect(&r);
    }
    // The left edge moves by the picture's width plus the gap, so the gap lies to the right of the
    // button. The link buttons below follow the same pattern with a smaller gap.
    x -= settingsButton.GetImageWidth() + Px(20);
    const RECT settings = {x, Px(5), x + settingsButton.GetImageWidth(), Px(5) + settingsButton.GetImageHeight()};
    settingsButton.SetRect(&settings);
    for (CKTButton* button : {&serviceButton, &forumButton, &siteButton, &payButton}) {
        x -= button->GetImageWidth() + Px(5);
        const RECT r = {x, Px(5), x + button->GetImageWidth(), Px(5) + button->GetImageHeight()};
        button->SetRect(&r);
    }
    const RECT iconRect = {Px(5), Px(2), Px(5) + icon.GetImageWidth(), icon.GetImageHeight()};
    icon.SetRect(&iconRect);
    // The label starts 10 units after the icon and is 300 wide and 20 high at 96 DPI, however long
    // the title is.
    const RECT label = {iconRect.right + Px(10), Px(5), iconRect.right + Px(310), Px(25)};
    titleLabel.SetRect(&label);
    SetWindowPos(view.GetHwnd(), HWND_TOP, 0, barHeight, w, h - barHeight, SWP_SHOWWINDOW);
    UpdateWindow(hwnd);
}

// Fills the work area by size alone and does not use the system's maximised state: the window
// stays a normal one for Windows, and the maximized flag is what the rest of the class goes by.
// Calling it again refits the window to the monitor it is on now.
bool CFormGame::MaximizeToWorkArea()
{
    if (!hwnd) return false;
    // Kept before it goes, for restoring; marked first, so that no step on the way counts as restored.
    NoteRestoredRect();
    maximized = true;
    const RECT work = WorkAreaOf(hwnd);
    SetWindowPos(hwnd, HWND_TOP, work.left, work.top, work.right - work.left, work.bottom - work.top, SWP_SHOWWINDOW);
    LayoutControls();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    return true;
}

bool CFormGame::RestoreToBounds()
{
    if (!hwnd) return false;
    CSavedPlace last;
    last.hasRect = hasRestored_;
    last.rect = restoredRect_;
    last.dpi = restoredDpi_;
    // The remembered rectangle is checked against the monitors present now, since one may have
    // gone or changed since it was noted.
    const CPlaceChoice choice = ChooseWindowPlace(last, CurrentMonitors());
    if (choice.hasRestored) {
        const RECT& r = choice.restored;
        SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
    } else {
        PlaceBoundsCentred();
    }
    LayoutControls();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    // Cleared last. The SetWindowPos above sends WM_WINDOWPOSCHANGING, where NoteRestoredRect
    // runs; with the flag already false it would record the work area being left as the restored
    // rectangle.
    maximized = false;
    return true;
}

void CFormGame::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    CKTForm::OnDpiChanged(newDpi, suggested);
    ApplyZoom();
    // Filling the work area is kept on the monitor it went to; restored, the
    // window keeps the place it was given.
    if (fullScreen_) {
        CoverMonitor();
    } else if (maximized) {
        MaximizeToWorkArea();
    } else {
        NoteRestoredRect();
        LayoutControls();
    }
}

// The button takes the value maximized had before the toggle, so afterwards the two are opposites.
// From a filled work area, maximized is true: selected becomes true, the maximise picture shows,
// and RestoreToBounds then sets maximized to false.
void CFormGame::ToggleMaximized()
{
    if (maximizeButton.selected != maximized) {
        maximizeButton.selected = maximized;
        maximizeButton.SetState(BUTTON_STATE_REAPPLY, true);
    }
    if (maximized)
        RestoreToBounds();
    else
        MaximizeToWorkArea();
}

int CFormGame::AskOnce(const wchar_t* question)
{
    // Other programs may post close requests as often as they like.
    if (askingToClose_) return IDNO;
    // MessageBoxW runs a message loop of its own, so another WM_CLOSE or tray command can arrive
    // here before it returns; the flag turns that one away with IDNO.
    askingToClose_ = true;
    const int answer = MessageBoxW(hwnd, question, L"提示", MB_YESNO | MB_DEFBUTTON2);
    askingToClose_ = false;
    return answer;
}

void CFormGame::OnActivate()
{
    LayoutControls();
}

bool CFormGame::OnLButtonDown(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    if (control == &titleBar || control == &titleLabel) {
        // A window filling the work area stays put, but the press still counts as handled.
        if (!maximized) StartDrag();
        return true;
    }
    return control->OnLButtonDown(flags, point);
}

bool CFormGame::OnLButtonDblClk(WPARAM, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (control != &titleBar && control != &titleLabel) return false;
    ToggleMaximized();
    return true;
}

bool CFormGame::OnLButtonUp(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    // The control sees the release before the action runs, since the action may open a menu or a
    // question, or close the window.
    control->OnLButtonUp(flags, point);
    if (control == &minimizeButton) {
        ShowWindow(hwnd, SW_MINIMIZE);
    } else if (control == &maximizeButton) {
        ToggleMaximized();
    } else if (control == &closeButton) {
        if (AskOnce(L"正在游戏中，确认退出？") == IDYES) Close();
    } else if (control == &settingsButton) {
        ShowSettingsMenu();
    } else if (control == &trayButton) {
        MinimizeToTray();
    } else {
        // The list is matched by position, so its order decides which page each button opens.
        return OpenLinkOf(control, {serviceButton, payButton, siteButton, forumButton});
    }
    return true;
}

bool CFormGame::ShowSettingsMenu()
{
    HMENU menu = LoadDropDown(AppState().hInstance, IDM_GAME_SETTINGS);
    if (!menu) return false;
    // The menu hangs from the button's lower left corner; the control's rectangle is in client
    // coordinates and the menu needs screen ones.
    POINT anchor = {settingsButton.rect.left, settingsButton.rect.bottom};
    ClientToScreen(hwnd, &anchor);
    PrepareSoundItems(menu);
    // The menu is destroyed by this call, so no path below has to free it. Ids not matched here,
    // including 0 for a dismissed menu, go to OnSoundCommand, whose answer decides the return
    // value.
    const UINT command = TrackDropDown(menu, anchor, hwnd);
    if (command == ID_SETTINGS_FULL_SCREEN) {
        ToggleFullScreen();
    } else if (command == ID_SETTINGS_ZOOM_IN) {
        ZoomBy(1);
    } else if (command == ID_SETTINGS_ZOOM_OUT) {
        ZoomBy(-1);
    } else if (command == ID_SETTINGS_ZOOM_RESET) {
        ZoomBy(0);
    } else if (command == ID_SETTINGS_REFRESH) {
        view.Refresh();
    } else if (command == ID_SETTINGS_CLEAR_CACHE) {
        StartCacheCleaning();
    } else if (!OnSoundCommand(command)) {
        return false;
    }
    return true;
}

CFormGame::~CFormGame()
{
    if (trayImage_) DestroyIcon(trayImage_);
}

void CFormGame::MinimizeToTray()
{
    // The tray shows small icons at the system's DPI: the icon's own picture of
    // that size, not the large one shrunk.
    if (!trayImage_)
        trayImage_ = LoadGameIcon(AppState().hInstance, SM_CXSMICON, SM_CYSMICON);
    AddTrayIcon(trayImage_);
    // Saved before hiding: NoteRestoredRect ignores a window that is not visible, so afterwards
    // the current place could no longer be noted.
    SavePlace();
    ShowWindow(hwnd, SW_HIDE);
}

void CFormGame::AddTrayIcon(HICON trayImage)
{
    trayIcon.hWnd = hwnd;
    trayIcon.hIcon = trayImage;
    trayIcon.uID = kTrayIconId;
    trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon.uCallbackMessage = WM_TRAY_NOTIFY;
    wcsncpy(trayIcon.szTip, kGameTitle, ARRAYSIZE(trayIcon.szTip) - 1);
    // Remembers whether the shell took the icon; RemoveTrayIcon and OnTrayNotify do nothing unless
    // it did.
    trayIconAdded = Shell_NotifyIconW(NIM_ADD, &trayIcon) != FALSE;
}

void CFormGame::RemoveTrayIcon()
{
    if (!trayIconAdded) return;
    // The shell finds the icon to delete by hWnd and uID, so no other field needs to be marked
    // valid.
    trayIcon.uFlags = 0;
    Shell_NotifyIconW(NIM_DELETE, &trayIcon);
    trayIconAdded = false;
}

// wParam carries the icon's id and lParam the mouse message. In a double click the first
// WM_LBUTTONUP shows the window and removes the icon, so the messages that follow stop at the
// first check.
void CFormGame::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage)
{
    if (!trayIconAdded || iconId != kTrayIconId) return;
    if (mouseMessage == WM_LBUTTONUP || mouseMessage == WM_LBUTTONDBLCLK) {
        ShowWindow(hwnd, SW_SHOW);
        RemoveTrayIcon();
    } else if (mouseMessage == WM_RBUTTONUP) {
        ShowTrayMenu();
    }
}

bool CFormGame::ShowTrayMenu()
{
    HMENU menu = LoadDropDown(AppState().hInstance, IDM_TRAY);
    if (!menu) return false;
    POINT at = {};
    GetCursorPos(&at);
    const UINT command = TrackDropDown(menu, at, hwnd);
    if (command == ID_TRAY_OPEN) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        RemoveTrayIcon();
    } else if (command == ID_TRAY_EXIT) {
        // Answering no leaves the window hidden and its icon in the tray, so the player can still
        // get back to it.
        if (AskOnce(kExitQuestion) == IDYES) {
            RemoveTrayIcon();
            Close();
        }
    }
    // True when an item was chosen, even if the exit question was then answered with no.
    return command != 0;
}

void CFormGame::StartCacheCleaning()
{
    // One cleaning at a time: the handle is kept until OnCacheCleared has seen the cleaning end.
    if (cleanThread) return;
    // Manual reset: once set, the event stays set, however often it is tested. The thread gets a
    // duplicate handle, so each side closes its own whenever it finishes.
    CUniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE threadsDone = nullptr;
    if (!done || !DuplicateHandle(GetCurrentProcess(), done.Get(), GetCurrentProcess(), &threadsDone, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS))
        return;
    auto* order = new CCleaningOrder{hwnd, CUniqueHandle(threadsDone), cleanCache};
    const HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CacheCleanThread, order, 0, nullptr));
    // A started thread owns the order and frees it; without one, it is freed here.
    if (!thread) {
        delete order;
        return;
    }
    // Stored after the start without a race: the thread reports by a posted message, which this
    // thread handles only after returning to its message loop, when both members are set.
    cleanThread.Reset(thread);
    cleanDone = std::move(done);
}

unsigned __stdcall CFormGame::CacheCleanThread(void* argument)
{
    const std::unique_ptr<CCleaningOrder> order(static_cast<CCleaningOrder*>(argument));
    order->clean();
    // The event comes before the message, because OnCacheCleared tests it without waiting and
    // would drop a message that came first.
    SetEvent(order->done.Get());
    PostMessageW(order->window, WM_CACHE_CLEARED, 0, 0);
    return 0;
}

void CFormGame::OnCacheCleared()
{
    // Any program can post the message: only the end of a cleaning that ran counts.
    if (!cleanDone || WaitForSingleObject(cleanDone.Get(), 0) != WAIT_OBJECT_0) return;
    // Emptied at once, so that a second copy of the message is ignored.
    cleanDone.Reset();
    // The event is set shortly before the thread returns, so this wait covers only its last steps.
    if (WaitForSingleObject(cleanThread.Get(), kCleanWaitMs) == WAIT_TIMEOUT) {
        DWORD exitCode = 0;
        GetExitCodeThread(cleanThread.Get(), &exitCode);
        TerminateThread(cleanThread.Get(), exitCode);
    }
    // An empty handle lets StartCacheCleaning run again.
    cleanThread.Reset();
    MessageBoxW(hwnd, L"缓存清理完毕！", L"提示", MB_OK);
}

// WM_CLOSE is answered before the base class sees it. For other messages a result of 0 from the
// base means handled; the rest reach the switch and, unmatched, DefWindowProcW.
LRESULT CFormGame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        // Anything but IDNO closes, including the 0 that MessageBoxW returns when it cannot show
        // the question.
        if (AskOnce(kExitQuestion) != IDNO) Close();
        return 0;
    }
    if (message == WM_WINDOWPOSCHANGING) NoteRestoredRect();  // the place it is leaving
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    switch (message) {
    case WM_DESTROY:
        // If the window is hidden, minimised, maximised or in full screen here, the rectangle
        // noted earlier is what gets written.
        SavePlace();
        RemoveTrayIcon();
        return 0;
    case WM_TIMER:
        if (wParam != kZoomBadgeTimer) return DefWindowProcW(window, message, wParam, lParam);
        OnZoomBadgeTimer();
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(wParam, lParam);
        return 0;
    case WM_CACHE_CLEARED:
        OnCacheCleared();
        return 0;
    case WM_CLOSE_FORM:
        // Closes without a question, but only when OnWebNotify asked for it; the same message
        // posted by another program has no effect.
        if (closeRequested) Close();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL CFormGame::PreTranslateMessage(MSG* msg)
{
    // The player's keys come before the page, so F11 or Ctrl with the wheel works while the page
    // has the focus. TRUE means the message is used up.
    if (HandlePlayerInput(*msg)) return TRUE;
    const bool keyboard = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    const bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= 0x20E;
    return keyboard || mouse ? view.PreTranslateMessage(msg) : FALSE;
}

void CFormGame::OnWebNotify(UINT code, UINT, LONG lParam)
{
    switch (code) {
    // Returning to the login is recognised by this parameter anywhere in the URL. closeRequested
    // is set only if the post succeeded.
    case WEBNOTIFY_BEFORE_NAVIGATE:
        // Posted: the page's window must outlive its own event.
        if (view.GetUrl().find(L"wd_returnlogin=1") != std::wstring::npos)
            if (PostMessageW(hwnd, WM_CLOSE_FORM, 0, 0)) closeRequested = true;
        break;
    case WEBNOTIFY_TITLE_CHANGE:
        // The text is valid only during this call; SetPageTitle keeps its own copy for the zoom
        // badge to restore.
        if (lParam) SetPageTitle(reinterpret_cast<const wchar_t*>(lParam));
        break;
    case WEBNOTIFY_OPEN_OUTSIDE:
        OpenInBrowser(view.GetUrl());
        break;
    default:
        break;
    }
}
