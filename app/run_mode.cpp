/*
 * Picks the run mode from case-sensitive substrings of the command line; a null line gives Normal.
 */
#include "app/run_mode.h"

#include <cwchar>

bool CommandLineHas(const wchar_t* commandLine, const wchar_t* text)
{
    return commandLine && std::wcsstr(commandLine, text) != nullptr;
}

RunMode SelectRunMode(const wchar_t* commandLine)
{
    // The first match wins when several switches are present.
    if (CommandLineHas(commandLine, L"/setupsucc")) return RunMode::SetupSuccess;
    if (CommandLineHas(commandLine, L"/uninstallsucc")) return RunMode::UninstallSuccess;
    if (CommandLineHas(commandLine, L"/ShowDeskTop")) return RunMode::ShowDesktop;
    return RunMode::Normal;
}
