// The login screen at each display scale: the real client's windows in a test
// process started at that DPI, their sizes and places, the buttons where the
// pointer finds them, the fonts and pictures made for the scale, no fringe of
// the key colour, and a change of DPI taken from the window system.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shell/global_module.h"
#include "skin/skin_image.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/at_dpi.h"
#include "tests/support/test_env.h"

namespace {

using loginscreens::ScreensFixture;

struct CAtDpi {
    UINT dpi;
    UINT shown;        // the largest DPI at which the screen fits the 2560 x 1600 display
    int zoom;          // the page's, in percent
    SIZE screen;       // the login window and the backdrop
    RECT closeButton;  // in the login window
    int closeImageWidth;
    int statusFontHeight;
};
// 1241 x 680 at 96 DPI, corners and sizes rounded half up. At 250 % the screen
// would not fit: it is shown at the largest scale that does, its page zoomed to match.
const CAtDpi kAtDpi[] = {
    {96, 96, 100, {1241, 680}, {953, 53, 985, 83}, 32, 26},
    {120, 120, 100, {1551, 850}, {1191, 66, 1231, 104}, 40, 33},
    {144, 144, 100, {1862, 1020}, {1430, 80, 1478, 125}, 48, 39},
    {192, 192, 100, {2482, 1360}, {1906, 106, 1970, 166}, 64, 52},
    {240, 198, 83, {2560, 1403}, {1966, 109, 2032, 171}, 66, 54},
};

const CAtDpi* ExpectedHere()
{
    for (const CAtDpi& row : kAtDpi)
        if (row.dpi == atdpi::ProcessDpi()) return &row;
    return nullptr;
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

void ExpectCentredWithSize(HWND window, SIZE size)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT r = WindowRect(window);
    EXPECT_EQ(r.right - r.left, size.cx);
    EXPECT_EQ(r.bottom - r.top, size.cy);
    EXPECT_EQ(r.left, work.left + (work.right - work.left - size.cx) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - size.cy) / 2);
}

// Of the key colour, not it, and not far from it: what blending with the key leaves.
bool IsKeyFringe(COLORREF c)
{
    if (c == SKIN_KEY_COLOR) return false;
    return abs(int(GetRValue(c)) - 255) < 48 && abs(int(GetGValue(c)) - 128) < 48 && abs(int(GetBValue(c)) - 255) < 48;
}

using DpiLogin = ScreensFixture;

TEST_F(DpiLogin, DISABLED_TheScreenIsLaidOutForItsDpi)
{
    const CAtDpi* expected = ExpectedHere();
    ASSERT_NE(expected, nullptr) << "no expectations at " << atdpi::ProcessDpi() << " DPI";
    CFormLogin& login = app_->formLogin;
    SCOPED_TRACE(std::to_string(expected->dpi) + " DPI");
    EXPECT_EQ(login.dpi, expected->shown);
    EXPECT_EQ(app_->formBack.dpi, expected->shown);
    EXPECT_EQ(login.view.Zoom(), expected->zoom);
    ExpectCentredWithSize(login.GetHwnd(), expected->screen);
    ExpectCentredWithSize(app_->GetBackdropHwnd(), expected->screen);

    // The close button where the layout puts it at this scale, its picture made for it.
    EXPECT_TRUE(EqualRect(&login.closeButton.rect, &expected->closeButton))
        << login.closeButton.rect.left << "," << login.closeButton.rect.top << " " << login.closeButton.rect.right
        << "," << login.closeButton.rect.bottom;
    EXPECT_EQ(login.closeButton.GetImageWidth(), expected->closeImageWidth);
    const RECT& close = login.closeButton.rect;
    const POINT centre = {(close.left + close.right) / 2, (close.top + close.bottom) / 2};
    EXPECT_EQ(login.ControlFromPoint(&centre), &login.closeButton);
    for (CKTButton* button : {&login.siteButton, &login.forumButton, &login.serviceButton, &login.payButton,
                              &login.minimizeButton}) {
        const POINT at = {(button->rect.left + button->rect.right) / 2, (button->rect.top + button->rect.bottom) / 2};
        EXPECT_EQ(login.ControlFromPoint(&at), button);
        EXPECT_EQ(button->GetImageWidth(), button->rect.right - button->rect.left);
    }

    // The waiting text's font is made for the scale.
    HDC windowDC = GetDC(login.GetHwnd());
    login.statusLabel.Draw(windowDC);
    ReleaseDC(login.GetHwnd(), windowDC);
    LOGFONTW font = {};
    ASSERT_TRUE(GetObjectW(login.statusLabel.font.Get(), sizeof(font), &font));
    EXPECT_EQ(abs(font.lfHeight), expected->statusFontHeight);

    // What the layered window paints has no fringe of its key colour anywhere.
    HDC screenDC = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screenDC);
    HBITMAP canvas = CreateCompatibleBitmap(screenDC, expected->screen.cx, expected->screen.cy);
    HGDIOBJ old = SelectObject(memory, canvas);
    login.Draw(memory);
    int fringe = 0;
    for (LONG y = 0; y < expected->screen.cy; y += 2)
        for (LONG x = 0; x < expected->screen.cx; x += 2) fringe += IsKeyFringe(GetPixel(memory, x, y));
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(nullptr, screenDC);
    EXPECT_EQ(fringe, 0) << "pixels near the key colour that are not it";
}

TEST_F(DpiLogin, DISABLED_AChangeOfDpiMovesTheScreenToTheSuggestedPlaceAndLaysItOutAgain)
{
    CFormLogin& login = app_->formLogin;
    const RECT laidOut = login.closeButton.rect;
    const RECT before = WindowRect(login.GetHwnd());
    const RECT moved = {before.left - 30, before.top - 20, before.right - 30, before.bottom - 20};
    RECT suggested = moved;
    const RECT wrong = {0, 0, 1, 1};
    login.closeButton.SetRect(&wrong);
    SendMessageW(login.GetHwnd(), WM_DPICHANGED, MAKEWPARAM(atdpi::ProcessDpi(), atdpi::ProcessDpi()),
                 reinterpret_cast<LPARAM>(&suggested));
    const RECT now = WindowRect(login.GetHwnd());
    EXPECT_TRUE(EqualRect(&now, &moved)) << now.left << "," << now.top;
    EXPECT_TRUE(EqualRect(&login.closeButton.rect, &laidOut));

    // A suggestion no window of this size could take is not followed.
    RECT absurd = {0, 0, 100000, 100000};
    SendMessageW(login.GetHwnd(), WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&absurd));
    const RECT kept = WindowRect(login.GetHwnd());
    EXPECT_TRUE(EqualRect(&kept, &moved));
}

class DpiScales : public ::testing::TestWithParam<UINT> {};

TEST_P(DpiScales, TheLoginScreenIsLaidOutForTheScale)
{
    EXPECT_TRUE(atdpi::RunTestsAtDpi(GetParam(), "DpiLogin.DISABLED_*"));
}

INSTANTIATE_TEST_SUITE_P(LogPixels, DpiScales, ::testing::Values(96u, 120u, 144u, 192u, 240u));

}  // namespace
