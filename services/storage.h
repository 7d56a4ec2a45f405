#pragma once

#include <string>

#include "base/paths.h"

// The client's per-user folders and its INI files. Folder paths end with a backslash.

// %APPDATA%\Tovra游戏\dqv\, created with its parents on the first call and cached.
// Empty when no application-data folder can be had: the client then writes
// nothing, and every path below is empty too.
std::wstring GetDataDir();
// GetDataDir() + "Upgrade\", created on every call.
std::wstring GetUpgradeDir();
std::wstring GetIniPath();             // data folder + "Portico.ini"
std::wstring GetLastUpgradeIniPath();  // Upgrade folder + "LastUpgrade.ini"
std::wstring GetUpdaterPath();         // Upgrade folder + "NimboPorticoUpgrade.exe"

// The data folder under the first of these application-data folders that is a
// full path (a drive or a network share); empty when neither is.
std::wstring DataDirFor(const std::wstring& shellAppData, const std::wstring& environmentAppData);
// A new GUID as 8-4-4-4-12 upper-case hexadecimal digits, no braces.
std::wstring NewGuidText();

// INI access; an empty file means GetIniPath(), and without one reads give their
// defaults and writes do nothing. Values longer than 259 characters
// are cut; a failed write is not reported. A written value loses its line breaks.
std::wstring IniReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                           const std::wstring& file = std::wstring());
int IniReadInt(const wchar_t* section, const wchar_t* key, int defaultValue,
               const std::wstring& file = std::wstring());
void IniWriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value,
                    const std::wstring& file = std::wstring());
