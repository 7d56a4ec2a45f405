#pragma once

#include <string>
#include <vector>

#include "base/backoff.h"
#include "browser/browser_view.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"
#include "skin/window_timer.h"

// The login screen's window: colour-keyed over the backdrop, with the platform's
// login page in the middle, four link buttons, minimise and close. It watches
// every navigation of its page and decides what happens next. In the run modes
// without a user interface it is a bare hidden window that only receives the
// close request.
//
// The page never keeps the screen waiting: a load that has not completed within
// pageTimeoutMs is stopped and the retry text shown, and after a failed load
// the page is asked for again by itself, on a back-off, without moving or
// activating anything, until one completes.
class CFormLogin : public CKTForm {
public:
    CFormLogin();

    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    bool OnLButtonUp(WPARAM flags, const POINT* point) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The window and its controls, with the waiting text where the page will be.
    virtual bool Create();
    // The skin pictures Create loads, in the order it loads them.
    static std::vector<UINT> SkinIds();
    // A hidden tool window of the shared class, without controls or page.
    bool CreateBare();

    // The backdrop and this window centred and painted at once; the page loads
    // once that picture is up (posted to itself, so after the first paint).
    void ShowLoginScreen();
    // The view and the login page: once, on the request ShowLoginScreen posted.
    void LoadLoginPage();
    std::wstring GetGameUrl() const { return gameUrl; }
    std::wstring GetPopupUrl() const { return popupUrl; }
    // After the game window closed: the page loads again; its completion no
    // longer starts the version check, nor do its errors record the URL.
    void ReloadLoginPage();
    void OnWebNotify(UINT code, UINT wParam, LONG lParam);

    CKTImage background;
    CKTButton minimizeButton, closeButton, siteButton, payButton, serviceButton, forumButton;
    CKTLabel statusLabel;
    CBrowserView view;
    std::wstring gameUrl;
    bool returnedFromGame = false;
    std::wstring popupUrl;
    // How long a load of the login page may take before it is given up.
    DWORD pageTimeoutMs = 30000;
    // The waits before the automatic tries after a failed load.
    CBackoff retryWaits{5000, 60000};

private:
    bool askingToExit_ = false;
    bool pageRequested_ = false;
    CWindowTimer pageTimer_, retryTimer_;

    // The exit question, one at a time: true when the user said yes to it.
    bool AskToExit();

    void ShowLoginWindow();
    // The page in place, or the retry text in its stead.
    void ShowPageOrRetry(bool error);
    void KeepAboveBackdrop();
    // The backdrop follows every move of this window, each step of a drag included.
    void OnMove() override;
    void OnDpiChanged(UINT newDpi, const RECT& suggested) override;
    // Every rectangle of the 96-DPI layout at the window's DPI.
    void LayoutControls();
    // The page in its place, or parked out of sight.
    void PlaceView(bool inPlace);
    void OnBeforeNavigate();
    // Every load of the login page the client starts: logged with why, and timed.
    void RequestLoginPage(const wchar_t* why);
    // A load that failed or was given up: the retry text, and the next try planned.
    void OnLoginPageFailed();
    void OnTimer(WPARAM id);
    void OnOpenOutside(bool gameOpen);
    bool pageInPlace_ = false;
};

// The question every way out of the game asks.
bool ConfirmExit(HWND owner);

// The four link buttons both the login window and the game window carry; true
// when control was one of them and its page was opened.
struct CLinkButtons {
    const CKTButton& service;
    const CKTButton& pay;
    const CKTButton& site;
    const CKTButton& forum;
};
bool OpenLinkOf(const CKTBaseControl* control, const CLinkButtons& links);

// The keys a screen hands to its page before normal dispatch: key-up always,
// Ctrl with C, V, X or Z, and Tab, Enter and Delete.
bool IsPageKey(const MSG& msg, bool controlDown);
