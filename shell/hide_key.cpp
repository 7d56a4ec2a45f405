/*
 * Registers one system-wide hot key that hides the client's windows, tray icon and sound together
 * and brings them back. InstallHideKey reads the setting, falls back to the default and registers
 * the key on the login window; WM_HOTKEY then goes through OnHideHotKey to ToggleClientHidden.
 * HideFromMenu leads to the same toggle, so hiding works without a registered key too. g_hidden
 * remembers what was hidden, and its active flag decides which way the toggle goes. The globals
 * have no lock, and both the hot key and the window enumeration are tied to a thread, so calls
 * belong on the thread that owns the windows.
 */
#include "shell/hide_key.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/log.h"
#include "forms/form_game.h"
#include "forms/game_sound.h"
#include "services/storage.h"
#include "services/text.h"
#include "shell/global_module.h"

namespace {

const wchar_t kSection[] = L"HideKey";
const wchar_t kKey[] = L"Key";
const size_t kMaxKeyText = 40;
const UINT kNoRepeat = 0x4000;  // MOD_NOREPEAT: holding the key down hides once
const UINT kNoticeIconId = 157;
const UINT kNoticeMs = 15000;

// g_key and g_owner count only while g_registered is true; RemoveHideKey leaves the old g_key in
// place.
CHotKey g_key;
bool g_registered = false;
HWND g_owner = nullptr;
int g_notices = 0;
HWND g_noticeWindow = nullptr;
UINT_PTR g_noticeTimer = 0;

// What the key hid, to be shown again just so.
struct CHiddenClient {
    bool active = false;
    std::vector<HWND> windows;  // in the order they were shown
    HWND game = nullptr;        // the game window whose tray icon went
    HWND front = nullptr;
} g_hidden;

std::wstring Trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    return text;
}

// Returns 0 for anything that is not an allowed key. The virtual-key codes of letters and digits
// equal their uppercase characters, so those are returned as they are.
UINT KeyOf(const std::wstring& piece)
{
    if (piece.size() == 1) {
        const wchar_t c = wchar_t(std::towupper(piece[0]));
        if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
        return 0;
    }
    if ((piece.size() == 2 || piece.size() == 3) && (piece[0] == L'f' || piece[0] == L'F')) {
        int number = 0;
        for (size_t i = 1; i < piece.size(); ++i) {
            if (piece[i] < L'0' || piece[i] > L'9') return 0;
            number = number * 10 + (piece[i] - L'0');
        }
        // "F12" gives VK_F1 + 11; "F0", "F05" and "F25" are refused.
        if (piece[1] != L'0' && number >= 1 && number <= 24) return VK_F1 + number - 1;
    }
    return 0;
}

// Does nothing when no balloon is up. The shell finds the icon by the window and id it was added
// with, which is why g_noticeWindow is cleared last.
void RemoveNotice()
{
    if (g_noticeTimer) KillTimer(nullptr, g_noticeTimer);
    g_noticeTimer = 0;
    if (!g_noticeWindow) return;
    NOTIFYICONDATAW icon = {};
    icon.cbSize = kTrayIconRecordSize;
    icon.hWnd = g_noticeWindow;
    icon.uID = kNoticeIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
    g_noticeWindow = nullptr;
}

// The timer has no window, so this runs from the thread's message loop, and the timer would fire
// again if RemoveNotice did not kill it.
void CALLBACK NoticeOver(HWND, UINT, UINT_PTR, DWORD)
{
    RemoveNotice();
}

// Not modal: the player may be in the middle of something else.
void ShowTakenNotice(CGlobalModule& app, const std::wstring& keyText)
{
    ++g_notices;
    NOTIFYICONDATAW icon = {};
    icon.cbSize = kTrayIconRecordSize;
    icon.hWnd = app.GetLoginHwnd();
    icon.uID = kNoticeIconId;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    icon.hIcon = LoadGameIcon(app.hInstance, SM_CXSMICON, SM_CYSMICON);
    // The record was zeroed and each copy stops one character short of its array, so a text that
    // is cut still ends in a null.
    wcsncpy(icon.szTip, app.szTitle, ARRAYSIZE(icon.szTip) - 1);
    const std::wstring text = L"隐藏游戏的快捷键 " + keyText + L" 已被其他程序占用，可在“设置”菜单中隐藏游戏。";
    wcsncpy(icon.szInfo, text.c_str(), ARRAYSIZE(icon.szInfo) - 1);
    wcsncpy(icon.szInfoTitle, L"快捷键不可用", ARRAYSIZE(icon.szInfoTitle) - 1);
    icon.dwInfoFlags = NIIF_INFO;
    // The shell keeps a copy of the icon.
    const bool added = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
    if (icon.hIcon) DestroyIcon(icon.hIcon);
    if (!added) return;
    g_noticeWindow = icon.hWnd;
    g_noticeTimer = SetTimer(nullptr, 0, kNoticeMs, NoticeOver);
}

struct CWindowList {
    std::vector<HWND>* windows;
};

// The boxes and dialogs one of the client's windows owns go with it.
BOOL CALLBACK AddOwnedWindow(HWND window, LPARAM param)
{
    std::vector<HWND>& windows = *reinterpret_cast<CWindowList*>(param)->windows;
    const HWND owner = GetWindow(window, GW_OWNER);
    if (!owner || !IsWindowVisible(window)) return TRUE;
    // A screen listed by the caller may itself be owned by another; it keeps its one place in the
    // order.
    if (std::find(windows.begin(), windows.end(), window) != windows.end()) return TRUE;
    if (std::find(windows.begin(), windows.end(), owner) == windows.end()) return TRUE;
    windows.push_back(window);
    return TRUE;
}

void HideFromMenu()
{
    if (CGlobalModule* app = AppIfAny()) ToggleClientHidden(*app);
}

}  // namespace

const wchar_t kDefaultHideKey[] = L"Ctrl+Alt+H";

HotKeySetting ParseHotKey(const std::wstring& text, CHotKey* key)
{
    const std::wstring whole = Trimmed(text);
    if (Lower(whole) == L"none") return HotKeySetting::None;
    if (whole.empty() || whole.size() > kMaxKeyText) return HotKeySetting::Invalid;
    // Modifiers, each once, then the key: a trailing "+" leaves no key.
    const std::vector<std::wstring> pieces = SplitString(whole, L'+');
    if (pieces.empty() || whole.back() == L'+') return HotKeySetting::Invalid;
    // Built aside, so *key changes only when the result is Key. InstallHideKey relies on this to
    // keep the default when the setting is invalid.
    CHotKey parsed;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::wstring name = Lower(Trimmed(pieces[i]));
        UINT modifier = 0;
        if (name == L"ctrl" || name == L"control") modifier = MOD_CONTROL;
        else if (name == L"alt") modifier = MOD_ALT;
        else if (name == L"shift") modifier = MOD_SHIFT;
        else if (name == L"win") modifier = MOD_WIN;
        // "Ctrl+Control+H" is refused here, since both names give the same modifier.
        if (!modifier || (parsed.modifiers & modifier)) return HotKeySetting::Invalid;
        parsed.modifiers |= modifier;
    }
    parsed.key = KeyOf(Trimmed(pieces.back()));
    // Shift alone is not enough: "Shift+H" is Invalid, "Ctrl+Shift+H" is a key.
    if (!parsed.key || !(parsed.modifiers & (MOD_CONTROL | MOD_ALT | MOD_WIN))) return HotKeySetting::Invalid;
    *key = parsed;
    return HotKeySetting::Key;
}

// The order of the modifiers is fixed, whatever the setting had: "alt+ctrl+h" reads back as
// "Ctrl+Alt+H".
std::wstring HotKeyText(const CHotKey& key)
{
    std::wstring text;
    if (key.modifiers & MOD_CONTROL) text += L"Ctrl+";
    if (key.modifiers & MOD_ALT) text += L"Alt+";
    if (key.modifiers & MOD_SHIFT) text += L"Shift+";
    if (key.modifiers & MOD_WIN) text += L"Win+";
    if (key.key >= VK_F1 && key.key <= VK_F24)
        text += L"F" + std::to_wstring(key.key - VK_F1 + 1);
    else
        text += wchar_t(key.key);
    return text;
}

void InstallHideKey(CGlobalModule& app)
{
    // Installing again first gives back the earlier key, because the same id is used each time.
    RemoveHideKey(app);
    // Set before the setting is read, so that the command exists, with no key text, when "none" or
    // a taken key ends this method early.
    SetHideCommand(HideFromMenu, std::wstring());
    const std::wstring setting = IniReadString(kSection, kKey, L"");
    CHotKey key;
    ParseHotKey(kDefaultHideKey, &key);
    if (!setting.empty()) {
        const HotKeySetting result = ParseHotKey(setting, &key);
        if (result == HotKeySetting::None) return;
        if (result == HotKeySetting::Invalid)
            Log(L"the hiding key \"" + setting.substr(0, kMaxKeyText) + L"\" is not a key: " + kDefaultHideKey +
                L" instead");
    }
    const HWND owner = app.GetLoginHwnd();
    bool taken = RegisterHotKey(owner, kHideHotKeyId, key.modifiers | kNoRepeat, key.key) != FALSE;
    // Systems before Windows 7 know no MOD_NOREPEAT.
    if (!taken && GetLastError() == ERROR_INVALID_PARAMETER)
        taken = RegisterHotKey(owner, kHideHotKeyId, key.modifiers, key.key) != FALSE;
    const std::wstring text = HotKeyText(key);
    if (!taken) {
        Log(L"the hiding key " + text + L" is held by another program: not taken");
        ShowTakenNotice(app, text);
        return;
    }
    g_key = key;
    g_registered = true;
    // Kept because the key must be unregistered with the same window it was registered on.
    g_owner = owner;
    SetHideCommand(HideFromMenu, text);
}

void RemoveHideKey(CGlobalModule&)
{
    RemoveNotice();
    if (g_registered) UnregisterHotKey(g_owner, kHideHotKeyId);
    g_registered = false;
    g_owner = nullptr;
    // Only the record is dropped: windows hidden at this moment are not shown again.
    g_hidden = CHiddenClient();
    SetHideCommand(nullptr, std::wstring());
}

bool OnHideHotKey(CGlobalModule& app, WPARAM id, LPARAM keys)
{
    // Any program can post WM_HOTKEY: only our id, with our key, counts.
    if (!g_registered || id != WPARAM(kHideHotKeyId)) return false;
    // The low word holds the modifiers and the high word the virtual key: Ctrl+Alt+H arrives as 3
    // and 0x48.
    if ((LOWORD(keys) & ~kNoRepeat) != g_key.modifiers || HIWORD(keys) != g_key.key) return false;
    ToggleClientHidden(app);
    return true;
}

bool ClientHidden()
{
    return g_hidden.active;
}

void ToggleClientHidden(CGlobalModule& app)
{
    if (g_hidden.active) {
        ShowHiddenClient(app);
        return;
    }
    CHiddenClient hidden;
    hidden.active = true;
    // Read before any window is hidden, since hiding the active one moves the foreground
    // elsewhere.
    hidden.front = GetForegroundWindow();
    const HWND popup = app.pFormQQLogin ? app.pFormQQLogin->GetHwnd() : nullptr;
    const HWND game = app.pFormGame ? app.pFormGame->GetHwnd() : nullptr;
    // Bottom to top, as they are shown again.
    for (HWND window : {app.GetBackdropHwnd(), app.GetLoginHwnd(), game, popup, app.formUpdate.GetHwnd()})
        if (window && IsWindowVisible(window)) hidden.windows.push_back(window);
    CWindowList list = {&hidden.windows};
    // Runs after the screens are listed, because AddOwnedWindow takes only windows whose owner is
    // in the list.
    EnumThreadWindows(GetCurrentThreadId(), AddOwnedWindow, reinterpret_cast<LPARAM>(&list));
    for (HWND window : hidden.windows) ShowWindow(window, SW_HIDE);
    if (app.pFormGame && app.pFormGame->trayIconAdded) {
        // Stays null when there was no tray icon, so that showing the client does not add one.
        hidden.game = game;
        app.pFormGame->RemoveTrayIcon();
    }
    g_hidden = hidden;
    app.sound.SetClientHidden(true);
    Log(L"client hidden by its key");
}

void ShowHiddenClient(CGlobalModule& app)
{
    if (!g_hidden.active) return;
    // Copied and cleared first: window procedures that run during the calls below find the client
    // no longer hidden, and a nested call returns at once.
    const CHiddenClient hidden = g_hidden;
    g_hidden = CHiddenClient();
    // Windows that went while hidden (a game window the page closed) stay gone.
    for (HWND window : hidden.windows)
        if (IsWindow(window)) ShowWindow(window, SW_SHOWNA);
    // The game window may have been replaced while hidden; the icon returns only to the one that
    // lost it.
    if (app.pFormGame && hidden.game == app.pFormGame->GetHwnd())
        app.pFormGame->AddTrayIcon(app.pFormGame->trayIcon.hIcon);
    // The windows were shown without activation, so the focus comes back only if one of them had
    // it. If another program was in front, it is not disturbed.
    for (HWND window : hidden.windows)
        if (window == hidden.front) SetForegroundWindow(window);
    app.sound.SetClientHidden(false);
    NoteGameWindowState(app);
    Log(L"client shown again by its key");
}

void NoteGameWindowState(CGlobalModule& app)
{
    const HWND game = app.pFormGame ? app.pFormGame->GetHwnd() : nullptr;
    // With no game window the answer is false, not out of sight.
    app.sound.SetGameOutOfSight(game && IsWindow(game) && (IsIconic(game) || !IsWindowVisible(game)));
}

int HideKeyNoticesShown()
{
    return g_notices;
}
