// Plays another program on the client's desktop: finds the client's windows by
// their class and by what they are (backdrop, login window, account popup, game
// window), waits for them, and posts them messages as any sender could. The
// demo walks through the screens with it.
//
//   poster wait ROLE [MS]                   until a window of ROLE is visible; prints "x y w h"
//   poster gone ROLE [MS]                   until no window of ROLE is visible
//   poster post ROLE MESSAGE [WPARAM [LPARAM]]
//   poster menu [MS]                        until a drop-down menu is up; prints "x y w h"
//   poster area                             prints the work area, "x y w h"
//   poster measure FACE HEIGHT TEXT         prints "w h", TEXT's size in that font
//
// ROLE is backdrop, login, popup or game. Exit code 0 when done, 1 when the
// window did not come (or go) in time, 2 on a usage error. A text is measured
// as the client's labels draw it, so the demo can tell texts on the screen apart.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t kClientClass[] = L"NimboPortico";
const wchar_t kMenuClass[] = L"#32768";
const DWORD kDefaultWaitMs = 15000;

enum class Role { None, Backdrop, Login, Popup, Game };

bool IsClientWindow(HWND window)
{
    wchar_t name[64] = {};
    return window && GetClassNameW(window, name, 64) && wcscmp(name, kClientClass) == 0;
}

// The screens' owners tell them apart: the login window is owned by the
// backdrop, the popup by the login window; the backdrop and the game window
// stand alone, and only the backdrop is layered.
Role RoleOf(HWND window)
{
    if (!IsClientWindow(window)) return Role::None;
    const HWND owner = GetWindow(window, GW_OWNER);
    if (!owner) {
        const bool layered = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
        return layered ? Role::Backdrop : Role::Game;
    }
    if (!IsClientWindow(owner)) return Role::None;
    return GetWindow(owner, GW_OWNER) ? Role::Popup : Role::Login;
}

Role ParseRole(const wchar_t* text)
{
    if (wcscmp(text, L"backdrop") == 0) return Role::Backdrop;
    if (wcscmp(text, L"login") == 0) return Role::Login;
    if (wcscmp(text, L"popup") == 0) return Role::Popup;
    if (wcscmp(text, L"game") == 0) return Role::Game;
    return Role::None;
}

struct Search {
    Role role;
    HWND found;
};

BOOL CALLBACK FindRole(HWND window, LPARAM param)
{
    Search* search = reinterpret_cast<Search*>(param);
    if (RoleOf(window) != search->role) return TRUE;
    search->found = window;
    return FALSE;
}

HWND WindowOf(Role role)
{
    Search search = {role, nullptr};
    EnumWindows(FindRole, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND VisibleWindowOf(Role role)
{
    const HWND window = WindowOf(role);
    return window && IsWindowVisible(window) ? window : nullptr;
}

HWND VisibleMenu()
{
    const HWND menu = FindWindowW(kMenuClass, nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

template <typename Condition>
bool WaitFor(Condition condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

bool ParseNumber(const wchar_t* text, unsigned long long* value)
{
    wchar_t* end = nullptr;
    *value = wcstoull(text, &end, 0);
    return end != text && *end == L'\0';
}

void PrintRect(const RECT& r)
{
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
}

void PrintRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    PrintRect(r);
}

// The size DrawTextW gives TEXT in the font a label creates for FACE and HEIGHT.
bool Measure(const wchar_t* face, int height, const wchar_t* text, SIZE* size)
{
    const HFONT font = CreateFontW(height, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, 0, 0, 0, FF_SWISS, face);
    const HDC dc = GetDC(nullptr);
    if (!font || !dc) {
        if (font) DeleteObject(font);
        if (dc) ReleaseDC(nullptr, dc);
        return false;
    }
    const HGDIOBJ old = SelectObject(dc, font);
    RECT box = {};
    DrawTextW(dc, text, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    *size = {box.right - box.left, box.bottom - box.top};
    return true;
}

int Usage()
{
    std::fputs("usage: poster wait|gone ROLE [MS] | post ROLE MESSAGE [WPARAM [LPARAM]] | menu [MS] | area |\n"
               "       measure FACE HEIGHT TEXT\n"
               "ROLE: backdrop, login, popup, game\n",
               stderr);
    return 2;
}

DWORD WaitArgument(int argc, wchar_t** argv, int index)
{
    unsigned long long ms = kDefaultWaitMs;
    if (index < argc && !ParseNumber(argv[index], &ms)) return kDefaultWaitMs;
    return DWORD(ms);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];

    if (command == L"menu") {
        HWND menu = nullptr;
        if (!WaitFor([&] { return (menu = VisibleMenu()) != nullptr; }, WaitArgument(argc, argv, 2))) return 1;
        PrintRect(menu);
        return 0;
    }
    if (command == L"area") {
        RECT work = {};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 1;
        PrintRect(work);
        return 0;
    }
    if (command == L"measure") {
        unsigned long long height = 0;
        SIZE size = {};
        if (argc != 5 || !ParseNumber(argv[3], &height) || height == 0 || height > 1000) return Usage();
        if (!Measure(argv[2], int(height), argv[4], &size)) return 1;
        std::printf("%ld %ld\n", size.cx, size.cy);
        return 0;
    }
    if (argc < 3) return Usage();
    const Role role = ParseRole(argv[2]);
    if (role == Role::None) return Usage();

    if (command == L"wait") {
        HWND window = nullptr;
        if (!WaitFor([&] { return (window = VisibleWindowOf(role)) != nullptr; }, WaitArgument(argc, argv, 3)))
            return 1;
        PrintRect(window);
        return 0;
    }
    if (command == L"gone") {
        return WaitFor([&] { return VisibleWindowOf(role) == nullptr; }, WaitArgument(argc, argv, 3)) ? 0 : 1;
    }
    if (command == L"post") {
        unsigned long long message = 0, wParam = 0, lParam = 0;
        if (argc < 4 || !ParseNumber(argv[3], &message)) return Usage();
        if (argc > 4 && !ParseNumber(argv[4], &wParam)) return Usage();
        if (argc > 5 && !ParseNumber(argv[5], &lParam)) return Usage();
        const HWND window = WindowOf(role);
        if (!window) return 1;
        return PostMessageW(window, UINT(message), WPARAM(wParam), LPARAM(lParam)) ? 0 : 1;
    }
    return Usage();
}
