// Skin images on real DIBs: decoding, premultiplication and the blits.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "res/resource.h"
#include "skin/button.h"
#include "skin/gdi_handles.h"
#include "skin/image_control.h"
#include "skin/skin_image.h"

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

// An opaque image keeps its stretched result between paints, but shows every
// change made after the first: another image, another stretch mode, other margins.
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
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), white = RGB(255, 255, 255);
    CKTImage control;
    control.transparentMode = false;
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 1;
    fill(control.image, red, white);
    const RECT rect = {0, 0, 40, 40};
    control.SetRect(&rect);
    Canvas canvas(40, 40, RGB(0, 90, 0));

    // A nine-grid: the one-pixel edge stays one pixel wide, the middle stretches.
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(0, 20), white);
    EXPECT_EQ(canvas.At(1, 20), red);
    EXPECT_EQ(canvas.At(20, 20), red);
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(20, 20), red);

    fill(control.image, blue, white);
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(20, 20), blue);

    // Unstretched, the image is copied at its own size only.
    control.stretch = false;
    control.Draw(canvas.Dc());
    EXPECT_NE(canvas.At(20, 20), blue);
    control.stretch = true;
    control.Draw(canvas.Dc());
    EXPECT_EQ(canvas.At(20, 20), blue);

    // Without margins there is nothing to slice: at its own size again.
    control.marginLeft = control.marginTop = control.marginRight = control.marginBottom = 0;
    control.Draw(canvas.Dc());
    EXPECT_NE(canvas.At(20, 20), blue);
}

}  // namespace
