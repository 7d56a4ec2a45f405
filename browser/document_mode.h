#pragma once

#include <windows.h>

#include <string>

// The browser control shows pages in an old document mode unless the program opts
// in by its executable's name. A value already there (the user's or an
// administrator's) is left alone.

// Run once at start-up, for this executable.
void OptInBrowserDocumentMode();

// The opt-in for executableName (a file name such as "NimboPortico.exe"). True when
// the value was written; false when one was there already or the registry refused.
bool OptInBrowserDocumentModeFor(const std::wstring& executableName);

// Where the opt-in lives under HKEY_CURRENT_USER, and the mode it asks for.
extern const wchar_t kBrowserEmulationKey[];
constexpr DWORD kBrowserDocumentMode = 11001;
