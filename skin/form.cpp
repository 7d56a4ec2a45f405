#include "skin/form.h"

#include "base/log.h"
#include "base/start_marks.h"
#include "skin/gdi_handles.h"

#include <windowsx.h>

#include <string>

#include <algorithm>
#include <vector>


namespace {
const DWORD kHoverTimeMs = 300;
const int kCornerZone = 10;
const int kEdgeZone = 5;
const wchar_t kFormTitle[] = L"潮汐行者OL";
}  // namespace

CSizingZone SizingZoneAt(POINT p, int w, int h, UINT dpi)
{
    const int corner = ScaleForDpi(kCornerZone, dpi), edge = ScaleForDpi(kEdgeZone, dpi);
    if (p.x <= corner && p.y <= corner) return {WMSZ_TOPLEFT, IDC_SIZENWSE};
    if (p.x >= w - corner && p.y >= h - corner) return {WMSZ_BOTTOMRIGHT, IDC_SIZENWSE};
    if (p.x >= w - corner && p.y <= corner) return {WMSZ_TOPRIGHT, IDC_SIZENESW};
    if (p.x <= corner && p.y >= h - corner) return {WMSZ_BOTTOMLEFT, IDC_SIZENESW};
    if (p.x <= edge) return {WMSZ_LEFT, IDC_SIZEWE};
    if (p.x >= w - edge) return {WMSZ_RIGHT, IDC_SIZEWE};
    if (p.y <= edge) return {WMSZ_TOP, IDC_SIZENS};
    if (p.y >= h - edge) return {WMSZ_BOTTOM, IDC_SIZENS};
    return {0, nullptr};
}

bool CKTForm::OnLButtonDown(WPARAM, const POINT*)
{
    SetFocus(hwnd);
    return true;
}

bool CKTForm::OnMouseMove(WPARAM flags, const POINT* point)
{
    TrackMouse();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if (!(*it)->HitTest(point)) (*it)->OnMouseMove(flags, point);
    CKTBaseControl* target = ControlFromPoint(point);
    return target ? target->OnMouseMove(flags, point) : false;
}

bool CKTForm::OnMouseWheel(WPARAM flags, const POINT* point)
{
    CKTBaseControl* target = ControlFromPoint(point);
    return target ? target->OnMouseWheel(flags, point) : false;
}

void CKTForm::Draw(HDC dc)
{
    // Only the controls that meet the area being painted.
    RECT area = {};
    const int clip = GetClipBox(dc, &area);
    if (clip == NULLREGION) return;
    for (size_t i = 0; i < controls.size(); ++i) {
        RECT common;
        if (clip != ERROR && !IntersectRect(&common, &controls[i]->rect, &area)) continue;
        if (!DrawKept(i, dc)) controls[i]->Draw(dc);
    }
}

bool CKTForm::DrawKept(size_t index, HDC dc)
{
    CKTBaseControl& control = *controls[index];
    const RECT r = control.rect;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (!control.visible || !control.KeepsPaint() || width <= 0 || height <= 0) return false;
    CPaintStamp stamp;
    const unsigned long long own = control.PaintStamp();
    if (!own) return false;
    stamp.Add(own);
    // What shows under it: the controls below that meet it, down to one that covers it.
    size_t bottom = index;
    while (!controls[bottom]->PaintsOpaque(r)) {
        // Nothing of ours covers it: the window's own background would show through.
        if (bottom == 0) return false;
        CKTBaseControl& under = *controls[--bottom];
        RECT common;
        if (!IntersectRect(&common, &under.rect, &r)) continue;
        const unsigned long long below = under.PaintStamp();
        if (!below) return false;
        stamp.Add(below);
    }
    if (control.keptPaint.IsNull() || control.keptStamp != stamp.Value()) {
        control.keptStamp = 0;
        if (control.keptPaint.Width() != width || control.keptPaint.Height() != height) {
            control.keptPaint.Destroy();
            if (!control.keptPaint.Create(width, height, 32, false)) return false;
        }
        {
            CMemoryDC layer(dc);
            CSelectObject select(layer.Get(), control.keptPaint.Bitmap());
            SetViewportOrgEx(layer.Get(), -r.left, -r.top, nullptr);
            IntersectClipRect(layer.Get(), r.left, r.top, r.right, r.bottom);
            for (size_t j = bottom; j <= index; ++j) {
                RECT common;
                if (IntersectRect(&common, &controls[j]->rect, &r)) controls[j]->Draw(layer.Get());
            }
        }
        // A label that fits its width to its text may have moved its edge while it painted.
        if (!EqualRect(&control.rect, &r)) {
            control.keptPaint.Destroy();
            return false;
        }
        control.keptStamp = stamp.Value();
    }
    return control.keptPaint.Copy(dc, r.left, r.top, width, height) != FALSE;
}

void CKTForm::Layout(const POINT* offset)
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) (*it)->Layout(offset);
}

bool CKTForm::AddControl(CKTBaseControl* control)
{
    control->hostWindow = hwnd;
    control->SetDpi(dpi);
    controls.push_back(control);
    return true;
}

bool CKTForm::RemoveControl(CKTBaseControl* control)
{
    auto it = std::find(controls.begin(), controls.end(), control);
    if (it == controls.end()) return false;
    controls.erase(it);
    return true;
}

bool CKTForm::OnMouseLeave(WPARAM flags, const POINT* point)
{
    trackingArmed = true;
    OnMouseMove(flags, point);
    trackingArmed = false;
    return true;
}

bool CKTForm::OnMouseHover(WPARAM, const POINT*)
{
    hoverSeen = true;
    return true;
}

void CKTForm::OnSize()
{
    Layout(nullptr);
    ApplyRoundRegion();
}

void CKTForm::OnMove() {}

void CKTForm::OnActivate() {}

void CKTForm::TrackMouse()
{
    if (trackingArmed && !hoverSeen) return;
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = hwnd;
    track.dwHoverTime = kHoverTimeMs;
    TrackMouseEvent(&track);
    trackingArmed = true;
    hoverSeen = false;
}

void CKTForm::BeginSizing(int edge, HWND window)
{
    // The user's own choice of showing contents while dragging holds: a setting
    // switched off here for the drag would stay off for the session if the client
    // ended before switching it back.
    SendMessageW(window ? window : hwnd, WM_SYSCOMMAND, SC_SIZE + edge, 0);
}

bool CKTForm::Create(LPCWSTR className, LPCWSTR title, HINSTANCE instance, HWND parent)
{
    if (hwnd) return true;
    hwnd = CreateWindowExW(0, className, title, WS_POPUP, rect.left, rect.top, rect.right, rect.bottom, parent,
                           nullptr, instance, nullptr);
    if (!hwnd) return false;
    SetWindowTextW(hwnd, kFormTitle);
    // Made at the 96-DPI size, then given the size for the DPI of where it is.
    SetDpi(DpiThatFitsWorkArea(WindowDpi(hwnd)));
    if (dpi != kBaseDpi) {
        const RECT scaled = Px(rect);
        SetWindowPos(hwnd, nullptr, 0, 0, scaled.right - scaled.left, scaled.bottom - scaled.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

namespace {

// The client's own windows, of the one shared class: menus and message boxes
// that a window owns keep their own order and activation.
bool IsOwnedFormOf(HWND window, HWND owner)
{
    return GetWindow(window, GW_OWNER) == owner && IsWindowVisible(window) &&
           GetClassLongPtrW(window, GCW_ATOM) == GetClassLongPtrW(owner, GCW_ATOM);
}

bool IsAbove(HWND upper, HWND lower)
{
    for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == upper) return true;
    return false;
}

// Puts each shown window that owner owns (and each they own) back above its
// owner, as Windows keeps them; Wine carries along only owned popups.
void KeepOwnedWindowsAbove(HWND owner)
{
    // Gathered first: the order changes as they are put back.
    std::vector<HWND> owned;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (IsOwnedFormOf(w, owner)) owned.push_back(w);
    for (HWND w : owned) {
        if (!IsAbove(w, owner)) {
            const HWND above = GetWindow(owner, GW_HWNDPREV);
            SetWindowPos(w, above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        KeepOwnedWindowsAbove(w);
    }
}

}  // namespace


RECT WorkAreaOf(HWND window)
{
    // A window off every monitor (parked, or not placed yet) belongs on the primary one.
    const HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTONULL) : nullptr;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    const POINT origin = {0, 0};
    if (monitor && monitor != MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY) && GetMonitorInfoW(monitor, &info))
        return info.rcWork;
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);  // the primary monitor's
    return work;
}

POINT CentredIn(const RECT& work, int width, int height)
{
    return {work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
}

POINT CKTForm::CenteredPosition() const
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    return CentredIn(WorkAreaOf(hwnd), client.right - client.left, client.bottom - client.top);
}

void CKTForm::PlaceBoundsCentred()
{
    const RECT b = Px(rect);
    const POINT at = CentredIn(WorkAreaOf(hwnd), b.right - b.left, b.bottom - b.top);
    SetWindowPos(hwnd, HWND_TOP, at.x, at.y, b.right - b.left, b.bottom - b.top, SWP_SHOWWINDOW);
}

bool CKTForm::CenterAndShow(int showCommand)
{
    if (!hwnd) return false;
    const POINT at = CenteredPosition();
    SetWindowPos(hwnd, HWND_TOP, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    return true;
}

void CKTForm::Hide()
{
    ShowWindow(hwnd, SW_HIDE);
}

void CKTForm::Minimize()
{
    ShowWindow(hwnd, SW_MINIMIZE);
}

void CKTForm::Restore()
{
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd);
}

bool CKTForm::Close()
{
    if (hostWindow) SetFocus(hostWindow);
    if (hwnd) DestroyWindow(hwnd);
    return true;
}

void CKTForm::InvalidateControls(bool onlyMarked)
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if (!onlyMarked || (*it)->redrawMark) (*it)->Invalidate();
}

HWND CKTForm::GetHwnd() const
{
    return hwnd;
}

LRESULT CKTForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_DPICHANGED: {
        // The DPI is read from the window, not taken from the message, and the
        // suggested rectangle only when it is a sane one for that DPI.
        const UINT newDpi = DpiThatFitsWorkArea(WindowDpi(window));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        RECT at = {};
        GetWindowRect(window, &at);
        if (suggested && suggested->right > suggested->left && suggested->bottom > suggested->top &&
            suggested->right - suggested->left <= 4 * ScaleForDpi(rect.right - rect.left + 1, newDpi) + 64)
            at = *suggested;
        OnDpiChanged(newDpi, at);
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
        if (!(reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_NOZORDER)) PostKeepOrder();
        return 1;  // the default handling follows
    case WM_ENTERSIZEMOVE:
        inSizeMove_ = true;
        return 1;
    case WM_EXITSIZEMOVE:
        inSizeMove_ = false;
        PostKeepOrder();
        return 1;
    case kKeepOrder:
        keepOrderPosted_ = false;
        KeepOrder();
        return 0;
    case WM_MOVE:
        OnMove();
        return 0;
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            PostKeepOrder();
            OnActivate();
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Draw(dc);
        EndPaint(window, &paint);
        StartMark("a form painted");
        return 0;
    }
    case WM_CLOSE:
        Close();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, &point);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(wParam, &point);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(wParam, &point);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(wParam, &point);
        return 0;
    case WM_MOUSEWHEEL:
        ScreenToClient(window, &point);
        OnMouseWheel(wParam, &point);
        return 0;
    case WM_MOUSEHOVER:
        OnMouseHover(wParam, &point);
        return 0;
    case WM_MOUSELEAVE:
        OnMouseLeave(wParam, &point);
        return 0;
    default:
        return 1;
    }
}

void CKTForm::KeepOrder()
{
    KeepOwnedWindowsAbove(GetAncestor(hwnd, GA_ROOTOWNER));
    // A window of no owner made active while it owns shown ones (the backdrop, from
    // its taskbar button or by another program) hands that on to the window it owns
    // that was active last, as Windows does from the taskbar; under Wine an active
    // owner also keeps the colour-keyed windows it owns off the screen. Not in the
    // middle of a drag: that is handed on once it ends.
    if (inSizeMove_ || GetActiveWindow() != hwnd || GetWindow(hwnd, GW_OWNER)) return;
    HWND next = GetLastActivePopup(hwnd);
    // Wine keeps that only for popups: otherwise the highest shown window it owns.
    if (next == hwnd || !next || !IsOwnedFormOf(next, hwnd)) {
        next = nullptr;
        for (HWND w = GetTopWindow(nullptr); !next && w; w = GetWindow(w, GW_HWNDNEXT))
            if (IsOwnedFormOf(w, hwnd)) next = w;
    }
    if (next && IsWindowEnabled(next)) SetActiveWindow(next);
}

void CKTForm::SetDpi(UINT value)
{
    CKTBaseControl::SetDpi(value);
    for (CKTBaseControl* control : controls) control->SetDpi(dpi);
}

UINT CKTForm::DpiThatFitsWorkArea(UINT wanted) const
{
    const SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    const UINT fits = DpiThatFits(wanted, size, WorkAreaOf(hwnd));
    if (fits < wanted)
        Log(L"screen of " + std::to_wstring(size.cx) + L"x" + std::to_wstring(size.cy) + L" shown at " +
            std::to_wstring(fits * 100 / kBaseDpi) + L" %, the largest scale that fits, not " +
            std::to_wstring(wanted * 100 / kBaseDpi) + L" %");
    return fits;
}

void CKTForm::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    SetDpi(newDpi);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    OnSize();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void CKTForm::PostKeepOrder()
{
    // Once the window system is done: Wine raises an activated window after its WM_ACTIVATE.
    if (keepOrderPosted_) return;
    keepOrderPosted_ = PostMessageW(hwnd, kKeepOrder, 0, 0) != FALSE;
}

BOOL CKTForm::PreTranslateMessage(MSG*)
{
    return TRUE;
}

CKTBaseControl* CKTForm::ControlFromPoint(const POINT* point) const
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if ((*it)->HitTest(point)) return *it;
    return nullptr;
}

bool CKTForm::HandleSizingEdge(const POINT* point, bool beginSizing)
{
    if (point->x == 0 && point->y == 0) return false;
    if (CKTBaseControl* control = ControlFromPoint(point)) {
        const std::wstring kind = control->GetClassName();
        if (kind == L"CKTButton" || kind == L"CKTIconButton") return false;
    }
    RECT client = {};
    GetClientRect(hwnd, &client);
    const CSizingZone zone = SizingZoneAt(*point, client.right - client.left, client.bottom - client.top, dpi);
    if (!zone.edge) return false;
    SetCursor(LoadCursorW(nullptr, zone.cursorId));
    if (beginSizing) BeginSizing(zone.edge, nullptr);
    return true;
}

void CKTForm::ApplyRoundRegion()
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    const int corner = roundCorners ? 4 : 0;
    HRGN region = CreateRoundRectRgn(0, 0, client.right - client.left + 1, client.bottom - client.top + 1, corner,
                                     corner);
    // The window owns the region once it has it.
    if (region && !SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
}

void CKTForm::StartDrag()
{
    // The move command as a press on the caption: some window systems run the
    // mouse-driven move loop only for a caption, and this window has none.
    const WPARAM kDragByCaption = SC_MOVE | HTCAPTION;
    SendMessageW(hwnd, WM_SYSCOMMAND, kDragByCaption, 0);
}

void CKTForm::RestyleCaptionless(LONG_PTR keepMask)
{
    SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & keepMask) | WS_SYSMENU | WS_MINIMIZEBOX);
}

void CKTForm::ShowCentered(bool keepPosition)
{
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    exStyle = (exStyle & ~LONG_PTR(WS_EX_TOOLWINDOW)) | WS_EX_APPWINDOW;
    if (topMost) exStyle |= WS_EX_TOPMOST;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    const POINT at = CenteredPosition();
    UINT flags = SWP_SHOWWINDOW | SWP_NOREDRAW | SWP_NOSIZE;
    if (keepPosition) flags |= SWP_NOMOVE;
    SetWindowPos(hwnd, topMost ? HWND_TOPMOST : HWND_TOP, at.x, at.y, 0, 0, flags);
    ShowWindow(hwnd, SW_SHOWNORMAL);
}
