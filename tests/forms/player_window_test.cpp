// The game window as the player leaves it: where it comes back, full screen in
// and out, and the page's zoom. Real windows on the virtual display and the real
// settings file; the keys go through the client's own message filter.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "services/messages.h"
#include "services/storage.h"
#include "services/text.h"
#include "services/window_place.h"
#include "shell/global_module.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendTitleChange;
using loginscreens::ChooseMenuItem;
using PlayerWindow = loginscreens::ScreensFixture;

const wchar_t kPrimary[] = L"\\\\.\\DISPLAY1";
const wchar_t kSecond[] = L"\\\\.\\DISPLAY2";

// A primary monitor with the taskbar at the bottom and a second one at 150 % to its right.
const std::vector<CMonitorArea> kMonitors = {
    {kPrimary, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
    {kSecond, {1920, 0, 3840, 1200}, {1920, 0, 3840, 1160}, 144},
};

// Feeds ChooseWindowPlace a fixed monitor list instead of the real display, so the expected
// rectangles can be worked out by hand and do not depend on the machine.
TEST(WindowPlace, SavedValuesBecomeAPlaceOnTheMonitorsThereAreNow)
{
    struct Case {
        const char* what;
        CSavedPlace saved;
        PlaceKind kind;
        RECT work;
        bool hasRestored;
        RECT restored;
    };
    const RECT none = {};
    const RECT primaryWork = kMonitors[0].work, secondWork = kMonitors[1].work;
    // Sizes scale by the monitor's DPI over the saved one: 1250x700 taken at 96 becomes 1875x1050
    // at 144. A window that must move ends wholly inside the work area: one 700 high on the
    // primary gets top 1040 - 700 = 340. Hanging over an edge is not enough to be moved: the
    // second monitor ends at 3840, yet a right edge of 3875 is kept, while a left edge of 3800 is
    // pulled back to 3840 - 1875 = 1965.
    const Case cases[] = {
        {"nothing kept", {}, PlaceKind::Default, none, false, none},
        {"restored on the primary monitor", {true, {100, 80, 1350, 780}, 96, false, kPrimary},
         PlaceKind::Restored, primaryWork, true, {100, 80, 1350, 780}},
        {"restored on the second, at its DPI", {true, {2000, 50, 3875, 1100}, 144, false, kSecond},
         PlaceKind::Restored, secondWork, true, {2000, 50, 3875, 1100}},
        {"taken at 96 DPI, now on the 144-DPI monitor", {true, {2000, 50, 3250, 750}, 96, false, kSecond},
         PlaceKind::Restored, secondWork, true, {2000, 50, 3875, 1100}},
        {"maximised on the second", {true, {100, 80, 1350, 780}, 96, true, kSecond},
         PlaceKind::Maximized, secondWork, true, {100, 80, 1350, 780}},
        {"maximised on a monitor gone, no rectangle", {false, {}, 0, true, L"\\\\.\\DISPLAY9"},
         PlaceKind::Maximized, primaryWork, false, none},
        {"negative, left of every monitor", {true, {-5000, -3000, -3750, -2300}, 96, false, kPrimary},
         PlaceKind::Restored, primaryWork, true, {0, 0, 1250, 700}},
        {"far left, on a monitor gone", {true, {-60000, 500, -58750, 1200}, 96, false, L"\\\\.\\DISPLAY9"},
         PlaceKind::Restored, primaryWork, true, {0, 340, 1250, 1040}},
        {"title bar above the work area", {true, {300, -20, 1550, 680}, 96, false, kPrimary},
         PlaceKind::Restored, primaryWork, true, {300, 0, 1550, 700}},
        {"title bar below the taskbar's edge", {true, {300, 1020, 1550, 1720}, 96, false, kPrimary},
         PlaceKind::Restored, primaryWork, true, {300, 340, 1550, 1040}},
        {"only a corner of the bar on screen", {true, {3800, 400, 5675, 1450}, 144, false, L""},
         PlaceKind::Restored, secondWork, true, {1965, 110, 3840, 1160}},
        {"larger than the work area", {true, {0, 0, 3000, 2000}, 96, false, kPrimary},
         PlaceKind::Restored, primaryWork, true, {0, 0, 1920, 1040}},
        {"upside down", {true, {500, 500, 100, 100}, 96, false, kPrimary}, PlaceKind::Default, none, false, none},
        {"too small to hold the game", {true, {10, 10, 20, 20}, 96, false, kPrimary},
         PlaceKind::Default, none, false, none},
        {"no DPI", {true, {100, 80, 1350, 780}, 0, false, kPrimary}, PlaceKind::Default, none, false, none},
        {"absurd DPI", {true, {100, 80, 1350, 780}, 100000, false, kPrimary},
         PlaceKind::Default, none, false, none},
        {"beyond any desktop", {true, {2000000000, 0, 2000001250, 700}, 96, false, kPrimary},
         PlaceKind::Default, none, false, none},
        {"maximised with a nonsense rectangle", {true, {500, 500, 100, 100}, 96, true, kPrimary},
         PlaceKind::Maximized, primaryWork, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPlaceChoice choice = ChooseWindowPlace(c.saved, kMonitors);
        EXPECT_EQ(int(choice.kind), int(c.kind));
        // A default choice carries no monitor, so its work area is left unchecked; the rows' none
        // is a filler there.
        if (c.kind != PlaceKind::Default) {
            EXPECT_TRUE(EqualRect(&choice.work, &c.work));
        }
        // Checked for each kind, because a maximised place may come without a rectangle to restore
        // to: the nonsense rectangle is dropped while the maximised state is kept.
        EXPECT_EQ(choice.hasRestored, c.hasRestored);
        if (c.hasRestored) {
            EXPECT_TRUE(EqualRect(&choice.restored, &c.restored))
                << choice.restored.left << "," << choice.restored.top << "," << choice.restored.right << ","
                << choice.restored.bottom;
        }
    }
    // With no monitors to place it on, even a good rectangle gives the default.
    EXPECT_EQ(int(ChooseWindowPlace({true, {100, 80, 1350, 780}, 96, false, kPrimary}, {}).kind),
              int(PlaceKind::Default));
}

TEST(WindowPlace, ZoomStepsStopAtTheEndsAndFindTheirWayFromBetweenSteps)
{
    struct Case {
        int from, direction, to;
    };
    // Columns are from, direction and expected step. A value between steps goes to its neighbour
    // on the side asked for: 130 gives 150 upwards and 125 downwards. The ends hold at 50 and 200,
    // and direction 0 resets to 100 from wherever it starts.
    const Case cases[] = {{100, 1, 110}, {110, 1, 125}, {175, 1, 200}, {200, 1, 200}, {100, -1, 90},
                          {67, -1, 50},  {50, -1, 50},  {130, 1, 150}, {130, -1, 125}, {150, 0, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(NextZoomStep(c.from, c.direction), c.to) << c.from << " by " << c.direction;
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Gives EXPECT_RECT something to compare and print: RECT has no equality operator, and as text a
// failure shows all four edges of both rectangles.
std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Builds the message by hand so it can be passed straight to a filter without going through the
// queue; time and pointer position stay zero.
MSG Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return msg;
}

#define EXPECT_RECT(actual, expected) EXPECT_EQ(Text(actual), Text(expected))

RECT WorkArea()
{
    // This is the primary monitor's work area, in screen coordinates, so it compares directly with
    // WindowRect.
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

RECT MonitorRect(HWND window)
{
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcMonitor;
}

// Drives the game window through the login page's navigation event and the application's message
// filter, not through real input. OpenGame and CloseGame come in pairs; the reference from
// OpenGame is good until the window is destroyed, so tests that reopen the game take a new one.
class PlayerWindowTest : public PlayerWindow {
protected:
    CFormGame& OpenGame()
    {
        CFormLogin& login = app_->formLogin;
        // Reports a navigation to the game's address as the login page's browser would, which is
        // what makes the client open the game window. The pump lets that finish before pFormGame
        // is read.
        SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=2"));
        Pump();
        EXPECT_NE(app_->pFormGame, nullptr);
        return *app_->pFormGame;
    }
    void CloseGame()
    {
        // The application clears pFormGame once the window is gone; the check after the pump makes
        // sure the next OpenGame cannot pass on a leftover object.
        if (app_->pFormGame) DestroyWindow(app_->pFormGame->GetHwnd());
        Pump();
        EXPECT_EQ(app_->pFormGame, nullptr);
    }
    // A key pressed with the focus inside the page, through the client's message filter.
    bool Press(CFormGame& game, WPARAM key, bool control = false)
    {
        // Brings the game to the front first, and pumps so that the activation messages are
        // handled before the key is tried.
        SetForegroundWindow(game.GetHwnd());
        Pump(100);
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        const BYTE was = keys[VK_CONTROL];
        // WM_KEYDOWN does not say whether Ctrl is down, so the state is put into this thread's
        // keyboard table for the call. It is cleared as well as set, so that a Ctrl left down
        // cannot turn a plain key into a shortcut, and the old value is put back afterwards.
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        // An lParam of 1 is a first press: repeat count one, with the bit for "was already down"
        // clear.
        const MSG msg = Message(game.view.GetHwnd(), WM_KEYDOWN, key, 1);
        MSG copy = msg;
        const BOOL taken = app_->PreTranslateMessage(&copy);
        keys[VK_CONTROL] = was;
        SetKeyboardState(keys);
        Pump(100);
        // True means the filter took the key; false means it would go on to the page.
        return taken != FALSE;
    }
    bool Wheel(CFormGame& game, short delta, WPARAM keys)
    {
        SetForegroundWindow(game.GetHwnd());
        // Unlike a key, a wheel message carries Ctrl itself, in the low word of wParam, so the
        // keyboard table is left alone. The cast to WORD keeps the bits of a negative delta, which
        // the receiver reads back as signed.
        MSG msg = Message(game.view.GetHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(keys, WORD(delta)), 0);
        return app_->PreTranslateMessage(&msg) != FALSE;
    }
    static void ExpectPageFills(CFormGame& game, int barHeight)
    {
        RECT client = {}, view = WindowRect(game.view.GetHwnd());
        GetClientRect(game.GetHwnd(), &client);
        // Turns the view's screen rectangle into the game window's client coordinates, as its two
        // corner points, so it can be compared with the client area below a bar of barHeight; 0
        // means no bar.
        MapWindowPoints(nullptr, game.GetHwnd(), reinterpret_cast<POINT*>(&view), 2);
        const RECT expected = {0, barHeight, client.right, client.bottom};
        EXPECT_RECT(view, expected);
    }
};

TEST_F(PlayerWindowTest, TheGameWindowComesBackWhereItWasClosed)
{
    // A first run fills the work area, as it always has.
    CFormGame* game = &OpenGame();
    // The fixture's settings hold only the [Hosts] section, so there is no kept place to read.
    EXPECT_TRUE(game->maximized);
    EXPECT_RECT(WindowRect(game->GetHwnd()), WorkArea());

    // Restored and moved by the player, then closed: it opens there again.
    game->RestoreToBounds();
    const RECT placed = {70, 60, 70 + 1100, 60 + 640};
    SetWindowPos(game->GetHwnd(), nullptr, placed.left, placed.top, 1100, 640, SWP_NOZORDER);
    Pump();
    CloseGame();
    // Closing writes the state as well as the rectangle; without the "0" the next opening could
    // not tell a restored window from a maximised one.
    EXPECT_EQ(IniReadString(L"GameWindow", L"Maximized", L""), L"0");
    game = &OpenGame();
    EXPECT_FALSE(game->maximized);
    EXPECT_RECT(WindowRect(game->GetHwnd()), placed);

    // Maximised when closed: maximised again, and restoring goes back to that rectangle.
    game->MaximizeToWorkArea();
    Pump();
    CloseGame();
    game = &OpenGame();
    EXPECT_TRUE(game->maximized);
    EXPECT_RECT(WindowRect(game->GetHwnd()), WorkArea());
    game->RestoreToBounds();
    EXPECT_RECT(WindowRect(game->GetHwnd()), placed);

    // Minimised when closed: the rectangle it had before.
    ShowWindow(game->GetHwnd(), SW_MINIMIZE);
    Pump();
    CloseGame();
    game = &OpenGame();
    // While minimised, the window's own rectangle is not the place the player chose, so this shows
    // that the restored one was kept instead.
    EXPECT_RECT(WindowRect(game->GetHwnd()), placed);

    // Sent to the tray: the place is kept at once, before the window is hidden.
    SetWindowPos(game->GetHwnd(), nullptr, 90, 50, 1000, 600, SWP_NOZORDER);
    game->MinimizeToTray();
    // Read right after the call, with no pump and no close in between. Left is the 90 set above,
    // and Bottom is 50 + 600 = 650.
    EXPECT_EQ(IniReadString(L"GameWindow", L"Left", L""), L"90");
    EXPECT_EQ(IniReadString(L"GameWindow", L"Bottom", L""), L"650");
}

TEST_F(PlayerWindowTest, KeptValuesThatWouldLoseTheWindowBringItBackOntoTheScreen)
{
    const RECT work = WorkArea();
    struct Case {
        const char* what;
        const wchar_t* left;
        const wchar_t* top;
        const wchar_t* monitor;
        const wchar_t* dpi;
        bool maximized;
    };
    // The last column is the expected outcome, not an input: the Maximized key is written as "0"
    // for each row, so a maximised window here can only come from falling back to the first-run
    // state.
    const Case cases[] = {
        {"far away on a monitor gone", L"40000", L"30000", L"\\\\.\\DISPLAY9", L"96", false},
        {"negative", L"-3000", L"-2000", L"\\\\.\\DISPLAY1", L"96", false},
        {"garbage", L"12abc", L"40px", L"", L"96", true},
        {"no DPI", L"100", L"100", L"", L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniWriteString(L"GameWindow", L"Left", c.left);
        IniWriteString(L"GameWindow", L"Top", c.top);
        // Right and Bottom are derived so that each usable row describes a 1000x600 window: 40000
        // and 30000 give 41000 and 30600. The size must survive the move, which holds on a display
        // at the saved 96 DPI.
        IniWriteString(L"GameWindow", L"Right", std::to_wstring(ParseInt(c.left) + 1000));
        IniWriteString(L"GameWindow", L"Bottom", std::to_wstring(ParseInt(c.top) + 600));
        IniWriteString(L"GameWindow", L"Dpi", c.dpi);
        IniWriteString(L"GameWindow", L"Monitor", c.monitor);
        IniWriteString(L"GameWindow", L"Maximized", L"0");
        CFormGame& game = OpenGame();
        const RECT r = WindowRect(game.GetHwnd());
        if (c.maximized) {
            // Nothing usable: as on a first run.
            EXPECT_TRUE(game.maximized);
            EXPECT_RECT(r, work);
        } else {
            EXPECT_FALSE(game.maximized);
            EXPECT_EQ(r.right - r.left, 1000);
            EXPECT_EQ(r.bottom - r.top, 600);
            RECT inside = {};
            IntersectRect(&inside, &r, &work);
            // The overlap with the work area equals the window itself only when no part of it lies
            // outside.
            EXPECT_RECT(inside, r);
        }
        // Closing saves this window's place under the same keys, so the next row's values have to
        // be written after it.
        CloseGame();
    }
}

TEST_F(PlayerWindowTest, FullScreenShowsThePageAloneAndLeavesToTheExactPlaceBefore)
{
    CFormGame& game = OpenGame();
    const HWND window = game.GetHwnd();
    const RECT placed = {80, 40, 80 + 1150, 40 + 660};
    struct Case {
        const char* what;
        bool maximized;
        int between;  // 0 nothing, 1 minimised, 2 a tray round trip, 3 a change of DPI
        WPARAM leave;
    };
    // The rows share one window, so each must leave it out of full screen and at its old DPI for
    // the next.
    const Case cases[] = {
        {"restored, F11 and F11", false, 0, VK_F11},
        {"restored, F11 and Esc", false, 0, VK_ESCAPE},
        {"maximised, F11 and Esc", true, 0, VK_ESCAPE},
        {"restored, minimised in between", false, 1, VK_ESCAPE},
        {"maximised, minimised in between", true, 1, VK_F11},
        {"restored, to the tray and back in between", false, 2, VK_F11},
        {"maximised, the DPI changed in between", true, 3, VK_ESCAPE},
        {"restored, the DPI changed in between", false, 3, VK_F11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.maximized) {
            game.MaximizeToWorkArea();
        } else {
            // Leaves the maximised state of an earlier row first, so that the rectangle set next
            // is the window's restored place.
            game.RestoreToBounds();
            SetWindowPos(window, nullptr, placed.left, placed.top, 1150, 660, SWP_NOZORDER);
        }
        Pump(100);
        // Taken after the pump, once the window has settled; leaving full screen is measured
        // against it.
        const RECT before = WindowRect(window);

        // Stops the test on failure, because the rest of the row has no meaning outside full
        // screen.
        ASSERT_TRUE(Press(game, VK_F11));
        EXPECT_TRUE(game.IsFullScreen());
        // The whole monitor, taskbar included, where a maximised window fills just the work area.
        EXPECT_RECT(WindowRect(window), MonitorRect(window));
        ExpectPageFills(game, 0);
        // The bar's buttons are gone with it: none draws over the page or takes a click.
        const POINT settings = {game.settingsButton.rect.left + 2, game.settingsButton.rect.top + 2};
        EXPECT_FALSE(game.settingsButton.visible);
        EXPECT_EQ(game.ControlFromPoint(&settings), nullptr);
        // Activation lays the window out again: the bar stays away.
        SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
        ExpectPageFills(game, 0);

        if (c.between == 1) {
            ShowWindow(window, SW_MINIMIZE);
            Pump(100);
            EXPECT_TRUE(IsIconic(window));
        } else if (c.between == 2) {
            game.MinimizeToTray();
            Pump(100);
            // Stands in for a click on the tray icon by sending the icon's notification to the
            // window, which brings it back.
            SendMessageW(window, WM_TRAY_NOTIFY, 156, WM_LBUTTONUP);
            Pump(100);
        } else if (c.between == 3) {
            const RECT suggested = {0, 0, 1500, 900};
            // The suggested 1500x900 must not be applied in full screen: the window keeps covering
            // the monitor, and the new DPI affects only what is inside it.
            game.OnDpiChanged(144, suggested);
            Pump(100);
            EXPECT_RECT(WindowRect(window), MonitorRect(window));
            ExpectPageFills(game, 0);
        }
        if (c.between == 1) {
            // Leaving works from the minimised window too (the taskbar's restore, then the key).
            game.ToggleFullScreen();
        } else {
            EXPECT_TRUE(Press(game, c.leave));
        }
        EXPECT_FALSE(game.IsFullScreen());
        EXPECT_FALSE(IsIconic(window));
        EXPECT_EQ(game.maximized, c.maximized);
        // A restored window returns to the same pixels, {80, 40, 1230, 700}, even when the DPI
        // changed meanwhile; the rectangle is not scaled on the way out.
        EXPECT_RECT(WindowRect(window), c.maximized ? WorkArea() : before);
        ExpectPageFills(game, game.titleBar.GetImageHeight());
        EXPECT_TRUE(game.settingsButton.visible);
        // Puts the DPI back so that later rows and the checks after the loop start from the same
        // state; passing the current rectangle leaves the window where it is.
        if (c.between == 3) game.OnDpiChanged(96, WindowRect(window));
    }

    // Esc outside full screen belongs to the page; F11 held down toggles once.
    EXPECT_FALSE(Press(game, VK_ESCAPE));
    // Bit 30 says the key was already down, which marks an auto-repeat. The filter still takes it,
    // so the page does not see it, but the state must not flip with each repeat.
    MSG repeat = Message(game.view.GetHwnd(), WM_KEYDOWN, VK_F11, LPARAM(1) | (LPARAM(1) << 30));
    EXPECT_TRUE(app_->PreTranslateMessage(&repeat));
    EXPECT_FALSE(game.IsFullScreen());
    // Keys for windows that are not the game's are none of its business.
    MSG elsewhere = Message(app_->GetLoginHwnd(), WM_KEYDOWN, VK_F11, 1);
    // Calls the game's own filter rather than the application's, so the result depends on the
    // game's check of the target window alone.
    game.PreTranslateMessage(&elsewhere);
    EXPECT_FALSE(game.IsFullScreen());

    // The menu's item goes full screen too, and the window closed in full screen
    // keeps the place it had before.
    game.RestoreToBounds();
    SetWindowPos(window, nullptr, placed.left, placed.top, 1150, 660, SWP_NOZORDER);
    Pump(100);
    // Started before ShowSettingsMenu, which does not return until the menu closes. The third item
    // is reached with Home and two Downs.
    ChooseMenuItem(3);  // "全屏"
    game.ShowSettingsMenu();
    Pump();
    EXPECT_TRUE(game.IsFullScreen());
    CloseGame();
    CFormGame& again = OpenGame();
    EXPECT_FALSE(again.IsFullScreen());
    // The rectangle from before full screen was saved, not the monitor's, and the full screen
    // state itself was not carried over.
    EXPECT_RECT(WindowRect(again.GetHwnd()), placed);
}

TEST_F(PlayerWindowTest, ThePageZoomsInStepsOverTheDpisZoomAndKeepsItForTheNextRun)
{
    CFormGame* game = &OpenGame();
    // What the view shows is this base times the player's zoom over 100, in whole numbers: a base
    // of 150 at 125 % gives 187. The expectations multiply before dividing, as the result would
    // otherwise lose the percentage.
    const int base = PageZoomFor(game->dpi);
    EXPECT_EQ(game->PlayerZoom(), 100);
    EXPECT_EQ(game->view.Zoom(), base);
    // Gives the label a known title, so the badge added to it and its later removal can be
    // compared exactly.
    SendTitleChange(game->view.EventSink(), L"潮汐行者OL - 一区");
    Pump(100);

    // Both plus keys count, the main one and the number pad's: 100 goes to 110, then to 125.
    EXPECT_TRUE(Press(*game, VK_OEM_PLUS, true));
    EXPECT_TRUE(Press(*game, VK_ADD, true));
    EXPECT_EQ(game->PlayerZoom(), 125);
    EXPECT_EQ(game->view.Zoom(), base * 125 / 100);
    EXPECT_EQ(game->titleLabel.GetText(), L"潮汐行者OL - 一区  125%");
    // Without Ctrl the keys are the page's.
    EXPECT_FALSE(Press(*game, VK_OEM_PLUS, false));
    EXPECT_EQ(game->PlayerZoom(), 125);

    // The wheel: a notch a step, small turns adding up; without Ctrl it scrolls the page.
    EXPECT_TRUE(Wheel(*game, -WHEEL_DELTA, MK_CONTROL));
    EXPECT_EQ(game->PlayerZoom(), 110);
    // Half a notch is 60 of the 120 a step needs, so nothing moves yet; the second half completes
    // it and goes from 110 to 125.
    EXPECT_TRUE(Wheel(*game, WHEEL_DELTA / 2, MK_CONTROL));
    EXPECT_EQ(game->PlayerZoom(), 110);
    EXPECT_TRUE(Wheel(*game, WHEEL_DELTA / 2, MK_CONTROL));
    EXPECT_EQ(game->PlayerZoom(), 125);
    EXPECT_FALSE(Wheel(*game, WHEEL_DELTA, 0));
    EXPECT_EQ(game->PlayerZoom(), 125);

    EXPECT_TRUE(Press(*game, '0', true));
    EXPECT_EQ(game->PlayerZoom(), 100);
    EXPECT_EQ(game->view.Zoom(), base);
    // More presses than there are steps below 100, to show that the zoom stops at 50. Their
    // results are not checked.
    for (int i = 0; i < 12; ++i) Press(*game, VK_SUBTRACT, true);
    EXPECT_EQ(game->PlayerZoom(), 50);

    // The menu's items.
    struct Item {
        int downPresses;
        int zoom;
    };
    // Item 4 zooms in, 5 zooms out and 6 resets. Each row starts where the last one ended, so the
    // order matters: from 50 it runs 67, 75, 67, 100, 110, 125, 150.
    for (const Item item : {Item{4, 67}, Item{4, 75}, Item{5, 67}, Item{6, 100}, Item{4, 110}, Item{4, 125},
                            Item{4, 150}}) {
        ChooseMenuItem(item.downPresses);
        game->ShowSettingsMenu();
        Pump(100);
        EXPECT_EQ(game->PlayerZoom(), item.zoom);
    }
    EXPECT_EQ(game->view.Zoom(), base * 150 / 100);

    // On top of the zoom of the window's DPI, when that changes too.
    const UINT dpi = game->dpi;
    // Only the base follows the new DPI; the player's 150 stays and is applied over it. Going back
    // must give the first value exactly, with no rounding carried along.
    game->OnDpiChanged(dpi * 2, WindowRect(game->GetHwnd()));
    EXPECT_EQ(game->view.Zoom(), PageZoomFor(dpi * 2) * 150 / 100);
    game->OnDpiChanged(dpi, WindowRect(game->GetHwnd()));
    EXPECT_EQ(game->view.Zoom(), base * 150 / 100);

    // The badge goes after a while and leaves the page's title.
    EXPECT_TRUE(testenv::PumpUntil([&] { return game->titleLabel.GetText() == L"潮汐行者OL - 一区"; }, 5000));

    // Kept for the next run; a value not among the steps is not taken.
    CloseGame();
    game = &OpenGame();
    EXPECT_EQ(game->PlayerZoom(), 150);
    EXPECT_EQ(game->view.Zoom(), base * 150 / 100);
    CloseGame();
    // Written between closing and opening, so it is the value the new window reads. 33 falls back
    // to 100 and is not rounded to the nearest step, 50.
    IniWriteString(L"GameWindow", L"Zoom", L"33");
    game = &OpenGame();
    EXPECT_EQ(game->PlayerZoom(), 100);
    EXPECT_EQ(game->view.Zoom(), base);
}

}  // namespace
