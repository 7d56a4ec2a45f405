#pragma once

#include <windows.h>

#include <string>

// Deletes cached pages, images and scripts from the URL cache; entries whose
// names contain "Cookie" or "Visited" (cookies and history) stay.
void ClearUrlCache();

// The temporary folder with its trailing backslash, cached; empty when unknown.
std::wstring GetTempDir();

// True when the process token reports elevation.
bool IsElevated();

// 64 on a 64-bit Windows (also for this 32-bit process), else 32.
int GetOsBits();

// Where the platform browser records its install folder, by the bitness of Windows.
struct PlatformBrowserKey {
    const wchar_t* path;  // under HKEY_LOCAL_MACHINE
    REGSAM access;
};
PlatformBrowserKey PlatformBrowserKeyFor(int osBits);

// The platform browser's folder from the registry followed by suffix; empty when
// it is not installed.
std::wstring FindPlatformBrowser(const wchar_t* suffix);

// The current local time formatted with wcsftime; empty on failure.
std::wstring FormatLocalTime(const wchar_t* format);
