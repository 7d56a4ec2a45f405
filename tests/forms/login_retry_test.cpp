// The login screen when its page does not come: a load held by the server is
// given up after its bound, and a failed one is tried again by itself on a
// back-off, quietly, until one completes; the retry text works all along.
// Under Wine every load fails once the server has answered, so the simulator's
// request log shows each try.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shell/global_module.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendNavigateComplete2;

const wchar_t kNetworkError[] = L"检测到您的网络异常，点击这里重试！";
const wchar_t kChecking[] = L"正在检测您的网络环境，请稍后...";
const wchar_t kPagePath[] = L"/dqv/wd/index.html";

// The arrival times of the login page's requests, in ms, from the simulator's log.
std::vector<double> PageRequestTimes()
{
    std::vector<double> times;
    const std::string log = sim::Log(kPagePath);
    for (size_t at = log.find("\"time\": "); at != std::string::npos; at = log.find("\"time\": ", at + 1))
        times.push_back(std::stod(log.substr(at + 8)) * 1000.0);
    return times;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

// The login screen opened with the page's waits set short before its first load.
class LoginRetry : public ::testing::Test {
protected:
    void Open(DWORD pageTimeoutMs, unsigned firstWaitMs, unsigned longestWaitMs)
    {
        app_ = loginscreens::Open(loginscreens::ScreensFixture::Settings(), false);
        login().pageTimeoutMs = pageTimeoutMs;
        login().retryWaits.SetWaits(firstWaitMs, longestWaitMs);
    }
    void SetUp() override { sim::Reset(); }
    void TearDown() override
    {
        if (app_) loginscreens::Close(app_);
        sim::Reset();
    }
    CFormLogin& login() { return app_->formLogin; }
    static void Pump(DWORD ms) { testenv::PumpUntil([] { return false; }, ms); }

    std::unique_ptr<CGlobalModule> app_;
    CTestLog log_;
};

TEST_F(LoginRetry, APageTheServerHoldsIsStoppedAtItsBoundAndTheRetryTextShown)
{
    const DWORD kBound = 1500, kHeld = 8000;
    ASSERT_TRUE(sim::SetFault(kPagePath, L"delay", kHeld));
    Open(kBound, 60000, 60000);
    ASSERT_TRUE(testenv::PumpUntil([] { return !PageRequestTimes().empty(); }, 10000));
    const DWORD asked = GetTickCount();
    EXPECT_EQ(login().statusLabel.GetText(), kChecking);

    // Well before the server answers, the waiting is over.
    EXPECT_TRUE(testenv::PumpUntil([&] { return login().statusLabel.GetText() == kNetworkError; }, kBound + 4000));
    const DWORD waited = GetTickCount() - asked;
    EXPECT_GE(waited + 200, kBound) << "not before its bound";
    EXPECT_LT(waited, kHeld) << "the retry text came from the bound, not from the server's late answer";
    const std::string text = log_.Text();
    EXPECT_NE(text.find("login page: not loaded within 1.5 s, stopped\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("login page: next try in 60.0 s\r\n"), std::string::npos) << text;

    // Wine's browser answers Stop but lets the load run on, so its late failure still
    // comes (on Windows the load ends at the Stop): it changes nothing.
    Pump(kHeld - waited + 2000);
    EXPECT_EQ(login().statusLabel.GetText(), kNetworkError);
    EXPECT_EQ(Count(log_.Text(), "login page: next try in "), 1u) << log_.Text();
    EXPECT_EQ(PageRequestTimes().size(), 1u) << "no try before the planned one";
}

// A window of the test's own, in front while the client tries again.
class ForegroundWindow {
public:
    ForegroundWindow()
    {
        window_ = CreateWindowExW(0, L"STATIC", L"in front", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        SetForegroundWindow(window_);
        SetActiveWindow(window_);
    }
    ~ForegroundWindow() { DestroyWindow(window_); }
    ForegroundWindow(const ForegroundWindow&) = delete;
    ForegroundWindow& operator=(const ForegroundWindow&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_;
};

TEST_F(LoginRetry, AFailedPageIsTriedAgainQuietlyOnABackOffUntilOneLoads)
{
    const unsigned kWaits[] = {600, 1200, 2400, 2400};  // the first doubled up to the longest
    Open(20000, 600, 2400);
    ASSERT_TRUE(testenv::PumpUntil([&] { return login().statusLabel.GetText() == kNetworkError; }, 10000));
    const ForegroundWindow front;
    Pump(100);
    ASSERT_EQ(GetForegroundWindow(), front.Get());
    const RECT placed = WindowRect(login().GetHwnd()), backdrop = WindowRect(app_->GetBackdropHwnd());

    // Each try fails again; the screen neither moves nor comes forward, and the retry text stays.
    bool quiet = true;
    EXPECT_TRUE(testenv::PumpUntil(
        [&] {
            quiet = quiet && login().statusLabel.GetText() == kNetworkError && GetForegroundWindow() == front.Get() &&
                    SameRect(WindowRect(login().GetHwnd()), placed) &&
                    SameRect(WindowRect(app_->GetBackdropHwnd()), backdrop);
            return PageRequestTimes().size() >= 5;
        },
        20000));
    EXPECT_TRUE(quiet) << "the retry text, the place and the foreground stayed";
    const std::vector<double> times = PageRequestTimes();
    ASSERT_GE(times.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        const double gap = times[i + 1] - times[i];
        EXPECT_GE(gap, kWaits[i] * 0.9) << "try " << i + 1;
        EXPECT_LT(gap, kWaits[i] + 2500.0) << "try " << i + 1;
    }
    EXPECT_NE(log_.Text().find("login page, tried again: http://"), std::string::npos) << log_.Text();

    // A load that completes ends the tries (once the last try has failed, so that
    // its failure does not come after).
    ASSERT_TRUE(testenv::PumpUntil([&] { return Count(log_.Text(), "login page: next try in ") >= 5; }, 10000));
    SendNavigateComplete2(login().view.EventSink(), loginscreens::TopBrowser(login().view).Get(),
                          app_->GetLoginUrl());
    const size_t asked = PageRequestTimes().size();
    Pump(kWaits[3] + 1500);
    EXPECT_EQ(PageRequestTimes().size(), asked);
}

TEST_F(LoginRetry, TheRetryTextTriesAtOnceAndStartsTheBackOffAgain)
{
    Open(20000, 1500, 60000);
    // The first load and one try failed; the next try is 3 s off.
    ASSERT_TRUE(testenv::PumpUntil(
        [&] { return log_.Text().find("login page: next try in 3.0 s\r\n") != std::string::npos; }, 15000))
        << log_.Text();
    ASSERT_EQ(PageRequestTimes().size(), 2u);
    EXPECT_EQ(login().statusLabel.GetText(), kNetworkError);

    const RECT label = login().statusLabel.rect;
    const POINT text = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    const DWORD clicked = GetTickCount();
    EXPECT_TRUE(login().OnLButtonUp(0, &text));
    EXPECT_EQ(login().statusLabel.GetText(), kChecking);
    EXPECT_TRUE(testenv::PumpUntil([] { return PageRequestTimes().size() >= 3; }, 5000));
    EXPECT_LT(GetTickCount() - clicked, 2000u) << "at once, not at the planned try";

    // That load fails too: the back-off begins again at its first wait.
    EXPECT_TRUE(testenv::PumpUntil([] { return PageRequestTimes().size() >= 4; }, 10000));
    const std::vector<double> times = PageRequestTimes();
    ASSERT_GE(times.size(), 4u);
    EXPECT_GE(times[3] - times[2], 1500 * 0.9);
    EXPECT_LT(times[3] - times[2], 4000.0) << "the first wait again, not 6 s";
    EXPECT_EQ(login().statusLabel.GetText(), kNetworkError);
}

// Any program can post WM_TIMER with any id: neither the bound nor a try comes early.
TEST_F(LoginRetry, ForgedTimerMessagesNeitherGiveUpALoadNorTryAgain)
{
    const DWORD kHeld = 2500;
    ASSERT_TRUE(sim::SetFault(kPagePath, L"delay", kHeld));
    Open(60000, 60000, 60000);
    ASSERT_TRUE(testenv::PumpUntil([] { return !PageRequestTimes().empty(); }, 10000));
    auto forge = [this] {
        for (WPARAM id = 0; id < 8; ++id) PostMessageW(login().GetHwnd(), WM_TIMER, id, 0);
        Pump(300);
    };
    forge();
    EXPECT_EQ(login().statusLabel.GetText(), kChecking) << "the load is still waited for";

    // The held answer comes and fails (under Wine); the next try is a minute off.
    ASSERT_TRUE(testenv::PumpUntil([&] { return login().statusLabel.GetText() == kNetworkError; }, kHeld + 5000));
    forge();
    forge();
    EXPECT_EQ(PageRequestTimes().size(), 1u);
    const std::string text = log_.Text();
    EXPECT_EQ(text.find("stopped"), std::string::npos) << text;
    EXPECT_EQ(text.find("tried again"), std::string::npos) << text;
}

// Behind the game window the login page is left alone; back from the game it
// is loaded again, and timed, at once.
TEST_F(LoginRetry, BehindTheGameWindowNothingIsTriedAndBackFromItThePageLoadsAgain)
{
    Open(20000, 800, 800);
    ASSERT_TRUE(testenv::PumpUntil(
        [&] { return log_.Text().find("login page: next try in 0.8 s\r\n") != std::string::npos; }, 10000));
    auto top = loginscreens::TopBrowser(login().view);
    SendBeforeNavigate2(login().view.EventSink(), top.Get(), sim::Url(L"/play?wd_entergame=1&wd_server=12"));
    ASSERT_TRUE(testenv::PumpUntil([&] { return app_->pFormGame != nullptr; }, 5000));
    const size_t asked = PageRequestTimes().size();
    Pump(2500);
    EXPECT_EQ(PageRequestTimes().size(), asked) << "no try behind the game window";

    CBrowserView& game = app_->pFormGame->view;
    SendBeforeNavigate2(game.EventSink(), loginscreens::TopBrowser(game).Get(),
                        sim::Url(L"/dqv/wd/index.html?wd_returnlogin=1"));
    ASSERT_TRUE(testenv::PumpUntil([&] { return app_->pFormGame == nullptr; }, 5000));
    EXPECT_TRUE(testenv::PumpUntil([&] { return PageRequestTimes().size() > asked; }, 3000));
    EXPECT_NE(log_.Text().find("login page, back from the game: http://"), std::string::npos) << log_.Text();
}

}  // namespace
