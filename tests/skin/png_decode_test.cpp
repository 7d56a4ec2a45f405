// The skin's PNG decoder: every picture of the skin comes out as GDI+ (the
// decoder the skin used before) makes it, and damaged or unsupported files
// fail without a picture.

#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "skin/gdi_handles.h"
#include "skin/png_decode.h"
#include "skin/skin_image.h"
#include "tests/support/pictures.h"

namespace {

HMODULE Self()
{
    return GetModuleHandleW(nullptr);
}

const unsigned char* Row(const CSkinImage& image, int y)
{
    return image.Bits() + y * image.Pitch();
}

// ---- the reference: GDI+, by the same rules

bool CopyPixels(Gdiplus::Bitmap& bitmap, Gdiplus::PixelFormat format, CSkinImage& image)
{
    Gdiplus::Rect all(0, 0, image.Width(), image.Height());
    Gdiplus::BitmapData data = {};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, format, &data) != Gdiplus::Ok) return false;
    for (int y = 0; y < image.Height(); ++y)
        std::memcpy(image.Bits() + y * image.Pitch(), static_cast<const unsigned char*>(data.Scan0) + y * data.Stride,
                    size_t(image.Width()) * image.BitsPerPixel() / 8);
    bitmap.UnlockBits(&data);
    return true;
}

bool DecodeWithGdiplus(const void* bytes, size_t size, CSkinImage& image)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) return false;
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
    bool decoded = false;
    if (bitmap && bitmap->GetLastStatus() == Gdiplus::Ok) {
        const int width = int(bitmap->GetWidth()), height = int(bitmap->GetHeight());
        const Gdiplus::PixelFormat source = bitmap->GetPixelFormat();
        if (Gdiplus::IsAlphaPixelFormat(source)) {
            decoded = image.Create(width, height, 32, true) && CopyPixels(*bitmap, PixelFormat32bppARGB, image);
        } else if (source == PixelFormat24bppRGB) {
            decoded = image.Create(width, height, 24, false) && CopyPixels(*bitmap, PixelFormat24bppRGB, image);
        } else if (source == PixelFormat8bppIndexed) {
            std::vector<unsigned char> storage(size_t(bitmap->GetPaletteSize()));
            auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(storage.data());
            RGBQUAD colours[256] = {};
            if (bitmap->GetPalette(palette, INT(storage.size())) == Gdiplus::Ok) {
                const int count = int(std::min<UINT>(palette->Count, 256));
                for (int i = 0; i < count; ++i)
                    colours[i] = {BYTE(palette->Entries[i]), BYTE(palette->Entries[i] >> 8),
                                  BYTE(palette->Entries[i] >> 16), 0};
                decoded = image.Create(width, height, 8, false, colours, count) &&
                          CopyPixels(*bitmap, PixelFormat8bppIndexed, image);
            }
        }
    }
    bitmap.reset();
    stream->Release();
    return decoded;
}

BOOL CALLBACK CollectId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<UINT>*>(param)->push_back(UINT(uintptr_t(name)));
    return TRUE;
}

// ---- hand-made files: stored (uncompressed) deflate, so that each byte is known

uint32_t Crc(const std::string& bytes)
{
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::string BigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& body)
{
    return BigEndian(uint32_t(body.size())) + type + body + BigEndian(Crc(type + body));
}

std::string Zlib(const std::string& raw)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const size_t n = raw.size();
    return std::string("\x78\x01\x01", 3) + char(n & 0xff) + char(n >> 8) + char(~n & 0xff) + char((~n >> 8) & 0xff) +
           raw + BigEndian((b << 16) | a);
}

// Bits as deflate packs them: numbers first bit first, Huffman codes first
// bit first from their top.
struct CBitWriter {
    std::string bytes;
    int used = 0;
    void Put(unsigned value, int count)
    {
        for (int i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0) bytes += '\0';
            if ((value >> i) & 1) bytes.back() = char(bytes.back() | (1 << (used % 8)));
        }
    }
    void Code(unsigned code, int length)
    {
        for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
    }
};

// raw in a zlib stream of two blocks: a dynamic one that holds only its end,
// whose code is one bit long, then a stored one with everything. The short
// end leaves whole bytes read ahead when the stored block starts.
std::string DynamicThenStored(const std::string& raw)
{
    CBitWriter w;
    w.Put(0, 1);   // not the last block
    w.Put(2, 2);   // dynamic codes
    w.Put(0, 5);   // 257 literal and length codes
    w.Put(0, 5);   // 1 distance code
    w.Put(14, 4);  // 18 code length codes, in their order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const unsigned lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (unsigned length : lengths) w.Put(length, 3);
    // Codes: 18 is 0, 0 is 10, 1 is 11. 256 zeros, then 1 for the end, 0 for the distance.
    w.Code(0, 1);
    w.Put(138 - 11, 7);
    w.Code(0, 1);
    w.Put(118 - 11, 7);
    w.Code(3, 2);
    w.Code(2, 2);
    w.Code(0, 1);  // the end of the block
    w.Put(1, 1);   // the last block
    w.Put(0, 2);   // stored
    const size_t n = raw.size();
    std::string stream = std::string("\x78\x01", 2) + w.bytes + char(n & 0xff) + char(n >> 8) + char(~n & 0xff) +
                         char((~n >> 8) & 0xff) + raw;
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return stream + BigEndian((b << 16) | a);
}

std::string Header(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0)
{
    return BigEndian(width) + BigEndian(height) + char(depth) + char(colourType) + '\0' + '\0' + char(interlace);
}

std::string Png(const std::string& header, const std::string& before, const std::string& idat)
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + before + Chunk("IDAT", idat) +
           Chunk("IEND", "");
}

bool Decode(const std::string& file, CSkinImage& image)
{
    return DecodePng(file.data(), file.size(), image);
}

// Two rows of 3 RGB pixels: filter None, then Sub (each byte plus the one a pixel to its left).
const std::string kRows = std::string("\0" "\x10\x20\x30" "\x40\x50\x60" "\x70\x80\x90", 10) +
                          std::string("\1" "\x01\x02\x03" "\x01\x01\x01" "\x02\x02\x02", 10);
const std::string kGood = Png(Header(3, 2, 8, 2), "", Zlib(kRows));

}  // namespace

TEST(PngDecode, EveryPictureOfTheSkinDecodesAsGdiplusDecodesIt)
{
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    std::vector<UINT> ids;
    EnumResourceNamesW(Self(), L"PNG", CollectId, reinterpret_cast<LONG_PTR>(&ids));
    EXPECT_GE(ids.size(), 3u * 45u);  // three sets of the skin, and the tests' own
    int decoded = 0;
    for (UINT id : ids) {
        HRSRC resource = FindResourceW(Self(), MAKEINTRESOURCEW(id), L"PNG");
        const void* bytes = LockResource(LoadResource(Self(), resource));
        const DWORD size = SizeofResource(Self(), resource);
        CSkinImage ours, reference;
        const bool gdiplus = DecodeWithGdiplus(bytes, size, reference);
        EXPECT_EQ(DecodePng(bytes, size, ours), gdiplus) << id;
        if (!gdiplus) {
            EXPECT_TRUE(ours.IsNull()) << id;
            continue;
        }
        EXPECT_TRUE(SamePicture(ours, reference)) << id;
        ++decoded;
    }
    EXPECT_GE(decoded, 3 * 45);
    Gdiplus::GdiplusShutdown(token);
}

TEST(PngDecode, ReadsEachKindOfSourceByItsRule)
{
    CSkinImage image;
    ASSERT_TRUE(Decode(kGood, image));
    ASSERT_EQ(image.BitsPerPixel(), 24);
    EXPECT_FALSE(image.HasAlpha());
    // Blue, green, red; the second row undone from its Sub filter.
    const unsigned char top[9] = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70};
    const unsigned char bottom[9] = {0x03, 0x02, 0x01, 0x04, 0x03, 0x02, 0x06, 0x05, 0x04};
    EXPECT_EQ(std::memcmp(Row(image, 0), top, 9), 0);
    EXPECT_EQ(std::memcmp(Row(image, 1), bottom, 9), 0);
    // The same rows in fixed codes, in two blocks with an empty stored one
    // between them (what a flush writes), as zlib made them.
    const std::string fixedCodes("\x78\x01\x62\x10\x50\x30\x70\x08\x48\x28\x68\x98\x00\x00\x00\x00\xff\xff"
                                 "\x63\x64\x64\x62\x66\x04\x12\x4c\x4c\x00\x26\xd7\x02\xe1",
                                 32);
    CSkinImage again, stored;
    ASSERT_TRUE(Decode(Png(Header(3, 2, 8, 2), "", fixedCodes), again));
    EXPECT_TRUE(SamePicture(again, image));
    ASSERT_TRUE(Decode(Png(Header(3, 2, 8, 2), "", DynamicThenStored(kRows)), stored));
    EXPECT_TRUE(SamePicture(stored, image));

    const std::string palette = Chunk("PLTE", std::string("\xff\0\0" "\0\xff\0" "\0\0\xff" "\x11\x22\x33", 12));
    struct Case {
        const char* what;
        std::string file;
        int bitsPerPixel;
        bool alpha;
        std::vector<unsigned char> firstRow;
    };
    const Case cases[] = {
        // Four 2-bit indices in one byte: 0, 1, 2, 3.
        {"palette, 2 bits", Png(Header(4, 1, 2, 3), palette, Zlib(std::string("\0\x1b", 2))), 8, false, {0, 1, 2, 3}},
        {"palette with transparency", Png(Header(2, 1, 8, 3), palette + Chunk("tRNS", std::string("\x80\0", 2)),
                                          Zlib(std::string("\0\0\3", 3))),
         32, true, {0, 0, 0xff, 0x80, 0x33, 0x22, 0x11, 0xff}},
        {"grey, 4 bits", Png(Header(2, 1, 4, 0), "", Zlib(std::string("\0\xf1", 2))), 32, false,
         {0xff, 0xff, 0xff, 0xff, 0x11, 0x11, 0x11, 0xff}},
        {"RGB with a key colour", Png(Header(2, 1, 8, 2), Chunk("tRNS", std::string("\0\1\0\2\0\3", 6)),
                                      Zlib(std::string("\0\1\2\3\4\5\6", 7))),
         32, true, {3, 2, 1, 0, 6, 5, 4, 0xff}},
        {"RGBA", Png(Header(1, 1, 8, 6), "", Zlib(std::string("\0\x10\x20\x30\x40", 5))), 32, true,
         {0x30, 0x20, 0x10, 0x40}},
    };
    for (const Case& c : cases) {
        CSkinImage picture;
        ASSERT_TRUE(Decode(c.file, picture)) << c.what;
        EXPECT_EQ(picture.BitsPerPixel(), c.bitsPerPixel) << c.what;
        EXPECT_EQ(picture.HasAlpha(), c.alpha) << c.what;
        EXPECT_EQ(std::vector<unsigned char>(Row(picture, 0), Row(picture, 0) + c.firstRow.size()), c.firstRow)
            << c.what;
    }
}

TEST(PngDecode, DamagedOrUnsupportedFilesGiveNoPicture)
{
    // Cut anywhere before its end, the good file is no picture.
    for (size_t length = 0; length < kGood.size(); ++length) {
        CSkinImage image;
        EXPECT_FALSE(Decode(kGood.substr(0, length), image)) << length;
        EXPECT_TRUE(image.IsNull()) << length;
    }
    std::string badCrc = kGood;
    badCrc[8 + 8 + 13] ^= 1;  // IHDR's checksum
    std::string badAdler = Zlib(kRows);
    badAdler.back() ^= 1;
    std::string badFilter = kRows;
    badFilter[10] = 5;
    const std::string palette = Chunk("PLTE", std::string("\xff\0\0", 3));
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"a damaged checksum", badCrc},
        {"a damaged stream checksum", Png(Header(3, 2, 8, 2), "", badAdler)},
        {"an unknown row filter", Png(Header(3, 2, 8, 2), "", Zlib(badFilter))},
        {"a row too few", Png(Header(3, 3, 8, 2), "", Zlib(kRows))},
        {"a byte too many", Png(Header(3, 2, 8, 2), "", Zlib(kRows + '\0'))},
        {"not a zlib stream", Png(Header(3, 2, 8, 2), "", "\x78\x02" + Zlib(kRows).substr(2))},
        {"a reserved block type", Png(Header(3, 2, 8, 2), "", std::string("\x78\x01\x07\0\0\0\0\0\0", 9))},
        {"an index past the palette", Png(Header(2, 1, 8, 3), palette, Zlib(std::string("\0\0\1", 3)))},
        {"a palette image without a palette", Png(Header(1, 1, 8, 3), "", Zlib(std::string("\0\0", 2)))},
        {"an unknown critical chunk", Png(Header(3, 2, 8, 2), Chunk("ZZZZ", ""), Zlib(kRows))},
        {"interlaced", Png(Header(3, 2, 8, 2, 1), "", Zlib(kRows))},
        {"16-bit samples", Png(Header(3, 1, 16, 2), "", Zlib(std::string(19, '\0')))},
        {"no width", Png(Header(0, 2, 8, 2), "", Zlib(kRows))},
        {"too large", Png(Header(0x7fff, 0x7fff, 8, 2), "", Zlib(kRows))},
        {"transparency on an alpha image", Png(Header(1, 1, 8, 6), Chunk("tRNS", std::string(2, '\0')),
                                               Zlib(std::string(5, '\0')))},
        {"not a PNG", "GIF89a" + kGood.substr(6)},
    };
    for (const Case& c : cases) {
        CSkinImage image;
        EXPECT_FALSE(Decode(c.file, image)) << c.what;
        EXPECT_TRUE(image.IsNull()) << c.what;
    }
    // A chunk this decoder does not know but may skip changes nothing.
    CSkinImage skipped;
    EXPECT_TRUE(Decode(Png(Header(3, 2, 8, 2), Chunk("tEXt", "a\0b"), Zlib(kRows)), skipped));
}
