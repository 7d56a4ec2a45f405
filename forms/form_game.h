#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "services/system.h"
#include "base/win_handles.h"
#include "browser/browser_view.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"

// The window the game is played in: a skinned 27-pixel title bar with links,
// a settings menu and window buttons over the game page; it can hide itself in
// the notification area. Closing it returns to the login screen.
class CFormGame : public CKTForm {
public:
    CFormGame() = default;
    ~CFormGame() override;

    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    bool OnLButtonUp(WPARAM flags, const POINT* point) override;
    bool OnLButtonDblClk(WPARAM flags, const POINT* point) override;
    void OnActivate() override;
    void OnDpiChanged(UINT newDpi, const RECT& suggested) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    virtual bool Create(const std::wstring& url);
    bool MaximizeToWorkArea();
    // Back at the rectangle it was last restored at, when known and still on a
    // monitor; else the bounds centred in the work area.
    bool RestoreToBounds();
    // Shows the window where it was when it last closed (kept in the settings
    // file), or filling the work area when nothing usable was kept.
    bool OpenAtSavedPlace();
    // Keeps where the window is (restored rectangle, filling the work area or not,
    // the monitor) and the player's zoom in the settings file.
    void SavePlace();
    // The game page alone over the whole monitor, and back to the place before.
    void ToggleFullScreen();
    bool IsFullScreen() const { return fullScreen_; }
    // One zoom step in (direction > 0) or out (< 0), or back to 100 % (0), on top of the DPI's zoom.
    void ZoomBy(int direction);
    int PlayerZoom() const { return playerZoom_; }
    void LayoutControls();
    void OnWebNotify(UINT code, UINT wParam, LONG lParam);

    void MinimizeToTray();
    void AddTrayIcon(HICON icon);
    void RemoveTrayIcon();
    // Acted on only for the icon this window put in the tray, while it is there.
    void OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
    bool ShowTrayMenu();
    bool ShowSettingsMenu();
    void StartCacheCleaning();
    static unsigned __stdcall CacheCleanThread(void* form);

    CKTImage titleBar;
    CKTButton minimizeButton, closeButton, maximizeButton, trayButton, settingsButton, forumButton, siteButton,
        payButton, serviceButton;
    CKTImage icon;
    CKTLabel titleLabel;
    CBrowserView view;
    NOTIFYICONDATAW trayIcon;
    bool trayIconAdded = false;
    bool maximized = false;
    // The cleaning thread shares nothing with this object but the values it was
    // given: the window may close, and the object go, while it runs.
    CUniqueHandle cleanThread;
    CUniqueHandle cleanDone;  // set by the cleaning thread once the cleaning has finished
    void (*cleanCache)() = ClearUrlCache;
    bool closeRequested = false;  // this window posted itself WM_CLOSE_FORM

private:
    // A yes-or-no question, one at a time: IDNO while another one is up.
    int AskOnce(const wchar_t* question);
    void ToggleMaximized();
    void OnCacheCleared();
    // F11, Esc, Ctrl with + - 0 and Ctrl with the wheel, wherever the focus is in this window.
    bool HandlePlayerInput(const MSG& msg);
    void NoteRestoredRect();
    void CoverMonitor();
    void ApplyZoom();
    void ShowZoomBadge();
    void SetPageTitle(const std::wstring& title);
    void OnZoomBadgeTimer();

    static constexpr UINT_PTR kZoomBadgeTimer = 0x5A4D;

    bool fullScreen_ = false;
    bool hasRestored_ = false;
    RECT restoredRect_ = {};  // in pixels at restoredDpi_
    UINT restoredDpi_ = 0;
    int playerZoom_ = 100;
    int wheelRest_ = 0;  // wheel turns short of one zoom step
    bool zoomBadgeShown_ = false;
    std::wstring pageTitle_;

    bool askingToClose_ = false;
    HICON trayImage_ = nullptr;  // owned; loaded when first needed
};

// The size of a tray icon's record as the shell of Windows XP knows it, balloon fields included.
const DWORD kTrayIconRecordSize = 956;

// The game's icon at the size of two system metrics (SM_CXICON and SM_CYICON,
// say), its own picture of that size, not a shared load of another; the caller
// destroys it.
HICON LoadGameIcon(HINSTANCE instance, int widthMetric, int heightMetric);

// The first submenu of a menu resource, detached and owned by the caller; null
// when there is none.
HMENU LoadDropDown(HINSTANCE instance, UINT menuId);
// Shows a drop-down menu at a screen point for owner, destroys it, and returns the
// chosen command (0 when dismissed).
UINT TrackDropDown(HMENU menu, POINT at, HWND owner);
