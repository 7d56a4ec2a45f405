// Forms on the virtual display: mouse routing, leave tracking, creation,
// sizing zones, and the layered backdrop as it appears on the screen.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "shell/shared_window.h"
#include "res/resource.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/skin_image.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace {

// Routes a test class's messages to the form that owns the window.
std::map<HWND, CKTForm*> g_forms;

// The form's WindowProc returns 0 for a message it has dealt with; any other result, or a window
// not in the map, falls through to DefWindowProcW.
LRESULT CALLBACK TestFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = g_forms.find(window);
    if (it != g_forms.end() && it->second->WindowProc(window, message, wParam, lParam) == 0) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* TestFormClass()
{
    static const wchar_t name[] = L"PorticoTestForm";
    static bool registered = false;
    // The class is registered once per process, since a second RegisterClassW under the same name
    // fails; if registration fails, the flag stays false and the next call tries again.
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestFormProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        registered = RegisterClassW(&wc) != 0;
    }
    return name;
}

// Records the mouse moves and wheels it receives.
class Probe : public CKTBaseControl {
public:
    explicit Probe(RECT r) { SetRect(&r); }
    bool OnMouseMove(WPARAM, const POINT* point) override
    {
        moves.push_back(*point);
        // The result is false even for the upper probe, yet the overlap test expects the lower one
        // to receive nothing.
        return false;
    }
    bool OnMouseWheel(WPARAM, const POINT* point) override
    {
        wheels.push_back(*point);
        return false;
    }
    std::vector<POINT> moves, wheels;
};

class Form : public ::testing::Test {
protected:
    void SetUp() override
    {
        const RECT bounds = {0, 0, 880, 420};
        form_.SetRect(&bounds);
        ASSERT_TRUE(form_.Create(TestFormClass(), L"any title", GetModuleHandleW(nullptr), nullptr));
        // The handle exists only after Create, so messages sent during creation find no entry and
        // go to DefWindowProcW.
        g_forms[form_.GetHwnd()] = &form_;
        // SWP_NOSIZE makes the two zeros ignored; the position (40, 30) is what the wheel test
        // subtracts.
        SetWindowPos(form_.GetHwnd(), HWND_TOP, 40, 30, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    }
    void TearDown() override
    {
        // The entry goes first, so messages sent while closing bypass the form: the controls a
        // test added are locals of its body and are already destroyed here.
        g_forms.erase(form_.GetHwnd());
        form_.Close();
    }
    CKTForm form_;
};

TEST_F(Form, TheLaterOfTwoOverlappingControlsGetsTheMoveAndTheWheel)
{
    Probe below({0, 0, 100, 100}), above({50, 50, 150, 150});
    form_.AddControl(&below);
    form_.AddControl(&above);
    EXPECT_EQ(below.hostWindow, form_.GetHwnd());

    // The point (75, 75) lies in both rectangles, which share the square from 50 to 100.
    // SendMessageW returns after the window procedure has run, so the vectors can be checked at
    // once.
    SendMessageW(form_.GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(75, 75));
    ASSERT_EQ(above.moves.size(), 1u);
    EXPECT_EQ(above.moves[0].x, 75);
    EXPECT_TRUE(below.moves.empty());

    // The wheel's point comes in screen coordinates; the client origin is at (40, 30).
    SendMessageW(form_.GetHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(100, 100));
    ASSERT_EQ(above.wheels.size(), 1u);
    // 100 - 40 = 60 and 100 - 30 = 70, a point that again lies in both controls.
    EXPECT_EQ(above.wheels[0].x, 60);
    EXPECT_EQ(above.wheels[0].y, 70);
    EXPECT_TRUE(below.wheels.empty());

    // Moving onto the lower control alone tells the upper one it was left.
    SendMessageW(form_.GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    // The upper control gets the point (10, 10) although it is outside its rectangle; that is how
    // it learns the pointer has gone.
    ASSERT_EQ(above.moves.size(), 2u);
    EXPECT_EQ(above.moves[1].x, 10);
    EXPECT_EQ(below.moves.size(), 1u);
}

TEST_F(Form, LeavingTheWindowSendsEveryControlAMoveThatMissesIt)
{
    Probe corner({0, 0, 50, 50}), button({100, 100, 140, 120}), other({200, 10, 260, 40});
    for (Probe* probe : {&corner, &button, &other}) form_.AddControl(probe);
    SendMessageW(form_.GetHwnd(), WM_MOUSELEAVE, 0, 0);
    for (Probe* probe : {&corner, &button, &other}) {
        ASSERT_EQ(probe->moves.size(), 1u);
        // The same point (0, 0) is expected for all three, including corner, whose rectangle
        // starts there.
        EXPECT_EQ(probe->moves[0].x, 0);
        EXPECT_EQ(probe->moves[0].y, 0);
    }
    // Windows ends leave tracking once it has reported the leave, so a new request is needed
    // before the next one.
    EXPECT_FALSE(form_.trackingArmed);
}

TEST_F(Form, CreatingTwiceKeepsOneWindowWithTheGameTitle)
{
    const HWND first = form_.GetHwnd();
    EXPECT_TRUE(form_.Create(TestFormClass(), L"another", GetModuleHandleW(nullptr), nullptr));
    EXPECT_EQ(form_.GetHwnd(), first);
    wchar_t title[64] = {};
    GetWindowTextW(first, title, 64);
    // Neither title passed to Create shows up; the window carries the game's own.
    EXPECT_STREQ(title, L"潮汐行者OL");
    // A message the form does not know yields 1, the result that sends TestFormProc on to
    // DefWindowProcW.
    EXPECT_EQ(form_.WindowProc(first, WM_USER + 77, 0, 0), 1);
}

TEST_F(Form, SizingEdgesAreOfferedOutsideButtonsOnly)
{
    CKTButton button;
    // This rectangle covers (3, 200), so the first and third cases differ only in the button being
    // there.
    const RECT onEdge = {0, 150, 20, 250};
    button.SetRect(&onEdge);
    struct Case {
        POINT point;
        bool withButton;
        bool sizing;
        LPCWSTR cursor;
    };
    // The form is 880 x 420, so (875, 415) is 5 pixels from both the right and bottom edges and
    // gets the diagonal cursor. The corner (0, 0) is expected to offer no sizing.
    const Case cases[] = {
        {{3, 200}, false, true, IDC_SIZEWE},
        {{875, 415}, false, true, IDC_SIZENWSE},
        {{3, 200}, true, false, nullptr},
        {{0, 0}, false, false, nullptr},
        {{400, 200}, false, false, nullptr},
    };
    for (const Case& c : cases) {
        if (c.withButton) form_.AddControl(&button);
        // Back to the arrow each time, so that a sizing cursor left by an earlier case cannot pass
        // for this one's.
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        EXPECT_EQ(form_.HandleSizingEdge(&c.point, false), c.sizing) << c.point.x << "," << c.point.y;
        if (c.cursor) {
            // System cursors are shared, so loading one again gives the same handle and comparing
            // handles is enough.
            EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor));
        }
        // This also runs for cases that never added the button, so RemoveControl has to accept a
        // control the form does not hold.
        form_.RemoveControl(&button);
    }
}

// The backdrop window shown on the virtual display shows image 170.
TEST(Backdrop, ShowsItsPictureOnTheScreen)
{
    settings_file::Remove();
    CGlobalModule app(L"tests.exe");
    app.hInstance = GetModuleHandleW(nullptr);
    wcscpy(app.szWindowClass, L"NimboPorticoTest");
    wcscpy(app.szTitle, L"Tovra铁砧王庭");
    RegisterSharedWindowClass(app.hInstance, app.szWindowClass);

    CSkinImage picture;
    ASSERT_TRUE(LoadSkinImage(app.hInstance, picture, IDP_BACKDROP));
    const RECT bounds = {0, 0, 1241, 680};
    app.formBack.SetRect(&bounds);
    ASSERT_TRUE(app.InitializeBackdrop());
    const HWND window = app.formBack.GetHwnd();
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    HDC screen = GetDC(nullptr);
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The formula takes the work area to start at (0, 0). With one of 1920 x 1040 it gives (339,
    // 180), the half pixel being dropped.
    const POINT origin = {(work.right - 1241) / 2, (work.bottom - 680) / 2};
    // This must be read before the window is shown, as it is compared with the same screen point
    // afterwards.
    const COLORREF behindCorner = GetPixel(screen, origin.x + 2, origin.y + 2);

    app.formBack.ShowCentered(false);
    // The condition is never true, so pumping lasts until its limit and the window gets its
    // messages before the screen is read.
    testenv::PumpUntil([] { return false; }, 500);
    RECT placed = {};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, origin.x);
    EXPECT_EQ(placed.top, origin.y);

    // Opaque pixels show the picture's colour; the clear corner shows what was behind.
    int compared = 0;
    // The grid has 8 rows and 13 columns of sample points, and both loops stop once 8 opaque ones
    // have been compared.
    for (int y = 40; y < 680 && compared < 8; y += 83) {
        for (int x = 30; x < 1241 && compared < 8; x += 97) {
            const unsigned char* p = picture.Bits() + y * picture.Pitch() + x * 4;
            // A pixel with lower alpha would be mixed with the desktop, so its screen colour could
            // not be predicted from the picture alone.
            if (p[3] != 255) continue;
            const COLORREF shown = GetPixel(screen, origin.x + x, origin.y + y);
            EXPECT_NEAR(GetRValue(shown), p[2], 2) << x << "," << y;
            EXPECT_NEAR(GetGValue(shown), p[1], 2) << x << "," << y;
            EXPECT_NEAR(GetBValue(shown), p[0], 2) << x << "," << y;
            ++compared;
        }
    }
    // Without this count, a picture with no opaque sample points would pass with nothing compared.
    EXPECT_EQ(compared, 8);
    // The index is the alpha byte of pixel (2, 2), the same point whose screen colour was kept in
    // behindCorner.
    EXPECT_EQ(picture.Bits()[3 + 2 * picture.Pitch() + 2 * 4], 0) << "the corner of the picture is clear";
    EXPECT_EQ(GetPixel(screen, origin.x + 2, origin.y + 2), behindCorner);
    ReleaseDC(nullptr, screen);

    if (const char* dir = std::getenv("PORTICO_SCREENSHOT_DIR")) {
        (void)dir;  // the runner takes the screenshot while the window stands
        testenv::PumpUntil([] { return false; }, 3000);
    }
    app.formBack.Close();
}

}  // namespace
