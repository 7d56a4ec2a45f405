/*
 * Frames a run in the log with a start line and an end line; the log folder is set before the
 * first line is written.
 */
#include "services/client_log.h"

#include <windows.h>

#include <string>

#include "services/command_line.h"
#include "services/storage.h"
#include "res/version.h"
#include "base/log.h"

void StartClientLog(const wchar_t* commandLine, const wchar_t* modeName)
{
    SetLogFolder(GetDataDir());
    const std::wstring switches = CommandLineSwitches(commandLine);
    Log(L"start: NimboPortico " PORTICO_VERSION_TEXT L", " + std::wstring(modeName) +
        L", switches: " + (switches.empty() ? L"none" : switches));
}

void LogClientEnd(const wchar_t* reason, int exitCode)
{
    Log(L"end: " + std::wstring(reason) + L" (exit code " + std::to_wstring(exitCode) + L")");
    FlushLog(kEndLogWaitMs);
}

void EndProcessNow(const wchar_t* reason)
{
    // ExitProcess() does not return and runs no destructors of local objects, so the end line is
    // flushed before it.
    LogClientEnd(reason, 0);
    ExitProcess(0);
}
