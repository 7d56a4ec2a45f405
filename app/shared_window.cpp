#include "app/shared_window.h"

#include "app/global_module.h"
#include "res/resource.h"

ATOM RegisterSharedWindowClass(HINSTANCE instance, const wchar_t* className)
{
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_GAME));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = SharedWindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return RegisterClassExW(&wc);
}

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages go to the screen that owns the handle; messages that arrive while
    // a window is still being created (no handle stored yet) go to the default.
    if (CGlobalModule* app = AppIfAny()) {
        if (window == app->formLogin.GetHwnd()) return app->formLogin.WindowProc(window, message, wParam, lParam);
        if (window == app->formBack.GetHwnd()) return app->formBack.WindowProc(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
