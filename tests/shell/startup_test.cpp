// Starts the real client executable and watches what it leaves behind.

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/messages.h"
#include "shell/single_instance.h"
#include "services/storage.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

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
    if (owner == search->processId && wcscmp(className, L"NimboPortico") == 0) search->found.push_back(window);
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
    platformDir.resize(platformDir.size() - 1);
    platformDir.resize(platformDir.find_last_of(L'\\'));
    testenv::RemoveTree(platformDir);

    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));

    // The backdrop and the login window come up; any program may ask the client to close.
    std::vector<HWND> windows;
    EXPECT_TRUE(testenv::PumpUntil([&] { return (windows = WindowsOf(process.dwProcessId)).size() >= 2; }, 20000));
    for (HWND window : windows) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
    DWORD exitCode = 1;
    const bool ended = testenv::WaitForEnd(process.hProcess, 20000, &exitCode);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);

    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");
    EXPECT_EQ(settings_file::Read(L"Install", L"InstallTime").size(), 19u);
    settings_file::Remove();

    // The log of the run from its first line to its last.
    const std::string log = testenv::ReadFileBytes(GetDataDir() + L"Portico.log");
    const std::string said[] = {"start: NimboPortico 3.0.0.0, a normal run, switches: none\r\n",
                                "] screen opened: login screen\r\n", "] screen closed: login screen\r\n",
                                "] end: asked to close by WM_CLOSE_CLIENT (exit code 0)\r\n"};
    size_t at = 0;
    for (const std::string& text : said) {
        at = log.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << " in order in\n" << log;
    }
}

}  // namespace

namespace {

// A running client, closed again when the test ends.
class RunningClient {
public:
    explicit RunningClient(const std::wstring& arguments = L"")
    {
        started_ = testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\" " + arguments, &process_);
    }
    ~RunningClient()
    {
        if (!started_) return;
        for (HWND window : WindowsOf(process_.dwProcessId)) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
    }
    bool WaitForScreen() const
    {
        return testenv::PumpUntil([&] { return WindowsOf(process_.dwProcessId).size() >= 2; }, 20000);
    }
    std::vector<HWND> Windows() const { return WindowsOf(process_.dwProcessId); }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_ = {};
};

using testenv::RunClientToEnd;

TEST(OneClientAtATime, ASecondStartBringsTheRunningClientForwardAndCountsNothing)
{
    const std::wstring host = sim::Host();
    settings_file::Write("[Hosts]\r\nStatHost=" + std::string(host.begin(), host.end()) + "\r\n");
    sim::Reset();
    {
        RunningClient first;
        ASSERT_TRUE(first.WaitForScreen());
        const std::vector<HWND> windows = first.Windows();
        // The login window is the one the backdrop owns; put it out of sight.
        HWND login = nullptr;
        for (HWND window : windows)
            if (GetWindow(window, GW_OWNER)) login = window;
        ASSERT_NE(login, nullptr);
        // Wait for the page's outcome (under Wine, its error) to have placed the screen.
        ASSERT_TRUE(testenv::PumpUntil(
            [&] {
                RECT r = {};
                GetWindowRect(login, &r);
                return r.left > -1000 && IsWindowVisible(login);
            },
            15000));
        ShowWindow(login, SW_HIDE);
        ASSERT_TRUE(testenv::PumpUntil([&] { return !IsWindowVisible(login); }, 5000));

        EXPECT_EQ(RunClientToEnd(L""), 0);
        EXPECT_TRUE(testenv::PumpUntil([&] { return IsWindowVisible(login) != FALSE; }, 5000));
        EXPECT_NE(testenv::ReadFileBytes(GetDataDir() + L"Portico.log")
                      .find("] end: another client is running and was brought forward (exit code 0)\r\n"),
                  std::string::npos);
        EXPECT_EQ(RunClientToEnd(L"/autorun"), 0);
        testenv::PumpUntil([] { return false; }, 300);
        EXPECT_EQ(first.Windows().size(), windows.size()) << "the second start made no windows of its own";
        EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");

        // The installer's and the shell's starts are not held back.
        EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0);
        const std::string log = sim::Log(L"/ps.gif");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(RunClientToEnd(L"/ShowDeskTop"), 0);
    }
    // Once the first has gone, a start runs normally again.
    RunningClient next;
    EXPECT_TRUE(next.WaitForScreen());
    settings_file::Remove();
}

TEST(OneClientAtATime, ASecondStartBringsTheGameWindowBackFromTheTray)
{
    settings_file::Remove();
    RunningClient first;
    ASSERT_TRUE(first.WaitForScreen());
    HWND login = nullptr;
    for (HWND window : first.Windows())
        if (GetWindow(window, GW_OWNER)) login = window;
    ASSERT_NE(login, nullptr);

    // Into the game (as the login page would ask), then the title bar's to-tray button.
    PostMessageW(login, WM_OPEN_GAME_FORM, 0, 0);
    HWND game = nullptr;
    ASSERT_TRUE(testenv::PumpUntil(
        [&] {
            for (HWND window : first.Windows())
                if (!GetWindow(window, GW_OWNER) && IsWindowVisible(window) && window != login) {
                    RECT r = {};
                    GetWindowRect(window, &r);
                    if (r.right - r.left != 1241) game = window;
                }
            return game != nullptr;
        },
        15000));
    RECT client = {};
    GetClientRect(game, &client);
    // From the right: close 28, maximise 27, minimise 28, then the tray button.
    const LPARAM onTray = MAKELPARAM(client.right - 28 - 27 - 28 - 10, 10);
    PostMessageW(game, WM_LBUTTONDOWN, MK_LBUTTON, onTray);
    PostMessageW(game, WM_LBUTTONUP, 0, onTray);
    ASSERT_TRUE(testenv::PumpUntil([&] { return !IsWindowVisible(game); }, 5000));

    EXPECT_EQ(RunClientToEnd(L""), 0);
    EXPECT_TRUE(testenv::PumpUntil([&] { return IsWindowVisible(game) != FALSE; }, 5000));
    settings_file::Remove();
}

// Another holder of the one-client name with no client window that answers:
// a client still ending, or some other program. The start waits for it, and
// when it does not let go, says so instead of ending without a word.
TEST(OneClientAtATime, ANameHeldWithoutAClientIsWaitedForThenExplained)
{
    settings_file::Remove();
    HANDLE holder = CreateMutexW(nullptr, TRUE, InstanceMutexName().c_str());
    ASSERT_NE(holder, nullptr);
    {
        RunningClient waiting;
        testenv::PumpUntil([] { return false; }, 1500);
        ReleaseMutex(holder);
        EXPECT_TRUE(waiting.WaitForScreen()) << "the start ran once the name was free";
    }

    ASSERT_EQ(WaitForSingleObject(holder, 10000), WAIT_OBJECT_0);
    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));
    const std::wstring text = testenv::AnswerBox(L"提示", IDOK, 20000);
    DWORD exitCode = 1;
    const bool ended = testenv::WaitForEnd(process.hProcess, 5000, &exitCode);
    ReleaseMutex(holder);
    CloseHandle(holder);
    EXPECT_NE(text.find(L"没有响应"), std::wstring::npos) << "message: " << text.size() << " characters";
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(WindowsOf(process.dwProcessId).empty());
    EXPECT_NE(testenv::ReadFileBytes(GetDataDir() + L"Portico.log")
                  .find("] end: another client holds the one-client name and does not answer (exit code 0)\r\n"),
              std::string::npos);
}

struct Squatter {
    const char* kind;
    HANDLE (*create)(const wchar_t* name);
    const char* logged;
};
const char kNoMutex[] = "] the one-client name is held by an object that is no mutex\r\n";
const Squatter kSquatters[] = {
    {"Event", [](const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }, kNoMutex},
    {"Semaphore", [](const wchar_t* name) { return CreateSemaphoreW(nullptr, 0, 1, name); }, kNoMutex},
    {"MutexNobodyMayOpen",
     [](const wchar_t* name) {
         PSECURITY_DESCRIPTOR denyAll = nullptr;
         ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &denyAll, nullptr);
         SECURITY_ATTRIBUTES attributes = {sizeof(attributes), denyAll, FALSE};
         HANDLE mutex = CreateMutexW(&attributes, FALSE, name);
         LocalFree(denyAll);
         return mutex;
     },
     "] the one-client name is held by a mutex this user may not open\r\n"},
};

class Squatted : public ::testing::TestWithParam<Squatter> {};

// Any program can take the one-client name with an object of another type, so
// that no mutex can be made under it, or with a mutex this user may not open.
// That counts as a holder too: the start waits for it, runs once it is gone,
// and otherwise explains and ends.
TEST_P(Squatted, OneClientAtATimeTakesTheNameAsHeld)
{
    const Squatter& squatter = GetParam();
    const std::string ended = "] end: another client holds the one-client name and does not answer (exit code 0)\r\n";
    settings_file::Remove();
    DeleteFileW((GetDataDir() + L"Portico.log").c_str());
    HANDLE holder = squatter.create(InstanceMutexName().c_str());
    ASSERT_NE(holder, nullptr);
    {
        RunningClient waiting;
        testenv::PumpUntil([] { return false; }, 1500);
        EXPECT_TRUE(waiting.Windows().empty()) << "no client runs while the name is taken";
        CloseHandle(holder);
        EXPECT_TRUE(waiting.WaitForScreen()) << "the start ran once the name was free";
    }

    holder = squatter.create(InstanceMutexName().c_str());
    ASSERT_NE(holder, nullptr);
    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));
    const std::wstring text = testenv::AnswerBox(L"提示", IDOK, 20000);
    const std::vector<HWND> windows = WindowsOf(process.dwProcessId);
    DWORD exitCode = 1;
    const bool end = testenv::WaitForEnd(process.hProcess, 5000, &exitCode);
    if (!end) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(holder);
    EXPECT_NE(text.find(L"没有响应"), std::wstring::npos) << "message: " << text.size() << " characters";
    EXPECT_TRUE(windows.empty()) << "no login screen beside the message";
    EXPECT_TRUE(end);
    EXPECT_EQ(exitCode, 0u);
    const std::string log = testenv::ReadFileBytes(GetDataDir() + L"Portico.log");
    EXPECT_NE(log.find(squatter.logged), std::string::npos) << log;
    EXPECT_NE(log.find(ended), std::string::npos) << log;
    settings_file::Remove();
}

INSTANTIATE_TEST_SUITE_P(Names, Squatted, ::testing::ValuesIn(kSquatters),
                         [](const ::testing::TestParamInfo<Squatter>& info) { return std::string(info.param.kind); });

}  // namespace

namespace {

// The steps the main thread marks in every normal start, in their order.
const char* const kMainThreadSteps[] = {
    "imports loaded",      "static constructors", "log started",          "settings read",
    "wWinMain",            "backdrop window made", "login window made",   "a form painted",
    "login screen on its way to the screen",       "page's control made", "login page navigation started"};

std::wstring MarksFile()
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"portico-startup-test-marks.txt";
}

// A normal start until the login page was asked for, then closed.
void StartUntilThePageIsAskedFor()
{
    DeleteFileW((GetDataDir() + L"Portico.log").c_str());
    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));
    std::vector<HWND> windows;
    EXPECT_TRUE(testenv::PumpUntil(
        [&] {
            windows = WindowsOf(process.dwProcessId);
            return windows.size() >= 2 &&
                   testenv::ReadFileBytes(GetDataDir() + L"Portico.log").find("] login page: ") != std::string::npos;
        },
        20000));
    for (HWND window : windows) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
    EXPECT_TRUE(testenv::WaitForEnd(process.hProcess, 20000));
}

TEST(ClientStartup, MarksItsStepsInTheFileNamedOnlyWhenAsked)
{
    settings_file::Remove();
    DeleteFileW(MarksFile().c_str());
    SetEnvironmentVariableW(L"PORTICO_START_MARKS", MarksFile().c_str());
    StartUntilThePageIsAskedFor();
    SetEnvironmentVariableW(L"PORTICO_START_MARKS", nullptr);

    // "created <seconds since 1970>", then "<ms since then>\t<step>" a line (CRLF).
    const std::string marks = testenv::ReadFileBytes(MarksFile());
    ASSERT_EQ(marks.compare(0, 8, "created "), 0) << marks;
    size_t at = 0;
    double before = 0;
    for (const char* step : kMainThreadSteps) {
        const size_t found = marks.find("\t" + std::string(step) + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << step << " in order in\n" << marks;
        const double ms = std::strtod(marks.c_str() + marks.rfind('\n', found) + 1, nullptr);
        EXPECT_GE(ms, before) << step << " in\n" << marks;
        EXPECT_LT(ms, 20000) << step << " in\n" << marks;
        before = ms;
        at = found;
    }
    EXPECT_NE(marks.find("\tevery picture decoded (thread)\r\n"), std::string::npos) << marks;

    // Without the variable nothing is written.
    DeleteFileW(MarksFile().c_str());
    StartUntilThePageIsAskedFor();
    EXPECT_FALSE(testenv::FileExists(MarksFile()));
    settings_file::Remove();
}

}  // namespace
