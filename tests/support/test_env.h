#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

// Where the tests find the client and the platform simulator.
namespace testenv {

// Folder of the running test executable, with a trailing backslash. The client
// executable is built into the same folder.
std::wstring ExeDirectory();
std::wstring ClientExePath();
// The folder of this Wine prefix's copy of the stand-in browser (no trailing
// backslash). The stand-in records its starts beside itself, so each prefix
// (each shard of the suite) needs a copy of its own; made on the first call.
std::wstring StandInBrowserDir();

// Port of this test process's platform simulator (0 when none runs).
int SimPort();

// Starts a process; the caller owns process->hProcess (the thread handle is
// already closed). False when it could not start.
bool StartProcess(const std::wstring& commandLine, PROCESS_INFORMATION* process);

// Posts closeMessage to every top-level window of a started process and waits
// up to 10 s for it to end, then ends it by force; closes its handle. False
// when it had to be forced.
bool CloseProcess(const PROCESS_INFORMATION& process, UINT closeMessage);

// Waits up to timeoutMs for a started process to end, ends it by force when it
// has not, and closes its handle. The exit code (1 when it had to be ended)
// goes to exitCode when given. False when it had to be ended.
bool WaitForEnd(HANDLE process, DWORD timeoutMs, DWORD* exitCode = nullptr);

// Starts a process and waits for it; false when it could not start or did not
// end within timeoutMs (it is then terminated).
bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode);
// Runs the client with arguments to its end, waiting up to timeoutMs; its exit
// code, or -1 when it did not start or end in time.
int RunClientToEnd(const std::wstring& arguments, DWORD timeoutMs = 20000);

// Dispatches this thread's messages until condition holds or timeoutMs passed;
// windows of this thread stay responsive to other threads meanwhile.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Presses a button of the message box titled title when one is up (posted, so
// a box whose owner is this thread closes once this thread pumps); its text,
// or empty when none is up.
std::wstring AnswerBoxIfUp(const wchar_t* title, int button);
// The same, waiting up to timeoutMs for the box while pumping; a box shown by a
// message this thread dispatches is answered too.
std::wstring AnswerBox(const wchar_t* title, int button, DWORD timeoutMs);

// Whether some pixel of the screen's rectangle r (screen coordinates) is near
// colour, each channel within 40: what the user sees, read back from the screen.
bool ScreenShows(const RECT& r, COLORREF colour);

// Processor time in ms of each thread of a process, by thread id.
std::map<DWORD, double> ThreadCpuMs(DWORD processId);

// A real pointer event at a screen point (a move there, with buttons' presses or
// releases), as the mouse gives it.
void SendPointer(POINT screen, DWORD buttons);

// The stand-in browser's record of its starts once it holds `lines` lines, or
// as it stands after timeoutMs; this thread's windows are served meanwhile.
std::wstring WaitForLaunches(const std::wstring& path, size_t lines, DWORD timeoutMs);

bool FileExists(const std::wstring& path);
// A file's bytes; "<missing>" when it cannot be opened, so that a missing file
// never reads as an empty one.
std::string ReadFileBytes(const std::wstring& path);

// Deletes a folder with everything in it; a missing one is fine.
void RemoveTree(const std::wstring& path);

}  // namespace testenv
