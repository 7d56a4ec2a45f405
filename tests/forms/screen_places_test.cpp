// Where the screens put themselves and what they react to, with real windows on
// the virtual display: work areas that do not start at 0,0, a login screen the
// user dragged away, the login page left running behind the game window, the
// retry cycle, the ways out, the menus and the popup's edges.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "shell/global_module.h"
#include "services/messages.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

using browsertest::FakeFrame;
using browsertest::SendBeforeNavigate2;
using browsertest::SendDocumentComplete;
using browsertest::SendNavigateComplete2;
using browsertest::SendNavigateError;
using browsertest::SendNewWindow3;
using loginscreens::BoxAnswerer;
using loginscreens::ChooseMenuItem;
using ScreenPlaces = loginscreens::ScreensFixture;

// The two texts of the status label tell its states apart: kChecking while a load is awaited,
// kNetworkError after one has failed. A click starts a new load just in the failed state.
const wchar_t kNetworkError[] = L"检测到您的网络异常，点击这里重试！";
const wchar_t kChecking[] = L"正在检测您的网络环境，请稍后...";
// Expected from the login screen's close button, from WM_CONFIRM_EXIT and from the exit item of
// the game's tray menu.
const wchar_t kExitQuestion[] = L"此操作将退出游戏，是否继续？";
// The literal has its top bit set and is therefore unsigned. The cast makes it the negative LONG
// that marks failure in an HRESULT.
const LONG kUnreachable = LONG(0x800C0007);

// The primary monitor's work area, set for this process while the object lives.
class WorkArea {
public:
    // The old area has to be read before the new one is written, or the destructor would have
    // nothing to put back. With 0 as the last argument the change is neither saved to the user's
    // profile nor broadcast to other windows.
    explicit WorkArea(const RECT& area)
    {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &saved_, 0);
        // The call takes a pointer to non-const data, so it gets a copy of the caller's rectangle.
        RECT wanted = area;
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &wanted, 0);
    }
    // Runs at the end of each loop pass and also when an ASSERT leaves the test early, so the next
    // case and the next test start from the saved area.
    ~WorkArea() { SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved_, 0); }
    // A copy would restore the area a second time when it died, possibly over a setting made
    // since.
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

private:
    RECT saved_ = {};
};

// Screen coordinates. The rectangle starts as zeros, so a handle without a window gives an empty
// rectangle instead of random numbers.
RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Half of the spare room is added to the area's own origin, with integer division. For {60, 0,
// 1600, 900} and 1241 x 680 that is left = 60 + (1540 - 1241) / 2 = 209 and top = (900 - 680) / 2
// = 110. Centring by work.right alone would give left = 179 and fail.
void ExpectCentredIn(HWND window, const RECT& work, int width, int height)
{
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.left, work.left + (work.right - work.left - width) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - height) / 2);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
}

// Compares the left-top corner alone; a changed size goes unnoticed here.
void ExpectAt(HWND window, POINT at)
{
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
}

// Gives a point inside any non-empty rectangle, which the tests use as the place of a click. The
// result is in the same coordinates as the rectangle: client coordinates for the buttons and
// labels.
POINT CentreOf(const RECT& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The view's left-top corner in its screen's client coordinates.
POINT ViewOffset(CFormLogin& login)
{
    // Both rectangles are in screen coordinates, so the difference does not depend on where the
    // screen stands. The tests expect 201, 135 for a page on show and x = -1000 for one put out of
    // sight: at 708 pixels wide it then ends at -292, left of the window.
    const RECT view = WindowRect(login.view.GetHwnd()), form = WindowRect(login.GetHwnd());
    return {view.left - form.left, view.top - form.top};
}

// Whether upper lies above lower in the z-order of the top-level windows.
bool IsAbove(HWND upper, HWND lower)
{
    // Walks from the topmost window downwards, so whichever of the two is met first is the upper
    // one. If neither is found the answer is false, which makes a destroyed window fail the
    // expectation.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper) return true;
        if (w == lower) return false;
    }
    return false;
}

// The user drags the login screen by its backdrop; the login window follows.
void DragLoginScreenTo(CGlobalModule& app, POINT at)
{
    // Moves the backdrop alone and keeps size, z-order and activation, so any change in the login
    // window comes from the application's own following.
    SetWindowPos(app.GetBackdropHwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The condition cannot become true, so this is simply 200 ms of message handling in which the
    // login window can catch up.
    testenv::PumpUntil([] { return false; }, 200);
}

// A plain TEST without the fixture, because each case has to set the work area before the
// application opens and look at the windows before any message is pumped.
TEST(LoginStart, TheScreenIsUpWithTheWaitingTextBeforeThePageIsAskedFor)
{
    struct Case {
        const char* taskbar;
        RECT work;
    };
    // Both areas have an origin other than 0,0, one in y and one in x. A taskbar at the bottom or
    // right would leave the origin at 0,0, and a placement that forgot to add it would still pass.
    const Case cases[] = {{"at the top", {0, 40, 1600, 900}}, {"at the left", {60, 0, 1600, 900}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        // Declared before the application so that it is set when the windows place themselves, and
        // destroyed after it.
        WorkArea area(c.work);
        sim::Reset();
        std::unique_ptr<CGlobalModule> app = loginscreens::Open(ScreenPlaces::Settings(), false);
        CFormLogin& login = app->formLogin;
        // Before the loop has run at all: both windows centred and painted, no page yet.
        EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
        EXPECT_TRUE(IsWindowVisible(app->GetBackdropHwnd()));
        ExpectCentredIn(login.GetHwnd(), c.work, 1241, 680);
        ExpectCentredIn(app->GetBackdropHwnd(), c.work, 1241, 680);
        EXPECT_EQ(login.statusLabel.GetText(), kChecking);
        EXPECT_EQ(login.view.GetHwnd(), nullptr);
        const RECT placed = WindowRect(login.GetHwnd()), label = login.statusLabel.rect;
        // The label's rectangle is relative to the window, while the screen is examined in screen
        // coordinates, so the window's corner is added to all four edges.
        const RECT text = {placed.left + label.left, placed.top + label.top, placed.left + label.right,
                           placed.top + label.bottom};
        EXPECT_TRUE(testenv::ScreenShows(text, RGB(255, 255, 0))) << "the waiting text is on the screen";

        // Then the page's control comes and the page is asked for, once whoever asks again.
        EXPECT_TRUE(testenv::PumpUntil([&] { return login.view.GetHwnd() != nullptr; }, 5000));
        // Kept to compare after the second WM_LOAD_LOGIN_PAGE below: the same handle then shows
        // that the repeated request did not create another control.
        const HWND view = login.view.GetHwnd();
        EXPECT_EQ(login.view.GetUrl(), app->GetLoginUrl());
        EXPECT_TRUE(login.view.navigating);
        PostMessageW(login.GetHwnd(), WM_LOAD_LOGIN_PAGE, 0, 0);
        testenv::PumpUntil([] { return false; }, 300);
        EXPECT_EQ(login.view.GetHwnd(), view);

        // The user moved the screen while the page loaded: it stays there, only its middle changes.
        const POINT dragged = {c.work.left + 40, c.work.top + 30};
        // For the taskbar at the top this is 40, 70, while the centred place is 179, 130. The two
        // differ clearly, so a screen that centred itself again on completion would be caught.
        DragLoginScreenTo(*app, dragged);
        SendNavigateComplete2(login.view.EventSink(), loginscreens::TopBrowser(login.view).Get(),
                              app->GetLoginUrl());
        EXPECT_EQ(ViewOffset(login).x, 201);
        EXPECT_EQ(ViewOffset(login).y, 135);
        ExpectAt(login.GetHwnd(), dragged);
        ExpectAt(app->GetBackdropHwnd(), dragged);
        // Up to 10 s are allowed for this request to reach the simulated server, and the
        // application is closed after that wait.
        EXPECT_TRUE(testenv::PumpUntil([] { return !sim::Log(L"/Tovra/dqv/official/app.ini").empty(); }, 10000));
        loginscreens::Close(app);
    }
}

TEST_F(ScreenPlaces, EveryPlacementUsesTheWorkAreasOrigin)
{
    struct Case {
        const char* taskbar;
        RECT work;
    };
    const Case cases[] = {{"at the top", {0, 40, 1600, 900}}, {"at the left", {60, 0, 1600, 900}}};
    CFormLogin& login = app_->formLogin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        WorkArea area(c.work);
        // The address of the scan page makes the login screen open the account popup. The popup is
        // looked for after Pump, once the messages this event caused have been handled.
        SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
        Pump();
        ASSERT_NE(app_->pFormQQLogin, nullptr);
        ExpectCentredIn(app_->pFormQQLogin->GetHwnd(), c.work, 880, 420);
        // With this environment variable set, the window stays up for 3 s of message handling so
        // that a picture can be taken. The checks do not depend on it.
        if (std::getenv("PORTICO_SCREENSHOT_PAUSE")) Pump(3000);
        // The popup has to be gone, and its pointer cleared by the pumped messages, before the
        // next pass; otherwise that pass would measure a window placed in the previous work area.
        DestroyWindow(app_->pFormQQLogin->GetHwnd());
        Pump();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        WorkArea area(c.work);
        // Each case a first run: no place kept from the one before.
        WritePrivateProfileStringW(L"GameWindow", nullptr, nullptr, GetIniPath().c_str());
        SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=4"));
        Pump();
        ASSERT_NE(app_->pFormGame, nullptr);
        CFormGame& game = *app_->pFormGame;
        const RECT maximised = WindowRect(game.GetHwnd());
        // All four edges have to match the work area, so a window over the whole monitor fails.
        // The edges are printed because EqualRect itself gives just true or false.
        EXPECT_TRUE(EqualRect(&maximised, &c.work)) << maximised.left << "," << maximised.top << " "
                                                    << maximised.right << "," << maximised.bottom;
        // Button rectangles count from the window's left edge, so the expected value is the width:
        // 1540 for the taskbar at the left, not 1600.
        EXPECT_EQ(game.closeButton.rect.right, c.work.right - c.work.left);
        if (std::getenv("PORTICO_SCREENSHOT_PAUSE")) Pump(3000);
        // Restoring for the first time, with no stored place, centres the 1250 x 700 bounds: left
        // = 60 + (1540 - 1250) / 2 = 205 for the taskbar at the left. Maximising again has to give
        // exactly the work area once more.
        game.RestoreToBounds();
        ExpectCentredIn(game.GetHwnd(), c.work, 1250, 700);
        game.MaximizeToWorkArea();
        const RECT again = WindowRect(game.GetHwnd());
        EXPECT_TRUE(EqualRect(&again, &c.work));
        DestroyWindow(game.GetHwnd());
        Pump();
    }
}

TEST_F(ScreenPlaces, ALinkOpenedOutsideLeavesADraggedLoginScreenWhereTheUserPutIt)
{
    app_->browserPath = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    CFormLogin& login = app_->formLogin;
    auto top = Top(login.view);
    SendNavigateComplete2(Sink(login.view), top.Get(), app_->GetLoginUrl());
    SendDocumentComplete(Sink(login.view), top.Get(), app_->GetLoginUrl());
    const POINT dragged = {40, 50};
    DragLoginScreenTo(*app_, dragged);
    ExpectAt(login.GetHwnd(), dragged);

    // The control reports the view's own navigation to the new window's URL, and it is stopped there.
    const std::string loginHost = LoginHost();
    const std::wstring news = L"http://" + std::wstring(loginHost.begin(), loginHost.end()) + L"/news.html?n=2";
    SendNewWindow3(Sink(login.view), news);
    // popupPending stays set until the view's navigation to the new address has been reported. If
    // the control has not reported it within 5 s, the test sends the event itself, so both cases
    // reach the checks below.
    if (!testenv::PumpUntil([&] { return !login.view.popupPending; }, 5000))
        SendBeforeNavigate2(Sink(login.view), top.Get(), news);
    EXPECT_EQ(app_->GetBrowserUrl(), news);
    // The view stopped instead of leaving the login page, and it still takes the same object for
    // its top frame.
    EXPECT_FALSE(login.view.navigating);
    EXPECT_EQ(login.view.topFrame, top.Get());

    // An advert's frame completes afterwards: it is not the login page.
    FakeFrame advert;
    // The sender is the advert's frame and not the top browser. That identity is what separates
    // this completion from the login page's own, which would change the screen.
    SendNavigateComplete2(Sink(login.view), &advert, L"http://ads.example/frame.html");
    SendDocumentComplete(Sink(login.view), &advert, L"http://ads.example/frame.html");
    Pump();
    ExpectAt(login.GetHwnd(), dragged);
    ExpectAt(app_->GetBackdropHwnd(), dragged);
}

TEST_F(ScreenPlaces, BehindTheGameWindowTheLoginPageShowsNothingAndLeavesTheGameAlone)
{
    CFormLogin& login = app_->formLogin;
    auto top = Top(login.view);
    SendNavigateComplete2(Sink(login.view), top.Get(), app_->GetLoginUrl());
    // This sets the user to abc and the server to 12. The events that follow carry other values,
    // so a handler that let them through would show up in the checks at the end.
    SendBeforeNavigate2(Sink(login.view), top.Get(), sim::Url(L"/play?wd_entergame=1&wd_server=12&wd_username=abc"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    const HWND gameWindow = app_->pFormGame->GetHwnd();
    ASSERT_FALSE(IsWindowVisible(login.GetHwnd()));

    // Its frames navigate, ask for the game, fail; the page reloads and completes.
    FakeFrame frame;
    EXPECT_EQ(SendBeforeNavigate2(Sink(login.view), &frame, sim::Url(L"/ad/frame.html")), VARIANT_FALSE);
    SendBeforeNavigate2(Sink(login.view), &frame, sim::Url(L"/ad/frame.html?wd_username=other"));
    // The navigation is cancelled, yet server 99 must not replace 12, and no second game window
    // may open. The plain frame page before it is let through with VARIANT_FALSE.
    EXPECT_EQ(SendBeforeNavigate2(Sink(login.view), &frame, sim::Url(L"/play?wd_entergame=1&wd_server=99")),
              VARIANT_TRUE);
    SendBeforeNavigate2(Sink(login.view), &frame, sim::Url(L"/connect/qrconnect?appid=wx8357"));
    SendNavigateError(Sink(login.view), &frame, sim::Url(L"/ad/frame.html"), kUnreachable);
    ASSERT_TRUE(login.view.Navigate(app_->GetLoginUrl()));
    SendNavigateComplete2(Sink(login.view), &frame, sim::Url(L"/ad/frame.html"));
    // The updater could not be started after the prompt.
    PostMessageW(login.GetHwnd(), WM_SHOW_LOGIN_SCREEN, 0, 0);
    Pump();

    EXPECT_EQ(app_->userName, L"abc");
    EXPECT_EQ(app_->serverId, L"12");
    // The payment address is built from the stored user and server, so it shows whether both
    // survived: sid=12 and uid=abc, not sid=99 or uid=other.
    EXPECT_NE(GetPayUrl().find(L"/pay.html?gid=8357&sid=12&uid=abc"), std::wstring::npos);
    EXPECT_FALSE(IsWindowVisible(login.GetHwnd()));
    EXPECT_FALSE(IsWindowVisible(app_->GetBackdropHwnd()));
    EXPECT_EQ(app_->pFormQQLogin, nullptr);
    ASSERT_NE(app_->pFormGame, nullptr);
    // The same handle means that the game window was left alone and not closed and opened again.
    EXPECT_EQ(app_->pFormGame->GetHwnd(), gameWindow);

    // Back from the game to a login page that cannot be reached: the retry text, where the screen is.
    SendBeforeNavigate2(Sink(app_->pFormGame->view), Top(app_->pFormGame->view).Get(),
                        sim::Url(L"/dqv/wd/index.html?wd_returnlogin=1"));
    Pump();
    ASSERT_EQ(app_->pFormGame, nullptr);
    ASSERT_TRUE(IsWindowVisible(login.GetHwnd()));
    EXPECT_TRUE(IsAbove(login.GetHwnd(), app_->GetBackdropHwnd()));
    // Taken after the return from the game and before the error, so that the failure, the retry
    // and the completion can all be checked against one place.
    const POINT placed = {WindowRect(login.GetHwnd()).left, WindowRect(login.GetHwnd()).top};
    SendNavigateError(Sink(login.view), top.Get(), app_->GetLoginUrl(), kUnreachable);
    EXPECT_EQ(login.statusLabel.GetText(), kNetworkError);
    EXPECT_EQ(ViewOffset(login).x, -1000);
    ExpectAt(login.GetHwnd(), placed);

    // The retry works as on the first start.
    const POINT text = CentreOf(login.statusLabel.rect);
    EXPECT_TRUE(login.OnLButtonUp(0, &text));
    EXPECT_EQ(login.statusLabel.GetText(), kChecking);
    SendNavigateComplete2(Sink(login.view), top.Get(), app_->GetLoginUrl());
    EXPECT_EQ(ViewOffset(login).x, 201);
    EXPECT_EQ(ViewOffset(login).y, 135);
    ExpectAt(login.GetHwnd(), placed);
    // Without the game window the login screen may come back.
    ShowWindow(login.GetHwnd(), SW_HIDE);
    // The same message was ignored while the game window existed. With pFormGame null it has to
    // show the hidden screen again.
    PostMessageW(login.GetHwnd(), WM_SHOW_LOGIN_SCREEN, 0, 0);
    Pump();
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
}

TEST_F(ScreenPlaces, TheRetryTextReloadsThePageAndKeepsTheScreenWhereItIs)
{
    CFormLogin& login = app_->formLogin;
    auto top = Top(login.view);
    SendNavigateError(Sink(login.view), top.Get(), app_->GetLoginUrl(), kUnreachable);
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ExpectCentredIn(login.GetHwnd(), work, 1241, 680);
    EXPECT_EQ(login.statusLabel.GetText(), kNetworkError);
    // LoadCursorW with a null instance returns the shared system cursor, so comparing handles is
    // enough.
    EXPECT_EQ(login.statusLabel.cursor, LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(ViewOffset(login).x, -1000);
    EXPECT_EQ(settings_file::Read(L"Error", L"ErrorUrl"), app_->GetLoginUrl());

    const POINT dragged = {30, 20};
    DragLoginScreenTo(*app_, dragged);
    const POINT text = CentreOf(login.statusLabel.rect);
    // Cleared by hand, so that finding it set after the click proves that the click itself started
    // a load.
    login.view.navigating = false;
    EXPECT_TRUE(login.OnLButtonUp(0, &text));
    EXPECT_EQ(login.statusLabel.GetText(), kChecking);
    EXPECT_EQ(login.statusLabel.cursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(login.view.navigating);
    EXPECT_EQ(login.view.GetUrl(), app_->GetLoginUrl());
    // The waiting text is no button.
    login.view.navigating = false;
    // The click still counts as handled, but since the label shows the waiting text the flag
    // cleared above has to stay false.
    EXPECT_TRUE(login.OnLButtonUp(0, &text));
    EXPECT_FALSE(login.view.navigating);
    EXPECT_EQ(login.statusLabel.GetText(), kChecking);

    // Still unreachable, then reached: the screen stays where the user put it.
    SendNavigateError(Sink(login.view), top.Get(), app_->GetLoginUrl(), kUnreachable);
    EXPECT_EQ(login.statusLabel.GetText(), kNetworkError);
    ExpectAt(login.GetHwnd(), dragged);
    ExpectAt(app_->GetBackdropHwnd(), dragged);
    ASSERT_TRUE(login.view.Navigate(app_->GetLoginUrl()));
    SendNavigateComplete2(Sink(login.view), top.Get(), app_->GetLoginUrl());
    EXPECT_EQ(ViewOffset(login).x, 201);
    ExpectAt(login.GetHwnd(), dragged);
    ExpectAt(app_->GetBackdropHwnd(), dragged);
}

TEST_F(ScreenPlaces, TheCloseButtonAndAnExitRequestAskFirst)
{
    enum class Way { CloseButton, ExitRequest };
    for (const Way way : {Way::CloseButton, Way::ExitRequest}) {
        SCOPED_TRACE(way == Way::CloseButton ? "close button" : "exit request");
        CFormLogin& login = app_->formLogin;
        const HWND window = login.GetHwnd();
        const POINT close = CentreOf(login.closeButton.rect);
        // Both ways open a modal box, so ask does not return until the box has been answered. The
        // lambda holds references to this pass's window data and must not outlive the pass.
        auto ask = [&] {
            if (way == Way::CloseButton)
                login.OnLButtonUp(0, &close);
            else
                SendMessageW(window, WM_CONFIRM_EXIT, 0, 0);
        };
        {
            // Has to exist before ask is called, because this thread is then held inside the box
            // and could not answer it.
            BoxAnswerer no(L"提示", IDNO);
            ask();
            EXPECT_EQ(no.text, kExitQuestion);
        }
        EXPECT_TRUE(IsWindow(window));
        {
            BoxAnswerer yes(L"提示", IDYES);
            ask();
            EXPECT_TRUE(yes.answered);
        }
        EXPECT_FALSE(IsWindow(window));
        MSG quit = {};
        // Answering yes ends the application, which posts WM_QUIT to this thread. It is taken out
        // here, with any further one in the loop below, because a leftover would end the message
        // loop of the next pass.
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        // The login window is destroyed by now, so the fixture is rebuilt by hand for the other
        // way. The last SetUp is matched by the TearDown that the test framework calls. This is
        // also why login is bound anew inside the loop.
        TearDown();
        SetUp();
    }
}

TEST_F(ScreenPlaces, APressOnTheLoginScreenLeavesItAboveTheBackdropAndInFront)
{
    app_->browserPath = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    CFormLogin& login = app_->formLogin;
    SendNavigateComplete2(Sink(login.view), Top(login.view).Get(), app_->GetLoginUrl());
    SetForegroundWindow(login.GetHwnd());
    Pump();
    ASSERT_EQ(GetForegroundWindow(), login.GetHwnd());
    ASSERT_TRUE(IsAbove(login.GetHwnd(), app_->GetBackdropHwnd()));

    // A link button, pressed and released as the message loop hands them on.
    const POINT site = CentreOf(login.siteButton.rect);
    // Built by hand and passed through PreTranslateMessage before being dispatched, as a message
    // loop would do. False means that the press was not swallowed and still has to reach the
    // window.
    MSG press = {login.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(site.x, site.y), 0, {}};
    EXPECT_FALSE(app_->PreTranslateMessage(&press));
    DispatchMessageW(&press);
    EXPECT_TRUE(IsAbove(login.GetHwnd(), app_->GetBackdropHwnd()));
    EXPECT_EQ(GetForegroundWindow(), login.GetHwnd());
    EXPECT_TRUE(login.OnLButtonUp(0, &site));

    // The next press, on the close button, reaches the login window; the backdrop
    // still follows it to where it was moved.
    SetWindowPos(login.GetHwnd(), nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const POINT close = CentreOf(login.closeButton.rect);
    MSG again = {login.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(close.x, close.y), 0, {}};
    app_->PreTranslateMessage(&again);
    EXPECT_TRUE(IsAbove(login.GetHwnd(), app_->GetBackdropHwnd()));
    // Here the login window moved and the backdrop follows, the reverse of DragLoginScreenTo.
    // Nothing is pumped in between, so the following must have happened within SetWindowPos or
    // PreTranslateMessage.
    ExpectAt(app_->GetBackdropHwnd(), {70, 80});
}

TEST_F(ScreenPlaces, OnlyButtonsAndTheRetryTextShowTheHand)
{
    CFormLogin& login = app_->formLogin;
    // The failed state is needed first, because the status label shows the hand just while it
    // offers the retry.
    SendNavigateError(Sink(login.view), Top(login.view).Get(), app_->GetLoginUrl(), kUnreachable);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), arrow = LoadCursorW(nullptr, IDC_ARROW);
    struct Case {
        const char* what;
        POINT at;
        HCURSOR cursor;
    };
    // Hand and arrow alternate, so every step requires a change of cursor and one left over from
    // the step before is noticed.
    const Case cases[] = {
        {"close button", CentreOf(login.closeButton.rect), hand},
        {"background", {100, 400}, arrow},
        {"retry text", CentreOf(login.statusLabel.rect), hand},
        {"background again", {1100, 600}, arrow},
    };
    for (const Case& c : cases) {
        login.OnMouseMove(0, &c.at);
        EXPECT_EQ(GetCursor(), c.cursor) << c.what;
    }
}

TEST_F(ScreenPlaces, TheMaximiseButtonFollowsTheWindowAndOnlyTheTitleToggles)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=5"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    EXPECT_FALSE(game.maximizeButton.selected);
    // current points at one of the button's own images, so the addresses are compared.
    EXPECT_EQ(game.maximizeButton.current, &game.maximizeButton.normal);

    // The maximise button: restored, it shows the single box; maximised, the two boxes.
    const POINT button = CentreOf(game.maximizeButton.rect);
    EXPECT_TRUE(game.OnLButtonUp(0, &button));
    EXPECT_FALSE(game.maximized);
    EXPECT_TRUE(game.maximizeButton.selected);
    EXPECT_EQ(WindowRect(game.GetHwnd()).right - WindowRect(game.GetHwnd()).left, 1250);
    // The rectangle is read again because the buttons move with the right edge when the window
    // shrinks to 1250. The earlier point would miss the button.
    const POINT restoredButton = CentreOf(game.maximizeButton.rect);
    EXPECT_TRUE(game.OnLButtonUp(0, &restoredButton));
    EXPECT_TRUE(game.maximized);
    EXPECT_FALSE(game.maximizeButton.selected);

    // A double click on a text button is no double click on the title.
    const POINT forum = CentreOf(game.forumButton.rect);
    SendMessageW(game.GetHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(forum.x, forum.y));
    EXPECT_TRUE(game.maximized);
    // Sent to the label and then to the middle of the bar: both have to toggle, in contrast to the
    // text button above. The double click's position is in client coordinates.
    const POINT title = {game.titleLabel.rect.left + 5, 14};
    SendMessageW(game.GetHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(title.x, title.y));
    EXPECT_FALSE(game.maximized);
    EXPECT_TRUE(game.maximizeButton.selected);
    const POINT bar = {game.titleBar.rect.right / 2, 14};
    SendMessageW(game.GetHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(bar.x, bar.y));
    EXPECT_TRUE(game.maximized);
}

// What the menu thread saw while a drop-down menu was up.
std::atomic<HWND> g_frontWhileMenu{nullptr};
// Called while the menu is open, when the test's own thread is held by it. It just stores the
// value; the comparison is made after the menu has closed.
void RecordFront()
{
    g_frontWhileMenu = GetForegroundWindow();
}

// A window of another program in front, as when the user clicks the tray icon.
HWND MakeOtherWindowFront()
{
    // The window belongs to this process. What matters is that the foreground is held by something
    // other than the game window before the menu opens.
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    testenv::PumpUntil([] { return false; }, 200);
    return other;
}

TEST_F(ScreenPlaces, TheTrayMenuOpensAndQuitsFromTheFront)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=6"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    const HWND window = game.GetHwnd();

    struct Item {
        const char* name;
        int downPresses;  // the first selects the first item
        int answer;  // to the exit question; 0: none asked
    };
    // The yes case must come last, since it closes the game window that the other cases use and
    // leaves the loop by break.
    const Item items[] = {{"打开", 1, 0}, {"退出, No", 2, IDNO}, {"退出, Yes", 2, IDYES}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        game.MinimizeToTray();
        ASSERT_FALSE(IsWindowVisible(window));
        const HWND other = MakeOtherWindowFront();
        // Cleared so that a handle recorded in the previous pass cannot satisfy the check.
        g_frontWhileMenu = nullptr;
        // Arranged beforehand, because ShowTrayMenu does not return until an item has been chosen.
        ChooseMenuItem(item.downPresses, RecordFront);
        {
            // Opening the window asks nothing. The IDNO given for that case is a filler, and the
            // answerer has to remain unused.
            BoxAnswerer answer(L"提示", item.answer ? item.answer : IDNO);
            EXPECT_TRUE(game.ShowTrayMenu());
            EXPECT_EQ(answer.answered.load(), item.answer != 0);
            if (item.answer) {
                EXPECT_EQ(answer.text, kExitQuestion);
            }
        }
        // A popup menu closes on a click elsewhere just when its owner is the foreground window.
        // The game window therefore has to come to the front first, although it is hidden in the
        // tray.
        EXPECT_EQ(g_frontWhileMenu.load(), window);
        MSG null = {};
        const bool nullPosted = IsWindow(window) && PeekMessageW(&null, window, WM_NULL, WM_NULL, PM_REMOVE);
        DestroyWindow(other);
        if (item.answer == IDYES) {
            Pump();
            EXPECT_EQ(app_->pFormGame, nullptr);
            EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
            break;
        }
        if (!item.answer) {
            EXPECT_TRUE(nullPosted);  // the exit question's own loop takes it otherwise
        }
        EXPECT_EQ(IsWindowVisible(window) != FALSE, item.answer == 0);
        EXPECT_FALSE(IsWindowVisible(login.GetHwnd()));
        // After the answer no the window is still in the tray. A click on the icon brings it back,
        // so the next pass begins with a visible window.
        if (!IsWindowVisible(window)) SendMessageW(window, WM_TRAY_NOTIFY, 156, WM_LBUTTONUP);
    }
}

TEST_F(ScreenPlaces, TheSettingsMenuIsShownFromTheFront)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=7"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    const HWND other = MakeOtherWindowFront();
    // The tray test writes to the same global, so an old value is removed first.
    g_frontWhileMenu = nullptr;
    ChooseMenuItem(1, RecordFront);  // "刷新"
    EXPECT_TRUE(game.ShowSettingsMenu());
    EXPECT_EQ(g_frontWhileMenu.load(), game.GetHwnd());
    MSG null = {};
    EXPECT_TRUE(PeekMessageW(&null, game.GetHwnd(), WM_NULL, WM_NULL, PM_REMOVE));
    DestroyWindow(other);
}

TEST_F(ScreenPlaces, ThePopupClosesWhenItsPageReturnsToTheLogin)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    CFormQQLogin& popup = *app_->pFormQQLogin;
    const std::wstring before = login.view.GetUrl();
    // The navigation is not cancelled; the popup closes all the same once messages are pumped. The
    // login page keeps its address, since nothing was handed over to it.
    EXPECT_EQ(SendBeforeNavigate2(Sink(popup.view), Top(popup.view).Get(), sim::Url(L"/qq/cancel?wd_returnlogin=1")),
              VARIANT_FALSE);
    Pump();
    EXPECT_EQ(app_->pFormQQLogin, nullptr);
    EXPECT_EQ(login.view.GetUrl(), before);
}

TEST_F(ScreenPlaces, ThePopupsEdgesResizeItWithoutTouchingTheUsersDragSetting)
{
    BOOL savedFullDrag = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &savedFullDrag, 0);
    // Switched on, so that code turning it off during the sizing would be seen. The value travels
    // in the second argument, unlike the reading call, which uses the pointer.
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);

    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    CFormQQLogin& popup = *app_->pFormQQLogin;
    const RECT start = WindowRect(popup.GetHwnd());
    const POINT corner = {877, 417};  // client point in the bottom-right sizing zone
    // The handler takes client coordinates, but the simulated pointer moves on the screen: the
    // same point is needed in both forms.
    const POINT pressAt = {start.left + corner.x, start.top + corner.y};

    // The button goes down on the corner; the press itself is the one handed to the popup
    // below. Taken from the queue undispatched: dispatched, it would start the sizing
    // loop before anyone is there to end it.
    testenv::SendPointer(pressAt, MOUSEEVENTF_LEFTDOWN);
    MSG msg = {};
    // Waits for the press for at most 40 x 50 ms = 2 s and removes just that kind of message,
    // leaving the others queued.
    for (int i = 0; i < 40 && !PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE); ++i) Sleep(50);

    // Neither TRUE nor FALSE, so the check fails if the thread did not get as far as reading the
    // setting.
    std::atomic<BOOL> fullDragDuringSizing{-1};
    std::atomic<bool> sizingDone{false};
    // OnLButtonDown stays in the system's sizing loop until the button is released, so the
    // movement has to come from another thread. The first 300 ms give that loop time to start.
    std::thread user([&] {
        Sleep(300);
        BOOL fullDrag = FALSE;
        SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &fullDrag, 0);
        fullDragDuringSizing = fullDrag;
        // Ten steps of 6 and 4 pixels end at +60, +40, where the button is then released: 880 x
        // 420 becomes 940 x 460.
        for (int step = 1; step <= 10; ++step, Sleep(30))
            testenv::SendPointer({pressAt.x + step * 6, pressAt.y + step * 4}, 0);
        testenv::SendPointer({pressAt.x + 60, pressAt.y + 40}, MOUSEEVENTF_LEFTUP);
        // A loop that missed the release must not hang the test.
        for (int i = 0; i < 100 && !sizingDone; ++i) Sleep(50);
        // After up to 5 s without an end, Enter is posted, which finishes a sizing loop as the
        // release would.
        if (!sizingDone) PostMessageW(popup.GetHwnd(), WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_TRUE(popup.OnLButtonDown(MK_LBUTTON, &corner));
    // Set before the join; otherwise the thread would go on waiting and then post a needless key.
    sizingDone = true;
    user.join();
    Pump();

    BOOL fullDragAfter = FALSE;
    // Read before the user's own value is put back, or it would say nothing about what the popup
    // did.
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &fullDragAfter, 0);
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, savedFullDrag, nullptr, 0);
    EXPECT_EQ(fullDragDuringSizing.load(), TRUE);
    EXPECT_EQ(fullDragAfter, TRUE);

    const RECT sized = WindowRect(popup.GetHwnd());
    EXPECT_EQ(sized.right - sized.left, 880 + 60);
    EXPECT_EQ(sized.bottom - sized.top, 420 + 40);
    // The page and the frame follow the new size.
    const RECT view = WindowRect(popup.view.GetHwnd());
    // The page leaves 6 pixels of the width and 27 + 4 of the height to the frame, so it has to be
    // 934 x 429.
    EXPECT_EQ(view.right - view.left, 940 - 6);
    EXPECT_EQ(view.bottom - view.top, 460 - 27 - 4);
    EXPECT_EQ(popup.closeButton.rect.right, 940);
    EXPECT_EQ(popup.bottomFrame.rect.bottom, 460);
}

}  // namespace
