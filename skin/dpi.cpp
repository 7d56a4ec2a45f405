/*
 * Finds the DPI of a window or of the system and scales 96-DPI lengths to it. The lookups try the
 * newer system functions first and fall back to the screen's device context. Their results pass
 * through SaneDpi, which keeps them from 1 to 960. Function pointers are looked up on the first
 * call and kept in statics.
 */
#include "skin/dpi.h"

#include <algorithm>

namespace {

const UINT kMaxDpi = 960;

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name)
{
    // Only from the system folder; a missing function means an older Windows.
    HMODULE loaded = GetModuleHandleW(module);
    // A module loaded here is not freed, because the callers keep the returned pointers.
    if (!loaded) loaded = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loaded) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

UINT ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : kBaseDpi;
}

}  // namespace

UINT SaneDpi(UINT dpi)
{
    if (dpi == 0) return kBaseDpi;
    return std::min(dpi, kMaxDpi);
}

int ScaleForDpi(int length, UINT dpi)
{
    dpi = SaneDpi(dpi);
    // Widened first, since 3,000,000 at 960 DPI would overflow an int product. At 120 DPI, 2 gives
    // (240 + 48) / 96 = 3, and -2 gives -3.
    const long long scaled = (long long)length * dpi;
    // Half up on both sides of zero, so that a mirrored layout stays a mirror.
    return int(scaled >= 0 ? (scaled + kBaseDpi / 2) / kBaseDpi : -((-scaled + kBaseDpi / 2) / kBaseDpi));
}

RECT ScaleForDpi(const RECT& r, UINT dpi)
{
    // Its corner and its size, as the pictures drawn for the DPI are sized.
    const int left = ScaleForDpi(r.left, dpi), top = ScaleForDpi(r.top, dpi);
    // At 120 DPI, edges 1 and 2 stay 1 and 2; scaling the right edge by itself would give 3, one
    // pixel too wide.
    return {left, top, left + ScaleForDpi(r.right - r.left, dpi), top + ScaleForDpi(r.bottom - r.top, dpi)};
}

UINT WindowDpi(HWND window)
{
    using ForWindow = UINT(WINAPI*)(HWND);
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const ForWindow forWindow = SystemFunction<ForWindow>(L"user32.dll", "GetDpiForWindow");
    static const ForMonitor forMonitor = SystemFunction<ForMonitor>(L"shcore.dll", "GetDpiForMonitor");
    // A result of 0 falls through to the monitor's DPI.
    if (window && forWindow)
        if (const UINT dpi = forWindow(window)) return SaneDpi(dpi);
    if (window && forMonitor) {
        UINT x = 0, y = 0;
        const int kEffectiveDpi = 0;
        if (SUCCEEDED(forMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) && x)
            return SaneDpi(x);
    }
    return SaneDpi(ScreenDpi());
}

UINT SystemDpi()
{
    using ForSystem = UINT(WINAPI*)();
    static const ForSystem forSystem = SystemFunction<ForSystem>(L"user32.dll", "GetDpiForSystem");
    if (forSystem)
        if (const UINT dpi = forSystem()) return SaneDpi(dpi);
    return SaneDpi(ScreenDpi());
}

int PageZoomFor(UINT windowDpi)
{
    // A window at 144 on a 96-DPI system gives 150; on a 144-DPI system it gives 100.
    return MulDiv(100, int(SaneDpi(windowDpi)), int(SystemDpi()));
}

UINT DpiThatFits(UINT dpi, SIZE size, const RECT& area)
{
    const long long width = area.right - area.left, height = area.bottom - area.top;
    // Counting down makes the first fit the largest: 1000x600 in 1920x1040, wanted at 192, stops
    // at 166, where the height is 1038.
    for (dpi = SaneDpi(dpi); dpi > kBaseDpi; --dpi)
        if (ScaleForDpi(size.cx, dpi) <= width && ScaleForDpi(size.cy, dpi) <= height) return dpi;
    return kBaseDpi;
}
