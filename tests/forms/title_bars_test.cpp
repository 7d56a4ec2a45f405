// The screens' title bars under the real pointer: a press, moves in steps and a
// release, carried out by the system's own move loop; and a game title that
// keeps to its place however long the page makes it.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "shell/global_module.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendTitleChange;
using loginscreens::ChooseMenuItem;
using TitleBars = loginscreens::ScreensFixture;

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// The point comes in by value, so ClientToScreen overwrites the copy and the caller's client point
// stays usable.
POINT ScreenPoint(HWND window, POINT client)
{
    ClientToScreen(window, &client);
    return client;
}

// The user's hand: presses at the screen point from, moves the pointer by `by` in
// steps and lets go. The hand is a thread of its own, because the press is
// dispatched on this thread and the move loop it starts runs here until the
// release. A loop that missed the release is ended with Enter rather than left
// to hang the test.
void DragWithPointer(HWND window, POINT from, POINT by)
{
    // The two flags hand the turn between the threads. The hand sets released after letting the
    // button go, and this thread sets back the next time the pump below checks its condition.
    // While a move loop holds this thread that condition is not checked, so back staying false
    // means that the loop is still running.
    std::atomic<bool> released{false}, back{false};
    std::thread hand([&] {
        testenv::SendPointer(from, 0);
        Sleep(100);
        testenv::SendPointer(from, MOUSEEVENTF_LEFTDOWN);
        Sleep(300);
        const int steps = 10;
        // Multiplying before dividing keeps the rounding out of the end point: for by.x = 45 the
        // first step is 45 * 1 / 10 = 4 and the tenth is exactly 45, where 45 / 10 * 10 would stop
        // at 40.
        for (int step = 1; step <= steps; ++step, Sleep(30))
            testenv::SendPointer({from.x + by.x * step / steps, from.y + by.y * step / steps}, 0);
        Sleep(100);
        testenv::SendPointer({from.x + by.x, from.y + by.y}, MOUSEEVENTF_LEFTUP);
        released = true;
        // This gives the move loop up to 60 * 50 ms = 3 s to return after the release before Enter
        // is posted.
        for (int i = 0; i < 60 && !back; ++i) Sleep(50);
        if (!back) PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    });
    testenv::PumpUntil(
        [&] {
            if (released) back = true;
            return back.load();
        },
        15000);
    // The hand uses the flags and the parameters by reference, so it has to end before this
    // function returns; destroying a thread that was not joined would also end the whole program.
    hand.join();
    // What the release left in the queue is handled here, before the caller reads the window's new
    // place.
    testenv::PumpUntil([] { return false; }, 300);
}

// Checks that the window was shifted and not resized. With by = {60, 40}, {100, 100, 500, 400} has
// to become {160, 140, 560, 440}; once the top has moved by by.y, the bottom moving by the same
// amount proves the height unchanged. A by of {0, 0} demands the very same rectangle.
void ExpectMovedBy(HWND window, const RECT& before, POINT by)
{
    const RECT after = WindowRect(window);
    EXPECT_EQ(after.left - before.left, by.x);
    EXPECT_EQ(after.top - before.top, by.y);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - before.bottom, by.y);
}

// Opens the game window by way of the login view: its event sink is told of a navigation to the
// game's entry address, and the messages that follow are pumped for 300 ms.
CFormGame& OpenGame(CGlobalModule& app)
{
    CFormLogin& login = app.formLogin;
    SendBeforeNavigate2(login.view.EventSink(), loginscreens::TopBrowser(login.view).Get(),
                        sim::Url(L"/play?wd_entergame=1&wd_server=2"));
    testenv::PumpUntil([] { return false; }, 300);
    return *app.pFormGame;
}

TEST_F(TitleBars, TheGameWindowIsDraggedByItsTitleOnlyWhenRestored)
{
    struct Case {
        const char* where;
        bool restored;
        bool onLabel;
        bool moves;
    };
    const Case cases[] = {
        {"restored, on the bar", true, false, true},
        {"restored, on the title text", true, true, true},
        {"maximised, on the bar", false, false, false},
    };
    CFormGame& game = OpenGame(*app_);
    ASSERT_NE(app_->pFormGame, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Each case sets its own window state and reads the rectangle afterwards, because the
        // cases share one window and an earlier drag has already moved it.
        if (c.restored)
            game.RestoreToBounds();
        else
            game.MaximizeToWorkArea();
        Pump();
        const RECT before = WindowRect(game.GetHwnd());
        const POINT client = c.onLabel ? POINT{game.titleLabel.rect.left + 10, 14} : POINT{600, 14};
        // Makes sure that the press will land on the control the case is about. Both casts give
        // the conditional expression one common type.
        ASSERT_EQ(game.ControlFromPoint(&client), c.onLabel ? static_cast<CKTBaseControl*>(&game.titleLabel)
                                                            : static_cast<CKTBaseControl*>(&game.titleBar));
        const POINT by = {60, 40};
        DragWithPointer(game.GetHwnd(), ScreenPoint(game.GetHwnd(), client), by);
        ExpectMovedBy(game.GetHwnd(), before, c.moves ? by : POINT{0, 0});
    }
}

TEST_F(TitleBars, ThePopupIsDraggedByItsTitle)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    CFormQQLogin& popup = *app_->pFormQQLogin;
    struct Case {
        const char* where;
        CKTBaseControl* control;
        POINT client;
        POINT by;
    };
    const Case cases[] = {
        {"on the bar", &popup.titleBar, {400, 14}, {-70, 50}},
        {"on the title text", &popup.titleLabel, {30, 12}, {45, -30}},
    };
    // The second drag starts where the first left the popup. The client points still hold, since
    // ScreenPoint converts them anew for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(popup.ControlFromPoint(&c.client), c.control);
        const RECT before = WindowRect(popup.GetHwnd());
        DragWithPointer(popup.GetHwnd(), ScreenPoint(popup.GetHwnd(), c.client), c.by);
        ExpectMovedBy(popup.GetHwnd(), before, c.by);
    }
}

TEST_F(TitleBars, TheLoginScreenIsDraggedByItsBackgroundAndTheBackdropComesAlong)
{
    CFormLogin& login = app_->formLogin;
    const HWND backdrop = app_->GetBackdropHwnd();
    const RECT before = WindowRect(login.GetHwnd());
    // The last check measures the backdrop against the login window's rectangle, so both have to
    // start from the same left edge.
    ASSERT_EQ(WindowRect(backdrop).left, before.left);
    // Beside the page, on the login window's background.
    const POINT client = {120, 400};
    ASSERT_EQ(login.ControlFromPoint(&client), &login.background);
    const POINT by = {-80, 35};
    DragWithPointer(login.GetHwnd(), ScreenPoint(login.GetHwnd(), client), by);
    ExpectMovedBy(login.GetHwnd(), before, by);

    // The backdrop came along through the drag.
    SCOPED_TRACE("the backdrop");
    // Since before is the login window's rectangle, this also requires the backdrop to have that
    // window's size.
    ExpectMovedBy(backdrop, before, by);
}

TEST_F(TitleBars, AVeryLongPageTitleKeepsToItsPlaceAndLeavesTheButtonsTheirClicks)
{
    const std::wstring launches = testenv::StandInBrowserDir() + L"\\launches.txt";
    // Launches recorded by an earlier run would otherwise be counted and matched below.
    DeleteFileW(launches.c_str());
    app_->browserPath = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    CFormGame& game = OpenGame(*app_);
    ASSERT_NE(app_->pFormGame, nullptr);
    const HWND window = game.GetHwnd();
    SendTitleChange(game.view.EventSink(), std::wstring(1000, L'\x6F6E'));
    // Paints at once, so that the pixels read from the screen further down already show the new
    // title.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();

    ASSERT_EQ(game.titleLabel.GetText().size(), 1000u);
    // The place is 300 by 20 pixels, starting 10 pixels right of the icon, whatever the length of
    // the text.
    const RECT label = {game.icon.rect.right + 10, 5, game.icon.rect.right + 310, 25};
    EXPECT_TRUE(EqualRect(&game.titleLabel.rect, &label));
    // The title is drawn inside its place only: the bar right of it shows no text.
    RECT inside = label, beyond = {label.right + 4, 5, game.payButton.rect.left - 4, 25};
    // A RECT is passed as two points, its top left and bottom right corners, which is why the
    // count is 2.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&beyond), 2);
    EXPECT_TRUE(testenv::ScreenShows(inside, RGB(255, 255, 0)));
    EXPECT_FALSE(testenv::ScreenShows(beyond, RGB(255, 255, 0)));

    // Being static, the flag can be set by a lambda that captures nothing. It outlives the test,
    // so it is cleared before use.
    static std::atomic<bool> menuShown{false};
    menuShown = false;
    CKTButton* const buttons[] = {&game.serviceButton, &game.forumButton, &game.siteButton, &game.payButton,
                                  &game.settingsButton};
    for (CKTButton* button : buttons) {
        const POINT centre = {(button->rect.left + button->rect.right) / 2, (button->rect.top + button->rect.bottom) / 2};
        EXPECT_EQ(game.ControlFromPoint(&centre), button);
        // The choice is arranged before the click that opens the menu.
        if (button == &game.settingsButton) ChooseMenuItem(1, [] { menuShown = true; });  // "刷新"
        const POINT at = ScreenPoint(window, centre);
        testenv::SendPointer(at, 0);
        Pump(100);
        testenv::SendPointer(at, MOUSEEVENTF_LEFTDOWN);
        Pump(100);
        testenv::SendPointer(at, MOUSEEVENTF_LEFTUP);
        Pump(300);
    }
    testenv::PumpUntil([] { return menuShown.load(); }, 3000);
    EXPECT_TRUE(menuShown);

    // Four of the five buttons open a page in the browser; the settings button opens the menu
    // instead.
    const std::wstring text = testenv::WaitForLaunches(launches, 4, 10000);
    const std::wstring web = L"http://" + sim::Host();
    for (const std::wstring& page : {web + L"/kefu.html?gid=8357", web + L"/bbs.html?gid=8357",
                                     web + L"/dqv.html?frm=plkt-wd&referer=plkt"})
        EXPECT_NE(text.find(L"\t" + page + L"\n"), std::wstring::npos);
    // No line end is asked for here, so the pay address may carry a query after it, unlike the
    // three pages above, which must match to the end of their line.
    EXPECT_NE(text.find(L"\t" + web + L"/pay.html"), std::wstring::npos);
    DeleteFileW(launches.c_str());
}

}  // namespace
