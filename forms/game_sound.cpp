/*
 * Mirrors the sound settings into a menu and carries out its commands. PrepareSoundItems reads the
 * current state each time; OnSoundCommand flips it without touching the menu, so the ticks are
 * current only after the menu is prepared again.
 */
#include "forms/game_sound.h"

#include "res/resource.h"
#include "services/app_state.h"

namespace {
void (*g_hide)() = nullptr;
std::wstring g_keyText;

void Tick(HMENU menu, UINT item, bool on)
{
    CheckMenuItem(menu, item, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}
}  // namespace

void SetHideCommand(void (*hide)(), const std::wstring& keyText)
{
    g_hide = hide;
    g_keyText = keyText;
}

void PrepareSoundItems(HMENU menu)
{
    const CClientSound& sound = AppState().sound;
    Tick(menu, ID_SETTINGS_MUTE, sound.Muted());
    Tick(menu, ID_SETTINGS_MUTE_HIDDEN, sound.MuteWhenHidden());
    // The label is rebuilt whole, so repeated calls never append the key twice; the tab moves the
    // key into the menu's shortcut column.
    std::wstring text = L"隐藏游戏";
    if (!g_keyText.empty()) text += L"\t" + g_keyText;
    ModifyMenuW(menu, ID_SETTINGS_HIDE, MF_BYCOMMAND | MF_STRING | (g_hide ? MF_ENABLED : MF_GRAYED),
                ID_SETTINGS_HIDE, text.c_str());
}

bool OnSoundCommand(UINT command)
{
    CClientSound& sound = AppState().sound;
    switch (command) {
    case ID_SETTINGS_MUTE:
        sound.SetMuted(!sound.Muted());
        return true;
    case ID_SETTINGS_MUTE_HIDDEN:
        sound.SetMuteWhenHidden(!sound.MuteWhenHidden());
        return true;
    case ID_SETTINGS_HIDE:
        // With no hide function set, the command still counts as handled.
        if (g_hide) g_hide();
        return true;
    default:
        return false;
    }
}
