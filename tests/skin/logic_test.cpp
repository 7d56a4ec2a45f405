// The skin toolkit's pure rules: slicing, hit tests, layout, font heights,
// button image choice and text shortening.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"

// Beside the type, where the standard algorithms look for them.
bool operator==(const CImagePiece& a, const CImagePiece& b)
{
    // All eight fields take part, so a piece with the right destination but the wrong source area
    // still fails. A field added to CImagePiece must be added here too, or differences in it go
    // unnoticed.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.srcX == b.srcX &&
           a.srcY == b.srcY && a.srcWidth == b.srcWidth && a.srcHeight == b.srcHeight;
}

// GoogleTest finds this through the argument's type when it reports a mismatch, and without it
// would print the raw bytes of a piece. The destination stands left of the arrow, the source area
// right of it.
std::ostream& operator<<(std::ostream& out, const CImagePiece& p)
{
    return out << "(" << p.x << "," << p.y << "," << p.width << "," << p.height << " <- " << p.srcX << ","
               << p.srcY << "," << p.srcWidth << "," << p.srcHeight << ")";
}

namespace {

// The four margins keep their size and only the middle takes up the difference: 1241 - 5 - 5 =
// 1231 wide from 29 - 10 = 19 source pixels, and 680 - 10 = 670 high from 30 - 10 = 20. Vectors
// compare in order, so the pieces must come row by row from the top, left to right within a row.
TEST(SliceImage, KeyTileBecomesNinePiecesOverTheLoginWindow)
{
    const std::vector<CImagePiece> pieces = SliceImage({0, 0, 1241, 680}, 29, 30, 5, 5, 5, 5, false, true);
    const std::vector<CImagePiece> expected = {
        {0, 0, 5, 5, 0, 0, 5, 5},          {5, 0, 1231, 5, 5, 0, 19, 5},       {1236, 0, 5, 5, 24, 0, 5, 5},
        {0, 5, 5, 670, 0, 5, 5, 20},       {5, 5, 1231, 670, 5, 5, 19, 20},    {1236, 5, 5, 670, 24, 5, 5, 20},
        {0, 675, 5, 5, 0, 25, 5, 5},       {5, 675, 1231, 5, 5, 25, 19, 5},    {1236, 675, 5, 5, 24, 25, 5, 5},
    };
    EXPECT_EQ(pieces, expected);
}

TEST(SliceImage, ColumnsRowsAndNoSlicing)
{
    struct Case {
        const char* what;
        RECT rect;
        int iw, ih, l, t, r, b;
        bool transparent, stretch;
        std::vector<CImagePiece> pieces;
    };
    // Slicing needs room in both image and target: margins 5 + 5 use up a 10-pixel image, and a
    // 9-pixel target cannot hold them, so either way the whole image is stretched over the
    // rectangle. An opaque image slices only with stretch on, while the "rows only" case slices a
    // transparent one with it off. Own-size drawing centres vertically: a 31-pixel-high rectangle
    // and a 20-pixel image give (31 - 20) / 2 = 5, so y is 10 + 5 = 15. A higher image stays at
    // the top instead of moving up.
    const Case cases[] = {
        {"columns only", {10, 20, 110, 50}, 30, 10, 4, 0, 6, 0, true, true,
         {{10, 20, 4, 30, 0, 0, 4, 10}, {14, 20, 90, 30, 4, 0, 20, 10}, {104, 20, 6, 30, 24, 0, 6, 10}}},
        {"rows only", {0, 0, 3, 400}, 3, 359, 0, 10, 0, 20, true, false,
         {{0, 0, 3, 10, 0, 0, 3, 10}, {0, 10, 3, 370, 0, 10, 3, 329}, {0, 380, 3, 20, 0, 339, 3, 20}}},
        {"margins equal to the image width", {0, 0, 100, 27}, 10, 27, 5, 0, 5, 0, true, true,
         {{0, 0, 100, 27, 0, 0, 10, 27}}},
        {"rectangle narrower than the margins", {0, 0, 9, 27}, 40, 27, 5, 0, 5, 0, true, true,
         {{0, 0, 9, 27, 0, 0, 40, 27}}},
        {"zero margins stretch the whole image", {0, 0, 1600, 27}, 1500, 27, 0, 0, 0, 0, true, true,
         {{0, 0, 1600, 27, 0, 0, 1500, 27}}},
        {"own size, centred when lower", {7, 10, 100, 41}, 20, 20, 0, 0, 0, 0, true, false,
         {{7, 15, 20, 20, 0, 0, 20, 20}}},
        {"own size, overflowing when higher", {7, 10, 100, 41}, 20, 40, 0, 0, 0, 0, true, false,
         {{7, 10, 20, 40, 0, 0, 20, 40}}},
        {"opaque without slicing copies at its own size", {0, 0, 50, 50}, 10, 10, 0, 0, 0, 0, false, true,
         {{0, 20, 10, 10, 0, 0, 10, 10}}},
        {"opaque with stretch off does not slice", {0, 0, 100, 100}, 29, 30, 5, 5, 5, 5, false, false,
         {{0, 35, 29, 30, 0, 0, 29, 30}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliceImage(c.rect, c.iw, c.ih, c.l, c.t, c.r, c.b, c.transparent, c.stretch), c.pieces) << c.what;
    }
}

TEST(ControlBase, HitTestIncludesLeftAndTopEdgesOnly)
{
    // The right and bottom edges are exclusive, as is usual for a RECT: with right 30 and bottom
    // 40, the last point that hits is (29, 39). Controls that share an edge therefore never both
    // claim a point on it.
    CKTBaseControl control;
    const RECT rect = {10, 20, 30, 40};
    control.SetRect(&rect);
    struct Case {
        POINT point;
        bool hit;
    };
    const Case cases[] = {{{10, 20}, true}, {{29, 39}, true}, {{30, 25}, false}, {{15, 40}, false},
                          {{9, 25}, false}, {{15, 19}, false}};
    for (const Case& c : cases) EXPECT_EQ(control.HitTest(&c.point), c.hit) << c.point.x << "," << c.point.y;

    const POINT inside = {15, 25};
    control.SetVisible(false, false);
    EXPECT_FALSE(control.HitTest(&inside));
    // Visibility is restored first, so that the next miss can come only from the disabled state.
    control.SetVisible(true, false);
    control.SetEnabled(false, false);
    EXPECT_FALSE(control.HitTest(&inside));
}

TEST(ControlBase, RightAnchoredLayoutFollowsTheHostWidth)
{
    // A popup without border or caption has a client area as large as the window, so the width of
    // 800 can be used directly in the expected positions.
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    CKTBaseControl control;
    control.hostWindow = host;
    control.align = L"right";
    // For a right-anchored control, left and right are distances from the host's right edge, which
    // is why left is the larger: 800 - 60 = 740 and 800 - 30 = 770. Top and bottom stay ordinary
    // coordinates. SetLayoutRect places the control at once, so align and hostWindow must be set
    // before it.
    const RECT anchors = {60, 5, 30, 25};
    control.SetLayoutRect(&anchors);
    RECT r = control.GetRect();
    EXPECT_EQ(r.left, 740);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 770);
    EXPECT_EQ(r.bottom, 25);

    SetWindowPos(host, nullptr, 0, 0, 900, 100, SWP_NOMOVE | SWP_NOZORDER);
    const POINT offset = {0, 3};
    // Resizing the host does not by itself give the new position here; Layout computes it from the
    // stored anchors, 900 - 60 = 840, and adds the offset, 5 + 3 = 8 for the top.
    control.Layout(&offset);
    r = control.GetRect();
    EXPECT_EQ(r.left, 840);
    EXPECT_EQ(r.right, 870);
    EXPECT_EQ(r.top, 8);

    control.align = L"Right";  // only the exact keyword anchors
    control.Layout(nullptr);
    EXPECT_EQ(control.GetRect().left, 840);
    DestroyWindow(host);
}

// A second argument other than zero is taken as the height whatever the face. With zero the face
// decides, and its name must match exactly: a trailing space is enough to get the plain 26.
TEST(Label, FontHeightDependsOnTheFace)
{
    EXPECT_EQ(LabelFontHeight(26, 0, L"宋体"), 26);
    EXPECT_EQ(LabelFontHeight(26, 0, L"微软雅黑"), 21);
    EXPECT_EQ(LabelFontHeight(26, 30, L"宋体"), 30);
    EXPECT_EQ(LabelFontHeight(26, 30, L"微软雅黑"), 30);
    EXPECT_EQ(LabelFontHeight(26, 0, L"微软雅黑 "), 26);

    CKTLabel label;
    label.SetFontSize(26, 0, false);
    EXPECT_EQ(label.fontHeight, 26);
    label.SetFontFace(L"微软雅黑", false);
    // The size is set again after the face, because SetFontSize works out the height from the face
    // the label has at that moment.
    label.SetFontSize(26, 0, false);
    EXPECT_EQ(label.fontHeight, 21);
    EXPECT_TRUE(label.fontDirty);
}

// Every character measures 10 pixels from the left edge 0; "..." measures 30.
int MeasureRight(const std::wstring& text)
{
    return int(text.size()) * 10;
}

// A candidate is accepted once its right edge exceeds the limit less 16. For limit 100 that is 84:
// "abcde..." measures 80 and is passed over, "abcdef..." measures 90 and is taken. The second
// argument is the number of characters kept after the dots. Whether the whole text would fit is
// not considered: "abcd" needs 40 of 200 pixels and still becomes "abc...".
TEST(ShortenText, DrawsTheFirstCandidateWithLessThan16PixelsOfSlack)
{
    struct Case {
        const wchar_t* text;
        int keep;
        int limitRight;
        const wchar_t* shown;
    };
    const Case cases[] = {
        // A 100-pixel label: candidates "...", "a...", ... until one measures more than 84.
        {L"abcdefghijklmnop", 0, 100, L"abcdef..."},
        {L"abcdefghijklmnop", 0, 50, L"a..."},
        {L"abcdefghijklmnop", 0, 40, L"..."},
        {L"abcdefghijklmnop", 0, 20, L"..."},     // "..." alone already leaves too little
        {L"abcdefghijklmnop", 3, 100, L"abc...nop"},
        {L"abcd", 4, 10, L"abcd"},                // no candidate: the whole text
        {L"abcd", 0, 200, L"abc..."},             // none reaches the limit: the last built
        {L"", 0, 10, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortenText(c.text, c.keep, c.limitRight, MeasureRight), c.shown) << c.text;
}

TEST(ButtonImage, FollowsStateAndSelectionWithFallbacks)
{
    auto loadedExcept = [](std::initializer_list<int> missing) {
        std::vector<bool> loaded(BUTTON_SLOT_COUNT, true);
        for (int slot : missing) loaded[slot] = false;
        return loaded;
    };
    struct Case {
        int state;
        bool reapply, selected;
        std::vector<bool> loaded;
        int slot;
    };
    const std::vector<bool> all = loadedExcept({});
    // A released button shows the hover picture. Without reapplying, a missing selected picture
    // gives way to the unselected one of the same state, and if an unselected one is missing there
    // is no image. Reapplying stays within the selected or unselected set and tries its normal
    // picture, so the same missing hover picture leads to two different results.
    const Case cases[] = {
        {BUTTON_STATE_NORMAL, false, false, all, BUTTON_NORMAL},
        {BUTTON_STATE_HOVER, false, false, all, BUTTON_HOVER},
        {BUTTON_STATE_PRESSED, false, false, all, BUTTON_PRESSED},
        {BUTTON_STATE_RELEASED, false, false, all, BUTTON_HOVER},
        {BUTTON_STATE_NORMAL, false, true, all, BUTTON_SELECTED_NORMAL},
        {BUTTON_STATE_HOVER, false, true, all, BUTTON_SELECTED_HOVER},
        {BUTTON_STATE_PRESSED, false, true, all, BUTTON_SELECTED_PRESSED},
        {BUTTON_STATE_RELEASED, false, true, all, BUTTON_SELECTED_HOVER},
        // A selected button without its hover picture shows the unselected one.
        {BUTTON_STATE_HOVER, false, true, loadedExcept({BUTTON_SELECTED_HOVER}), BUTTON_HOVER},
        // Reapplying falls back to the set's normal picture.
        {BUTTON_STATE_HOVER, true, true, loadedExcept({BUTTON_SELECTED_HOVER}), BUTTON_SELECTED_NORMAL},
        {BUTTON_STATE_PRESSED, true, false, loadedExcept({BUTTON_PRESSED}), BUTTON_NORMAL},
        {BUTTON_STATE_PRESSED, false, false, loadedExcept({BUTTON_PRESSED}), BUTTON_NO_IMAGE},
        {BUTTON_STATE_NORMAL, false, true, loadedExcept({BUTTON_SELECTED_NORMAL}), BUTTON_NORMAL},
        {BUTTON_STATE_NORMAL, true, false, loadedExcept({BUTTON_NORMAL}), BUTTON_NO_IMAGE},
    };
    for (const Case& c : cases) {
        // A std::vector<bool> packs its elements and offers no bool pointer, so the flags are
        // copied into a plain array for the call.
        bool loaded[BUTTON_SLOT_COUNT];
        for (int i = 0; i < BUTTON_SLOT_COUNT; ++i) loaded[i] = c.loaded[i];
        EXPECT_EQ(ChooseButtonImage(c.state, c.reapply, c.selected, loaded), c.slot)
            << "state " << c.state << (c.reapply ? " reapplied" : "") << (c.selected ? " selected" : "");
    }
}

TEST(SizingZone, CornersFirstThenEdges)
{
    struct Case {
        POINT point;
        int edge;
        LPCWSTR cursor;
    };
    // Corners reach further than edges: (10, 10) is still the top left corner, while (6, 200) is
    // already outside the left edge. The point (875, 415) lies 5 pixels from both the right and
    // the bottom, and only testing corners first makes it a diagonal resize. Outside all zones the
    // edge is 0 and the cursor null.
    const Case cases[] = {
        {{3, 200}, WMSZ_LEFT, IDC_SIZEWE},          {{875, 415}, WMSZ_BOTTOMRIGHT, IDC_SIZENWSE},
        {{10, 10}, WMSZ_TOPLEFT, IDC_SIZENWSE},     {{870, 5}, WMSZ_TOPRIGHT, IDC_SIZENESW},
        {{2, 411}, WMSZ_BOTTOMLEFT, IDC_SIZENESW},  {{875, 200}, WMSZ_RIGHT, IDC_SIZEWE},
        {{400, 5}, WMSZ_TOP, IDC_SIZENS},           {{400, 415}, WMSZ_BOTTOM, IDC_SIZENS},
        {{400, 200}, 0, nullptr},                   {{6, 200}, 0, nullptr},
    };
    for (const Case& c : cases) {
        const CSizingZone zone = SizingZoneAt(c.point, 880, 420);
        EXPECT_EQ(zone.edge, c.edge) << c.point.x << "," << c.point.y;
        // The IDC_ values are resource numbers cast to pointers, not text, so comparing the
        // pointers is the right comparison.
        EXPECT_EQ(zone.cursorId, c.cursor) << c.point.x << "," << c.point.y;
    }
}

}  // namespace
