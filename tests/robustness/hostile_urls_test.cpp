// Hostile page URLs through the screens' URL rules, with the real windows: each
// rule's text at the start, at the end and twice, 100 000-character URLs,
// embedded NULs, line breaks, and hand-over values that decode to bytes that
// are no text. The page events are sent to each view's sink as the control
// lays them out (under Wine the control sends none of these by itself).

#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "shell/shared_window.h"
#include "services/storage.h"
#include "services/text.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

using browsertest::SendBeforeNavigate2;
using browsertest::SendNavigateError;
using browsertest::SendNewWindow3;

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text.substr(0, 200)) out += c >= 32 && c < 127 ? char(c) : '?';
    return out + (text.size() > 200 ? "...(" + std::to_string(text.size()) + ")" : "");
}

const std::wstring kLong(100000, L'u');

class HostileUrls : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        host_ = sim::Host();
        const std::string host = std::string(host_.begin(), host_.end());
        app_ = loginscreens::Open("[Hosts]\r\nWebHost=" + host + "\r\nLoginHost=" + host + "\r\nGameHost=" + host +
                                  "\r\nDownloadHost=" + host + "\r\nStatHost=" + host + "\r\nPresenceHost=" + host +
                                  "\r\nWeChatHost=" + host + "\r\n[Common]\r\nRunCount=2\r\n");
        // No program is started for links: the stand-in browser records them.
        app_->browserPath = testenv::StandInBrowserDir() + L"\\TovraExplorer.exe";
    }
    void TearDown() override
    {
        loginscreens::Close(app_);
        DeleteFileW((testenv::StandInBrowserDir() + L"\\launches.txt").c_str());
    }

    void Pump(DWORD ms = 300) { testenv::PumpUntil([] { return false; }, ms); }
    static Microsoft::WRL::ComPtr<IDispatch> Top(CBrowserView& view) { return loginscreens::TopBrowser(view); }
    VARIANT_BOOL Navigate(CBrowserView& view, const std::wstring& url)
    {
        return SendBeforeNavigate2(view.EventSink(), Top(view).Get(), url);
    }
    // Visible top-level windows of the shared class that are no screen of the login state.
    int GameWindows()
    {
        GameCount count = {app_.get(), 0};
        EnumThreadWindows(GetCurrentThreadId(), CountGameWindow, reinterpret_cast<LPARAM>(&count));
        return count.n;
    }
    struct GameCount {
        CGlobalModule* app;
        int n;
    };
    static BOOL CALLBACK CountGameWindow(HWND window, LPARAM param)
    {
        auto* c = reinterpret_cast<GameCount*>(param);
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        const bool popup = c->app->pFormQQLogin && c->app->pFormQQLogin->GetHwnd() == window;
        if (wcscmp(name, L"NimboPortico") == 0 && IsWindowVisible(window) && window != c->app->GetLoginHwnd() &&
            window != c->app->GetBackdropHwnd() && !popup)
            ++c->n;
        return TRUE;
    }
    void CloseScreens()
    {
        if (app_->pFormGame) DestroyWindow(app_->pFormGame->GetHwnd());
        if (app_->pFormQQLogin) DestroyWindow(app_->pFormQQLogin->GetHwnd());
        Pump();
    }
    std::wstring Url(const std::wstring& rest) const { return L"http://" + host_ + rest; }

    std::wstring host_;
    std::unique_ptr<CGlobalModule> app_;
};

TEST_F(HostileUrls, LoginRulesHoldAtTheStartTheEndTwiceAndAtAnyLength)
{
    struct Case {
        const char* name;
        std::wstring url;
        const wchar_t* userName;  // nullptr: whatever was there stays
        std::wstring serverId;
        bool game;
        bool popup;
    };
    const std::wstring nul(1, L'\0');
    const Case cases[] = {
        {"user name at the start", L"wd_username=abc", L"abc", L"", false, false},
        {"user name at the end", Url(L"/x?wd_username="), L"", L"", false, false},
        {"user name twice", Url(L"/x?wd_username=a&wd_username=b"), L"a&wd_username=b", L"", false, false},
        {"enter at the start", L"wd_entergame=1&wd_server=5", nullptr, L"5", true, false},
        {"enter at the end", Url(L"/p?wd_server=7&wd_entergame=1"), nullptr, L"7", true, false},
        {"enter twice", Url(L"/p?wd_entergame=1&wd_server=3&wd_entergame=1&wd_server=4"), nullptr, L"3", true, false},
        {"enter, 100 000 characters", Url(L"/p?wd_entergame=1&wd_server=9&pad=" + kLong), nullptr, L"9", true, false},
        {"enter behind a NUL", Url(L"/p?a" + nul + L"&wd_entergame=1&wd_server=8"), nullptr, L"8", true, false},
        {"server id of 100 000", Url(L"/p?wd_entergame=1&wd_server=" + kLong), nullptr, kLong, true, false},
        {"QR page at the start", host_ + L"/connect/qrconnect?appid=1", nullptr, L"", false, true},
        {"QR page at the end", Url(L"/x?next=//") + host_ + L"/connect/qrconnect", nullptr, L"", false, true},
        {"QR page twice", Url(L"/connect/qrconnect?r=") + host_ + L"/connect/qrconnect", nullptr, L"", false, true},
        {"enter and QR page", Url(L"/connect/qrconnect?wd_entergame=1&wd_server=2"), nullptr, L"2", true, true},
        {"100 000 characters of nothing", Url(L"/" + kLong), nullptr, L"", false, false},
    };
    CFormLogin& login = app_->formLogin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_->userName = L"before";
        const VARIANT_BOOL cancel = Navigate(login.view, c.url);
        EXPECT_EQ(cancel == VARIANT_TRUE, c.game);
        EXPECT_EQ(app_->userName, c.userName ? std::wstring(c.userName) : std::wstring(L"before"));
        EXPECT_EQ(app_->serverId, c.serverId);
        if (c.game) {
            EXPECT_EQ(login.GetGameUrl(), c.url);
        }
        Pump();
        EXPECT_EQ(GameWindows(), c.game ? 1 : 0);
        EXPECT_EQ(app_->pFormQQLogin != nullptr, c.popup);
        CloseScreens();
        EXPECT_EQ(GameWindows(), 0);
    }
    EXPECT_TRUE(IsWindow(login.GetHwnd()));
}

// A page that asks for the game twice before the first request was handled
// (a double click on a server link) still gets one game window.
TEST_F(HostileUrls, TwoRequestsForTheGameOpenOneGameWindow)
{
    CFormLogin& login = app_->formLogin;
    Navigate(login.view, Url(L"/p?wd_entergame=1&wd_server=1"));
    Navigate(login.view, Url(L"/p?wd_entergame=1&wd_server=2"));
    Pump();
    EXPECT_EQ(GameWindows(), 1);
    ASSERT_NE(app_->pFormGame, nullptr);
    // Closing it brings the login screen back, with no game window left behind.
    DestroyWindow(app_->pFormGame->GetHwnd());
    Pump();
    EXPECT_EQ(app_->pFormGame, nullptr);
    EXPECT_EQ(GameWindows(), 0);
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
}

// The failed page's URL is recorded in the settings file; nothing in it can
// become a setting of its own.
TEST_F(HostileUrls, AFailedPagesUrlIsRecordedAsOneValue)
{
    CFormLogin& login = app_->formLogin;
    const std::wstring nul(1, L'\0');
    const std::wstring urls[] = {
        Url(L"/x\r\n[Common]\r\nRunCount=999\r\nVersionCheck=http://evil.example/app.ini"),
        Url(L"/x\n[Hosts]\nDownloadHost=evil.example"),
        Url(L"/x?" + kLong),
        Url(L"/x?a" + nul + L"\r\nRunCount=7"),
    };
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(Narrow(url));
        Navigate(login.view, url);
        SendNavigateError(login.view.EventSink(), Top(login.view).Get(), url, LONG(0x800C0007));
        Pump(100);
        EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"3");  // this run's count, nothing else
        // No line of the file but the recorded one carries the URL's text.
        std::string file;
        HANDLE handle = CreateFileW(GetIniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        file.resize(GetFileSize(handle, nullptr));
        DWORD read = 0;
        ReadFile(handle, &file[0], DWORD(file.size()), &read, nullptr);
        CloseHandle(handle);
        for (size_t at = 0, end; at < file.size(); at = end + 1) {
            end = std::min(file.find('\n', at), file.size());
            const std::string line = file.substr(at, end - at);
            if (line.find("evil") != std::string::npos || line.find("=7") != std::string::npos ||
                line.find("=999") != std::string::npos) {
                EXPECT_EQ(line.rfind("ErrorUrl=", 0), 0u) << line.substr(0, 80);
            }
        }
        const std::wstring recorded = settings_file::Read(L"Error", L"ErrorUrl");
        EXPECT_EQ(recorded.find_first_of(L"\r\n"), std::wstring::npos);
        EXPECT_EQ(recorded.substr(0, 20), url.substr(0, 20));
    }
    EXPECT_TRUE(IsWindowVisible(login.GetHwnd()));
}

// Hand-over values that decode to bytes that are no text in the code page, or
// to text behind a NUL: the popup closes, and the login page goes on only to an
// http(s) URL.
TEST_F(HostileUrls, HandOverValuesThatDecodeToInvalidBytes)
{
    CFormLogin& login = app_->formLogin;
    std::wstring longForward = L"http%3a%2f%2f" + host_ + L"%2f";
    for (int i = 0; i < 30000; ++i) longForward += L"%e4";
    const std::wstring forwards[] = {
        L"%ff%fe%fd",
        L"http%3a%2f%2f" + host_ + L"%2f%80%81%fe%ff",
        L"http%3a%2f%2f" + host_ + L"%2fa%00javascript%3aalert(1)",
        L"%00http%3a%2f%2fevil.example",
        L"%c0%af%c0%af%e0%80%af",
        L"%d8%00%dc%00",
        L"%zz%4",
        longForward,
        L"http%3a%2f%2f" + host_ + L"%2fok",
    };
    for (const std::wstring& forward : forwards) {
        SCOPED_TRACE(Narrow(forward));
        Navigate(login.view, Url(L"/connect/qrconnect?appid=wx"));
        Pump();
        ASSERT_NE(app_->pFormQQLogin, nullptr);
        const std::wstring before = login.view.GetUrl();
        CFormQQLogin& popup = *app_->pFormQQLogin;
        Navigate(popup.view, Url(L"/server/wan/?forward=" + forward + L"&x=1"));
        const std::wstring after = login.view.GetUrl();
        EXPECT_TRUE(after == before || IsHttpUrl(after)) << Narrow(after);
        EXPECT_EQ(after.find(L'\0'), std::wstring::npos);
        Pump();
        EXPECT_EQ(app_->pFormQQLogin, nullptr) << "a hand-over closes the popup";
        CloseScreens();
    }
    EXPECT_EQ(login.view.GetUrl(), Url(L"/ok"));
}

TEST_F(HostileUrls, TheGameWindowsReturnRuleHoldsAnywhereInTheUrl)
{
    const std::wstring nul(1, L'\0');
    struct Case {
        const char* name;
        std::wstring url;
        bool returns;
    };
    const Case cases[] = {
        {"at the start", L"wd_returnlogin=1", true},
        {"at the end", Url(L"/x?a=1&wd_returnlogin=1"), true},
        {"twice", Url(L"/x?wd_returnlogin=1&wd_returnlogin=1"), true},
        {"behind 100 000 characters", Url(L"/x?" + kLong + L"&wd_returnlogin=1"), true},
        {"behind a NUL", Url(L"/x?" + nul + L"wd_returnlogin=1"), true},
        {"not quite", Url(L"/x?wd_returnlogin=0&wd_returnlogin"), false},
        {"100 000 characters of nothing", Url(L"/" + kLong), false},
    };
    CFormLogin& login = app_->formLogin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigate(login.view, Url(L"/p?wd_entergame=1&wd_server=1"));
        Pump();
        ASSERT_NE(app_->pFormGame, nullptr);
        Navigate(app_->pFormGame->view, c.url);
        Pump();
        EXPECT_EQ(app_->pFormGame == nullptr, c.returns);
        EXPECT_EQ(IsWindowVisible(login.GetHwnd()) != FALSE, c.returns);
        CloseScreens();
    }
}

// Links that leave the client, at any length: the one at 100 000 characters is
// too long for any command line and opens nothing, the client runs on.
TEST_F(HostileUrls, LinksThatLeaveTheClientAtAnyLength)
{
    CFormLogin& login = app_->formLogin;
    const std::wstring nul(1, L'\0');
    for (const std::wstring& url : {Url(L"/setup.exe?" + kLong), Url(L"/a.exe?x" + nul + L"y")}) {
        SCOPED_TRACE(Narrow(url));
        EXPECT_EQ(Navigate(login.view, url), VARIANT_TRUE);
        EXPECT_EQ(app_->GetBrowserUrl(), url);
    }
    // A new window of another host (the loopback address is the platform's own).
    const std::wstring news = L"http://localhost:" + std::to_wstring(testenv::SimPort()) + L"/news.html?" + kLong;
    SendNewWindow3(login.view.EventSink(), news);
    if (login.view.popupPending) Navigate(login.view, news);
    EXPECT_EQ(app_->GetBrowserUrl(), news);
    Pump();
    EXPECT_EQ(app_->pFormQQLogin, nullptr);
    EXPECT_EQ(GameWindows(), 0);
    EXPECT_TRUE(IsWindow(login.GetHwnd()));
}

}  // namespace
