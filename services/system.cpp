/*
 * Wraps Windows queries about the machine and the process, and the clearing of the URL cache.
 * Failures are not explained to the caller: they come back as false or an empty string, and
 * ClearUrlCache simply ends. FindPlatformBrowser builds on two of the others, as GetOsBits decides
 * which registry key PlatformBrowserKeyFor names.
 */
#include "services/system.h"

#include <wininet.h>

#include <ctime>
#include <cwchar>
#include <vector>

#include "base/win_handles.h"

namespace {

const DWORD kCacheEntryBufferSize = 4096;
const DWORD kBrowserPathBytes = 260;

bool KeepsCacheEntry(const wchar_t* name)
{
    // The search is case-sensitive and looks anywhere in the name, so a cached page with "Cookie"
    // in its address stays as well.
    return name && (wcsstr(name, L"Cookie") || wcsstr(name, L"Visited"));
}

INTERNET_CACHE_ENTRY_INFOW* Entry(std::vector<unsigned char>& buffer)
{
    return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
}

}  // namespace

void ClearUrlCache()
{
    std::vector<unsigned char> buffer(kCacheEntryBufferSize);
    DWORD size = DWORD(buffer.size());
    HANDLE enumeration = FindFirstUrlCacheEntryW(nullptr, Entry(buffer), &size);
    // Entries vary in length. When one does not fit, size comes back as the number of bytes
    // needed, and the call is repeated with a buffer of that size.
    if (!enumeration && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.assign(size, 0);
        enumeration = FindFirstUrlCacheEntryW(nullptr, Entry(buffer), &size);
    }
    if (!enumeration) return;

    for (;;) {
        if (!KeepsCacheEntry(Entry(buffer)->lpszSourceUrlName))
            DeleteUrlCacheEntryW(Entry(buffer)->lpszSourceUrlName);

        // The call overwrites size, so it must be set to the full buffer again before each step.
        size = DWORD(buffer.size());
        if (FindNextUrlCacheEntryW(enumeration, Entry(buffer), &size)) continue;
        // Any other error, including the normal end of the entries, leaves the loop; the
        // enumeration handle is then closed below.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.assign(size, 0);
        if (!FindNextUrlCacheEntryW(enumeration, Entry(buffer), &size)) break;
    }
    FindCloseUrlCache(enumeration);
}

std::wstring GetTempDir()
{
    static std::wstring tempDir;
    if (tempDir.empty()) {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetTempPathW(MAX_PATH, path);
        // A length of MAX_PATH or more is the size that would have been needed, not a path. In
        // that case nothing is cached and the next call tries again.
        if (length > 0 && length < MAX_PATH) tempDir.assign(path, length);
    }
    return tempDir;
}

bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    CUniqueHandle owner(token);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)) return false;
    return elevation.TokenIsElevated != 0;
}

int GetOsBits()
{
    using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO info = {};
    auto getNative = reinterpret_cast<GetNativeSystemInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")));
    // GetSystemInfo describes the emulated 32-bit processor to a 32-bit process on 64-bit Windows,
    // so it serves only where the native call does not exist.
    if (getNative)
        getNative(&info);
    else
        GetSystemInfo(&info);
    const WORD arch = info.wProcessorArchitecture;
    return arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 ? 64 : 32;
}

PlatformBrowserKey PlatformBrowserKeyFor(int osBits)
{
    // The path names Wow6432Node itself, so the 64-bit view is requested to have it taken
    // literally, without redirection for a 32-bit process.
    if (osBits == 64) return {L"SOFTWARE\\Wow6432Node\\TovraExplorer", KEY_READ | KEY_WOW64_64KEY};
    return {L"SOFTWARE\\TovraExplorer", KEY_READ | KEY_WOW64_32KEY};
}

std::wstring FindPlatformBrowser(const wchar_t* suffix)
{
    const PlatformBrowserKey where = PlatformBrowserKeyFor(GetOsBits());
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, where.path, where.access) != ERROR_SUCCESS) return std::wstring();

    // The value may come back without a terminator; the extra zeroed character
    // always ends it. Only text values name a folder.
    wchar_t path[kBrowserPathBytes / sizeof(wchar_t) + 1] = {};
    DWORD type = 0;
    // The size is in bytes: 260 bytes are 130 characters, and the array has 131. A longer value
    // makes the query fail, and the browser then counts as not installed.
    DWORD bytes = kBrowserPathBytes;
    if (RegQueryValueExW(key.Get(), L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) != ERROR_SUCCESS)
        return std::wstring();
    if (type == REG_SZ) return std::wstring(path) + suffix;
    if (type != REG_EXPAND_SZ) return std::wstring();
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(path, expanded, MAX_PATH);
    // The returned length includes the terminator, so exactly MAX_PATH still fits; a larger number
    // means the text was not expanded completely.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(expanded) + suffix;
}

std::wstring FormatLocalTime(const wchar_t* format)
{
    const __time64_t now = _time64(nullptr);
    tm local = {};
    if (_localtime64_s(&local, &now) != 0) return std::wstring();
    wchar_t text[128] = {};
    // Zero also means that the result did not fit into 128 characters, or that the format produced
    // no text.
    if (wcsftime(text, 128, format, &local) == 0) return std::wstring();
    return text;
}
