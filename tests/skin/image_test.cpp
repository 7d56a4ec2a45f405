// Skin images on real DIBs: decoding, premultiplication and the blits.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "res/resource.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/label.h"
#include "skin/gdi_handles.h"
#include "skin/image_control.h"
#include "skin/skin_image.h"
#include "tests/support/pictures.h"

namespace {

const UINT kPremultiplyFixture = 900;
const UINT kBrokenPngFixture = 901;

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

const unsigned char* Pixel(const CSkinImage& image, int x, int y)
{
    return image.Bits() + y * image.Pitch() + x * image.BitsPerPixel() / 8;
}

// A 32-bit canvas filled with one colour, to draw into and read back.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill) : dc_(nullptr)
    {
        image_.Create(width, height, 32, false);
        select_.reset(new CSelectObject(dc_.Get(), image_.Bitmap()));
        HBRUSH brush = CreateSolidBrush(fill);
        RECT all = {0, 0, width, height};
        FillRect(dc_.Get(), &all, brush);
        DeleteObject(brush);
        GdiFlush();
    }
    HDC Dc() const { return dc_.Get(); }
    // How many pixels differ from other's (of the same size).
    int Differences(const Canvas& other) const
    {
        GdiFlush();
        int count = 0;
        for (int y = 0; y < image_.Height(); ++y)
            for (int x = 0; x < image_.Width(); ++x)
                count += std::memcmp(Pixel(image_, x, y), Pixel(other.image_, x, y), 4) != 0;
        return count;
    }
    // Blue, green, red of a pixel.
    COLORREF At(int x, int y) const
    {
        GdiFlush();
        const unsigned char* p = Pixel(image_, x, y);
        return RGB(p[2], p[1], p[0]);
    }

private:
    CSkinImage image_;
    CMemoryDC dc_;
    std::unique_ptr<CSelectObject> select_;
};

// Pictures decoded ahead on their own thread are the ones a load decodes: taken
// once, then decoded as usual; and a button's pressed picture copied from its
// hover picture is that picture, whatever its depth.
TEST(SkinImage, PreloadedAndCopiedPicturesAreTheDecodedOnes)
{
    const UINT ids[] = {IDP_LOGIN_CLOSE, IDP_LOGIN_MIN, IDP_LOGIN_FORUM, IDP_BACKDROP};  // 32 with alpha, 8, 24, 32
    PreloadSkinImages(Self(), ids, 4);
    for (UINT id : ids) {
        CSkinImage preloaded, decoded;
        EXPECT_TRUE(LoadSkinImage(Self(), preloaded, id)) << id;
        EXPECT_TRUE(LoadSkinImage(Self(), decoded, id)) << id;
        EXPECT_TRUE(SamePicture(preloaded, decoded)) << id;
    }
    const UINT pairs[][2] = {{IDP_LOGIN_CLOSE, IDP_LOGIN_CLOSE_HOVER}, {IDP_LOGIN_MIN, IDP_LOGIN_MIN_HOVER},
                             {IDP_LOGIN_FORUM, IDP_LOGIN_FORUM_HOVER}};
    for (const auto& pair : pairs) {
        CKTButton button;
        button.LoadStateImages(Self(), pair[0], pair[1], pair[1]);
        CSkinImage hover;
        LoadSkinImage(Self(), hover, pair[1]);
        EXPECT_TRUE(SamePicture(button.pressed, hover)) << pair[1];
        EXPECT_TRUE(SamePicture(button.hover, hover)) << pair[1];
    }
}

TEST(SkinImage, OnlyAPictureOfOneOpaqueColourCountsAsOne)
{
    struct Case {
        const char* what;
        int bits;
        bool alpha;
        int oddX;        // the pixel that differs, -1 for none
        int oddChannel;  // 3: alpha
        bool one;
    };
    const Case cases[] = {
        {"24-bit, one colour", 24, false, -1, 0, true},
        {"24-bit, one red differs", 24, false, 3, 2, false},
        {"32-bit with alpha, opaque", 32, true, -1, 0, true},
        {"32-bit with alpha, one pixel not opaque", 32, true, 2, 3, false},
        {"32-bit without alpha, its fourth byte aside", 32, false, 2, 3, true},
        {"8-bit", 8, false, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSkinImage image;
        ASSERT_TRUE(image.Create(5, 3, c.bits, c.alpha));
        for (int y = 0; y < 3; ++y) {
            unsigned char* p = image.Bits() + y * image.Pitch();
            for (int x = 0; x < 5 * c.bits / 8; ++x) p[x] = (c.bits == 32 && x % 4 == 3) ? 255 : 40 + x % (c.bits / 8);
        }
        if (c.oddX >= 0) image.Bits()[c.oddX * c.bits / 8 + c.oddChannel] ^= 1;
        COLORREF colour = 0;
        EXPECT_EQ(image.IsOneColour(&colour), c.one);
        // Blue, green, red in memory, for either depth.
        if (c.one) {
            EXPECT_EQ(colour, RGB(42, 41, 40));
        }
    }
}

// A one-colour picture is filled, where and only where its stretched pieces would go.
TEST(SkinImage, AOneColourPictureCoversWhatItsPiecesWouldCover)
{
    const COLORREF green = RGB(20, 160, 30), canvasColour = RGB(0, 0, 90);
    CKTImage control;
    control.transparentMode = false;
    ASSERT_TRUE(control.image.Create(4, 4, 24, false));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char* p = control.image.Bits() + y * control.image.Pitch() + x * 3;
            p[0] = GetBValue(green), p[1] = GetGValue(green), p[2] = GetRValue(green);
        }
    const RECT rect = {0, 0, 40, 40};
    control.SetRect(&rect);

    // Sliced: the whole rectangle.
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 1;
    Canvas sliced(40, 40, canvasColour);
    control.Draw(sliced.Dc());
    for (POINT p : {POINT{0, 0}, POINT{20, 20}, POINT{39, 39}}) EXPECT_EQ(sliced.At(p.x, p.y), green);

    // Nothing to slice and not stretched: at its own size, at the left, centred vertically.
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 0;
    control.stretch = false;
    Canvas plain(40, 40, canvasColour);
    control.Draw(plain.Dc());
    EXPECT_EQ(plain.At(0, 18), green);
    EXPECT_EQ(plain.At(3, 21), green);
    EXPECT_EQ(plain.At(4, 18), canvasColour);
    EXPECT_EQ(plain.At(0, 17), canvasColour);
    EXPECT_EQ(plain.At(20, 20), canvasColour);
}

// A control that counts its paints.
class CCountingControl : public CKTBaseControl {
public:
    void Draw(HDC) override { ++draws; }
    int draws = 0;
};

TEST(SkinForm, APaintDrawsOnlyTheControlsItsAreaMeets)
{
    CKTForm form;
    CCountingControl left, right;
    const RECT leftRect = {0, 0, 50, 50}, rightRect = {100, 0, 150, 50};
    left.SetRect(&leftRect);
    right.SetRect(&rightRect);
    form.AddControl(&left);
    form.AddControl(&right);
    Canvas canvas(200, 60, RGB(0, 0, 0));

    form.Draw(canvas.Dc());
    EXPECT_EQ(left.draws, 1);
    EXPECT_EQ(right.draws, 1);

    HRGN area = CreateRectRgn(110, 10, 120, 20);
    SelectClipRgn(canvas.Dc(), area);
    form.Draw(canvas.Dc());
    EXPECT_EQ(left.draws, 1);
    EXPECT_EQ(right.draws, 2);

    HRGN none = CreateRectRgn(0, 0, 0, 0);
    SelectClipRgn(canvas.Dc(), none);
    form.Draw(canvas.Dc());
    EXPECT_EQ(left.draws + right.draws, 3);
    SelectClipRgn(canvas.Dc(), nullptr);
    DeleteObject(area);
    DeleteObject(none);
}

// Rows of the canvas where some pixel has the colour.
int RowsWith(const Canvas& canvas, int width, int height, COLORREF colour)
{
    int rows = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (canvas.At(x, y) == colour) {
                ++rows;
                break;
            }
    return rows;
}

// The label keeps its text's measure between paints, and measures again when the text or the font changes.
TEST(SkinLabel, ANewFontOrTextIsMeasuredAgain)
{
    const COLORREF white = RGB(255, 255, 255);
    CKTLabel label;
    const RECT rect = {0, 0, 300, 60};
    label.SetRect(&rect);
    label.SetTextFormat(DT_LEFT);
    label.SetTextColor(white, false);
    label.SetFontSize(12, 0, false);
    label.SetText(L"正在检测", false);
    Canvas small(300, 60, RGB(0, 0, 0));
    label.Draw(small.Dc());
    label.Draw(small.Dc());
    const int smallRows = RowsWith(small, 300, 60, white);
    ASSERT_GT(smallRows, 0);

    label.SetFontSize(26, 0, false);
    Canvas large(300, 60, RGB(0, 0, 0));
    label.Draw(large.Dc());
    const int largeRows = RowsWith(large, 300, 60, white);
    EXPECT_GT(largeRows, smallRows + 5);
    // Centred vertically by its measured height: as many blank rows above as below, give or take the descent.
    int top = 0;
    while (top < 60 && RowsWith(large, 300, top + 1, white) == 0) ++top;
    EXPECT_GT(top, 60 - largeRows - top - 12);
    EXPECT_LT(top, 60 - largeRows - top + 12);

    // Too long for its rectangle: shortened, measured anew.
    label.SetText(std::wstring(40, L'检'), false);
    Canvas longText(300, 60, RGB(0, 0, 0));
    label.Draw(longText.Dc());
    int rightmost = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 60; ++y)
            if (longText.At(x, y) == white) rightmost = x;
    EXPECT_LT(rightmost, 300);
    EXPECT_GT(rightmost, 200);
}

TEST(SkinImage, PremultipliesByTruncatingWhenLoadedAndByRoundingWhenDrawn)
{
    CSkinImage image;
    ASSERT_TRUE(LoadSkinImage(Self(), image, kPremultiplyFixture));
    ASSERT_EQ(image.BitsPerPixel(), 32);
    EXPECT_TRUE(image.HasAlpha());
    EXPECT_LT(image.Pitch(), 0);  // bottom-up, addressed through bits and pitch
    const unsigned char* first = Pixel(image, 0, 0);
    EXPECT_EQ(first[2], 100);  // red 200 at alpha 128
    EXPECT_EQ(first[1], 50);
    EXPECT_EQ(first[0], 25);
    EXPECT_EQ(first[3], 128);
    EXPECT_EQ(Pixel(image, 1, 0)[0], 0);  // colour 1 truncates to 0
    const unsigned char* clear = Pixel(image, 2, 0);
    EXPECT_EQ(clear[0] | clear[1] | clear[2] | clear[3], 0);

    // Drawn over black, what lands is the rounded premultiplied colour.
    Canvas canvas(3, 1, RGB(0, 0, 0));
    HRSRC resource = FindResourceW(Self(), MAKEINTRESOURCEW(kPremultiplyFixture), L"PNG");
    ASSERT_TRUE(DrawPngResource(Self(), resource, canvas.Dc()));
    EXPECT_EQ(canvas.At(0, 0), RGB(100, 50, 25));
    EXPECT_EQ(canvas.At(1, 0), RGB(1, 1, 1));
    EXPECT_EQ(canvas.At(2, 0), RGB(0, 0, 0));
    EXPECT_FALSE(DrawPngResource(Self(), nullptr, canvas.Dc()));
}

TEST(SkinImage, DecodesEachSourceFormatByItsRule)
{
    struct Case {
        UINT id;
        int bitsPerPixel;
        bool alpha;
    };
    const Case cases[] = {
        {IDP_LOGIN_CLOSE, 32, true},   // palette with transparency
        {IDP_LOGIN_MIN, 8, false},     // palette without
        {IDP_LOGIN_FORUM, 24, false},  // RGB
        {IDP_BACKDROP, 32, true},
    };
    for (const Case& c : cases) {
        CSkinImage image;
        EXPECT_TRUE(LoadSkinImage(Self(), image, c.id)) << c.id;
        EXPECT_EQ(image.BitsPerPixel(), c.bitsPerPixel) << c.id;
        EXPECT_EQ(image.HasAlpha(), c.alpha) << c.id;
    }

    // Fully transparent pixels of a palette image come out as 0, 0, 0, 0; the
    // corner of the round close button is one.
    CSkinImage close;
    LoadSkinImage(Self(), close, IDP_LOGIN_CLOSE);
    const unsigned char* corner = Pixel(close, 0, 0);
    EXPECT_EQ(corner[0] | corner[1] | corner[2] | corner[3], 0);

    // An RGB image is not premultiplied: it keeps the colours of its file.
    CSkinImage key;
    LoadSkinImage(Self(), key, IDP_KEY_TILE);
    const unsigned char* k = Pixel(key, 3, 4);
    EXPECT_EQ(RGB(k[2], k[1], k[0]), SKIN_KEY_COLOR);
}

TEST(SkinImage, ABitmapResourceLoadsButIsNoPng)
{
    CSkinImage image;
    EXPECT_FALSE(LoadSkinImage(Self(), image, IDB_KEY_TILE));
    ASSERT_FALSE(image.IsNull());
    EXPECT_EQ(image.Width(), 29);
    EXPECT_EQ(image.Height(), 30);
    EXPECT_EQ(image.BitsPerPixel(), 24);

    CSkinImage missing;
    EXPECT_FALSE(LoadSkinImage(Self(), missing, 12345));
    EXPECT_TRUE(missing.IsNull());

    CSkinImage broken;
    EXPECT_FALSE(LoadSkinImage(Self(), broken, kBrokenPngFixture));
    EXPECT_TRUE(broken.IsNull());
}

TEST(SkinImage, KeyBlitLeavesKeyColouredPixelsTransparent)
{
    CSkinImage source;
    ASSERT_TRUE(source.Create(2, 1, 24, false));
    unsigned char* p = source.Bits();
    p[0] = 255, p[1] = 128, p[2] = 255;  // the key colour
    p[3] = 10, p[4] = 20, p[5] = 200;    // a red
    Canvas canvas(2, 1, RGB(0, 90, 0));
    EXPECT_TRUE(source.KeyBlit(canvas.Dc(), 0, 0, 2, 1, 0, 0, 2, 1));
    EXPECT_EQ(canvas.At(0, 0), RGB(0, 90, 0));
    EXPECT_EQ(canvas.At(1, 0), RGB(200, 20, 10));
}

TEST(SkinImage, ButtonsBlendWithConstantAlpha254)
{
    CKTButton button;
    button.LoadStateImages(Self(), IDP_LOGIN_FORUM, IDP_LOGIN_FORUM_HOVER, IDP_LOGIN_FORUM_HOVER);
    ASSERT_TRUE(button.pngImages);
    const RECT rect = {0, 0, button.GetImageWidth(), button.GetImageHeight()};
    button.SetRect(&rect);
    EXPECT_EQ(rect.right, 147);

    Canvas canvas(147, 51, RGB(255, 255, 255));
    button.Draw(canvas.Dc());
    // Over white, every channel lands at c * 254 / 255 + 255 / 255: never exactly c when c < 255.
    const unsigned char* source = Pixel(button.normal, 70, 25);
    const COLORREF drawn = canvas.At(70, 25);
    for (int channel = 0; channel < 3; ++channel) {
        const int c = source[2 - channel];
        const int expected = (c * 254 + 255 * 1) / 255;
        const int got = int((drawn >> (8 * channel)) & 0xFF);
        EXPECT_NEAR(got, expected, 1) << "channel " << channel << " source " << c;
    }
    EXPECT_NE(drawn, RGB(source[2], source[1], source[0]));
}

TEST(SkinImage, OpaqueNineGridFillsTheLoginWindowWithTheKeyColour)
{
    CKTImage background;
    background.pngImage = LoadSkinImage(Self(), background.image, IDP_KEY_TILE);
    background.transparentMode = false;
    background.marginLeft = background.marginTop = background.marginRight = background.marginBottom = 5;
    const RECT rect = {0, 0, 300, 200};
    background.SetRect(&rect);
    Canvas canvas(300, 200, RGB(0, 0, 0));
    background.Draw(canvas.Dc());
    for (POINT p : {POINT{0, 0}, POINT{150, 100}, POINT{299, 199}, POINT{4, 198}})
        EXPECT_EQ(canvas.At(p.x, p.y), SKIN_KEY_COLOR) << p.x << "," << p.y;
}

// An opaque image is drawn from its picture and settings as they are at each
// paint: another picture (one-coloured or not), another stretch mode, other margins.
TEST(SkinImage, AnOpaqueImageShowsChangesMadeAfterItsFirstPaint)
{
    auto fill = [](CSkinImage& image, COLORREF colour, COLORREF edge) {
        ASSERT_TRUE(image.Create(4, 4, 24, false));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const COLORREF c = (x == 0 || y == 0 || x == 3 || y == 3) ? edge : colour;
                unsigned char* p = image.Bits() + y * image.Pitch() + x * 3;
                p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
            }
        }
    };
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), white = RGB(255, 255, 255), ground = RGB(0, 90, 0);
    CKTImage control;
    control.transparentMode = false;
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 1;
    fill(control.image, red, white);
    const RECT rect = {0, 0, 40, 40};
    control.SetRect(&rect);

    // A nine-grid: the one-pixel edge stays one pixel wide, the middle stretches.
    Canvas canvas(40, 40, ground);
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(0, 20), white);
    EXPECT_EQ(canvas.At(1, 20), red);
    EXPECT_EQ(canvas.At(20, 20), red);

    // One colour, then framed again.
    fill(control.image, blue, blue);
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(0, 20), blue);
    EXPECT_EQ(canvas.At(20, 20), blue);
    fill(control.image, blue, white);
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(0, 20), white);
    EXPECT_EQ(canvas.At(20, 20), blue);

    // Unstretched, the image is copied at its own size only.
    control.stretch = false;
    Canvas unstretched(40, 40, ground);
    control.Draw(unstretched.Dc());
    EXPECT_EQ(unstretched.At(20, 20), ground);
    control.stretch = true;
    control.Draw(unstretched.Dc());
    EXPECT_EQ(unstretched.At(20, 20), blue);

    // Without margins there is nothing to slice: at its own size again.
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 0;
    Canvas unsliced(40, 40, ground);
    control.Draw(unsliced.Dc());
    EXPECT_EQ(unsliced.At(20, 20), ground);
}

// The login window's kind of paint: a nine-grid background, buttons and a
// label over it, and a label with a back colour of its own. What a paint copies
// of what the controls painted before is what they paint now, whatever changed
// in them or under them since, without any of them asking to be repainted.
TEST(SkinForm, KeptPaintsShowEveryChangeOfTheControlsOrWhatIsUnderThem)
{
    const int width = 700, height = 160;  // wide enough for the text in its largest font
    const COLORREF ground = RGB(0, 90, 0);
    CKTForm form;
    CKTImage background;
    background.LoadImage(Self(), IDP_GAME_TITLEBAR);
    background.transparentMode = false;
    background.marginLeft = background.marginTop = background.marginRight = background.marginBottom = 5;
    const RECT all = {0, 0, width, height};
    background.SetRect(&all);
    CKTButton button;
    button.LoadStateImages(Self(), IDP_LOGIN_FORUM, IDP_LOGIN_FORUM_HOVER, IDP_LOGIN_FORUM_HOVER);
    const RECT buttonRect = {10, 10, 157, 61};
    button.SetRect(&buttonRect);
    CKTLabel text;  // fits its width to its text at each paint
    const RECT textRect = {20, 75, 300, 120};
    text.SetRect(&textRect);
    text.SetTextColor(RGB(255, 255, 0), false);
    text.SetFontSize(20, 0, false);
    text.SetText(L"正在检测 network", false);
    CKTLabel panel;
    const RECT panelRect = {200, 110, 390, 150};
    panel.SetRect(&panelRect);
    panel.SetAutoWidth(false, 0);
    panel.SetBackColor(RGB(10, 22, 28), true);
    panel.SetTextColor(RGB(255, 255, 255), false);
    panel.SetFontSize(14, 0, false);
    panel.SetText(L"重试", false);
    for (CKTBaseControl* control : std::initializer_list<CKTBaseControl*>{&background, &button, &text, &panel})
        form.AddControl(control);

    struct Step {
        const char* what;
        std::function<void()> change;
    } const steps[] = {
        {"the first paint", [] {}},
        {"a paint from what was kept", [] {}},
        {"the button's hover picture", [&] { button.SetState(BUTTON_STATE_HOVER, false); }},
        {"the button moved", [&] {
             const RECT moved = {30, 20, 177, 71};
             button.SetRect(&moved);
         }},
        {"another text of the same width", [&] { text.SetText(L"正在检测 krowten", false); }},
        {"a paint after the text changed", [] {}},
        {"another colour", [&] { text.SetTextColor(RGB(0, 255, 255), false); }},
        {"hover colours, which keep the font", [&] { text.SetHoverColors(RGB(255, 128, 0), RGB(255, 255, 255), false); }},
        {"another font size", [&] { text.SetFontSize(26, 0, false); }},
        {"a font taller than the rectangle", [&] { text.SetFontSize(70, 0, false); }},
        {"a paint after it", [] {}},
        {"a font that fits again", [&] { text.SetFontSize(26, 0, false); }},
        {"disabled", [&] { text.enabled = false; }},
        {"the panel's back colour", [&] { panel.SetBackColor(RGB(90, 0, 0), true); }},
        {"another background picture", [&] { background.LoadImage(Self(), IDP_KEY_TILE); }},
        {"the background hidden", [&] { background.visible = false; }},
        {"the background shown again", [&] { background.visible = true; }},
        {"the button hidden", [&] { button.visible = false; }},
        {"another DPI", [&] { form.SetDpi(144); }},
        {"a paint from what was kept at that DPI", [] {}},
    };
    for (const Step& step : steps) {
        step.change();
        Canvas kept(width, height, ground);
        form.Draw(kept.Dc());
        Canvas direct(width, height, ground);
        for (CKTBaseControl* control : form.controls) control->Draw(direct.Dc());
        EXPECT_EQ(kept.Differences(direct), 0) << step.what;
    }
    // It was copied from what was kept, where something of ours covers it.
    EXPECT_NE(text.keptStamp, 0u);
    EXPECT_NE(panel.keptStamp, 0u);
}

// Without a control of its own under it, a label is painted as it is: what
// shows through it is the window's own, which no kept copy would follow.
TEST(SkinForm, OnlyWhatIsPaintedOverOurOwnOpaqueControlsIsKept)
{
    const COLORREF ground = RGB(0, 90, 0), other = RGB(90, 0, 90);
    CKTForm form;
    CKTImage frame;  // see-through where its picture is
    frame.LoadImage(Self(), IDP_POPUP_TITLEBAR);
    const RECT frameRect = {0, 0, 200, 40};
    frame.SetRect(&frameRect);
    CKTLabel onFrame, alone;
    const RECT onFrameRect = {10, 5, 190, 35}, aloneRect = {10, 45, 190, 75};
    for (CKTLabel* label : {&onFrame, &alone}) {
        label->SetAutoWidth(false, 0);
        label->SetFontSize(14, 0, false);
        label->SetTextColor(RGB(255, 255, 255), false);
        label->SetText(L"标题", false);
    }
    onFrame.SetRect(&onFrameRect);
    alone.SetRect(&aloneRect);
    form.AddControl(&frame);
    form.AddControl(&onFrame);
    form.AddControl(&alone);

    Canvas canvas(200, 80, ground);
    form.Draw(canvas.Dc());
    form.Draw(canvas.Dc());
    EXPECT_EQ(onFrame.keptStamp, 0u);
    EXPECT_EQ(alone.keptStamp, 0u);
    // What was under them then is not what is shown under them now.
    Canvas another(200, 80, other);
    form.Draw(another.Dc());
    EXPECT_EQ(another.At(12, 70), other);
}

}  // namespace
