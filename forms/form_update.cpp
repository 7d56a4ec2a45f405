/*
 * Shows a download's progress in a small painted window that can turn into a notice with one
 * button. Open creates the window and resets its state; SetProgress stores the byte counts from
 * which the figures, the painted bar and the taskbar button are all drawn. ShowNotice sets
 * notice_, after which progress is ignored and the bar is no longer painted. The button, Escape,
 * Enter and WM_CLOSE all just call answered; destroying the window is left to Close, and
 * WM_NCDESTROY then clears hwnd, which the other calls test.
 */
#include "forms/form_update.h"

#include <cstdio>

#include "res/resource.h"
#include "services/app_state.h"

namespace {

const int kWidth = 420;
const int kHeight = 170;
const int kMargin = 24;
// Unscaled like the other rectangles here; Px adapts them to the DPI. With the margin of 24, text
// and bar run from 24 to 396, and the button from 308 to 396.
const RECT kStatusRect = {kMargin, 46, kWidth - kMargin, 66};
const RECT kBarRect = {kMargin, 76, kWidth - kMargin, 92};
const RECT kFiguresRect = {kMargin, 98, kWidth - kMargin, 116};
const RECT kButtonRect = {kWidth - kMargin - 88, 126, kWidth - kMargin, 154};
const COLORREF kTitleColour = RGB(255, 255, 0);
const COLORREF kBodyColour = RGB(44, 45, 51);
const COLORREF kTextColour = RGB(232, 226, 210);
const COLORREF kTroughColour = RGB(26, 27, 31);
const COLORREF kEdgeColour = RGB(96, 92, 84);
const COLORREF kFillColour = RGB(214, 170, 62);
const COLORREF kButtonColour = RGB(70, 66, 58);
const RECT kTitleRect = {8, 2, kWidth - 8, 25};
const wchar_t kTitle[] = L"潮汐行者OL 更新";

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour)
{
    // The stock DC brush takes its colour from the DC, so there is no brush to create or delete.
    SetDCBrushColor(dc, colour);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void FrameRectColour(HDC dc, const RECT& rect, COLORREF colour)
{
    // FrameRect draws its one-unit border inside the rectangle, which is why Draw insets the bar's
    // fill by one.
    SetDCBrushColor(dc, colour);
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Kilobytes round up, so 1 byte shows as "1 KB" and 1536 as "2 KB"; from 1048576 bytes on it is
// megabytes with one decimal, 1572864 giving "1.5 MB".
std::wstring SizeText(unsigned long long bytes)
{
    const unsigned long long kKiB = 1024, kMiB = 1024 * 1024;
    wchar_t text[32];
    if (bytes < kMiB)
        swprintf(text, 32, L"%llu KB", (bytes + kKiB - 1) / kKiB);
    else
        swprintf(text, 32, L"%.1f MB", double(bytes) / double(kMiB));
    return text;
}

}  // namespace

std::wstring FormatDownloadFigures(unsigned long long received, unsigned long long total)
{
    // A total of zero means the size is not known, so only the received amount is shown.
    if (total == 0) return L"已下载 " + SizeText(received);
    return L"已下载 " + SizeText(received) + L" / " + SizeText(total);
}

bool CFormUpdate::Open(const std::wstring& version)
{
    CAppState& app = AppState();
    const RECT bounds = {0, 0, kWidth, kHeight};
    SetRect(&bounds);
    if (!CKTForm::Create(app.szWindowClass, kTitle, app.hInstance, nullptr)) return false;
    SetWindowTextW(hwnd, kTitle);
    // Its own taskbar button carries the progress while the login screen is hidden.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_APPWINDOW);
    // Changes the stacking order alone: the flags keep position, size and activation as they are.
    if (app.topMost == 1) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    Frame().AddTo(*this, app.hInstance);
    // The button goes through the same set-up as the labels; its face is painted separately in
    // Draw.
    struct {
        CKTLabel* label;
        COLORREF colour;
    } const labels[] = {{&titleLabel, kTitleColour},
                        {&statusLabel, kTextColour},
                        {&figuresLabel, kTextColour},
                        {&button, kTextColour}};
    for (const auto& entry : labels) {
        entry.label->autoWidth = false;
        entry.label->SetTextColor(entry.colour, false);
        AddControl(entry.label);
    }
    button.SetTextFormat(DT_CENTER);
    button.cursor = LoadCursorW(nullptr, IDC_HAND);
    titleLabel.SetText(kTitle, false);
    statusLabel.SetText(L"正在下载更新 " + version, false);
    button.SetText(L"取消", false);
    // Without this reset, a window opened again after a notice would ignore every SetProgress.
    notice_ = false;
    received = total = 0;
    figuresLabel.SetText(FormatDownloadFigures(0, 0), false);

    // Taskbar progress is optional: if creation or HrInit fails, taskbar_ ends up empty and its
    // users skip it. HrInit has to succeed before other calls on the object.
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(taskbar_.ReleaseAndGetAddressOf()))) &&
        FAILED(taskbar_->HrInit()))
        taskbar_.Reset();

    PlaceBoundsCentred();
    LayoutControls();
    SetForegroundWindow(hwnd);
    // Keyboard focus is what brings Escape and Enter to WindowProc as WM_KEYDOWN.
    SetFocus(hwnd);
    UpdateWindow(hwnd);
    return true;
}

void CFormUpdate::LayoutControls()
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    Frame().Layout(*this, client.right, client.bottom);
    struct {
        CKTLabel* label;
        RECT rect;
    } const places[] = {
        {&titleLabel, kTitleRect}, {&statusLabel, kStatusRect}, {&figuresLabel, kFiguresRect}, {&button, kButtonRect}};
    for (const auto& entry : places) {
        const RECT at = Px(entry.rect);
        entry.label->SetRect(&at);
    }
}

void CFormUpdate::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    CKTForm::OnDpiChanged(newDpi, suggested);
    // The control rectangles are stored in scaled pixels, so they must be worked out again for the
    // new DPI.
    LayoutControls();
}

// Computed at each use, so the area SetProgress invalidates is the one Draw paints, at any DPI.
RECT CFormUpdate::BarRect() const
{
    return Px(kBarRect);
}

void CFormUpdate::SetProgress(unsigned long long receivedBytes, unsigned long long totalBytes)
{
    if (!hwnd || notice_) return;
    // Stored before anything is refreshed, because Draw and ShowTaskbarProgress read these
    // members.
    received = receivedBytes;
    total = totalBytes;
    figuresLabel.SetText(FormatDownloadFigures(received, total), true);
    const RECT bar = BarRect();
    InvalidateRect(hwnd, &bar, FALSE);
    ShowTaskbarProgress();
}

void CFormUpdate::ShowNotice(const std::wstring& text)
{
    if (!hwnd) return;
    notice_ = true;
    statusLabel.SetText(text, false);
    figuresLabel.SetText(std::wstring(), false);
    button.SetText(L"确定", false);
    if (taskbar_) taskbar_->SetProgressState(hwnd, TBPF_ERROR);
    // The whole window is repainted, since the bar must vanish as well as the texts change.
    InvalidateRect(hwnd, nullptr, FALSE);
    FlashWindow(hwnd, TRUE);
}

void CFormUpdate::ShowTaskbarProgress()
{
    if (!taskbar_) return;
    // With no known total there is no fraction to show, so the taskbar button runs its
    // indeterminate animation.
    if (total == 0) {
        taskbar_->SetProgressState(hwnd, TBPF_INDETERMINATE);
        return;
    }
    taskbar_->SetProgressState(hwnd, TBPF_NORMAL);
    taskbar_->SetProgressValue(hwnd, received, total);
}

void CFormUpdate::Draw(HDC dc)
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    // Painted from back to front: body, bar, button face, and last the controls through the base
    // class, so that texts lie on top.
    FillRectColour(dc, client, kBodyColour);
    if (!notice_) {
        RECT bar = BarRect();
        FillRectColour(dc, bar, kTroughColour);
        FrameRectColour(dc, bar, kEdgeColour);
        if (total > 0) {
            const int inner = bar.right - bar.left - 2;
            // Capped at total so that the fill cannot run past the frame. At 96 DPI inner is 370:
            // 50 of 200 bytes gives 92 after truncation, so the fill spans 25 to 117.
            const unsigned long long done = received < total ? received : total;
            RECT fill = {bar.left + 1, bar.top + 1, bar.left + 1 + int(done * unsigned(inner) / total), bar.bottom - 1};
            FillRectColour(dc, fill, kFillColour);
        }
    }
    const RECT face = button.GetRect();
    FillRectColour(dc, face, button.state == BUTTON_STATE_HOVER ? kEdgeColour : kButtonColour);
    FrameRectColour(dc, face, kFillColour);
    CKTForm::Draw(dc);
}

bool CFormUpdate::OnLButtonDown(WPARAM flags, const POINT* point)
{
    CKTForm::OnLButtonDown(flags, point);
    CKTBaseControl* control = ControlFromPoint(point);
    if (control == &titleBar || control == &titleLabel) {
        StartDrag();
        return true;
    }
    return control ? control->OnLButtonDown(flags, point) : false;
}

bool CFormUpdate::OnLButtonUp(WPARAM flags, const POINT* point)
{
    CKTBaseControl* control = ControlFromPoint(point);
    if (!control) return false;
    control->OnLButtonUp(flags, point);
    if (control != &button) return false;
    // Comes last because the callback may close this window; an empty callback is skipped.
    if (answered) answered();
    return true;
}

bool CFormUpdate::Close()
{
    // DestroyWindow sends WM_NCDESTROY before it returns, so hwnd is null by then and a second
    // Close does nothing.
    if (hwnd) DestroyWindow(hwnd);
    return true;
}

LRESULT CFormUpdate::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Kept from DefWindowProcW, which would destroy the window at once; whoever set answered
    // decides instead.
    case WM_CLOSE:
        if (answered) answered();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            if (answered) answered();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // Draw covers the whole client area
    case WM_NCDESTROY:
        hwnd = nullptr;
        // Open adds the same member controls again, so the list must not keep them from the
        // previous window.
        controls.clear();
        taskbar_.Reset();
        return 0;
    default:
        break;
    }
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}
