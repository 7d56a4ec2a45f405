/*
 * Remembers where the game window stood and its zoom in an INI file, and works out where the
 * window may reopen on the monitors attached now. ReadWindowPlace only parses; ChooseWindowPlace
 * judges the saved values against a monitor list such as CurrentMonitors returns, and touches
 * neither file nor screen itself. Index 0 of that list is the last resort, which is why the
 * enumeration puts the primary monitor there. Zoom takes its own path through the same section and
 * falls back to 100.
 */
#include "services/window_place.h"

#include <algorithm>
#include <cwchar>

#include "services/storage.h"

// Must stay in ascending order with 200 last: NextZoomStep takes the first match from either end
// and names index 10 directly.
const int kZoomSteps[11] = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200};

namespace {
const wchar_t kSection[] = L"GameWindow";
const UINT kLowestDpi = 48;
const UINT kHighestDpi = 960;
// Far beyond any desktop: a value past it was not written by this program.
const LONG kFarthest = 1000000;
// The smallest window worth restoring, and how much of its title bar the user
// needs to see to take hold of it, at 96 DPI.
const int kMinWidth96 = 200;
const int kMinHeight96 = 100;
const int kGrip96 = 100;

// MulDiv rounds to the nearest pixel and keeps a 64-bit product: the 100 pixel grip becomes 150 at
// 144 DPI.
int Scale(int length, UINT dpi)
{
    return MulDiv(length, int(dpi), 96);
}

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

long long Overlap(const RECT& a, const RECT& b)
{
    RECT both = {};
    if (!IntersectRect(&both, &a, &b)) return 0;
    return static_cast<long long>(Width(both)) * Height(both);
}

long long DistanceSquared(POINT p, const RECT& r)
{
    // Right and bottom edges are exclusive, so with r spanning 0 to 1920 an x of 1919 gives 0 and
    // 1920 gives 1. The squares need 64 bits, as saved coordinates may reach a million.
    const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// One monitor alone must show the bar's full height and enough of its width; parts seen on two
// monitors are not added up. A top edge one pixel above every work area therefore fails.
bool TitleBarReachable(const RECT& window, UINT dpi, const std::vector<CMonitorArea>& monitors)
{
    const LONG bar = Scale(kTitleBarHeight96, dpi);
    const RECT strip = {window.left, window.top, window.right, window.top + bar};
    const LONG grip = std::min<LONG>(Scale(kGrip96, dpi), Width(window));
    for (const CMonitorArea& m : monitors) {
        RECT seen = {};
        if (IntersectRect(&seen, &strip, &m.work) && Height(seen) == bar && Width(seen) >= grip) return true;
    }
    return false;
}

// The size is cut down first, otherwise std::clamp could get a lower bound above its upper one,
// which is undefined. In a work area from 0 to 1920, a window 800 wide at 1800 moves to 1120.
RECT MovedInto(const RECT& window, const RECT& work)
{
    const LONG w = std::min(Width(window), Width(work)), h = std::min(Height(window), Height(work));
    const LONG left = std::clamp(window.left, work.left, work.right - w);
    const LONG top = std::clamp(window.top, work.top, work.bottom - h);
    return {left, top, left + w, top + h};
}

bool RectReadable(const CSavedPlace& saved)
{
    if (!saved.hasRect || saved.dpi < kLowestDpi || saved.dpi > kHighestDpi) return false;
    const RECT& r = saved.rect;
    // Checked before any width is taken, so the subtractions below cannot overflow. Reversed edges
    // give a negative size and fail the minimum.
    for (LONG v : {r.left, r.top, r.right, r.bottom})
        if (v < -kFarthest || v > kFarthest) return false;
    return Width(r) >= Scale(kMinWidth96, saved.dpi) && Height(r) >= Scale(kMinHeight96, saved.dpi);
}

// The monitor a rectangle belongs to: the one it covers most, else the one of
// that name, else the nearest.
size_t MonitorFor(const RECT& r, const std::wstring& name, const std::vector<CMonitorArea>& monitors)
{
    size_t best = 0;
    long long most = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const long long o = Overlap(r, monitors[i].monitor);
        // A strict comparison, so equal overlaps go to the earlier monitor.
        if (o > most) most = o, best = i;
    }
    if (most > 0) return best;
    for (size_t i = 0; i < monitors.size(); ++i)
        if (!name.empty() && monitors[i].name == name) return i;
    const POINT centre = {r.left + Width(r) / 2, r.top + Height(r) / 2};
    for (size_t i = 1; i < monitors.size(); ++i)
        if (DistanceSquared(centre, monitors[i].work) < DistanceSquared(centre, monitors[best].work)) best = i;
    return best;
}

// A whole decimal number and nothing else.
bool ReadNumber(const wchar_t* key, const std::wstring& file, long& value)
{
    const std::wstring text = IniReadString(kSection, key, L"", file);
    if (text.empty() || text.size() > 12) return false;
    wchar_t* end = nullptr;
    value = std::wcstol(text.c_str(), &end, 10);
    // wcstol skips leading blanks and takes a plus sign, hence the look at the first character. A
    // lone minus converts nothing and leaves end on it. Numbers out of range come back as the
    // limits of long, which RectReadable turns down.
    return end && *end == L'\0' && (iswdigit(text[0]) || text[0] == L'-');
}
}  // namespace

CPlaceChoice ChooseWindowPlace(const CSavedPlace& saved, const std::vector<CMonitorArea>& monitors)
{
    CPlaceChoice choice;
    if (monitors.empty()) return choice;
    const bool rectReadable = RectReadable(saved);
    if (!rectReadable && !saved.maximized) return choice;

    size_t at = 0;
    // For a maximised window the saved monitor name outranks the rectangle, which may lie on
    // another screen. With neither usable, index 0 stands.
    if (saved.maximized) {
        const auto named = std::find_if(monitors.begin(), monitors.end(),
                                        [&](const CMonitorArea& m) { return m.name == saved.monitor; });
        if (named != monitors.end())
            at = size_t(named - monitors.begin());
        else if (rectReadable)
            at = MonitorFor(saved.rect, saved.monitor, monitors);
    } else {
        at = MonitorFor(saved.rect, saved.monitor, monitors);
    }
    choice.kind = saved.maximized ? PlaceKind::Maximized : PlaceKind::Restored;
    choice.work = monitors[at].work;
    choice.dpi = monitors[at].dpi;
    if (!rectReadable) return choice;

    // The restored rectangle belongs to the monitor it lies on, wherever the window is maximised.
    const CMonitorArea& monitor = monitors[MonitorFor(saved.rect, saved.monitor, monitors)];
    // Replaces the DPI set above: it now goes with the restored rectangle, while work stays with
    // the monitor chosen first.
    choice.dpi = monitor.dpi;
    RECT r = saved.rect;
    // Only the size is scaled, the top left corner stays: from 96 to 144 DPI, edges 100 and 900
    // become 100 and 1300.
    if (monitor.dpi != saved.dpi) {
        r.right = r.left + MulDiv(Width(r), int(monitor.dpi), int(saved.dpi));
        r.bottom = r.top + MulDiv(Height(r), int(monitor.dpi), int(saved.dpi));
    }
    const bool tooLarge = Width(r) > Width(monitor.work) || Height(r) > Height(monitor.work);
    // Reachability is tested on all monitors, so a window whose title bar shows on a neighbour is
    // left where it was.
    if (tooLarge || !TitleBarReachable(r, monitor.dpi, monitors)) r = MovedInto(r, monitor.work);
    choice.hasRestored = true;
    choice.restored = r;
    return choice;
}

namespace {
BOOL CALLBACK AddMonitor(HMONITOR handle, HDC, LPRECT, LPARAM list)
{
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    // TRUE keeps the enumeration going, so a monitor that cannot be queried is merely left out.
    if (!GetMonitorInfoW(handle, &info)) return TRUE;
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // Looked up once at run time, because older Windows lacks this function. The library is never
    // freed, which keeps the pointer valid.
    static const ForMonitor forMonitor = [] {
        const HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<ForMonitor>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    UINT dpiX = 0, dpiY = 0;
    const int kEffectiveDpi = 0;
    if (!forMonitor || FAILED(forMonitor(handle, kEffectiveDpi, &dpiX, &dpiY)) || !dpiX) {
        const HDC screen = GetDC(nullptr);
        dpiX = screen ? UINT(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
        if (screen) ReleaseDC(nullptr, screen);
    }
    auto& monitors = *reinterpret_cast<std::vector<CMonitorArea>*>(list);
    // The clamp keeps the DPI inside the range RectReadable accepts.
    CMonitorArea area{info.szDevice, info.rcMonitor, info.rcWork, std::clamp<UINT>(dpiX, kLowestDpi, kHighestDpi)};
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
        // The work area as this process has it, which may be set apart from the monitor's own.
        RECT work = {};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) area.work = work;
        monitors.insert(monitors.begin(), area);
    } else {
        monitors.push_back(area);
    }
    return TRUE;
}
}  // namespace

std::vector<CMonitorArea> CurrentMonitors()
{
    std::vector<CMonitorArea> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

CSavedPlace ReadWindowPlace(const std::wstring& file)
{
    CSavedPlace place;
    long maximized = 0, dpi = 0, left = 0, top = 0, right = 0, bottom = 0;
    place.maximized = ReadNumber(L"Maximized", file, maximized) && maximized == 1;
    place.monitor = IniReadString(kSection, L"Monitor", L"", file);
    // All five numbers or no rectangle. The sign of dpi is tested before the cast, which would
    // turn a negative into a huge UINT.
    place.hasRect = ReadNumber(L"Dpi", file, dpi) && ReadNumber(L"Left", file, left) &&
                    ReadNumber(L"Top", file, top) && ReadNumber(L"Right", file, right) &&
                    ReadNumber(L"Bottom", file, bottom) && dpi > 0;
    if (place.hasRect) {
        place.dpi = UINT(dpi);
        place.rect = {left, top, right, bottom};
    }
    return place;
}

void WriteWindowPlace(const CSavedPlace& place, const std::wstring& file)
{
    IniWriteString(kSection, L"Maximized", place.maximized ? L"1" : L"0", file);
    IniWriteString(kSection, L"Monitor", place.monitor, file);
    const std::wstring none;
    // Without a rectangle the numbers are written empty, which ReadNumber refuses, so an older
    // rectangle cannot come back.
    const auto number = [&](long v) { return place.hasRect ? std::to_wstring(v) : none; };
    IniWriteString(kSection, L"Dpi", number(long(place.dpi)), file);
    IniWriteString(kSection, L"Left", number(place.rect.left), file);
    IniWriteString(kSection, L"Top", number(place.rect.top), file);
    IniWriteString(kSection, L"Right", number(place.rect.right), file);
    IniWriteString(kSection, L"Bottom", number(place.rect.bottom), file);
}

int ReadPlayerZoom(const std::wstring& file)
{
    long zoom = 0;
    if (!ReadNumber(L"Zoom", file, zoom)) return 100;
    return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), zoom) != std::end(kZoomSteps) ? int(zoom) : 100;
}

void WritePlayerZoom(int percent, const std::wstring& file)
{
    IniWriteString(kSection, L"Zoom", std::to_wstring(percent), file);
}

// The percent need not be a step itself: 120 goes up to 125 and down to 110. The ends hold, and
// direction 0 resets to 100.
int NextZoomStep(int percent, int direction)
{
    if (direction > 0) {
        for (int step : kZoomSteps)
            if (step > percent) return step;
        return kZoomSteps[10];
    }
    if (direction < 0) {
        for (int i = 10; i >= 0; --i)
            if (kZoomSteps[i] < percent) return kZoomSteps[i];
        return kZoomSteps[0];
    }
    return 100;
}
