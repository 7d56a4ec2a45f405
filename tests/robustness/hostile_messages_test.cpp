// Another program on the desktop: it finds the real client's windows by their
// class, as any program can, and posts them the client's own messages and the
// system's with made-up values, in floods, while screens are open and while
// the client closes. Nothing crashes, wedges or doubles, the messages the
// platform's programs rely on keep working, and the client still ends with
// code 0 on WM_CLOSE_CLIENT.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "services/messages.h"
#include "browser/ax_host.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace {

const UINT kTrayIconId = 156;

// The client's windows of one process, told apart as the poster tells them.
struct ClientWindows {
    DWORD processId = 0;
    HWND backdrop = nullptr, login = nullptr;
    std::vector<HWND> games, popups, pages, dialogs, menus;

    std::vector<HWND> Screens() const
    {
        std::vector<HWND> all = {backdrop, login};
        all.insert(all.end(), games.begin(), games.end());
        all.insert(all.end(), popups.begin(), popups.end());
        return all;
    }
};

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK CollectPage(HWND window, LPARAM param)
{
    if (ClassOf(window) == CAxHostWindow::kClassName) reinterpret_cast<ClientWindows*>(param)->pages.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    auto* found = reinterpret_cast<ClientWindows*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != found->processId) return TRUE;
    const std::wstring name = ClassOf(window);
    if (name == L"#32770" && IsWindowVisible(window)) found->dialogs.push_back(window);
    if (name == L"#32768" && IsWindowVisible(window)) found->menus.push_back(window);
    if (name != L"NimboPortico") return TRUE;
    EnumChildWindows(window, CollectPage, param);
    const HWND owner = GetWindow(window, GW_OWNER);
    if (!owner) {
        const bool layered = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
        if (layered)
            found->backdrop = window;
        else
            found->games.push_back(window);
    } else if (GetWindow(owner, GW_OWNER)) {
        found->popups.push_back(window);
    } else {
        found->login = window;
    }
    return TRUE;
}

ClientWindows WindowsOf(DWORD processId)
{
    ClientWindows found;
    found.processId = processId;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The client answers a message sent to it: its loop runs and is not stuck in a debugger.
bool Answers(HWND window)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

void Pump(DWORD ms)
{
    testenv::PumpUntil([] { return false; }, ms);
}

// Messages and values a hostile program posts: the client's private ones that
// carry no user-visible request, and the system's that only the system may send.
void PostForgeries(const std::vector<HWND>& targets)
{
    const UINT messages[] = {WM_RELEASE_FORM, WM_CLOSE_FORM, WM_CACHE_CLEARED, WM_TRAY_NOTIFY, WM_BRING_FORWARD,
                             WM_LOAD_LOGIN_PAGE, WM_FORWARDMSG, WM_DESTROY, WM_NCDESTROY, WM_DPICHANGED};
    struct Values {
        WPARAM wParam;
        LPARAM lParam;
    };
    const Values values[] = {
        {0, 0},
        {1, 1},
        {WPARAM(-1), LPARAM(-1)},
        {0, LPARAM(0x00401000)},  // inside the executable's image
        {0, LPARAM(0x12345678)},  // nowhere
        {kTrayIconId, WM_RBUTTONUP},
        {kTrayIconId, WM_LBUTTONDBLCLK},
    };
    for (HWND target : targets)
        for (UINT message : messages)
            for (const Values& v : values) PostMessageW(target, message, v.wParam, v.lParam);
}

class HostileMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_file::Remove();
        ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process_));
        // The login screen in view, and its page's control created after the screen's first paint.
        ASSERT_TRUE(testenv::PumpUntil(
            [&] {
                const ClientWindows now = WindowsOf(process_.dwProcessId);
                RECT r = {};
                return now.login && IsWindowVisible(now.login) && GetWindowRect(now.login, &r) && r.left > -1000 &&
                       !now.pages.empty();
            },
            25000));
    }
    void TearDown() override
    {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
        }
        settings_file::Remove();
    }

    ClientWindows Now() const { return WindowsOf(process_.dwProcessId); }

    // Ends with WM_CLOSE_CLIENT; the exit code, or a value no exit gives when it did not end.
    DWORD CloseClient(HWND login)
    {
        PostMessageW(login, WM_CLOSE_CLIENT, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 15000) != WAIT_OBJECT_0) return DWORD(-2);
        DWORD exitCode = DWORD(-3);
        GetExitCodeProcess(process_.hProcess, &exitCode);
        CloseHandle(process_.hProcess);
        process_.hProcess = nullptr;
        return exitCode;
    }

    PROCESS_INFORMATION process_ = {};
};

TEST_F(HostileMessages, ForgedValuesAndFloodsNeitherCrashNorWedgeNorDoubleAScreen)
{
    const ClientWindows start = Now();
    ASSERT_TRUE(start.backdrop && start.login);
    const size_t pages = start.pages.size();
    ASSERT_GE(pages, 1u);

    {
        SCOPED_TRACE("the login screen alone");
        std::vector<HWND> targets = start.Screens();
        targets.insert(targets.end(), start.pages.begin(), start.pages.end());
        PostForgeries(targets);
        Pump(1500);
        const ClientWindows now = Now();
        ASSERT_TRUE(Answers(start.login));
        EXPECT_EQ(now.login, start.login);
        EXPECT_EQ(now.backdrop, start.backdrop);
        EXPECT_EQ(now.pages.size(), pages);
        EXPECT_TRUE(now.games.empty());
        EXPECT_TRUE(now.popups.empty());
        EXPECT_TRUE(now.dialogs.empty()) << "a forged message put up a message box";
        EXPECT_TRUE(now.menus.empty());
    }

    {
        SCOPED_TRACE("floods of screen requests, then forgeries at the open screens");
        // The requests tools and the demo rely on open their screens whoever posts
        // them, and a flood opens one of each.
        for (int i = 0; i < 50; ++i) {
            PostMessageW(start.login, WM_OPEN_GAME_FORM, WPARAM(i), LPARAM(-i));
            PostMessageW(start.login, WM_OPEN_QQ_LOGIN_FORM, 0, LPARAM(i % 4 == 3 ? 0x7FFFFFFF : i % 3));
        }
        ASSERT_TRUE(testenv::PumpUntil(
            [&] {
                const ClientWindows now = Now();
                return now.games.size() == 1 && now.popups.size() == 1 && IsWindowVisible(now.popups[0]);
            },
            20000));
        Pump(1000);
        const ClientWindows open = Now();
        ASSERT_EQ(open.games.size(), 1u);
        ASSERT_EQ(open.popups.size(), 1u);
        EXPECT_TRUE(IsWindowVisible(open.games[0]));

        std::vector<HWND> targets = open.Screens();
        targets.insert(targets.end(), open.pages.begin(), open.pages.end());
        PostForgeries(targets);
        Pump(2000);
        const ClientWindows now = Now();
        ASSERT_TRUE(Answers(start.login));
        EXPECT_EQ(now.games, open.games) << "a forged message closed or doubled the game window";
        EXPECT_EQ(now.popups, open.popups);
        EXPECT_EQ(now.pages.size(), open.pages.size());
        EXPECT_TRUE(now.dialogs.empty()) << "a forged message put up a message box";
        EXPECT_TRUE(now.menus.empty()) << "a forged tray click opened the tray menu";
    }

    {
        SCOPED_TRACE("a flood of exit questions");
        for (int i = 0; i < 200; ++i) PostMessageW(start.login, WM_CONFIRM_EXIT, WPARAM(i), LPARAM(i));
        testenv::PumpUntil([&] { return !Now().dialogs.empty(); }, 10000);
        Pump(1500);
        ASSERT_TRUE(Answers(start.login));
        ASSERT_EQ(Now().dialogs.size(), 1u) << "one question at a time";
        EXPECT_EQ(testenv::AnswerBoxIfUp(L"提示", IDNO), L"此操作将退出游戏，是否继续？");
        Pump(1500);
        EXPECT_TRUE(Now().dialogs.empty()) << "the flood asked again after the answer";
        EXPECT_EQ(Now().games.size(), 1u);
    }

    {
        SCOPED_TRACE("requests during the close");
        PostMessageW(start.login, WM_CLOSE_CLIENT, 0, 0);
        for (int i = 0; i < 50; ++i) {
            for (HWND target : {start.backdrop, start.login}) {
                PostMessageW(target, WM_OPEN_GAME_FORM, 0, 0);
                PostMessageW(target, WM_OPEN_QQ_LOGIN_FORM, 0, 1);
                PostMessageW(target, WM_CONFIRM_EXIT, 0, 0);
                PostMessageW(target, WM_BRING_FORWARD, 0, 0);
            }
        }
        EXPECT_EQ(CloseClient(start.login), 0u);
    }
}

}  // namespace
