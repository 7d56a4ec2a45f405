// Starts the real client executable and watches what it leaves behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "app/storage.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace {

// EnumWindows passes its callback a single LPARAM; this carries the wanted process in and the
// matches out.
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectClientWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    // The class name alone would also match another running client, and the process id alone would
    // take in its helper windows.
    if (owner == search->processId && wcscmp(className, L"NimboPortico") == 0) search->found.push_back(window);
    // Returning FALSE would end the enumeration at this window, and the test waits for two.
    return TRUE;
}

// The client's top-level windows in a process.
std::vector<HWND> WindowsOf(DWORD processId)
{
    WindowSearch search = {processId, {}};
    EnumWindows(CollectClientWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(ClientStartup, FirstStartCreatesTheSettingsFileAndClosesOnRequest)
{
    // GetDataDir() is …\Tovra游戏\dqv\; start with neither folder there.
    std::wstring platformDir = GetDataDir();
    // Without its last backslash the path is …\Tovra游戏\dqv, so the next cut falls before dqv and
    // leaves …\Tovra游戏.
    platformDir.resize(platformDir.size() - 1);
    platformDir.resize(platformDir.find_last_of(L'\\'));
    testenv::RemoveTree(platformDir);

    // The quotes keep a path with spaces in one piece. CreateProcessW may write into this buffer,
    // so it must be a modifiable string.
    std::wstring commandLine = L"\"" + testenv::ClientExePath() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    CloseHandle(process.hThread);

    // The backdrop and the login window come up; any program may ask the client to close.
    std::vector<HWND> windows;
    // The condition also stores the list, so after a timeout whatever windows did appear are still
    // asked to close.
    EXPECT_TRUE(testenv::PumpUntil([&] { return (windows = WindowsOf(process.dwProcessId)).size() >= 2; }, 20000));
    for (HWND window : windows) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    // Starting from 1 keeps a failed exit code query from passing as a normal exit.
    DWORD exitCode = 1;
    if (!ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);

    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");
    EXPECT_EQ(settings_file::Read(L"Install", L"InstallTime").size(), 19u);
    settings_file::Remove();
}

}  // namespace
