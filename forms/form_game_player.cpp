// What the player does with the game window beyond the title bar's buttons: it
// comes back where it was, goes full screen and zooms the page.

#include <windowsx.h>

#include "forms/form_game.h"
#include "services/window_place.h"

namespace {
const UINT kZoomBadgeMs = 2000;
const LPARAM kKeyRepeated = LPARAM(1) << 30;

std::wstring MonitorName(HWND window)
{
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    return monitor && GetMonitorInfoW(monitor, &info) ? std::wstring(info.szDevice) : std::wstring();
}
}  // namespace

bool CFormGame::OpenAtSavedPlace()
{
    if (!hwnd) return false;
    const CPlaceChoice choice = ChooseWindowPlace(ReadWindowPlace(), CurrentMonitors());
    if (choice.hasRestored) {
        hasRestored_ = true;
        restoredRect_ = choice.restored;
        restoredDpi_ = choice.dpi;
    }
    if (choice.kind == PlaceKind::Restored) return RestoreToBounds();
    if (choice.kind == PlaceKind::Maximized) {
        // Onto that monitor first: the work area filled is the one of the monitor the window is on.
        const RECT& w = choice.work;
        SetWindowPos(hwnd, nullptr, w.left, w.top, w.right - w.left, w.bottom - w.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return MaximizeToWorkArea();
}

void CFormGame::NoteRestoredRect()
{
    // Only a window the player sees restored has a restored rectangle worth keeping.
    if (!hwnd || fullScreen_ || maximized || IsIconic(hwnd) || !IsWindowVisible(hwnd)) return;
    RECT r = {};
    if (!GetWindowRect(hwnd, &r)) return;
    restoredRect_ = r;
    restoredDpi_ = dpi;
    hasRestored_ = true;
}

void CFormGame::SavePlace()
{
    if (!hwnd) return;
    NoteRestoredRect();
    CSavedPlace place;
    place.maximized = maximized;
    place.hasRect = hasRestored_;
    place.rect = restoredRect_;
    place.dpi = restoredDpi_;
    place.monitor = MonitorName(hwnd);
    WriteWindowPlace(place);
}

void CFormGame::CoverMonitor()
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
    const RECT& m = info.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_SHOWWINDOW);
    LayoutControls();
}

void CFormGame::ToggleFullScreen()
{
    if (!hwnd) return;
    // A minimised or hidden window comes back first, whichever way it goes.
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    if (!fullScreen_) {
        NoteRestoredRect();
        fullScreen_ = true;
        CoverMonitor();
        return;
    }
    // Placed while still marked full screen: nothing on the way counts as a restored place.
    if (maximized)
        MaximizeToWorkArea();
    else
        RestoreToBounds();
    fullScreen_ = false;
    LayoutControls();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void CFormGame::ApplyZoom()
{
    view.SetZoom(PageZoomFor(dpi) * playerZoom_ / 100);
}

void CFormGame::ZoomBy(int direction)
{
    playerZoom_ = NextZoomStep(playerZoom_, direction);
    ApplyZoom();
    WritePlayerZoom(playerZoom_);
    ShowZoomBadge();
}

void CFormGame::ShowZoomBadge()
{
    titleLabel.SetText(pageTitle_ + L"  " + std::to_wstring(playerZoom_) + L"%", true);
    zoomBadgeShown_ = SetTimer(hwnd, kZoomBadgeTimer, kZoomBadgeMs, nullptr) != 0;
    if (!zoomBadgeShown_) titleLabel.SetText(pageTitle_, true);
}

void CFormGame::OnZoomBadgeTimer()
{
    KillTimer(hwnd, kZoomBadgeTimer);
    if (!zoomBadgeShown_) return;
    zoomBadgeShown_ = false;
    titleLabel.SetText(pageTitle_, true);
}

void CFormGame::SetPageTitle(const std::wstring& title)
{
    pageTitle_ = title;
    if (zoomBadgeShown_)
        titleLabel.SetText(pageTitle_ + L"  " + std::to_wstring(playerZoom_) + L"%", true);
    else
        titleLabel.SetText(pageTitle_, true);
}

bool CFormGame::HandlePlayerInput(const MSG& msg)
{
    if (!hwnd || (msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd))) return false;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (msg.message == WM_KEYDOWN) {
        const WPARAM key = msg.wParam;
        if (key == VK_F11) {
            if (!(msg.lParam & kKeyRepeated)) ToggleFullScreen();
            return true;
        }
        if (key == VK_ESCAPE && fullScreen_) {
            ToggleFullScreen();
            return true;
        }
        if (!control) return false;
        if (key == VK_OEM_PLUS || key == VK_ADD) {
            ZoomBy(1);
        } else if (key == VK_OEM_MINUS || key == VK_SUBTRACT) {
            ZoomBy(-1);
        } else if (key == '0' || key == VK_NUMPAD0) {
            ZoomBy(0);
        } else {
            return false;
        }
        return true;
    }
    if (msg.message == WM_MOUSEWHEEL && (GET_KEYSTATE_WPARAM(msg.wParam) & MK_CONTROL)) {
        // Fine-grained wheels send small turns: one step per notch's worth.
        wheelRest_ += GET_WHEEL_DELTA_WPARAM(msg.wParam);
        while (wheelRest_ >= WHEEL_DELTA || wheelRest_ <= -WHEEL_DELTA) {
            const int direction = wheelRest_ > 0 ? 1 : -1;
            wheelRest_ -= direction * WHEEL_DELTA;
            ZoomBy(direction);
        }
        return true;
    }
    return false;
}
