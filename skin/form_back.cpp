// The backdrop is a per-pixel-alpha layered window: its content is set once
// with UpdateLayeredWindow from the premultiplied picture, and the system keeps
// showing it through every move; it never paints.

#include "skin/form_back.h"

#include "base/start_marks.h"
#include "res/resource.h"
#include "skin/gdi_handles.h"
#include "skin/skin_image.h"

namespace {
const WPARAM kDragMove = SC_MOVE | HTCAPTION;
const LONG_PTR kClassSpecificStyle = 0x80;
}  // namespace

bool CFormBack::Initialize(HINSTANCE instance, const wchar_t* className, const wchar_t* title, bool onTop)
{
    instance_ = instance;
    topMost = onTop;
    Create(className, title, instance, nullptr);

    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    style &= ~LONG_PTR(WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                       WS_MAXIMIZEBOX | kClassSpecificStyle);
    style |= WS_SYSMENU | WS_MINIMIZEBOX;
    SetWindowLongPtrW(hwnd, GWL_STYLE, style);

    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    exStyle &= ~LONG_PTR(WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE);
    exStyle |= WS_EX_LAYERED;
    if (topMost) exStyle |= WS_EX_TOPMOST;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    // Into the band before it owns any window: Wine does not move an owner there once it has.
    if (topMost) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    UpdateBackdrop();
    return true;
}

void CFormBack::UpdateBackdrop()
{
    const RECT bounds = Px(rect);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    CWindowDC windowDC(hwnd);
    CMemoryDC memory(windowDC.Get());
    // The picture drawn for this DPI, or the nearest larger one scaled to it.
    const CSkinSet set = ChooseSkinSet(dpi);
    CSkinImage picture;
    bool loaded = false;
    if (set.dpi == dpi) {
        const HRSRC resource = FindResourceW(instance_, MAKEINTRESOURCEW(SkinIdInSet(IDP_BACKDROP, set.set)), L"PNG");
        loaded = LoadRoundedPngResource(instance_, resource, picture);
    } else {
        loaded = LoadSkinImageForDpi(instance_, picture, IDP_BACKDROP, dpi);
    }
    StartMark("backdrop picture taken");
    // A picture of the window's size is handed over as it is; any other is drawn into one.
    const bool asItIs = loaded && picture.HasAlpha() && picture.Width() == width && picture.Height() == height;
    CBitmapHandle canvas(asItIs ? nullptr : CreateCompatibleBitmap(windowDC.Get(), width, height));
    CSelectObject select(memory.Get(), asItIs ? picture.Bitmap() : canvas.Get());
    if (!asItIs && !picture.IsNull()) picture.DrawAtOrigin(memory.Get());

    POINT origin = {0, 0}, source = {0, 0};
    SIZE size = {width, height};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, windowDC.Get(), &origin, &size, memory.Get(), &source, 0, &blend, ULW_ALPHA);
    StartMark("backdrop: UpdateLayeredWindow done");
}

bool CFormBack::OnLButtonDown(WPARAM, const POINT*)
{
    SendMessageW(hwnd, WM_SYSCOMMAND, kDragMove, 0);
    return true;
}

void CFormBack::OnDpiChanged(UINT newDpi, const RECT& suggested)
{
    CKTForm::OnDpiChanged(newDpi, suggested);
    UpdateBackdrop();
}

void CFormBack::OnMove()
{
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    if (HWND carried = carried_ ? carried_->GetHwnd() : nullptr)
        SetWindowPos(carried, HWND_TOP, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CFormBack::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}
