#include "shell/run_mode.h"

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
    return commandLine && std::wcsstr(commandLine, text) != nullptr;
}

RunMode SelectRunMode(const wchar_t* commandLine)
{
    if (CommandLineHas(commandLine, L"/setupsucc")) return RunMode::SetupSuccess;
    if (CommandLineHas(commandLine, L"/uninstallsucc")) return RunMode::UninstallSuccess;
    if (CommandLineHas(commandLine, L"/ShowDeskTop")) return RunMode::ShowDesktop;
    return RunMode::Normal;
}

const wchar_t* RunModeName(RunMode mode)
{
    switch (mode) {
    case RunMode::SetupSuccess:
        return L"the installer's report run";
    case RunMode::UninstallSuccess:
        return L"the uninstaller's report run";
    case RunMode::ShowDesktop:
        return L"a run that toggles the desktop";
    case RunMode::Normal:
    default:
        return L"a normal run";
    }
}

std::wstring CommandLineSwitches(const wchar_t* commandLine)
{
    if (!commandLine) return std::wstring();
    const wchar_t* p = commandLine;
    // The program's path, quoted or not, as the system splits it.
    if (*p == L'"') {
        p = std::wcschr(p + 1, L'"');
        p = p ? p + 1 : commandLine + std::wcslen(commandLine);
    } else {
        while (*p && !IsBlank(*p)) ++p;
    }
    std::wstring switches;
    for (int count = 0; *p && count < kMaxSwitches;) {
        while (IsBlank(*p)) ++p;
        const wchar_t* start = p;
        while (*p && !IsBlank(*p)) ++p;
        if (p == start || (*start != L'/' && *start != L'-')) continue;
        if (!switches.empty()) switches += L' ';
        switches.append(start, std::min<size_t>(size_t(p - start), kMaxSwitchLength));
        ++count;
    }
    return switches;
}
