// The game window, the account popup and the update window as they open at
// each DPI: their sizes and places, the title bars, the buttons and what a
// click finds there, the title's font and the picture set, and a DPI change
// that moves a window and lays it out again. Each DPI runs in a child started
// at it, as the screen's DPI is read once per process.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shell/global_module.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/at_dpi.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

using browsertest::SendBeforeNavigate2;
using DpiScreens = loginscreens::ScreensFixture;

// What each screen looks like at a DPI, worked out by hand from the 96-DPI skin.
struct CScreensAt {
    UINT dpi;
    SIZE game;       // restored
    int gameBar;     // title bar height
    RECT close, maximise, minimise, tray, settings, pay, title;
    int titleFont;   // cell height
    int icon;        // the game's icon, square
    SIZE popup;
    RECT popupClose, popupTitle, popupPage, popupSide;  // the side: the left frame
    SIZE update;
    RECT updateButton, updateBottom;  // the bottom frame
    RECT updateBar;
};

const CScreensAt kScreens[] = {
    {96, {1250, 700}, 27,
     {1222, 1, 1250, 28}, {1195, 1, 1222, 28}, {1167, 1, 1195, 28}, {1140, 1, 1167, 28},
     {1082, 5, 1120, 23}, {910, 5, 948, 23}, {40, 5, 340, 25}, 12, 25,
     {880, 420}, {853, 0, 880, 27}, {5, 2, 205, 22}, {3, 27, 877, 416}, {0, 27, 3, 420},
     {420, 170}, {308, 126, 396, 154}, {0, 166, 420, 170}, {24, 76, 396, 92}},
    {120, {1563, 875}, 34,
     {1528, 1, 1563, 35}, {1494, 1, 1528, 35}, {1459, 1, 1494, 35}, {1425, 1, 1459, 35},
     {1352, 6, 1400, 29}, {1136, 6, 1184, 29}, {50, 6, 425, 31}, 15, 31,
     {1100, 525}, {1066, 0, 1100, 34}, {6, 3, 256, 28}, {4, 34, 1096, 520}, {0, 34, 4, 525},
     {525, 213}, {385, 158, 495, 193}, {0, 208, 525, 213}, {30, 95, 495, 115}},
    {144, {1875, 1050}, 41,
     {1833, 2, 1875, 43}, {1792, 2, 1833, 43}, {1750, 2, 1792, 43}, {1709, 2, 1750, 43},
     {1622, 8, 1679, 35}, {1362, 8, 1419, 35}, {61, 8, 511, 38}, 18, 38,
     {1320, 630}, {1279, 0, 1320, 41}, {8, 3, 308, 33}, {5, 41, 1315, 624}, {0, 41, 5, 630},
     {630, 255}, {462, 189, 594, 231}, {0, 249, 630, 255}, {36, 114, 594, 138}},
    {192, {2500, 1400}, 54,
     {2444, 2, 2500, 56}, {2390, 2, 2444, 56}, {2334, 2, 2390, 56}, {2280, 2, 2334, 56},
     {2164, 10, 2240, 46}, {1820, 10, 1896, 46}, {80, 10, 680, 50}, 24, 50,
     {1760, 840}, {1706, 0, 1760, 54}, {10, 4, 410, 44}, {6, 54, 1754, 832}, {0, 54, 6, 840},
     {840, 340}, {616, 252, 792, 308}, {0, 332, 840, 340}, {48, 152, 792, 184}},
};

const CScreensAt* Expected()
{
    for (const CScreensAt& screens : kScreens)
        if (screens.dpi == atdpi::ProcessDpi()) return &screens;
    return nullptr;
}

std::string Text(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

void ExpectRect(const RECT& actual, const RECT& expected, const char* what)
{
    EXPECT_TRUE(EqualRect(&actual, &expected)) << what << ": " << Text(actual) << ", not " << Text(expected);
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Where a child window lies in its parent's client area.
RECT ChildRect(HWND child)
{
    RECT r = WindowRect(child);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The window has size and lies centred in its monitor's work area.
void ExpectCentred(HWND window, SIZE size)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG left = work.left + (work.right - work.left - size.cx) / 2;
    const LONG top = work.top + (work.bottom - work.top - size.cy) / 2;
    ExpectRect(WindowRect(window), {left, top, left + size.cx, top + size.cy}, "the window");
}

// The control lies at expected and a click at its centre finds it.
void ExpectControl(CKTForm& form, CKTBaseControl& control, const RECT& expected, const char* what)
{
    ExpectRect(control.rect, expected, what);
    const POINT centre = {(expected.left + expected.right) / 2, (expected.top + expected.bottom) / 2};
    EXPECT_EQ(form.ControlFromPoint(&centre), &control) << what;
}

int FontHeight(CKTLabel& label, HWND window)
{
    // The label makes its font when it first draws.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    LOGFONTW font = {};
    return label.font.Get() && GetObjectW(label.font.Get(), sizeof(font), &font) ? font.lfHeight : 0;
}

int IconSize(HICON icon)
{
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP picture = {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(picture), &picture);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return picture.bmWidth;
}

// A DPI change as the window system sends it, with its suggested rectangle; the
// window's own DPI stays the process's, so the window keeps its scale and is
// moved and sized to the suggestion.
void SendDpiChanged(HWND window, RECT suggested)
{
    const WORD dpi = WORD(atdpi::ProcessDpi());
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    testenv::PumpUntil([] { return false; }, 200);
}

TEST_F(DpiScreens, DISABLED_TheGameWindowIsLaidOutAtTheDpi)
{
    const CScreensAt* expected = Expected();
    ASSERT_NE(expected, nullptr) << "no table for " << atdpi::ProcessDpi() << " DPI";
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=2"));
    Pump();
    ASSERT_NE(app_->pFormGame, nullptr);
    CFormGame& game = *app_->pFormGame;
    ASSERT_EQ(game.dpi, expected->dpi);
    game.RestoreToBounds();
    Pump();

    ExpectCentred(game.GetHwnd(), expected->game);
    const RECT bar = {0, 0, expected->game.cx, expected->gameBar};
    ExpectRect(game.titleBar.rect, bar, "the title bar");
    ExpectControl(game, game.closeButton, expected->close, "close");
    ExpectControl(game, game.maximizeButton, expected->maximise, "maximise");
    ExpectControl(game, game.minimizeButton, expected->minimise, "minimise");
    ExpectControl(game, game.trayButton, expected->tray, "to tray");
    ExpectControl(game, game.settingsButton, expected->settings, "settings");
    ExpectControl(game, game.payButton, expected->pay, "top-up");
    ExpectControl(game, game.titleLabel, expected->title, "the title");
    const RECT page = {0, expected->gameBar, expected->game.cx, expected->game.cy};
    ExpectRect(ChildRect(game.view.GetHwnd()), page, "the page");
    EXPECT_EQ(FontHeight(game.titleLabel, game.GetHwnd()), expected->titleFont);
    // The pictures of the set for the DPI, the maximise set and the icon included.
    const int button = expected->maximise.right - expected->maximise.left;
    EXPECT_EQ(game.maximizeButton.selectedNormal.Width(), button);
    EXPECT_EQ(game.maximizeButton.normal.Width(), button);
    EXPECT_EQ(game.icon.image.Width(), expected->icon);

    // The tray and the taskbar get the icon's pictures at the system's sizes.
    game.MinimizeToTray();
    EXPECT_EQ(IconSize(game.trayIcon.hIcon), GetSystemMetrics(SM_CXSMICON)) << "in the tray";
    EXPECT_EQ(IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(game.GetHwnd(), GCLP_HICONSM))),
              GetSystemMetrics(SM_CXSMICON))
        << "small";
    EXPECT_EQ(IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(game.GetHwnd(), GCLP_HICON))),
              GetSystemMetrics(SM_CXICON))
        << "large";
    ShowWindow(game.GetHwnd(), SW_SHOW);
    game.RemoveTrayIcon();

    // Moved to another monitor's suggested place: there and laid out for its size.
    const RECT suggested = {100, 80, 100 + expected->game.cx - 200, 80 + expected->game.cy - 100};
    SendDpiChanged(game.GetHwnd(), suggested);
    ExpectRect(WindowRect(game.GetHwnd()), suggested, "after the change");
    const int width = suggested.right - suggested.left;
    RECT close = expected->close;
    OffsetRect(&close, -200, 0);
    ExpectControl(game, game.closeButton, close, "close after the change");
    const RECT pageAfter = {0, expected->gameBar, width, suggested.bottom - suggested.top};
    ExpectRect(ChildRect(game.view.GetHwnd()), pageAfter, "the page after the change");

    // Maximised, it fills the work area of where it is after a change.
    game.MaximizeToWorkArea();
    SendDpiChanged(game.GetHwnd(), suggested);
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ExpectRect(WindowRect(game.GetHwnd()), work, "maximised after the change");
}

TEST_F(DpiScreens, DISABLED_TheAccountPopupIsLaidOutAtTheDpi)
{
    const CScreensAt* expected = Expected();
    ASSERT_NE(expected, nullptr) << "no table for " << atdpi::ProcessDpi() << " DPI";
    CFormLogin& login = app_->formLogin;
    SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/connect/qrconnect?appid=wx8357"));
    Pump();
    ASSERT_NE(app_->pFormQQLogin, nullptr);
    CFormQQLogin& popup = *app_->pFormQQLogin;
    ASSERT_EQ(popup.dpi, expected->dpi);

    ExpectCentred(popup.GetHwnd(), expected->popup);
    const RECT bar = {0, 0, expected->popup.cx, expected->popupClose.bottom};
    ExpectRect(popup.titleBar.rect, bar, "the title bar");
    ExpectControl(popup, popup.closeButton, expected->popupClose, "close");
    ExpectRect(popup.leftFrame.rect, expected->popupSide, "the left frame");
    EXPECT_EQ(popup.titleLabel.rect.left, expected->popupTitle.left);
    EXPECT_EQ(popup.titleLabel.rect.top, expected->popupTitle.top);
    EXPECT_EQ(popup.titleLabel.rect.bottom, expected->popupTitle.bottom);
    const POINT onTitle = {expected->popupTitle.left + 4, (expected->popupTitle.top + expected->popupTitle.bottom) / 2};
    EXPECT_EQ(popup.ControlFromPoint(&onTitle), &popup.titleLabel);
    ExpectRect(ChildRect(popup.view.GetHwnd()), expected->popupPage, "the page");
    EXPECT_EQ(FontHeight(popup.titleLabel, popup.GetHwnd()), expected->titleFont);
    EXPECT_EQ(popup.closeButton.normal.Width(), expected->popupClose.right - expected->popupClose.left);
    EXPECT_EQ(popup.leftFrame.image.Width(), expected->popupSide.right);

    const RECT suggested = {60, 50, 60 + expected->popup.cx + 120, 50 + expected->popup.cy + 90};
    SendDpiChanged(popup.GetHwnd(), suggested);
    ExpectRect(WindowRect(popup.GetHwnd()), suggested, "after the change");
    RECT close = expected->popupClose, page = expected->popupPage;
    OffsetRect(&close, 120, 0);
    page.right += 120;
    page.bottom += 90;
    ExpectControl(popup, popup.closeButton, close, "close after the change");
    ExpectRect(ChildRect(popup.view.GetHwnd()), page, "the page after the change");
}

TEST_F(DpiScreens, DISABLED_TheUpdateWindowIsLaidOutAtTheDpi)
{
    const CScreensAt* expected = Expected();
    ASSERT_NE(expected, nullptr) << "no table for " << atdpi::ProcessDpi() << " DPI";
    CFormUpdate& update = app_->formUpdate;
    ASSERT_TRUE(update.Open(L"9.9.9"));
    Pump();
    ASSERT_EQ(update.dpi, expected->dpi);

    ExpectCentred(update.GetHwnd(), expected->update);
    ExpectControl(update, update.button, expected->updateButton, "the button");
    ExpectRect(update.bottomFrame.rect, expected->updateBottom, "the bottom frame");
    EXPECT_EQ(FontHeight(update.titleLabel, update.GetHwnd()), expected->titleFont);
    EXPECT_EQ(update.bottomFrame.image.Height(), expected->updateBottom.bottom - expected->updateBottom.top);
    // A finished download fills the bar to its scaled right end, and nothing below it.
    update.SetProgress(100, 100);
    RedrawWindow(update.GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    const COLORREF fill = RGB(214, 170, 62);
    const RECT bar = expected->updateBar;
    RECT end = {bar.right - 12, bar.bottom - 4, bar.right - 2, bar.bottom - 2};
    RECT below = {bar.left + 4, bar.bottom + 2, bar.right - 4, bar.bottom + 4};
    MapWindowPoints(update.GetHwnd(), nullptr, reinterpret_cast<POINT*>(&end), 2);
    MapWindowPoints(update.GetHwnd(), nullptr, reinterpret_cast<POINT*>(&below), 2);
    EXPECT_TRUE(testenv::ScreenShows(end, fill)) << "the bar's end";
    EXPECT_FALSE(testenv::ScreenShows(below, fill)) << "under the bar";

    const RECT suggested = {40, 30, 40 + expected->update.cx + 60, 30 + expected->update.cy + 50};
    SendDpiChanged(update.GetHwnd(), suggested);
    ExpectRect(WindowRect(update.GetHwnd()), suggested, "after the change");
    RECT bottom = expected->updateBottom;
    OffsetRect(&bottom, 0, 50);
    bottom.right += 60;
    ExpectRect(update.bottomFrame.rect, bottom, "the bottom frame after the change");
    DestroyWindow(update.GetHwnd());
}

class ScreensAtDpi : public ::testing::TestWithParam<UINT> {};

TEST_P(ScreensAtDpi, EveryScreenIsLaidOutForIt)
{
    EXPECT_TRUE(atdpi::RunTestsAtDpi(GetParam(), "DpiScreens.DISABLED_*", 120000));
}

INSTANTIATE_TEST_SUITE_P(LogPixels, ScreensAtDpi, ::testing::Values(96u, 120u, 144u, 192u));

}  // namespace
