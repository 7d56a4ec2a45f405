// The three screens with real windows on the virtual display. The page events
// that the control under Wine never sends are sent to each view's sink as the
// control lays them out.

#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>
#include <wrl/client.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "shell/shared_window.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "services/text.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendDocumentComplete;
using browsertest::SendNavigateComplete2;
using browsertest::SendNavigateError;
using browsertest::SendNewWindow3;

// Failure messages are narrow streams, so wide texts pass through here before they are printed.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    ToNarrow(text.c_str(), out);
    return out;
}

using loginscreens::BoxAnswerer;
using loginscreens::ChooseMenuItem;
using Screens = loginscreens::ScreensFixture;

TEST_F(Screens, ACompletedLoginPageShowsTheScreenAndReportsActivityOnce)
{
    CFormLogin& login = app_->formLogin;
    auto top = Top(login.view);
    SendNavigateComplete2(Sink(login.view), top.Get(), app_->GetLoginUrl());
    Pump();
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
    EXPECT_TRUE(IsWindowVisible(app_->GetBackdropHwnd()));
    RECT placed = {}, work = {}, view = {};
    GetWindowRect(login.GetHwnd(), &placed);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Using work.right without work.left is correct just for a work area that starts at 0,0, which
    // these tests take for granted.
    EXPECT_EQ(placed.left, (work.right - 1241) / 2);
    EXPECT_EQ(placed.top, (work.bottom - 680) / 2);
    GetWindowRect(login.view.GetHwnd(), &view);
    EXPECT_EQ(view.left - placed.left, 201);
    EXPECT_EQ(view.right - view.left, 708);

    // Completion is reported twice on purpose: the activity report and the counter must react to
    // the first one alone.
    SendDocumentComplete(Sink(login.view), top.Get(), app_->GetLoginUrl());
    SendDocumentComplete(Sink(login.view), top.Get(), app_->GetLoginUrl());
    std::string stats;
    // The condition stores the log and tests it in one expression, so it ends as soon as one
    // request has arrived.
    EXPECT_TRUE(testenv::PumpUntil([&] { return !(stats = sim::Log(L"/ps.gif")).empty(); }, 10000));
    EXPECT_TRUE(testenv::PumpUntil([&] { return !sim::Log(L"/Tovra/dqv/official/app.ini").empty(); }, 10000));
    // A second report would come a little later than the first. After another 500 ms the log is
    // read again, and its line breaks are counted, one for each request.
    Pump(500);
    stats = sim::Log(L"/ps.gif");
    EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 1) << stats;
    EXPECT_NE(stats.find("\"at\": \"5\""), std::string::npos) << stats;
    EXPECT_EQ(settings_file::Read(L"Common", L"ActiveCount"), L"1");
    const std::string versions = sim::Log(L"/Tovra/dqv/official/app.ini");
    EXPECT_EQ(std::count(versions.begin(), versions.end(), '\n'), 1);
}

// The log's lines with text in them.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& text)
{
    // Matching lines keep their order and repetitions, so the result can be compared with an exact
    // list. An empty text would match every line.
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return found;
}

TEST_F(Screens, EnteringTheGameOpensTheGameWindowAndReturningBringsTheLoginBack)
{
    // Starts before the game window is opened, so that the opening line is among those collected.
    const CTestLog log;
    CFormLogin& login = app_->formLogin;
    const std::wstring enter = sim::Url(L"/dqv/wd/play.html?wd_username=abc&wd_entergame=1&wd_server=12");
    // VARIANT_TRUE cancels the navigation in the login view: the address is kept for the game
    // window, which appears once messages are pumped.
    EXPECT_EQ(SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), enter), VARIANT_TRUE);
    // The user name runs from behind wd_username= to the end of the address, so the parameters
    // after it are included. With the name as the last parameter it would be just abc.
    EXPECT_EQ(app_->userName, L"abc&wd_entergame=1&wd_server=12");
    EXPECT_EQ(app_->serverId, L"12");
    EXPECT_EQ(login.GetGameUrl(), enter);
    Pump();

    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    RECT placed = {}, work = {};
    GetWindowRect(game.GetHwnd(), &placed);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(placed.right - placed.left, work.right);
    EXPECT_EQ(placed.bottom - placed.top, work.bottom);
    EXPECT_TRUE(game.maximized);
    EXPECT_FALSE(IsWindowVisible(login.GetHwnd()));
    EXPECT_FALSE(IsWindowVisible(app_->GetBackdropHwnd()));
    EXPECT_EQ(game.titleLabel.GetText(), L"潮汐行者OL");
    if (std::getenv("PORTICO_SCREENSHOT_PAUSE")) Pump(3000);

    // Title bar from the right: close, maximise, minimise, tray, 20 px, settings, service, forum, site, top-up.
    EXPECT_EQ(game.closeButton.rect.right, work.right);
    // The buttons are chained from right to left: each right edge is expected at its neighbour's
    // left edge, less a gap of 20 before the settings button and 5 between text buttons.
    EXPECT_EQ(game.maximizeButton.rect.right, game.closeButton.rect.left);
    EXPECT_EQ(game.minimizeButton.rect.right, game.maximizeButton.rect.left);
    EXPECT_EQ(game.trayButton.rect.right, game.minimizeButton.rect.left);
    EXPECT_EQ(game.settingsButton.rect.right, game.trayButton.rect.left - 20);
    EXPECT_EQ(game.serviceButton.rect.right, game.settingsButton.rect.left - 5);
    EXPECT_EQ(game.payButton.rect.right, game.siteButton.rect.left - 5);

    // To the tray and back.
    game.MinimizeToTray();
    EXPECT_FALSE(IsWindowVisible(game.GetHwnd()));
    EXPECT_TRUE(game.trayIconAdded);
    // Sent and not posted, so the window has to be visible when the call returns.
    SendMessageW(game.GetHwnd(), WM_TRAY_NOTIFY, 156, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(game.GetHwnd()));

    // Restored: the bounds, centred, with the single-box button.
    game.RestoreToBounds();
    GetWindowRect(game.GetHwnd(), &placed);
    EXPECT_EQ(placed.right - placed.left, 1250);
    EXPECT_EQ(placed.left, (work.right - 1250) / 2);
    if (std::getenv("PORTICO_SCREENSHOT_PAUSE")) Pump(3000);

    // The page asks to go back, even from the tray: no question asked.
    game.MinimizeToTray();
    // No BoxAnswerer is ready here, so an exit question would hold up the test. The return has to
    // happen without one.
    SendBeforeNavigate2(Sink(game.view), Top(game.view).Get(), sim::Url(L"/dqv/wd/index.html?wd_returnlogin=1"));
    Pump();
    EXPECT_EQ(app_->pFormGame, nullptr);
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
    EXPECT_TRUE(IsWindowVisible(app_->GetBackdropHwnd()));
    EXPECT_TRUE(login.returnedFromGame);

    // From now on a page error leaves the windows where they are.
    RECT before = {}, after = {};
    GetWindowRect(login.GetHwnd(), &before);
    SendNavigateError(Sink(login.view), Top(login.view).Get(), app_->GetLoginUrl(), LONG(0x800C0007));
    Pump();
    GetWindowRect(login.GetHwnd(), &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);

    // The log has the window's coming and going, and nothing of what the page gave it.
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> screens = {"screen opened: game window", "screen closed: game window"};
    // The whole list is compared, so a missing, repeated or additional screen line fails the test.
    EXPECT_EQ(LinesWith(lines, "screen "), screens);
    for (const char* page : {"wd_username", "wd_server", "play.html"}) EXPECT_EQ(LinesWith(lines, page).size(), 0u);
}

TEST_F(Screens, TheGameWindowAsksBeforeClosingAndCleansTheCacheOnceAtATime)
{
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=2"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;

    game.StartCacheCleaning();
    // The handle is kept to show that the second call, made while the first cleaning is
    // unreported, starts no thread that replaces it.
    const HANDLE first = game.cleanThread.Get();
    game.StartCacheCleaning();
    EXPECT_EQ(game.cleanThread.Get(), first);
    {
        BoxAnswerer answer(L"提示", IDOK);
        EXPECT_TRUE(testenv::PumpUntil([&] { return answer.answered.load(); }, 15000));
        Pump();
        EXPECT_EQ(answer.text, L"缓存清理完毕！");
    }
    // The handle is released once the end has been reported, which is what allows another cleaning
    // to start.
    EXPECT_FALSE(game.cleanThread);

    {
        BoxAnswerer answer(L"提示", IDNO);
        // SendMessage returns after the modal question has been answered, so the text can be read
        // right away and the form checked for still being there.
        SendMessageW(game.GetHwnd(), WM_CLOSE, 0, 0);
        EXPECT_EQ(answer.text, L"此操作将退出游戏，是否继续？");
    }
    EXPECT_NE(app_->pFormGame, nullptr);
    {
        BoxAnswerer answer(L"提示", IDYES);
        SendMessageW(game.GetHwnd(), WM_CLOSE, 0, 0);
    }
    // The form is released through the message loop, so its pointer is checked after pumping.
    Pump();
    EXPECT_EQ(app_->pFormGame, nullptr);
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
}

// A cleaning that lasts until the test lets it end, or 3 s at most.
std::atomic<bool> g_cleaningEnded{false};
// Created anew for each test in SetUp and closed in TearDown. SlowCleaning waits on it from the
// cleaning thread.
HANDLE g_endCleaning = nullptr;

// Takes the place of the real cleaning and runs on the game window's cleaning thread. The flag is
// set after the wait whether the event was signalled or the 3 s ran out, so it means ended and not
// ended on request.
void SlowCleaning()
{
    WaitForSingleObject(g_endCleaning, 3000);
    g_cleaningEnded = true;
}

// Opens the game window in advance and puts SlowCleaning in its cleanCache, so that a test decides
// when a cleaning ends. The tests have to start one, or TearDown waits its full 5 s for a flag
// that nobody sets.
class SlowCleanings : public Screens {
protected:
    void SetUp() override
    {
        Screens::SetUp();
        g_cleaningEnded = false;
        // A manual-reset event, not yet signalled. Once set it stays set, so the SetEvent in
        // TearDown does no harm after a test has already ended its cleaning.
        g_endCleaning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CFormLogin& login = app_->formLogin;
        SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=2"));
        Pump();
        ASSERT_NE(app_->pFormGame, nullptr);
        app_->pFormGame->cleanCache = SlowCleaning;
    }
    void TearDown() override
    {
        // The cleaning is released first, then awaited, and the handle is closed after that,
        // because the thread may still be waiting on it.
        SetEvent(g_endCleaning);
        testenv::PumpUntil([] { return g_cleaningEnded.load(); }, 5000);
        CloseHandle(g_endCleaning);
        Screens::TearDown();
    }
};

TEST_F(SlowCleanings, OnlyTheEndOfACleaningThatRanIsReported)
{
    CFormGame& game = *app_->pFormGame;
    {
        // No cleaning, then one running: another program's message is nothing,
        // and the cleaning is not stopped.
        BoxAnswerer answer(L"提示", IDOK);
        // With no cleaning started, the bare message must not bring up the box.
        PostMessageW(game.GetHwnd(), WM_CACHE_CLEARED, 0, 0);
        Pump(300);
        game.StartCacheCleaning();
        ASSERT_TRUE(game.cleanThread);
        // The parameters differ from message to message, so none of these values may be mistaken
        // for the real end of the cleaning.
        for (int i = 0; i < 20; ++i) PostMessageW(game.GetHwnd(), WM_CACHE_CLEARED, WPARAM(i), LPARAM(i));
        Pump(500);
        EXPECT_FALSE(answer.answered) << "reported: " << Narrow(answer.text);
        // A wait of 0 ms just looks at the thread: WAIT_TIMEOUT means that it is still running.
        // The pumping before it takes 500 ms, well below the 3 s after which SlowCleaning ends by
        // itself.
        EXPECT_EQ(WaitForSingleObject(game.cleanThread.Get(), 0), DWORD(WAIT_TIMEOUT)) << "the cleaning was stopped";
        EXPECT_FALSE(g_cleaningEnded);
    }
    {
        // Its own end is reported, once.
        BoxAnswerer answer(L"提示", IDOK);
        SetEvent(g_endCleaning);
        EXPECT_TRUE(testenv::PumpUntil([&] { return answer.answered.load(); }, 10000));
        EXPECT_EQ(answer.text, L"缓存清理完毕！");
    }
    // Leaves time for the message box to finish and for the handle to be released.
    Pump(300);
    EXPECT_FALSE(game.cleanThread);
}

TEST_F(SlowCleanings, TheGameWindowClosesDuringACleaningWithoutWaitingForIt)
{
    CFormGame& game = *app_->pFormGame;
    game.StartCacheCleaning();
    // Destroyed directly, without WM_CLOSE, so no exit question comes up.
    DestroyWindow(game.GetHwnd());
    // Freed once its window is gone, while the cleaning still runs.
    EXPECT_TRUE(testenv::PumpUntil([&] { return app_->formsToRelease.empty(); }, 2000));
    EXPECT_EQ(app_->pFormGame, nullptr);
    // The release was given at most 2 s, less than the 3 s limit of the cleaning, so an early end
    // of the cleaning cannot explain it.
    EXPECT_FALSE(g_cleaningEnded) << "the window waited for the cleaning";

    // The cleaning ends afterwards and reports to nobody.
    BoxAnswerer answer(L"提示", IDOK);
    SetEvent(g_endCleaning);
    EXPECT_TRUE(testenv::PumpUntil([] { return g_cleaningEnded.load(); }, 5000));
    // A late report would open its box within this time, although the form it belonged to has been
    // freed.
    Pump(500);
    EXPECT_FALSE(answer.answered);
    EXPECT_TRUE(IsWindowVisible(app_->GetLoginHwnd()));
}

TEST_F(Screens, AccountPopupsOpenWithTheirTitleAndHandTheLoginBack)
{
    const CTestLog log;
    CFormLogin& login = app_->formLogin;
    const std::string loginHost = LoginHost();
    const std::wstring qq = L"http://" + std::wstring(loginHost.begin(), loginHost.end()) + L"/qq?client_id=8357";
    SendNewWindow3(Sink(login.view), qq);
    // The view sends its page to the new window's URL; the control reports that
    // navigation, unless it already has.
    if (login.view.popupPending) SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), qq);
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    EXPECT_EQ(app_->pFormQQLogin->titleLabel.GetText(), L"帐号安全登录");
    // The address is kept by the login screen, where the popup's page comes from.
    EXPECT_EQ(login.GetPopupUrl(), qq);
    EXPECT_TRUE(IsWindowVisible(app_->pFormQQLogin->GetHwnd()));
    if (std::getenv("PORTICO_SCREENSHOT_PAUSE")) Pump(3000);

    // The provider's redirect to the hand-over page: the login page goes on from the forward URL.
    CFormQQLogin& popup = *app_->pFormQQLogin;
    const std::wstring next = sim::Url(L"/dqv/wd/index.html?wd_username=qq_user&from=qq");
    // UrlEncode works on narrow text, so the address is converted there and back. Encoding is
    // needed because a bare & would end the forward parameter at wd_username=qq_user and leave
    // from=qq outside it.
    std::string narrow;
    ToNarrow(next.c_str(), narrow);
    std::wstring encoded;
    ToWide(UrlEncode(narrow).c_str(), encoded);
    SendBeforeNavigate2(Sink(popup.view), Top(popup.view).Get(), sim::Url(L"/server/wan/?forward=" + encoded));
    // Checked before pumping: the login view has to be redirected during the event itself, while
    // the popup disappears later in the message loop.
    EXPECT_EQ(login.view.GetUrl(), next);
    Pump();
    EXPECT_EQ(app_->pFormQQLogin, nullptr);

    // The WeChat page opens the popup of its own kind; a hand-over from another host is not trusted.
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    EXPECT_EQ(app_->pFormQQLogin->titleLabel.GetText(), L"微信扫码极速进入");
    const std::wstring before = login.view.GetUrl();
    // The game host and its path appear here just within the query. The host of the address is
    // another one, so the login view must stay where it is and the popup must remain open.
    SendBeforeNavigate2(Sink(app_->pFormQQLogin->view), Top(app_->pFormQQLogin->view).Get(),
                        L"http://evil.example/x?//" + sim::Host() + L"/server/wan/?forward=http%3a%2f%2fevil");
    Pump();
    EXPECT_EQ(login.view.GetUrl(), before);
    EXPECT_NE(app_->pFormQQLogin, nullptr);

    // Ends with an opening, because the second popup is still up when the log is read. The titles
    // are compared as UTF-8, the form in which the log holds them.
    const std::vector<std::string> screens = {Utf8(L"screen opened: account popup, 帐号安全登录"),
                                              "screen closed: account popup",
                                              Utf8(L"screen opened: account popup, 微信扫码极速进入")};
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(LinesWith(lines, "screen "), screens);
    for (const char* page : {"client_id", "qq_user", "appid"}) EXPECT_EQ(LinesWith(lines, page).size(), 0u);
}

// Fetches url through WinINet so that the URL cache holds it.
bool CachePage(const std::wstring& url)
{
    HINTERNET root = InternetOpenW(L"PorticoTests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = root ? InternetOpenUrlW(root, url.c_str(), nullptr, 0, 0, 0) : nullptr;
    char buffer[4096];
    DWORD read = 0;
    // The body is read to its end although nothing uses it, because WinINet completes a cache
    // entry when the whole response has been read.
    while (request && InternetReadFile(request, buffer, sizeof(buffer), &read) && read > 0) {
    }
    // The request belongs to the session handle and is closed before it.
    if (request) InternetCloseHandle(request);
    if (root) InternetCloseHandle(root);
    // The closed handle is just compared with null here. True means that the request could be
    // opened, not that a cache entry exists, so the caller asks IsCached as well.
    return request != nullptr;
}

bool IsCached(const std::wstring& url)
{
    // With no buffer the call has to fail, and the reason gives the answer: a buffer that is too
    // small means that there is an entry to describe, while a missing entry gives another error.
    DWORD size = 0;
    GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

TEST_F(Screens, TheSettingsMenuCleansTheCache)
{
    // The tick count makes the address new for this run, so an entry left by an earlier run cannot
    // pass for this one.
    const std::wstring page = sim::Url(L"/kefu.html?menu=" + std::to_wstring(GetTickCount()));
    ASSERT_TRUE(CachePage(page));
    ASSERT_TRUE(IsCached(page));
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=3"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    BoxAnswerer answer(L"提示", IDOK);
    // Two presses of the down key choose the second item, as the first press selects the first.
    // Arranged before the menu opens, since ShowSettingsMenu holds this thread.
    ChooseMenuItem(2);
    EXPECT_TRUE(game.ShowSettingsMenu());
    EXPECT_TRUE(testenv::PumpUntil([&] { return answer.answered.load(); }, 15000));
    Pump();
    EXPECT_EQ(answer.text, L"缓存清理完毕！");
    EXPECT_FALSE(IsCached(page));
}

TEST_F(Screens, OtherNewWindowsOpenInTheUsersBrowser)
{
    // The stand-in browser records how it was started, beside itself.
    const std::wstring browser = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    const std::wstring launches = testenv::StandInBrowserDir() + L"\\launches.txt";
    // The wait below takes the existence of the file as the sign of a start, so one left by an
    // earlier test has to go first.
    DeleteFileW(launches.c_str());
    app_->browserPath = browser;

    CFormLogin& login = app_->formLogin;
    const std::string loginHost = LoginHost();
    const std::wstring news = L"http://" + std::wstring(loginHost.begin(), loginHost.end()) + L"/news.html?n=1";
    SendNewWindow3(Sink(login.view), news);
    if (login.view.popupPending) SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), news);
    EXPECT_TRUE(testenv::PumpUntil([&] { return GetFileAttributesW(launches.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                   10000));
    Pump();
    EXPECT_EQ(app_->pFormQQLogin, nullptr);
    EXPECT_EQ(app_->GetBrowserUrl(), news);
    DeleteFileW(launches.c_str());
}

TEST_F(Screens, TheLinkButtonsOpenThePlatformsPages)
{
    const std::wstring launches = testenv::StandInBrowserDir() + L"\\launches.txt";
    DeleteFileW(launches.c_str());
    app_->browserPath = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    // Set directly, since no game is entered here. Both values have to turn up in the payment
    // address as sid=12 and uid=abc.
    app_->serverId = L"12";
    app_->userName = L"abc";

    CFormLogin& login = app_->formLogin;
    for (CKTButton* button : {&login.serviceButton, &login.payButton, &login.siteButton, &login.forumButton}) {
        const POINT inside = {button->rect.left + 5, button->rect.top + 5};
        EXPECT_TRUE(login.OnLButtonUp(0, &inside));
    }
    // Waits for all four starts. The order in which they were written down does not matter, as
    // each page is searched for in the whole text.
    const std::wstring text = testenv::WaitForLaunches(launches, 4, 10000);
    const std::wstring web = L"http://" + sim::Host();
    // The tab before and the line break after make the search match a complete entry, so an
    // address with something added at its end does not count.
    for (const std::wstring& page : {web + L"/kefu.html?gid=8357", web + L"/pay.html?gid=8357&sid=12&uid=abc",
                                     web + L"/dqv.html?frm=plkt-wd&referer=plkt", web + L"/bbs.html?gid=8357"})
        EXPECT_NE(text.find(L"\t" + page + L"\n"), std::wstring::npos) << Narrow(page);
    DeleteFileW(launches.c_str());
}

TEST(PageKeys, OnlyTheEditingKeysGoToThePageFirst)
{
    struct Case {
        UINT message;
        WPARAM key;
        bool control;
        bool handed;
    };
    // The table pairs near cases: V with Ctrl is handed on and V alone is not, Ctrl+A is not
    // although Ctrl+C is, and Delete is while the left arrow is not.
    const Case cases[] = {
        {WM_KEYUP, 'Q', false, true},     {WM_KEYDOWN, 'V', true, true},     {WM_KEYDOWN, 'V', false, false},
        {WM_KEYDOWN, 'C', true, true},    {WM_KEYDOWN, 'Z', true, true},     {WM_KEYDOWN, 'A', true, false},
        {WM_KEYDOWN, VK_TAB, false, true}, {WM_KEYDOWN, VK_RETURN, false, true}, {WM_KEYDOWN, VK_DELETE, false, true},
        {WM_KEYDOWN, VK_LEFT, false, false}, {WM_CHAR, 'x', false, false},
    };
    for (const Case& c : cases) {
        MSG msg = {};
        msg.message = c.message;
        msg.wParam = c.key;
        EXPECT_EQ(IsPageKey(msg, c.control), c.handed) << c.message << " " << c.key;
    }
}

TEST(HandOver, OnlyTheGameHostsServerPageHandsOverAnHttpUrl)
{
    // Recognising the page and finding a usable target are separate results: an address can count
    // as handed over and still give an empty target.
    struct Case {
        const wchar_t* url;
        bool handedOver;
        const wchar_t* target;
    };
    const Case cases[] = {
        {L"http://game.example/server/wan/?forward=http%3a%2f%2fa.example%2fb%3fc%3d1", true, L"http://a.example/b?c=1"},
        {L"http://game.example/server/wan/?x=1", true, L""},
        {L"http://game.example/server/wan/?forward=javascript%3aalert(1)", true, L""},
        {L"http://game.example/server/wan/?forward=%ff%fe", true, L""},
        {L"http://other.example/?u=//game.example/server/wan/?forward=http%3a%2f%2fx", false, L""},
        {L"http://game.example/server/wan2/?forward=http%3a%2f%2fx", false, L""},
        {L"http://game.example.evil/server/wan/?forward=http%3a%2f%2fx", false, L""},
        {L"https://GAME.example/server/wan/?forward=https%3a%2f%2fx", true, L"https://x"},
    };
    for (const Case& c : cases) {
        // Starts as false in each pass, so a result from the row before cannot carry over.
        bool handedOver = false;
        EXPECT_EQ(HandOverTarget(c.url, L"game.example", &handedOver), c.target) << c.url;
        EXPECT_EQ(handedOver, c.handedOver) << c.url;
    }

    // The game host setting as a URL parser reads it: a default port is no port.
    struct HostCase {
        const wchar_t* gameHost;
        const wchar_t* url;
        bool handedOver;
    };
    // Port 80 is what http uses by default, so writing it or leaving it out on either side makes
    // no difference. Port 8080 has to appear on both sides, which is why the last two rows are
    // refused.
    const HostCase hosts[] = {
        {L"game.example:80", L"http://game.example/server/wan/?forward=http%3a%2f%2fx", true},
        {L"GAME.example:80", L"http://game.example:80/server/wan/?forward=http%3a%2f%2fx", true},
        {L"game.example", L"http://game.example:80/server/wan/?forward=http%3a%2f%2fx", true},
        {L"game.example:8080", L"http://game.example:8080/server/wan/?forward=http%3a%2f%2fx", true},
        {L"game.example:8080", L"http://game.example/server/wan/?forward=http%3a%2f%2fx", false},
        {L"game.example", L"http://game.example:8080/server/wan/?forward=http%3a%2f%2fx", false},
    };
    for (const HostCase& c : hosts) {
        bool handedOver = false;
        // The returned target is ignored, as these rows are about recognising the host alone.
        HandOverTarget(c.url, c.gameHost, &handedOver);
        EXPECT_EQ(handedOver, c.handedOver) << Narrow(c.gameHost) << " " << Narrow(c.url);
    }
}

}  // namespace
