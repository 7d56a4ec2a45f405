#include "forms/form_login.h"

#include "app/global_module.h"
#include "app/messages.h"

namespace {
// Captionless and not resizable, with a system menu and a minimise box.
const LONG_PTR kStyleKeep = 0x7F30FF7F;
const LONG_PTR kStyleAdd = WS_SYSMENU | WS_MINIMIZEBOX;
}  // namespace

bool ConfirmExit(HWND owner)
{
    return MessageBoxW(owner, L"此操作将退出游戏，是否继续？", L"提示", MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

bool CFormLogin::CreateBare()
{
    CGlobalModule& app = App();
    const bool created = Create(app.szWindowClass, app.szTitle, app.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & kStyleKeep) | kStyleAdd);
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    exStyle &= ~LONG_PTR(WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
    return created;
}

LRESULT CFormLogin::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CKTForm::WindowProc(window, message, wParam, lParam) == 0) return 0;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE_CLIENT:
        Close();
        return 0;
    case WM_CONFIRM_EXIT:
        if (ConfirmExit(window)) {
            PostQuitMessage(0);
            Close();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
