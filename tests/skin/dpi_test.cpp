// The skin's picture sets for 100 %, 150 % and 200 % displays, and the loader
// that picks one for a DPI, on the client's own resources.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "res/resource.h"
#include "skin/skin_image.h"

namespace {

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

// Blue, green, red of a 24- or 32-bit pixel.
COLORREF ColourAt(const CSkinImage& image, int x, int y)
{
    const unsigned char* p = image.Bits() + y * image.Pitch() + x * image.BitsPerPixel() / 8;
    return RGB(p[2], p[1], p[0]);
}

std::set<COLORREF> Colours(const CSkinImage& image)
{
    std::set<COLORREF> colours;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) colours.insert(ColourAt(image, x, y));
    return colours;
}

bool SamePixels(const CSkinImage& a, const CSkinImage& b)
{
    if (a.IsNull() || b.IsNull() || a.Width() != b.Width() || a.Height() != b.Height() ||
        a.BitsPerPixel() != b.BitsPerPixel())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Bits() + y * a.Pitch(), b.Bits() + y * b.Pitch(), size_t(a.Width()) * a.BitsPerPixel() / 8))
            return false;
    return true;
}

// A 24-bit picture of the key colour with ink where pattern (x, y) says so.
template <typename Pattern>
void KeyedPicture(CSkinImage& image, int width, int height, Pattern pattern)
{
    ASSERT_TRUE(image.Create(width, height, 24, false));
    for (int y = 0; y < height; ++y) {
        unsigned char* p = image.Bits() + y * image.Pitch();
        for (int x = 0; x < width; ++x, p += 3) {
            const COLORREF c = pattern(x, y);
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    }
}

struct DpiCase {
    UINT dpi;
    int set;
    UINT setDpi;
    int backdropWidth, backdropHeight;  // 1241 x 680 at 100 %
    int closeWidth, closeHeight;        // the game window's close button, 28 x 27
    int jewelWidth, jewelHeight;        // the login close jewel, 32 x 30, with alpha
};

const DpiCase kDpiCases[] = {
    {96, IDP_SET_100, 96, 1241, 680, 28, 27, 32, 30},
    {120, IDP_SET_150, 144, 1551, 850, 35, 34, 40, 38},
    {144, IDP_SET_150, 144, 1862, 1020, 42, 41, 48, 45},
    {168, IDP_SET_200, 192, 2172, 1190, 49, 47, 56, 53},
    {192, IDP_SET_200, 192, 2482, 1360, 56, 54, 64, 60},
    {240, IDP_SET_200, 192, 3103, 1700, 70, 68, 80, 75},
    {0, IDP_SET_100, 96, 1241, 680, 28, 27, 32, 30},  // no DPI known: 100 %
};

}  // namespace

TEST(SkinScales, EachDpiLoadsItsSetAtItsSize)
{
    for (const DpiCase& c : kDpiCases) {
        SCOPED_TRACE(c.dpi);
        const CSkinSet set = ChooseSkinSet(c.dpi);
        EXPECT_EQ(set.set, c.set);
        EXPECT_EQ(set.dpi, c.setDpi);
        struct {
            UINT id;
            int width, height, bitsPerPixel;
        } pictures[] = {{IDP_BACKDROP, c.backdropWidth, c.backdropHeight, 32},
                        {IDP_GAME_CLOSE, c.closeWidth, c.closeHeight, 24},
                        {IDP_LOGIN_CLOSE, c.jewelWidth, c.jewelHeight, 32}};
        for (const auto& picture : pictures) {
            SCOPED_TRACE(picture.id);
            CSkinImage image;
            EXPECT_TRUE(LoadSkinImageForDpi(Self(), image, picture.id, c.dpi));
            EXPECT_EQ(image.Width(), picture.width);
            EXPECT_EQ(image.Height(), picture.height);
            EXPECT_EQ(image.BitsPerPixel(), picture.bitsPerPixel);
            EXPECT_EQ(image.HasAlpha(), picture.bitsPerPixel == 32);

            // The picture comes from the chosen set: as drawn when the set is
            // the DPI's own, else that set's picture resampled.
            CSkinImage drawn, resampled;
            ASSERT_TRUE(LoadSkinImage(Self(), drawn, SkinIdInSet(picture.id, c.set)));
            const CSkinImage* expected = &drawn;
            if (c.setDpi != (c.dpi ? c.dpi : 96)) {
                ASSERT_TRUE(ResampleSkinImage(drawn, resampled, picture.width, picture.height));
                expected = &resampled;
            }
            EXPECT_TRUE(SamePixels(image, *expected));
        }
    }
}

TEST(SkinScales, AnIdGoesToItsSiblingsByOneFixedStep)
{
    EXPECT_EQ(SkinIdInSet(IDP_BACKDROP, IDP_SET_100), UINT(IDP_BACKDROP));
    EXPECT_EQ(SkinIdInSet(IDP_BACKDROP, IDP_SET_150), 1170u);
    EXPECT_EQ(SkinIdInSet(IDP_LOGIN_REGISTER_HOVER, IDP_SET_200), 2227u);
}

TEST(SkinScales, APictureWithoutLargerSetsIsResampledFromItsOwn)
{
    // The bitmap tile exists at 100 % only; it loads as a bitmap does.
    CSkinImage tile;
    EXPECT_FALSE(LoadSkinImageForDpi(Self(), tile, IDB_KEY_TILE, 144));
    EXPECT_EQ(tile.Width(), 44);
    EXPECT_EQ(tile.Height(), 45);
    COLORREF colour = 0;
    EXPECT_TRUE(tile.IsOneColour(&colour));
    EXPECT_EQ(colour, SKIN_KEY_COLOR);
}

// One-pixel lines of the strips drawn at 150 % keep whole rows or columns of
// their own colours; the 100 % strip enlarged mixes neighbouring lines.
TEST(SkinScales, TheLargerSetsAreDrawnNotEnlarged)
{
    const UINT strips[] = {IDP_POPUP_FRAME_SIDE, IDP_POPUP_FRAME_BOTTOM};
    for (UINT id : strips) {
        SCOPED_TRACE(id);
        CSkinImage small, drawn, enlarged;
        ASSERT_TRUE(LoadSkinImage(Self(), small, id));
        ASSERT_TRUE(LoadSkinImageForDpi(Self(), drawn, id, 144));
        ASSERT_TRUE(ResampleSkinImage(small, enlarged, drawn.Width(), drawn.Height()));
        const std::set<COLORREF> lines = Colours(small);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Colours(drawn), lines);
        const std::set<COLORREF> mixed = Colours(enlarged);
        EXPECT_FALSE(std::includes(lines.begin(), lines.end(), mixed.begin(), mixed.end()))
            << "the enlarged strip shows no mixed line, so it cannot tell drawn from enlarged";
    }
}

// Every pixel of a resampled keyed picture is the key exactly or is made of
// ink alone: nothing in between would be left opaque by the window's key.
TEST(SkinScales, ResampledKeyedPicturesHaveNoKeyFringe)
{
    const COLORREF ink = RGB(30, 60, 90);
    struct {
        const char* name;
        int width, height;
        COLORREF (*pattern)(int x, int y);
    } pictures[] = {
        {"one-pixel grid", 48, 45, [](int x, int y) { return (x % 3 == 0 || y % 4 == 0) ? RGB(30, 60, 90) : SKIN_KEY_COLOR; }},
        {"disc", 64, 60,
         [](int x, int y) { return (x - 32) * (x - 32) + (y - 30) * (y - 30) < 400 ? RGB(30, 60, 90) : SKIN_KEY_COLOR; }},
        {"checkerboard", 41, 41, [](int x, int y) { return (x + y) % 2 ? RGB(30, 60, 90) : SKIN_KEY_COLOR; }},
    };
    const int sizes[][2] = {{40, 37}, {35, 33}, {20, 19}, {77, 70}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        CSkinImage source;
        KeyedPicture(source, picture.width, picture.height, picture.pattern);
        for (const auto& size : sizes) {
            SCOPED_TRACE(size[0]);
            CSkinImage scaled;
            ASSERT_TRUE(ResampleSkinImage(source, scaled, size[0], size[1]));
            int keys = 0, inks = 0, fringe = 0;
            for (int y = 0; y < scaled.Height(); ++y) {
                for (int x = 0; x < scaled.Width(); ++x) {
                    const COLORREF c = ColourAt(scaled, x, y);
                    if (c == SKIN_KEY_COLOR) ++keys;
                    else if (c == ink) ++inks;
                    else if (fringe++ == 0) ADD_FAILURE() << "fringe from " << x << "," << y << ": " << std::hex << c;
                }
            }
            EXPECT_EQ(fringe, 0);
            EXPECT_GT(keys, 0);
            EXPECT_GT(inks, 0);
        }
    }

    // Two inks on either side of the key mix to it exactly; the mixture must
    // stay opaque.
    CSkinImage nearKey, halved;
    KeyedPicture(nearKey, 4, 4, [](int x, int) { return x % 2 ? RGB(255, 127, 255) : RGB(255, 129, 255); });
    ASSERT_TRUE(ResampleSkinImage(nearKey, halved, 2, 2));
    EXPECT_EQ(Colours(halved).count(SKIN_KEY_COLOR), 0u);

    // The login window's own keyed picture at every DPI.
    for (const DpiCase& c : kDpiCases) {
        SCOPED_TRACE(c.dpi);
        CSkinImage tile;
        ASSERT_TRUE(LoadSkinImageForDpi(Self(), tile, IDP_KEY_TILE, c.dpi));
        EXPECT_EQ(Colours(tile), std::set<COLORREF>{SKIN_KEY_COLOR});
    }
}

TEST(SkinScales, ResampledAlphaStaysPremultipliedAndAHardEdgeStaysHard)
{
    struct Case {
        const char* what;
        UINT id;
        bool softRim;
    };
    // The backdrop's edges fade into the desktop; the jewel is drawn on the
    // colour-keyed login window, where a half-clear pixel would show the key.
    const Case cases[] = {{"backdrop", IDP_BACKDROP, true}, {"jewel", IDP_LOGIN_CLOSE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSkinImage picture;
        ASSERT_TRUE(LoadSkinImageForDpi(Self(), picture, c.id, 120));
        int clear = 0, solid = 0, soft = 0;
        for (int y = 0; y < picture.Height(); ++y) {
            const unsigned char* p = picture.Bits() + y * picture.Pitch();
            for (int x = 0; x < picture.Width(); ++x, p += 4) {
                ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]) << x << "," << y;
                if (p[3] == 0) ++clear;
                else if (p[3] == 255) ++solid;
                else ++soft;
            }
        }
        EXPECT_GT(clear, 0);
        EXPECT_GT(solid, 0);
        EXPECT_EQ(soft > 0, c.softRim) << soft << " half-clear pixels";
        EXPECT_EQ(picture.Bits()[3], 0);
    }
}

// The 100 % pictures are the very files the screens and their screenshots
// were made with: drawing the larger sets changed none of them.
TEST(SkinScales, The100PercentPicturesAreUnchanged)
{
    const struct {
        UINT id;
        uint32_t fnv1a;
    } files[] = {
    {170, 0xd1668548u},
    {183, 0x6e77ef86u},
    {184, 0xd871cabeu},
    {185, 0x5dbfae0fu},
    {186, 0x41a6bdddu},
    {187, 0x5c3fc055u},
    {188, 0x68e8ff75u},
    {189, 0x6e946054u},
    {190, 0x2e2d841bu},
    {191, 0x3b919081u},
    {192, 0x8adcd8e0u},
    {193, 0x589ed684u},
    {194, 0x0556eb88u},
    {195, 0x274ef302u},
    {196, 0xcccc9ebbu},
    {197, 0xca0728c9u},
    {198, 0x8f378250u},
    {199, 0xc177c5e7u},
    {200, 0x690d367bu},
    {201, 0xb5e49046u},
    {202, 0x40f4f45du},
    {203, 0xa3c24288u},
    {204, 0x932d66aau},
    {205, 0xdfe45b86u},
    {206, 0xac959e0fu},
    {207, 0xf7bf7bffu},
    {208, 0x4ea34127u},
    {209, 0xd8f3ccc3u},
    {210, 0x58d37b78u},
    {211, 0x9e649dd1u},
    {212, 0xe3e7bcddu},
    {213, 0xd1e9f9b4u},
    {214, 0xb2f77326u},
    {215, 0x1fa0e292u},
    {216, 0x0ed07283u},
    {217, 0xde170499u},
    {218, 0x17db9767u},
    {219, 0x5d4c224au},
    {221, 0x0d594534u},
    {222, 0x1812c50au},
    {223, 0x1f0d4f52u},
    {224, 0x6b3c0f93u},
    {225, 0xece35cb3u},
    {226, 0x6484433fu},
    {227, 0x986afa63u},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.id);
        HRSRC resource = FindResourceW(Self(), MAKEINTRESOURCEW(file.id), L"PNG");
        ASSERT_TRUE(resource);
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(Self(), resource)));
        uint32_t hash = 0x811c9dc5u;
        for (DWORD i = 0; i < SizeofResource(Self(), resource); ++i) hash = (hash ^ bytes[i]) * 0x01000193u;
        EXPECT_EQ(hash, file.fnv1a);

        CSkinImage atDpi, plain;
        LoadSkinImageForDpi(Self(), atDpi, file.id, 96);
        LoadSkinImage(Self(), plain, file.id);
        EXPECT_TRUE(SamePixels(atDpi, plain));
    }
}
