#pragma once

#include <string>

// Path helpers that every layer uses. Folder paths end with a backslash.

// path with a backslash appended unless it is empty or already ends with one.
std::wstring AddBackslash(const std::wstring& path);
// Creates the folder and every missing parent below its root (a drive's, or a
// network share's "\\server\share\").
bool CreateDirTree(const wchar_t* path);
// How many leading characters of path are its root; 0 for a relative path.
size_t PathRootLength(const std::wstring& path);
