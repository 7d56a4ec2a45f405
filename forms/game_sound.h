#pragma once

#include <windows.h>

#include <string>

// The game window's sound and hiding items of its settings menu.

// What hiding the game does and the key that does it too (empty: no key); set
// by the owner of the screens, which alone can hide them all.
void SetHideCommand(void (*hide)(), const std::wstring& keyText);
// Ticks the sound items as they stand and names the hiding key beside its item.
void PrepareSoundItems(HMENU menu);
// Carries out a sound or hiding command; false for any other command.
bool OnSoundCommand(UINT command);
