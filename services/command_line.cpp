/*
 * Searches a raw command line for a text and picks out its switches for the log, without building
 * an argument list.
 */
#include "services/command_line.h"

#include <algorithm>
#include <cwchar>

namespace {
const int kMaxSwitches = 8;
const size_t kMaxSwitchLength = 40;

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
}  // namespace

bool CommandLineHas(const wchar_t* commandLine, const wchar_t* text)
{
    // A plain substring search: "/setupsucc" is also found inside a longer word or within the
    // program's path.
    return commandLine && std::wcsstr(commandLine, text) != nullptr;
}

std::wstring CommandLineSwitches(const wchar_t* commandLine)
{
    if (!commandLine) return std::wstring();
    const wchar_t* p = commandLine;
    // The program's path, quoted or not, as the system splits it.
    if (*p == L'"') {
        p = std::wcschr(p + 1, L'"');
        // Without a closing quote the whole line counts as the path, and no switches follow.
        p = p ? p + 1 : commandLine + std::wcslen(commandLine);
    } else {
        while (*p && !IsBlank(*p)) ++p;
    }
    std::wstring switches;
    for (int count = 0; *p && count < kMaxSwitches;) {
        while (IsBlank(*p)) ++p;
        const wchar_t* start = p;
        while (*p && !IsBlank(*p)) ++p;
        // An empty word comes from trailing blanks; the loop then ends because p is at the
        // terminator.
        if (p == start || (*start != L'/' && *start != L'-')) continue;
        if (!switches.empty()) switches += L' ';
        switches.append(start, std::min<size_t>(size_t(p - start), kMaxSwitchLength));
        ++count;
    }
    return switches;
}
