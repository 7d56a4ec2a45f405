#include "forms/form_login.h"

#include <process.h>

#include "base/log.h"
#include "base/start_marks.h"
#include "forms/links.h"
#include "forms/screens.h"
#include "res/resource.h"
#include "services/app_state.h"
#include "services/client_log.h"
#include "services/messages.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "services/text.h"
#include "services/version_check.h"
#include "stats/beacons.h"

namespace {

// Captionless and not resizable (the system menu and minimise box are added).
const LONG_PTR kStyleKeep = 0x7F30FF7F;
const COLORREF kStatusColour = RGB(255, 255, 0);
// The backdrop's panel behind the page: the label is drawn on it, not on the
// key colour, whose pixels would let clicks between the letters through.
const COLORREF kStatusBack = RGB(10, 22, 28);
const int kStatusFontSize = 26;
const RECT kViewParked = {-1000, -1000, 0, 0};
const RECT kViewPlace = {201, 135, 201 + 708, 135 + 435};
const RECT kStatusRect = {395, 339, 715, 365};
const wchar_t kNetworkError[] = L"检测到您的网络异常，点击这里重试！";
const wchar_t kChecking[] = L"正在检测您的网络环境，请稍后...";
const UINT_PTR kPageTimerId = 1;
const UINT_PTR kRetryTimerId = 2;

struct CButtonLayout {
    CKTButton CFormLogin::*button;
    UINT normal, hover;
    RECT rect;
};
const CButtonLayout kButtons[] = {
    {&CFormLogin::minimizeButton, IDP_LOGIN_MIN, IDP_LOGIN_MIN_HOVER, {953, 87, 985, 117}},
    {&CFormLogin::closeButton, IDP_LOGIN_CLOSE, IDP_LOGIN_CLOSE_HOVER, {953, 53, 985, 83}},
    {&CFormLogin::siteButton, IDP_LOGIN_SITE, IDP_LOGIN_SITE_HOVER, {199, 83, 346, 134}},
    {&CFormLogin::payButton, IDP_LOGIN_PAY, IDP_LOGIN_PAY_HOVER, {802, 83, 949, 134}},
    {&CFormLogin::serviceButton, IDP_LOGIN_SERVICE, IDP_LOGIN_SERVICE_HOVER, {655, 83, 802, 134}},
    {&CFormLogin::forumButton, IDP_LOGIN_FORUM, IDP_LOGIN_FORUM_HOVER, {347, 83, 494, 134}},
};

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// What the page's control loads as it starts, from the system's folder only;
// kept, since the control uses them for the whole run.
unsigned __stdcall LoadPageLibraries(void*)
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    for (const wchar_t* name : {L"\\wininet.dll", L"\\urlmon.dll", L"\\ieframe.dll"})
        LoadLibraryW((std::wstring(system) + name).c_str());
    return 0;
}

std::wstring Seconds(DWORD ms)
{
    wchar_t text[32] = {};
    wsprintfW(text, L"%lu.%lu s", static_cast<unsigned long>(ms / 1000), static_cast<unsigned long>(ms % 1000 / 100));
    return text;
}

}  // namespace

bool ConfirmExit(HWND owner)
{
    return MessageBoxW(owner, L"此操作将退出游戏，是否继续？", L"提示", MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

bool OpenLinkOf(const CKTBaseControl* control, const CLinkButtons& links)
{
    if (control == &links.service)
        OpenPlatformPage(PlatformPage::CustomerService);
    else if (control == &links.pay)
        OpenPlatformPage(PlatformPage::TopUp);
    else if (control == &links.site)
        OpenPlatformPage(PlatformPage::OfficialSite);
    else if (control == &links.forum)
        OpenPlatformPage(PlatformPage::Forum);
    else
        return false;
    return true;
}

bool IsPageKey(const MSG& msg, bool controlDown)
{
    if (msg.message == WM_KEYUP) return true;
    const WPARAM key = msg.wParam;
    if (controlDown && (key == 'C' || key == 'V' || key == 'X' || key == 'Z')) return true;
    return key == VK_TAB || key == VK_RETURN || key == VK_DELETE;
}

CFormLogin::CFormLogin() : pageTimer_(kPageTimerId), retryTimer_(kRetryTimerId) {}

bool CFormLogin::CreateBare()
{
    CAppState& app = AppState();
    const bool created = CKTForm::Create(app.szWindowClass, app.szTitle, app.hInstance, nullptr);
    RestyleCaptionless(kStyleKeep);
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    exStyle &= ~LONG_PTR(WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
    return created;
}

std::vector<UINT> CFormLogin::SkinIds()
{
    std::vector<UINT> ids = {IDP_KEY_TILE};
    for (const CButtonLayout& layout : kButtons) {
        ids.push_back(layout.normal);
        ids.push_back(layout.hover);
    }
    return ids;
}

bool CFormLogin::Create()
{
    CAppState& app = AppState();
    topMost = app.topMost == 1;
    CKTForm::Create(app.szWindowClass, app.szTitle, app.hInstance, Screens().backdropWindow());
    RestyleCaptionless(kStyleKeep);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd, SKIN_KEY_COLOR, 0, LWA_COLORKEY);

    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    background.SetDpi(dpi);
    background.LoadImage(app.hInstance, IDP_KEY_TILE);
    background.transparentMode = false;
    background.marginLeft = background.marginTop = background.marginRight = background.marginBottom = 5;
    background.stretch = true;
    AddControl(&background);
    for (const CButtonLayout& layout : kButtons) {
        CKTButton& button = this->*layout.button;
        button.SetDpi(dpi);
        button.LoadStateImages(app.hInstance, layout.normal, layout.hover, layout.hover);
        button.cursor = hand;
        AddControl(&button);
    }

    statusLabel.hostWindow = hwnd;
    statusLabel.SetTextColor(kStatusColour, false);
    statusLabel.SetBackColor(kStatusBack, true);
    statusLabel.SetUnderline(TRUE, false);
    statusLabel.SetFontSize(kStatusFontSize, 0, false);
    // Where the page will be, until it is there.
    statusLabel.SetText(kChecking, false);
    statusLabel.cursor = LoadCursorW(nullptr, IDC_ARROW);
    AddControl(&statusLabel);
    LayoutControls();
    return true;
}

void CFormLogin::LayoutControls()
{
    const RECT all = Px(RECT{0, 0, 1241, 680}), statusRect = Px(kStatusRect);
    background.SetRect(&all);
    for (const CButtonLayout& layout : kButtons) {
        const RECT r = Px(layout.rect);
        (this->*layout.button).SetRect(&r);
    }
    statusLabel.SetRect(&statusRect);
    // A page in its place moves with the layout; a parked one stays parked.
    if (pageInPlace_) PlaceView(true);
}

void CFormLogin::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    CKTForm::OnDpiChanged(newDpi, suggested);
    LayoutControls();
    if (view.GetHwnd()) view.SetZoom(PageZoomFor(dpi));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CFormLogin::PlaceView(bool inPlace)
{
    pageInPlace_ = inPlace;
    const RECT r = inPlace ? Px(kViewPlace) : kViewParked;
    const UINT size = inPlace ? 0 : SWP_NOSIZE;
    SetWindowPos(view.GetHwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOREDRAW | size);
}

void CFormLogin::ShowLoginScreen()
{
    Screens().centerBackdrop();
    ShowLoginWindow();
    KeepAboveBackdrop();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Painted, this thread no longer needs the loader: the page's control's
    // libraries load beside the rest of the start, not in the control's own.
    if (const uintptr_t thread = _beginthreadex(nullptr, 0, LoadPageLibraries, nullptr, 0, nullptr))
        CloseHandle(reinterpret_cast<HANDLE>(thread));
    // What was painted reaches the screen when this thread waits for messages
    // (Wine puts it there only then), and the page's control, next, holds the
    // thread for a while: one wait that returns at once lets the picture out first.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
    StartMark("login screen on its way to the screen");
    // The page's control takes a while to start: it comes once this picture is up.
    PostMessageW(hwnd, WM_LOAD_LOGIN_PAGE, 0, 0);
}

void CFormLogin::LoadLoginPage()
{
    if (pageRequested_) return;  // once; any program can post the request
    pageRequested_ = true;
    StartMark("page's control: being made");
    view.Create(nullptr, kViewParked, hwnd);
    StartMark("page's control made");
    view.webNotify.AddHandler(this, &CFormLogin::OnWebNotify);
    view.blockPopups = true;
    view.SetZoom(PageZoomFor(dpi));
    RequestLoginPage(L"");
    StartMark("login page navigation started");
    view.FocusPage();
}

void CFormLogin::RequestLoginPage(const wchar_t* why)
{
    const std::wstring url = AppState().GetLoginUrl();
    Log(std::wstring(L"login page") + why + L": " + UrlForLog(url));
    retryTimer_.Stop(hwnd);
    view.Navigate(url);
    pageTimer_.Start(hwnd, pageTimeoutMs);
}

void CFormLogin::OnLoginPageFailed()
{
    pageTimer_.Stop(hwnd);
    ShowPageOrRetry(true);
    // One failed load may bring more than one error (its frames): one try is planned for it.
    if (retryTimer_.Running()) return;
    const DWORD wait = retryWaits.Next();
    retryTimer_.Start(hwnd, wait);
    Log(L"login page: next try in " + Seconds(wait));
}

void CFormLogin::OnTimer(WPARAM id)
{
    // Behind the game window the page is left alone; the login screen loads it anew when it comes back.
    const bool gameOpen = Screens().gameOpen();
    if (pageTimer_.Fired(hwnd, id)) {
        view.Stop();
        Log(L"login page: not loaded within " + Seconds(pageTimeoutMs) + L", stopped");
        if (!gameOpen) OnLoginPageFailed();
    } else if (retryTimer_.Fired(hwnd, id) && !gameOpen) {
        // Quietly: the retry text stays until a load completes.
        RequestLoginPage(L", tried again");
    }
}

void CFormLogin::ShowPageOrRetry(bool error)
{
    PlaceView(!error);
    if (error) {
        // Drawn with the rest below, in one paint.
        statusLabel.SetText(kNetworkError, false);
        statusLabel.cursor = LoadCursorW(nullptr, IDC_HAND);
    }
    // The view moved without a repaint: what it covered, or uncovered, is drawn anew.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CFormLogin::ShowLoginWindow()
{
    const bool topMost = AppState().topMost == 1;
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    exStyle = (exStyle & ~LONG_PTR(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    if (topMost) exStyle |= WS_EX_TOPMOST;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    const POINT at = CenteredPosition();
    SetWindowPos(hwnd, topMost ? HWND_TOPMOST : HWND_TOP, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOWNORMAL);
}

bool CFormLogin::AskToExit()
{
    // Any program may ask for the question, as often as it likes.
    if (askingToExit_) return false;
    askingToExit_ = true;
    const bool yes = ConfirmExit(hwnd);
    askingToExit_ = false;
    return yes && hwnd;  // the window may have been closed while the question was up
}

void CFormLogin::KeepAboveBackdrop()
{
    // Raised, the backdrop lands beneath this window (CKTForm keeps owned windows above).
    SetWindowPos(Screens().backdropWindow(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CFormLogin::OnMove()
{
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    const HWND backdrop = Screens().backdropWindow();
    RECT under = {};
    // Where it is already (it moved this window), it stays: the two never chase each other.
    if (!backdrop || !GetWindowRect(backdrop, &under) || (under.left == origin.x && under.top == origin.y)) return;
    SetWindowPos(backdrop, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFormLogin::ReloadLoginPage()
{
    returnedFromGame = true;
    RequestLoginPage(L", back from the game");
}

void CFormLogin::OnWebNotify(UINT code, UINT, LONG)
{
    CAppState& app = AppState();
    // Behind an open game window the page runs on unseen: it shows nothing and
    // leaves the game's user name and server alone.
    const bool gameOpen = Screens().gameOpen();
    switch (code) {
    case WEBNOTIFY_DOCUMENT_COMPLETE:
        SendActivityBeacon(app.statInfo);
        if (!IsActiveMarked()) MarkActive();
        break;
    case WEBNOTIFY_NAVIGATE_ERROR:
        if (gameOpen) break;
        if (!returnedFromGame) IniWriteString(L"Error", L"ErrorUrl", view.GetUrl());
        OnLoginPageFailed();
        break;
    case WEBNOTIFY_BEFORE_NAVIGATE:
        if (gameOpen) {
            if (Contains(view.GetUrl(), L"wd_entergame=1")) view.cancelNavigation = true;
            break;
        }
        OnBeforeNavigate();
        break;
    case WEBNOTIFY_NAVIGATE_COMPLETE:
        if (gameOpen) break;
        pageTimer_.Stop(hwnd);
        retryTimer_.Stop(hwnd);
        retryWaits.Reset();
        // The screen is up since the start, maybe moved by the user: only its middle changes.
        ShowPageOrRetry(false);
        if (!returnedFromGame) StartVersionCheck();
        break;
    case WEBNOTIFY_OPEN_OUTSIDE:
        OnOpenOutside(gameOpen);
        break;
    default:
        break;
    }
}

void CFormLogin::OnBeforeNavigate()
{
    CAppState& app = AppState();
    const std::wstring url = view.GetUrl();
    const size_t user = url.find(L"wd_username=");
    if (user != std::wstring::npos) app.userName = url.substr(user + wcslen(L"wd_username="));
    app.serverId.clear();
    if (Contains(url, L"wd_entergame=1")) {
        app.serverId = GetUrlParam(L"wd_server", url);
        view.cancelNavigation = true;
        gameUrl = url;
        PostMessageW(hwnd, WM_OPEN_GAME_FORM, 0, 0);
    }
    if (Contains(url, app.hosts.wechat + L"/connect/qrconnect")) {
        popupUrl = url;
        PostMessageW(hwnd, WM_OPEN_QQ_LOGIN_FORM, 0, 1);
    }
}

void CFormLogin::OnOpenOutside(bool gameOpen)
{
    CAppState& app = AppState();
    const std::wstring url = view.GetUrl();
    const std::wstring loginHost = L"//" + app.hosts.login;
    if (Contains(url, loginHost + L"/qq?") || Contains(url, loginHost + L"/weibo?")) {
        view.cancelNavigation = true;
        if (gameOpen) return;  // no account popup over the game
        popupUrl = url;
        PostMessageW(hwnd, WM_OPEN_QQ_LOGIN_FORM, 0, 0);
        return;
    }
    OpenInBrowser(url);
}

bool CFormLogin::OnLButtonDown(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    if (control == &background) {
        StartDrag();
        return false;
    }
    return control->OnLButtonDown(flags, point);
}

bool CFormLogin::OnLButtonUp(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    control->OnLButtonUp(flags, point);
    CAppState& app = AppState();
    if (control == &minimizeButton) {
        ShowWindow(Screens().backdropWindow(), SW_MINIMIZE);
        if (const HWND popup = Screens().popupWindow()) ShowWindow(popup, SW_MINIMIZE);
    } else if (control == &closeButton) {
        if (!AskToExit()) return false;
        app.NoteEnd(L"the user closed the login screen");
        Close();
    } else if (control == &statusLabel) {
        if (!Contains(statusLabel.GetText(), L"异常")) return true;
        // A try the user asks for is made at once and starts the waits again.
        retryWaits.Reset();
        RequestLoginPage(L", the user tried again");
        statusLabel.SetText(kChecking, true);
        statusLabel.cursor = LoadCursorW(nullptr, IDC_ARROW);
    } else {
        return OpenLinkOf(control, {serviceButton, payButton, siteButton, forumButton});
    }
    return true;
}

LRESULT CFormLogin::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) StartMark("login window: WM_PAINT");
    if (message == WM_CLOSE) AppState().NoteEnd(L"asked to close by WM_CLOSE");
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE_CLIENT:
        AppState().NoteEnd(L"asked to close by WM_CLOSE_CLIENT");
        Close();
        return 0;
    case WM_ENDSESSION:
        // The system may end the process any time once this returns.
        if (wParam) LogClientEnd(L"Windows is ending the session", 0);
        return 0;
    case WM_LOAD_LOGIN_PAGE:
        LoadLoginPage();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the background picture covers the whole window
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_SHOW_LOGIN_SCREEN:
        // While the game window is open the login screen stays hidden; the game
        // window brings it back when it closes.
        if (!Screens().gameOpen()) {
            ShowWindow(Screens().backdropWindow(), SW_SHOWNA);
            ShowWindow(window, SW_SHOWNA);
        }
        return 0;
    case WM_CONFIRM_EXIT:
        if (AskToExit()) {
            AppState().NoteEnd(L"the user confirmed the exit");
            PostQuitMessage(0);
            Close();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL CFormLogin::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        if (!IsPageKey(*msg, (GetKeyState(VK_CONTROL) & 0x8000) != 0)) return FALSE;
        return view.PreTranslateMessage(msg);
    }
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN) {
        POINT origin = {0, 0};
        ClientToScreen(hwnd, &origin);
        // Moved only: raised and activated, the backdrop would cover this window wherever
        // the window system does not keep owned windows above their owner, and the
        // press's own release would be the last click this window gets.
        SetWindowPos(Screens().backdropWindow(), nullptr, origin.x, origin.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return FALSE;
}
