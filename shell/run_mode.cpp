/*
 * Maps the command line to a run mode by testing three switches in turn, and gives each mode a
 * phrase.
 */
#include "shell/run_mode.h"

#include "services/command_line.h"

RunMode SelectRunMode(const wchar_t* commandLine)
{
    // The first hit wins: a line holding both "/setupsucc" and "/ShowDeskTop" gives SetupSuccess.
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
