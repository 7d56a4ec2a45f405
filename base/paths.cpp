/*
 * Builds a folder tree from the top down, since CreateDirectoryW makes only the last level, and
 * leaves the root out as something that must already exist.
 */
#include "base/paths.h"

#include <windows.h>

namespace {

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDir(const std::wstring& path)
{
    // Another process may create the folder after the caller's check, so finding it there counts
    // as success.
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::wstring AddBackslash(const std::wstring& path)
{
    if (path.empty() || path.back() == L'\\') return path;
    return path + L'\\';
}

size_t PathRootLength(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.compare(0, 2, L"\\\\") != 0) return 0;
    // "\\server\share\": neither the server nor the share is a folder to create.
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    const size_t share = path.find(L'\\', server + 1);
    // In \\srv\share\logs the share's backslash is at 11, so the root is 12 long.
    return share == std::wstring::npos ? path.size() : share + 1;
}

bool CreateDirTree(const wchar_t* path)
{
    if (!path) return false;
    const std::wstring full(path);
    if (full.find(L'\\') == std::wstring::npos) return PathExists(full) || MakeDir(full);
    const size_t root = PathRootLength(full);
    if (root >= full.size()) return PathExists(full);
    for (size_t at = full.find(L'\\', root); at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
        const std::wstring prefix = full.substr(0, at + 1);
        if (!PathExists(prefix) && !MakeDir(prefix)) return false;
    }
    return PathExists(full) || MakeDir(full);
}
