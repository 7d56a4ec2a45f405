/*
 * Runs a captionless popup around one web page and watches where that page goes. Create builds the
 * window, controls and view and starts the navigation, then CenterAndShowPopup places and shows
 * the result. Before a navigation, OnWebNotify passes the URL to HandOverTarget; a target found
 * there is loaded in the login window's view. A hand-over or a return marker in the URL makes the
 * popup post itself WM_CLOSE_FORM, which WindowProc obeys only while closeRequested is set.
 */
#include "forms/form_qq_login.h"

#include <wininet.h>

#include "forms/form_login.h"
#include "forms/links.h"
#include "forms/screens.h"
#include "res/resource.h"
#include "services/app_state.h"
#include "services/messages.h"
#include "services/text.h"

namespace {
// No caption, no sizing frame, no maximise box.
const LONG_PTR kStyleKeep = LONG_PTR(0xFF3AFFFF);
const COLORREF kTitleColour = RGB(255, 255, 0);
// Unscaled, 602 by 377; it only serves until LayoutControls fits the view inside the frame.
const RECT kViewStart = {308, 170, 910, 547};
const RECT kTitleRect = {5, 2, 205, 22};

// Host and path of a URL; false when it cannot be split.
bool HostAndPath(const std::wstring& url, std::wstring& host, std::wstring& path)
{
    // Buffers as long as the URL itself, so that no page URL is too long to check.
    std::wstring hostBuffer(url.size() + 1, L'\0'), pathBuffer(url.size() + 1, L'\0'), extra(url.size() + 1, L'\0');
    // Each length goes in as the buffer's size in characters, terminator included; with a zero
    // length the call would not copy that part.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = &hostBuffer[0];
    parts.dwHostNameLength = DWORD(hostBuffer.size());
    parts.lpszUrlPath = &pathBuffer[0];
    parts.dwUrlPathLength = DWORD(pathBuffer.size());
    parts.lpszExtraInfo = &extra[0];  // keeps the query out of the path
    parts.dwExtraInfoLength = DWORD(extra.size());
    if (!InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &parts)) return false;
    // Tested before host and path are written, so a refused scheme such as ftp leaves both as they
    // were.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    host = hostBuffer.c_str();
    // A default port is dropped and another is kept: http on 80 and https on 443 both give "host",
    // while http on 8080 gives "host:8080".
    const bool defaultPort = (parts.nScheme == INTERNET_SCHEME_HTTP && parts.nPort == 80) ||
                             (parts.nScheme == INTERNET_SCHEME_HTTPS && parts.nPort == 443);
    if (!defaultPort) host += L":" + std::to_wstring(parts.nPort);
    path = pathBuffer.c_str();
    return true;
}

}  // namespace

const wchar_t* PopupTitle(LPARAM kind)
{
    if (kind == 1) return L"微信扫码极速进入";
    if (kind == 2) return L"QQ登录";
    return L"帐号安全登录";
}

// Host case is ignored but the path must match exactly: with the setting "host:80", a page on
// "HOST" at "/server/wan/" matches, and one at "/server/wan" does not.
std::wstring HandOverTarget(const std::wstring& url, const std::wstring& gameHost, bool* handedOver)
{
    *handedOver = false;
    // The setting is a host with an optional port, compared as a URL parser sees it:
    // "host:80" is "host".
    std::wstring host, path, game, gamePath;
    if (!HostAndPath(url, host, path) || !HostAndPath(L"http://" + gameHost + L"/", game, gamePath) ||
        _wcsicmp(host.c_str(), game.c_str()) != 0 || path != L"/server/wan/")
        return std::wstring();
    *handedOver = true;
    // Percent escapes stand for bytes, so the value is decoded as narrow text and widened
    // afterwards.
    std::string narrow;
    ToNarrow(GetUrlParam(L"forward", url).c_str(), narrow);
    std::wstring target;
    ToWide(UrlDecode(narrow).c_str(), target);
    return IsHttpUrl(target) ? target : std::wstring();
}

bool CFormQQLogin::Create(const std::wstring& url, LPARAM kind)
{
    CAppState& app = AppState();
    CKTForm::Create(app.szWindowClass, app.szTitle, app.hInstance, Screens().loginWindow());
    RestyleCaptionless(kStyleKeep);

    Frame().AddTo(*this, app.hInstance);
    AddControl(&closeButton);
    closeButton.LoadStateImages(app.hInstance, IDP_POPUP_CLOSE, IDP_POPUP_CLOSE_HOVER, IDP_POPUP_CLOSE_HOVER);
    closeButton.cursor = LoadCursorW(nullptr, IDC_HAND);
    const RECT titleRect = Px(kTitleRect);
    titleLabel.SetRect(&titleRect);
    AddControl(&titleLabel);
    titleLabel.SetTextColor(kTitleColour, true);
    titleLabel.SetText(PopupTitle(kind), true);

    view.Create(nullptr, Px(kViewStart), hwnd);
    // The handler and the popup block are in place before Navigate, so the first navigation is
    // already watched.
    view.webNotify.AddHandler(this, &CFormQQLogin::OnWebNotify);
    view.blockPopups = true;
    view.SetZoom(PageZoomFor(dpi));
    view.Navigate(url);
    return true;
}

// Placing and laying out come before showing, so the first paint has everything in position;
// UpdateWindow forces that paint at once.
bool CFormQQLogin::CenterAndShowPopup()
{
    if (!hwnd) return false;
    PlaceBoundsCentred();
    LayoutControls();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    return true;
}

void CFormQQLogin::LayoutControls()
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    // Flush with the right edge at the picture's own size: a client width of 600 and a picture 40
    // wide give 560 to 600.
    const RECT close = {w - closeButton.GetImageWidth(), 0, w, closeButton.GetImageHeight()};
    const RECT title = Px(kTitleRect);
    Frame().Layout(*this, w, h);
    closeButton.SetRect(&close);
    titleLabel.SetRect(&title);
    const RECT page = CPopupFrame::Inside(*this, w, h);
    SetWindowPos(view.GetHwnd(), HWND_TOP, page.left, page.top, page.right - page.left, page.bottom - page.top,
                 SWP_SHOWWINDOW);
}

bool CFormQQLogin::OnMouseMove(WPARAM flags, const POINT* point)
{
    const bool result = CKTForm::OnMouseMove(flags, point);
    // False marks a move, where OnLButtonDown passes true for a press; the base class's result is
    // what the caller gets.
    HandleSizingEdge(point, false);
    LayoutControls();
    return result;
}

void CFormQQLogin::OnSize()
{
    CKTForm::OnSize();
    // Also while the user drags an edge with the window's contents shown.
    LayoutControls();
}

bool CFormQQLogin::OnLButtonDown(WPARAM flags, const POINT* point)
{
    // The sizing edge is tried first, so a press there resizes even where a control lies under it.
    if (HandleSizingEdge(point, true)) return true;
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    if (control == &titleBar || control == &titleLabel) {
        StartDrag();
        return true;
    }
    return control->OnLButtonDown(flags, point);
}

bool CFormQQLogin::OnLButtonUp(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    // The control handles its release before Close runs, and is not touched afterwards.
    control->OnLButtonUp(flags, point);
    if (control != &closeButton) return false;
    Close();
    return true;
}

LRESULT CFormQQLogin::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    if (message == WM_CLOSE_FORM) {
        // Without the flag the message is swallowed and the popup stays open.
        if (closeRequested) Close();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

BOOL CFormQQLogin::PreTranslateMessage(MSG* msg)
{
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // The high bit of GetKeyState means Ctrl is held; keys refused here go on to normal dispatch.
    if (!IsPageKey(*msg, (GetKeyState(VK_CONTROL) & 0x8000) != 0)) return FALSE;
    return view.PreTranslateMessage(msg);
}

// A hand-over with a usable target moves the login page and closes the popup; one without a
// target, or the return marker alone, only closes it.
void CFormQQLogin::OnWebNotify(UINT code, UINT, LONG)
{
    if (code == WEBNOTIFY_OPEN_OUTSIDE) {
        OpenInBrowser(view.GetUrl());
        return;
    }
    if (code != WEBNOTIFY_BEFORE_NAVIGATE) return;
    CAppState& app = AppState();
    const std::wstring url = view.GetUrl();
    bool handedOver = false;
    const std::wstring target = HandOverTarget(url, app.hosts.game, &handedOver);
    if (!target.empty()) Screens().loginForm().view.Navigate(target);
    // Closing here would destroy the page's window inside its own event; it
    // closes as soon as the event has returned.
    if (handedOver || url.find(L"wd_returnlogin=1") != std::wstring::npos)
        if (PostMessageW(hwnd, WM_CLOSE_FORM, 0, 0)) closeRequested = true;
}

void CFormQQLogin::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    CKTForm::OnDpiChanged(newDpi, suggested);
    // Read from dpi after the base class has handled the change, so the page is rescaled along
    // with the window.
    view.SetZoom(PageZoomFor(dpi));
}
