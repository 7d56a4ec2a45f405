#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Where the tests find the client and the platform simulator.
namespace testenv {

// Folder of the running test executable, with a trailing backslash. The client
// executable is built into the same folder.
std::wstring ExeDirectory();
std::wstring ClientExePath();

// Port of this test process's platform simulator (0 when none runs).
int SimPort();

// Starts a process and waits for it; false when it could not start or did not
// end within timeoutMs (it is then terminated).
bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode);

// Dispatches this thread's messages until condition holds or timeoutMs passed;
// windows of this thread stay responsive to other threads meanwhile.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Deletes a folder with everything in it; a missing one is fine.
void RemoveTree(const std::wstring& path);

}  // namespace testenv
