/*
 * Finds the client's per-user folders, builds the file paths in them and reads and writes INI
 * values there. Every path starts from GetDataDir, which asks the shell and the environment for
 * the application-data folder and lets DataDirFor choose. An unknown folder travels as an empty
 * string through FileIn and IniFile, so the INI functions can stop before they touch the disk.
 */
#include "services/storage.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace {

// Counts the terminator, which leaves 259 characters for the value.
const int kIniValueCapacity = 260;

// Only a full path names one place whatever the current directory is.
bool IsAbsolutePath(const std::wstring& path)
{
    // The backslash after the colon is required: "C:dir" depends on the current directory of drive
    // C and is refused. So is "C:/dir", as only backslashes are accepted.
    const bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    return drive || unc;
}

std::wstring ShellAppDataDir()
{
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return std::wstring();
    return path;
}

std::wstring EnvironmentAppDataDir()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", path, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means path holds nothing usable.
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// A file in a folder that may be unknown; then the file is unknown too.
std::wstring FileIn(const std::wstring& folder, const wchar_t* name)
{
    return folder.empty() ? std::wstring() : folder + name;
}

std::wstring IniFile(const std::wstring& file)
{
    return file.empty() ? GetIniPath() : file;
}

}  // namespace

std::wstring DataDirFor(const std::wstring& shellAppData, const std::wstring& environmentAppData)
{
    // The environment names the same roaming folder when the shell's record of it is broken.
    for (const std::wstring* appData : {&shellAppData, &environmentAppData}) {
        if (IsAbsolutePath(*appData)) return AddBackslash(*appData) + L"Tovra游戏\\" + L"dqv" + L"\\";
    }
    return std::wstring();
}

std::wstring GetDataDir()
{
    static std::wstring dataDir;
    // Only a folder that was found is kept; after an empty result the next call looks again. Once
    // kept, the folder is neither looked up nor created a second time.
    if (dataDir.empty()) {
        dataDir = DataDirFor(ShellAppDataDir(), EnvironmentAppDataDir());
        if (!dataDir.empty()) CreateDirTree(dataDir.c_str());
    }
    return dataDir;
}

std::wstring GetUpgradeDir()
{
    if (GetDataDir().empty()) return std::wstring();
    const std::wstring dir = GetDataDir() + L"Upgrade\\";
    CreateDirTree(dir.c_str());
    return dir;
}

std::wstring GetIniPath()
{
    return FileIn(GetDataDir(), L"Portico.ini");
}

std::wstring GetLastUpgradeIniPath()
{
    return FileIn(GetUpgradeDir(), L"LastUpgrade.ini");
}

std::wstring GetUpdaterPath()
{
    return FileIn(GetUpgradeDir(), L"NimboPorticoUpgrade.exe");
}

std::wstring NewGuidText()
{
    static std::wstring last;
    GUID guid;
    // If no GUID can be made, the last one is returned again, or an empty string when there has
    // been none.
    if (CoCreateGuid(&guid) == S_OK) {
        wchar_t text[128];
        swprintf(text, 128, L"%.8lX-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", guid.Data1, guid.Data2,
                 guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                 guid.Data4[5], guid.Data4[6], guid.Data4[7]);
        last = text;
    }
    return last;
}

std::wstring IniReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                           const std::wstring& file)
{
    const std::wstring path = IniFile(file);
    // A null default is legal here but cannot be turned into a std::wstring, so it becomes an
    // empty string.
    if (path.empty()) return defaultValue ? defaultValue : L"";
    wchar_t value[kIniValueCapacity] = {};
    GetPrivateProfileStringW(section, key, defaultValue, value, kIniValueCapacity, path.c_str());
    return value;
}

int IniReadInt(const wchar_t* section, const wchar_t* key, int defaultValue, const std::wstring& file)
{
    const std::wstring path = IniFile(file);
    if (path.empty()) return defaultValue;
    // The default applies only when the key is missing; text that is not a number reads as 0. The
    // call returns an unsigned value, and the cast brings negative numbers back.
    return int(GetPrivateProfileIntW(section, key, defaultValue, path.c_str()));
}

void IniWriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value, const std::wstring& file)
{
    const std::wstring path = IniFile(file);
    if (path.empty()) return;
    // A value is one line: a line break in it (a page URL may carry one) would
    // write keys and sections of its own.
    std::wstring line = value;
    // Only the break characters go and the text around them is joined: "a", a line break and
    // "Key=1" are stored as the single value "aKey=1".
    line.erase(std::remove_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               line.end());
    WritePrivateProfileStringW(section, key, line.c_str(), path.c_str());
}
