/*
 * Works out where the client keeps its files and reads and writes its ini values there. The other
 * path functions build on GetDataDir, which creates the folder on first use, and the upgrade
 * folder is created whenever its path is requested. The ini functions take a file path, and an
 * empty one selects the client's own ini file.
 */
#include "app/storage.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

namespace {

// Counts the terminating null, so a longer value is cut to 259 characters.
const int kIniValueCapacity = 260;

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDir(const std::wstring& path)
{
    // A folder that another process created after the caller's check counts as success.
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The roaming application-data folder; when the shell cannot name it, the parent
// of the temporary folder (the user's profile on every Windows), so the client
// still has a place of its own for its files.
std::wstring AppDataDir()
{
    wchar_t path[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE) && path[0]) return path;
    wchar_t temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // A result of MAX_PATH or more is the size needed, not a length, and the buffer then holds no
    // usable path.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring parent(temp, length);
    while (!parent.empty() && parent.back() == L'\\') parent.pop_back();
    // "D:\work\tmp", already without its last backslash, gives "D:\work\". With no backslash left,
    // npos + 1 wraps to 0 and the result is empty.
    return parent.substr(0, parent.find_last_of(L'\\') + 1);
}

std::wstring IniFile(const std::wstring& file)
{
    return file.empty() ? GetIniPath() : file;
}

}  // namespace

std::wstring GetDataDir()
{
    // Kept for the whole run, so the shell is asked and the folders are created just once.
    static std::wstring dataDir;
    if (dataDir.empty()) {
        dataDir = AddBackslash(AppDataDir()) + L"Tovra游戏\\" + L"dqv" + L"\\";
        CreateDirTree(dataDir.c_str());
    }
    return dataDir;
}

std::wstring GetUpgradeDir()
{
    const std::wstring dir = GetDataDir() + L"Upgrade\\";
    CreateDirTree(dir.c_str());
    return dir;
}

std::wstring GetIniPath()
{
    return GetDataDir() + L"Portico.ini";
}

std::wstring GetLastUpgradeIniPath()
{
    return GetUpgradeDir() + L"LastUpgrade.ini";
}

std::wstring GetUpdaterPath()
{
    return GetUpgradeDir() + L"NimboPorticoUpgrade.exe";
}

std::wstring AddBackslash(const std::wstring& path)
{
    // An empty path stays empty; a lone backslash would mean the root of the current drive.
    if (path.empty() || path.back() == L'\\') return path;
    return path + L'\\';
}

bool CreateDirTree(const wchar_t* path)
{
    if (!path) return false;
    const std::wstring full(path);
    if (full.find(L'\\') == std::wstring::npos) return PathExists(full) || MakeDir(full);
    // Creates the parents before their children: "C:\a\b" is handled as "C:\", then "C:\a\", and
    // the last part "C:\a\b" after the loop. The first folder that can be neither found nor
    // created ends the attempt.
    for (size_t at = full.find(L'\\'); at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
        const std::wstring prefix = full.substr(0, at + 1);
        if (!PathExists(prefix) && !MakeDir(prefix)) return false;
    }
    return PathExists(full) || MakeDir(full);
}

std::wstring NewGuidText()
{
    static std::wstring last;
    GUID guid;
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
    wchar_t value[kIniValueCapacity] = {};
    GetPrivateProfileStringW(section, key, defaultValue, value, kIniValueCapacity, IniFile(file).c_str());
    return value;
}

int IniReadInt(const wchar_t* section, const wchar_t* key, int defaultValue, const std::wstring& file)
{
    return int(GetPrivateProfileIntW(section, key, defaultValue, IniFile(file).c_str()));
}

void IniWriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value, const std::wstring& file)
{
    // A value is one line: a line break in it (a page URL may carry one) would
    // write keys and sections of its own.
    std::wstring line = value;
    line.erase(std::remove_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               line.end());
    WritePrivateProfileStringW(section, key, line.c_str(), IniFile(file).c_str());
}
