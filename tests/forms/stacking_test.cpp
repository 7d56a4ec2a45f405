// Which window the player sees and reaches on the login screen: the retry text
// over its whole rectangle, the login window above its backdrop whatever is
// done to the backdrop, and the band (topmost or not) each screen is shown in.
// Real pointer input through the window system, and the screen read back.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "skin/skin_image.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendNavigateError;
using loginscreens::ScreensFixture;

const wchar_t kNetworkError[] = L"检测到您的网络异常，点击这里重试！";
const LONG kUnreachable = LONG(0x800C0007);

void Pump(DWORD ms)
{
    testenv::PumpUntil([] { return false; }, ms);
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

RECT OnScreen(HWND window, const RECT& client)
{
    RECT r = client;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Whether upper lies above lower in the z-order of the top-level windows.
bool IsAbove(HWND upper, HWND lower)
{
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper) return true;
        if (w == lower) return false;
    }
    return false;
}

bool IsTopmost(HWND window)
{
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

struct PointerStep {
    POINT at;
    DWORD buttons;
};

// Real pointer input, as the mouse gives it, from a thread of its own while this
// one pumps: a press may start a move loop that returns only at the release.
void PlayPointer(std::vector<PointerStep> steps)
{
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (const PointerStep& step : steps) {
            testenv::SendPointer(step.at, step.buttons);
            Sleep(60);
        }
        done = true;
    });
    testenv::PumpUntil([&] { return done.load(); }, 10000);
    player.join();
    Pump(200);
}

void MouseAt(POINT screen)
{
    PlayPointer({{screen, 0}});
}

void ClickAt(POINT screen)
{
    PlayPointer({{screen, 0}, {screen, MOUSEEVENTF_LEFTDOWN}, {screen, MOUSEEVENTF_LEFTUP}});
}

// The screen's pixels in r, as the player sees them.
std::vector<COLORREF> ScreenPixels(const RECT& r)
{
    std::vector<COLORREF> pixels;
    HDC screen = GetDC(nullptr);
    for (LONG y = r.top; y < r.bottom; y += 3)
        for (LONG x = r.left; x < r.right; x += 3) pixels.push_back(GetPixel(screen, x, y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

class Stacking : public ScreensFixture {
protected:
    void ShowRetryText()
    {
        CFormLogin& login = app_->formLogin;
        SendNavigateError(Sink(login.view), Top(login.view).Get(), app_->GetLoginUrl(), kUnreachable);
        Pump(300);
        ASSERT_EQ(login.statusLabel.GetText(), kNetworkError);
    }
};

TEST_F(Stacking, TheRetryTextTakesClicksAndShowsTheHandOverItsWholeRectangle)
{
    ShowRetryText();
    CFormLogin& login = app_->formLogin;
    SetForegroundWindow(login.GetHwnd());
    Pump(200);
    const RECT text = OnScreen(login.GetHwnd(), login.statusLabel.rect);
    ASSERT_GT(text.right - text.left, 200);

    // What the window paints there holds no pixel of the key colour, which the
    // window system would let the pointer through.
    const RECT label = login.statusLabel.rect;
    HDC screenDC = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screenDC);
    HBITMAP canvas = CreateCompatibleBitmap(screenDC, label.right, label.bottom);
    HGDIOBJ old = SelectObject(memory, canvas);
    login.Draw(memory);
    int keyed = 0;
    for (LONG y = label.top; y < label.bottom; ++y)
        for (LONG x = label.left; x < label.right; ++x) keyed += GetPixel(memory, x, y) == SKIN_KEY_COLOR;
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(nullptr, screenDC);
    EXPECT_EQ(keyed, 0) << "pixels of the key colour in the retry text's rectangle";

    // The pointer anywhere over the text's rectangle shows the hand, over the
    // gaps between the strokes as over the strokes.
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    int elsewhere = 0;
    std::string where;
    // From off the text: a pointer already there (an earlier test's) would not move.
    MouseAt({0, 0});
    for (LONG y : {text.top + 1, (text.top + text.bottom) / 2, text.bottom - 2})
        for (LONG x = text.left + 1; x < text.right - 1; x += (text.right - text.left) / 12) {
            MouseAt({x, y});
            // A busy machine may hand the move on late: the hand may take a moment.
            if (testenv::PumpUntil([&] { return GetCursor() == hand; }, 1000)) continue;
            ++elsewhere;
            where += " " + std::to_string(x - text.left) + "," + std::to_string(y - text.top);
        }
    EXPECT_EQ(elsewhere, 0) << "points of the retry text without the hand, from its corner:" << where;

    // At the corner, where no stroke is, a click tries again.
    CTestLog log;
    ClickAt({text.left + 1, text.top + 1});
    const std::string asked = "login page, the user tried again";
    EXPECT_TRUE(testenv::PumpUntil([&] { return log.Text().find(asked) != std::string::npos; }, 3000));
    EXPECT_TRUE(IsAbove(login.GetHwnd(), app_->GetBackdropHwnd()));
}

TEST_F(Stacking, TheLoginScreenStaysAboveItsBackdropWhateverIsDoneToTheBackdrop)
{
    ShowRetryText();
    CFormLogin& login = app_->formLogin;
    const HWND backdrop = app_->GetBackdropHwnd();
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump(300);
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    const HWND popup = app_->pFormQQLogin->GetHwnd();
    // The popup is moved off the buttons so that the screen shows them.
    SetWindowPos(popup, nullptr, 0, GetSystemMetrics(SM_CYSCREEN) - 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(200);
    const RECT buttons = OnScreen(login.GetHwnd(), {199, 83, 985, 134});
    const std::vector<COLORREF> shown = ScreenPixels(buttons);

    const RECT screen = WindowRect(backdrop);
    const POINT frame = {screen.left + 190, screen.top + 350};   // the frame's artwork, left of the page
    const POINT page = {screen.left + 300, screen.top + 450};    // the dark panel behind the page
    struct Case {
        const char* what;
        void (*act)(HWND backdrop, POINT frame, POINT page);
    };
    const Case cases[] = {
        {"a click on the frame", [](HWND, POINT frame, POINT) { ClickAt(frame); }},
        {"a click on the panel", [](HWND, POINT, POINT page) { ClickAt(page); }},
        {"a drag of the frame",
         [](HWND, POINT frame, POINT) {
             std::vector<PointerStep> steps = {{frame, 0}, {frame, MOUSEEVENTF_LEFTDOWN}};
             for (int step = 1; step <= 4; ++step) steps.push_back({{frame.x + 10 * step, frame.y + 5 * step}, 0});
             steps.push_back({{frame.x + 40, frame.y + 20}, MOUSEEVENTF_LEFTUP});
             PlayPointer(steps);
         }},
        {"moved", [](HWND backdrop, POINT, POINT) {
             const RECT r = WindowRect(backdrop);
             SetWindowPos(backdrop, nullptr, r.left - 40, r.top - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
         }},
        {"activated", [](HWND backdrop, POINT, POINT) { SetForegroundWindow(backdrop); }},
        {"raised", [](HWND backdrop, POINT, POINT) {
             SetWindowPos(backdrop, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the place the screen was first shown at.
        SetWindowPos(backdrop, nullptr, screen.left, screen.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump(200);
        c.act(backdrop, frame, page);
        Pump(300);
        EXPECT_TRUE(IsAbove(login.GetHwnd(), backdrop));
        EXPECT_TRUE(IsAbove(popup, login.GetHwnd()));
        const RECT at = WindowRect(login.GetHwnd()), under = WindowRect(backdrop);
        EXPECT_EQ(at.left, under.left);
        EXPECT_EQ(at.top, under.top);
        SetWindowPos(backdrop, nullptr, screen.left, screen.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump(300);
        const std::vector<COLORREF> now = ScreenPixels(buttons);
        size_t differ = 0;
        for (size_t i = 0; i < now.size(); ++i) differ += now[i] != shown[i];
        EXPECT_EQ(differ, 0u) << "of " << now.size() << " pixels of the buttons differ from what the screen showed";
    }
}

// The login screen with TopMost set to one value; the screens are then shown each way they can be.
class Bands : public ScreensFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        sim::Reset();
        app_ = loginscreens::Open(Settings() + "[Common]\r\nTopMost=" + std::to_string(GetParam()) + "\r\n");
    }

    // An ordinary window of another program, shown after the screens.
    HWND ShowOrdinaryWindow()
    {
        HWND window = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Pump(200);
        return window;
    }

    void ExpectBands(const char* way)
    {
        SCOPED_TRACE(way);
        const bool topMost = GetParam() == 1;
        const HWND login = app_->GetLoginHwnd(), backdrop = app_->GetBackdropHwnd();
        EXPECT_EQ(IsTopmost(login), topMost) << "login window";
        EXPECT_EQ(IsTopmost(backdrop), topMost) << "backdrop";
        const HWND other = ShowOrdinaryWindow();
        EXPECT_EQ(IsAbove(login, other), topMost) << "the login window against a window shown after it";
        EXPECT_EQ(IsAbove(backdrop, other), topMost) << "the backdrop against a window shown after it";
        DestroyWindow(other);
        Pump(100);
    }
};

TEST_P(Bands, TopMostDecidesTheBandOfEveryScreenEachWayItIsShown)
{
    const bool topMost = GetParam() == 1;
    CFormLogin& login = app_->formLogin;
    ExpectBands("first shown");

    SendNavigateError(Sink(login.view), Top(login.view).Get(), app_->GetLoginUrl(), kUnreachable);
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump(300);
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    EXPECT_FALSE(IsTopmost(app_->pFormQQLogin->GetHwnd()) && !topMost) << "account popup";
    EXPECT_TRUE(IsAbove(app_->pFormQQLogin->GetHwnd(), login.GetHwnd()));
    DestroyWindow(app_->pFormQQLogin->GetHwnd());
    Pump(200);
    ExpectBands("after the account popup");

    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=4"));
    Pump(300);
    ASSERT_NE(app_->pFormGame, nullptr);
    EXPECT_FALSE(IsTopmost(app_->pFormGame->GetHwnd())) << "game window";
    DestroyWindow(app_->pFormGame->GetHwnd());
    Pump(300);
    ExpectBands("back from the game window");

    PostMessageW(login.GetHwnd(), WM_SHOW_LOGIN_SCREEN, 0, 0);
    Pump(200);
    ExpectBands("shown again after the upgrade prompt");

    ShowWindow(app_->GetBackdropHwnd(), SW_MINIMIZE);
    Pump(200);
    PostMessageW(login.GetHwnd(), WM_BRING_FORWARD, 0, 0);
    Pump(300);
    ExpectBands("brought forward by a second start");

    ASSERT_TRUE(app_->formUpdate.Open(L"9.9.9"));
    Pump(200);
    EXPECT_EQ(IsTopmost(app_->formUpdate.GetHwnd()), topMost) << "update window";
    DestroyWindow(app_->formUpdate.GetHwnd());
    Pump(200);
}

INSTANTIATE_TEST_SUITE_P(TopMost, Bands, ::testing::Values(0, 1));

}  // namespace
