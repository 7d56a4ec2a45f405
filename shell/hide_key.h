#pragma once

#include <windows.h>

#include <string>

class CGlobalModule;

// The key that hides the whole client at once (and mutes it), and brings it
// back as it was: [HideKey] Key in Portico.ini, Ctrl+Alt+H unless set,
// "none" for no key.

struct CHotKey {
    UINT modifiers = 0;  // MOD_CONTROL, MOD_ALT, MOD_SHIFT, MOD_WIN
    UINT key = 0;        // virtual-key code: A to Z, 0 to 9, F1 to F24
};

enum class HotKeySetting { Key, None, Invalid };

extern const wchar_t kDefaultHideKey[];
// The id the client's own key is registered under; any other id is not ours.
const int kHideHotKeyId = 0x4850;

// "Ctrl+Alt+H" and the like, in any case, spaces around each plus sign allowed.
// A key needs Ctrl, Alt or Win with it, so that no typing is taken away.
HotKeySetting ParseHotKey(const std::wstring& text, CHotKey* key);
std::wstring HotKeyText(const CHotKey& key);

// Reads the setting and registers the key on the login window. A key another
// program holds is reported once, in the log and in a balloon, and not taken.
void InstallHideKey(CGlobalModule& app);
// Gives the key back; the login window is going.
void RemoveHideKey(CGlobalModule& app);
// WM_HOTKEY for the login window; true when it was the client's own key.
bool OnHideHotKey(CGlobalModule& app, WPARAM id, LPARAM keys);
// Hides every window of the client (and its tray icon) or brings them back.
void ToggleClientHidden(CGlobalModule& app);
bool ClientHidden();
// Brings back a client hidden by its key; nothing otherwise.
void ShowHiddenClient(CGlobalModule& app);
// The game window was moved, shown, hidden, minimised or restored.
void NoteGameWindowState(CGlobalModule& app);
// How many times this run told the player the key is taken.
int HideKeyNoticesShown();
