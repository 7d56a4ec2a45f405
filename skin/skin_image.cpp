// Skin images: PNG resources decoded (skin/png_decode.cpp) into our own DIB
// sections, with straight alpha; the toolkit premultiplies it itself, because
// AlphaBlend with per-pixel alpha expects premultiplied colours.

#include "skin/skin_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <process.h>

#include "base/start_marks.h"
#include "base/win_handles.h"
#include "res/resource.h"
#include "skin/png_decode.h"

namespace {

// The resource's bytes stay in the mapped image: they are decoded in place.
bool DecodeResource(HMODULE module, HRSRC resource, CSkinImage& image)
{
    // Each failed step leaves size at 0, so a resource that can't be loaded and one that can't be
    // decoded leave by the same exit. The data pointer needs no freeing, as the memory belongs to
    // the module.
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = data ? SizeofResource(module, resource) : 0;
    if (size > 0 && DecodePng(data, size, image)) return true;
    // Also needed when DecodePng was not reached: image could still hold an earlier picture, and
    // false has to mean empty.
    image.Destroy();
    return false;
}

// The pictures PreloadSkinImages decodes ahead. The list is fixed before the
// thread starts; each picture belongs to the thread until its event is set,
// and to the one thread that loads it after that.
class CPreloadedImages {
public:
    CPreloadedImages() = default;
    // The thread works through this object's list, so the members must not go while it runs. The
    // wait lasts until the whole list is decoded, even if nobody takes the pictures.
    ~CPreloadedImages()
    {
        if (thread_) WaitForSingleObject(thread_.Get(), INFINITE);
    }
    CPreloadedImages(const CPreloadedImages&) = delete;
    CPreloadedImages& operator=(const CPreloadedImages&) = delete;

    void Start(HMODULE module, const UINT* ids, size_t count)
    {
        // The first call settles the list; a later one is ignored even if its ids differ. The list
        // has no lock, so Start has to return before another thread calls Take.
        if (started_) return;
        started_ = true;
        module_ = module;
        for (size_t i = 0; i < count; ++i) {
            auto item = std::make_unique<CItem>();
            item->resource = FindResourceW(module, MAKEINTRESOURCEW(ids[i]), L"PNG");
            // Manual reset and not yet set: once signalled it stays so, and a wait that comes long
            // after the decoding returns at once.
            item->ready.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            // An id without a PNG resource or an event is left out. Take then reports it as not
            // preloaded, and the picture is decoded on loading, so no wait meets a null handle.
            if (item->resource && item->ready) items_.push_back(std::move(item));
        }
        // _beginthreadex returns 0 on failure, which leaves thread_ empty for the test below.
        thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Decode, this, 0, nullptr)));
        // Without the thread no event would ever be set, and a Take that found its item would wait
        // for good.
        if (!thread_) items_.clear();  // each is decoded where it is loaded
    }

    // Moves the decoded picture of resource into image; false when it was not
    // preloaded or was taken before. decoded: whether it decoded.
    bool Take(HRSRC resource, CSkinImage& image, bool& decoded)
    {
        // The match is on the resource handle, so the caller must have found the resource in the
        // same module as Start did. A picture listed twice has two items and can be taken twice:
        // the search goes on past the one already taken.
        for (auto& item : items_) {
            if (item->resource != resource || item->taken) continue;
            // Blocks while the picture is still queued, that is until those listed before it are
            // decoded too. The item's image and decoded may be read only after this.
            WaitForSingleObject(item->ready.Get(), INFINITE);
            item->taken = true;
            image.Swap(item->image);
            // After the swap the item holds what the caller's image had before; it is freed now
            // instead of staying until the program ends.
            item->image.Destroy();
            // A picture that failed to decode still counts as taken, with decoded false, so the
            // caller does not try the same damaged data again.
            decoded = item->decoded;
            return true;
        }
        return false;
    }

private:
    struct CItem {
        HRSRC resource = nullptr;
        CSkinImage image;
        bool decoded = false;
        // Belongs to the loading side; the decoding thread does not touch it.
        bool taken = false;
        CUniqueHandle ready;
    };

    static unsigned __stdcall Decode(void* param)
    {
        auto* self = static_cast<CPreloadedImages*>(param);
        StartMark("decoding begins");
        for (auto& item : self->items_) {
            item->decoded = DecodeResource(self->module_, item->resource, item->image);
            // Set after image and decoded are final, and after a failure as well, or Take would
            // hang on a damaged picture.
            SetEvent(item->ready.Get());
            if (&item == &self->items_.front()) StartMark("first picture decoded");
        }
        StartMark("every picture decoded");
        return 0;
    }

    bool started_ = false;
    HMODULE module_ = nullptr;
    std::vector<std::unique_ptr<CItem>> items_;
    CUniqueHandle thread_;
};

// Built at the first call, so it does not depend on the order in which static objects of different
// files are set up.
CPreloadedImages& Preloaded()
{
    static CPreloadedImages images;
    return images;
}

// The resource's picture, from the preload when it is there.
bool DecodeOrTake(HMODULE module, HRSRC resource, CSkinImage& image)
{
    // The preload hands out each item once; a second load of the same picture decodes it again.
    bool decoded = false;
    if (Preloaded().Take(resource, image, decoded)) return decoded;
    return DecodeResource(module, resource, image);
}

// For 32-bit images only: it steps four bytes a pixel and takes the fourth as alpha, which it
// leaves unchanged. Row 0 is the top one, as Bits and Pitch already allow for bottom-up storage.
template <typename Premultiply>
void ForEachPixel(CSkinImage& image, Premultiply premultiply)
{
    for (int y = 0; y < image.Height(); ++y) {
        unsigned char* pixel = image.Bits() + y * image.Pitch();
        for (int x = 0; x < image.Width(); ++x, pixel += 4) {
            const unsigned a = pixel[3];
            pixel[0] = BYTE(premultiply(pixel[0], a));
            pixel[1] = BYTE(premultiply(pixel[1], a));
            pixel[2] = BYTE(premultiply(pixel[2], a));
        }
    }
}

}  // namespace

CSkinImage::CSkinImage() = default;

CSkinImage::~CSkinImage()
{
    Destroy();
}

// The old picture goes first, so a failure leaves the image empty. At most 256 colours fit the
// header buffer below.
bool CSkinImage::Create(int width, int height, int bitsPerPixel, bool hasAlpha, const RGBQUAD* colours,
                        int colourCount)
{
    Destroy();
    // BITMAPINFO itself has room for one colour, so the buffer is made for a full table of 256. It
    // starts zeroed, and the fields not set below rely on that: biClrUsed 0 means the full table
    // for the depth.
    std::vector<unsigned char> storage(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;  // bottom-up
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(bitsPerPixel);
    info->bmiHeader.biCompression = BI_RGB;
    if (colours && colourCount > 0) {
        info->bmiHeader.biClrUsed = DWORD(colourCount);
        std::memcpy(info->bmiColors, colours, size_t(colourCount) * sizeof(RGBQUAD));
    }
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return false;
    Attach(bitmap);
    // Has to follow Attach, which resets the flag.
    hasAlpha_ = hasAlpha;
    return true;
}

// Takes ownership of bitmap. GetObjectW fills a whole DIBSECTION only for a DIB section; any other
// bitmap is kept, but with sizes of 0 and no pixel pointer. The image counts as having no alpha
// until the caller says otherwise.
void CSkinImage::Attach(HBITMAP bitmap)
{
    Destroy();
    DIBSECTION section = {};
    if (!bitmap || GetObjectW(bitmap, sizeof(section), &section) != sizeof(section)) {
        bitmap_.Reset(bitmap);
        return;
    }
    bitmap_.Reset(bitmap);
    width_ = section.dsBm.bmWidth;
    height_ = std::abs(section.dsBm.bmHeight);
    bitsPerPixel_ = section.dsBm.bmBitsPixel;
    const int stride = section.dsBm.bmWidthBytes;
    unsigned char* base = static_cast<unsigned char*>(section.dsBm.bmBits);
    // A positive height in the header is a bottom-up DIB: the top row is last.
    if (section.dsBmih.biHeight > 0) {
        // With 3 rows of 8 bytes, bits_ is base + 16 and pitch_ is -8: row 0 is at base + 16 and
        // row 2 at base. Code that uses bits_ + y * pitch_ thus goes from the top down for either
        // storage order.
        bits_ = base + size_t(height_ - 1) * stride;
        pitch_ = -stride;
    } else {
        bits_ = base;
        pitch_ = stride;
    }
    hasAlpha_ = false;
}

// An empty source gives an empty copy and counts as success. source must be another object,
// because Create empties this one before the pixels are copied.
bool CSkinImage::CopyFrom(const CSkinImage& source)
{
    if (source.IsNull()) {
        Destroy();
        return true;
    }
    RGBQUAD colours[256] = {};
    int colourCount = 0;
    // The colour table can be read only through a DC that has the bitmap selected. The selection
    // ends with this block.
    if (source.bitsPerPixel_ <= 8) {
        CMemoryDC dc(nullptr);
        CSelectObject select(dc.Get(), source.bitmap_.Get());
        colourCount = int(GetDIBColorTable(dc.Get(), 0, 256, colours));
    }
    if (!Create(source.width_, source.height_, source.bitsPerPixel_, source.hasAlpha_, colours, colourCount))
        return false;
    // Equal width and depth give equal row lengths, padding included. The copy is bottom-up
    // whatever the source is, so each side steps by its own pitch and the block can't be copied in
    // one go.
    const size_t rowBytes = size_t(std::abs(source.pitch_));
    for (int y = 0; y < height_; ++y) std::memcpy(bits_ + y * pitch_, source.bits_ + y * source.pitch_, rowBytes);
    return true;
}

// Writes colour only when it returns true. Palette images are refused, even those of a single
// colour.
bool CSkinImage::IsOneColour(COLORREF* colour) const
{
    if (IsNull() || (bitsPerPixel_ != 24 && bitsPerPixel_ != 32)) return false;
    const int bytes = bitsPerPixel_ / 8;
    const unsigned char* first = bits_;
    for (int y = 0; y < height_; ++y) {
        const unsigned char* p = bits_ + y * pitch_;
        for (int x = 0; x < width_; ++x, p += bytes) {
            if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) return false;
            // One pixel that is not fully opaque is enough to refuse: filling with a plain colour
            // would not look the same.
            if (hasAlpha_ && p[3] != 255) return false;
        }
    }
    *colour = RGB(first[2], first[1], first[0]);
    return true;
}

// Exchanges the handles without copying pixels. The generations are raised, not exchanged: with 5
// and 3 they become 6 and 4, while an exchange would give the first object 3, a number it may have
// had for another picture.
void CSkinImage::Swap(CSkinImage& other)
{
    std::swap(bitmap_, other.bitmap_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bitsPerPixel_, other.bitsPerPixel_);
    std::swap(bits_, other.bits_);
    std::swap(pitch_, other.pitch_);
    std::swap(hasAlpha_, other.hasAlpha_);
    ++generation_;
    ++other.generation_;
}

// The generation rises even when the image is already empty, and a successful Create raises it
// twice, so only a difference means anything, not its amount.
void CSkinImage::Destroy()
{
    ++generation_;
    bitmap_.Reset();
    width_ = height_ = bitsPerPixel_ = pitch_ = 0;
    // The pixels belong to the bitmap just released, so the pointer must go with it.
    bits_ = nullptr;
    hasAlpha_ = false;
}

namespace {

// The memory DC the blits take a picture from, with the picture selected while
// it lives. The DC is made once per thread: making one for every blit cost more
// than blitting a button.
class CSourceDC {
public:
    // Meant to live for a single blit: a second one on the same thread would put its own picture
    // into the shared DC in place of the first.
    explicit CSourceDC(HBITMAP bitmap) : select_(Shared(), bitmap) {}
    HDC Get() const { return Shared(); }

private:
    static HDC Shared()
    {
        thread_local CMemoryDC dc(nullptr);
        return dc.Get();
    }
    CSelectObject select_;
};

}  // namespace

// With alpha, the colours must already be premultiplied. constantAlpha fades the picture as a
// whole; at 255 a picture without alpha is simply copied.
BOOL CSkinImage::AlphaBlit(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                           int srcHeight, BYTE constantAlpha) const
{
    CSourceDC source(bitmap_.Get());
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha, BYTE(hasAlpha_ ? AC_SRC_ALPHA : 0)};
    return AlphaBlend(target, x, y, width, height, source.Get(), srcX, srcY, srcWidth, srcHeight, blend);
}

// Only pixels exactly equal to SKIN_KEY_COLOR are left out, which is why ResampleSkinImage never
// blends that colour with its neighbours.
BOOL CSkinImage::KeyBlit(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                         int srcHeight) const
{
    CSourceDC source(bitmap_.Get());
    return TransparentBlt(target, x, y, width, height, source.Get(), srcX, srcY, srcWidth, srcHeight,
                          SKIN_KEY_COLOR);
}

BOOL CSkinImage::StretchCopy(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                             int srcHeight) const
{
    CSourceDC source(bitmap_.Get());
    // Skins only ever enlarge, where every stretch mode gives the same pixels;
    // this one skips the per-row combining the default mode does.
    const int previousMode = SetStretchBltMode(target, COLORONCOLOR);
    const BOOL done = StretchBlt(target, x, y, width, height, source.Get(), srcX, srcY, srcWidth, srcHeight, SRCCOPY);
    // The DC is the caller's, so its mode is put back.
    SetStretchBltMode(target, previousMode);
    return done;
}

BOOL CSkinImage::Copy(HDC target, int x, int y, int width, int height) const
{
    CSourceDC source(bitmap_.Get());
    return BitBlt(target, x, y, width, height, source.Get(), 0, 0, SRCCOPY);
}

BOOL CSkinImage::DrawAtOrigin(HDC target) const
{
    if (hasAlpha_) return AlphaBlit(target, 0, 0, width_, height_, 0, 0, width_, height_, 255);
    return StretchCopy(target, 0, 0, width_, height_, 0, 0, width_, height_);
}

// The result tells whether a PNG was loaded, not whether there is a picture: an ordinary bitmap
// fills image and still returns false, so callers have to look at IsNull too. With neither
// resource present, image keeps what it had.
bool LoadSkinImage(HMODULE module, CSkinImage& image, UINT id)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource) {
        if (FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP)) {
            image.Attach(static_cast<HBITMAP>(
                LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
        }
        return false;
    }
    if (!DecodeOrTake(module, resource, image)) return false;
    PremultiplyAlpha(image);
    return true;
}

void PreloadSkinImages(HMODULE module, const UINT* ids, size_t count)
{
    Preloaded().Start(module, ids, count);
}

// Rounds down: colour 150 at alpha 100 gives 15000 / 255 = 58. Must run once per picture, since a
// second pass would darken it again. It goes by the fourth byte whatever HasAlpha says.
bool PremultiplyAlpha(CSkinImage& image)
{
    if (image.IsNull() || image.BitsPerPixel() != 32) return false;
    ForEachPixel(image, [](unsigned c, unsigned a) { return c * a / 255; });
    return true;
}

// Like LoadSkinImage, but rounds to the nearest value: colour 150 at alpha 100 gives 15127 / 255 =
// 59, not 58. The result is premultiplied already and must not go through PremultiplyAlpha.
bool LoadRoundedPngResource(HMODULE module, HRSRC resource, CSkinImage& image)
{
    if (!resource || !DecodeOrTake(module, resource, image)) return false;
    // The backdrop is always a 32-bit image with alpha.
    if (image.BitsPerPixel() == 32) ForEachPixel(image, [](unsigned c, unsigned a) { return (c * a + 127) / 255; });
    return true;
}

// Decodes for this one drawing and keeps nothing. True means that the picture was loaded; the
// result of the blit is not passed on.
bool DrawPngResource(HMODULE module, HRSRC resource, HDC target)
{
    CSkinImage image;
    if (!LoadRoundedPngResource(module, resource, image)) return false;
    image.DrawAtOrigin(target);
    return true;
}

namespace {

struct CSetInfo {
    int set;
    UINT dpi;
};
// Smallest first.
const CSetInfo kSkinSets[] = {{IDP_SET_100, 96}, {IDP_SET_150, 144}, {IDP_SET_200, 192}};

// Width and height from a PNG resource's header, without decoding it.
bool PngResourceSize(HMODULE module, UINT id, int& width, int& height)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const auto* data = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk name,
    // then 4 each for width and height.
    if (!data || SizeofResource(module, resource) < 24) return false;
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    // PNG stores numbers with the high byte first: 00 00 01 2C is 300.
    auto be32 = [](const unsigned char* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; };
    const DWORD w = be32(data + 16), h = be32(data + 20);
    if (w == 0 || h == 0 || w > 0x7fff || h > 0x7fff) return false;
    width = int(w);
    height = int(h);
    return true;
}

// Source pixels as premultiplied blue, green, red, alpha; alpha 255 where the
// picture has none.
std::vector<uint32_t> ReadPixels(const CSkinImage& image)
{
    // The rows come out top first and without padding, so pixel (x, y) is at y * width + x.
    // Expects 8, 24 or 32 bits, which ResampleSkinImage checks beforehand.
    std::vector<uint32_t> out(size_t(image.Width()) * image.Height());
    RGBQUAD colours[256] = {};
    if (image.BitsPerPixel() == 8) {
        CMemoryDC dc(nullptr);
        CSelectObject select(dc.Get(), image.Bitmap());
        GetDIBColorTable(dc.Get(), 0, 256, colours);
    }
    const int bytes = image.BitsPerPixel() / 8;
    for (int y = 0; y < image.Height(); ++y) {
        const unsigned char* p = image.Bits() + y * image.Pitch();
        uint32_t* row = &out[size_t(y) * image.Width()];
        for (int x = 0; x < image.Width(); ++x, p += bytes) {
            if (bytes == 1) {
                const RGBQUAD& c = colours[*p];
                row[x] = c.rgbBlue | (uint32_t(c.rgbGreen) << 8) | (uint32_t(c.rgbRed) << 16) | 0xff000000u;
            } else {
                const uint32_t a = (bytes == 4 && image.HasAlpha()) ? p[3] : 255;
                row[x] = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (a << 24);
            }
        }
    }
    return out;
}

// Which source pixels an output pixel covers along one axis, and how much of
// each (in units of a source pixel).
struct CSpan {
    // The source pixel that weights[0] belongs to; the other weights follow for the pixels after
    // it.
    int first = 0;
    std::vector<double> weights;
};

// Shrinking 3 pixels to 2 makes the step 1.5: the first output pixel starts at 0 with weights 1
// and 0.5, the second at 1 with 0.5 and 1. Enlarging 2 to 3, the middle one starts at 0 with a
// third of each pixel.
std::vector<CSpan> Spans(int sourceLength, int targetLength)
{
    std::vector<CSpan> spans(static_cast<size_t>(targetLength));
    const double step = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * step, to = std::min(double(sourceLength), (i + 1) * step);
        CSpan& span = spans[size_t(i)];
        span.first = std::min(sourceLength - 1, int(from));
        for (int s = span.first; s < sourceLength && s < to; ++s) {
            const double overlap = std::min(to, s + 1.0) - std::max(from, double(s));
            // Rounding can leave the first pixel with no overlap. first then moves on, so that it
            // still matches weights[0].
            if (overlap > 0) span.weights.push_back(overlap);
            else if (span.weights.empty()) ++span.first;
        }
        // A span is never without a weight, so the total that ResampleSkinImage works with can't
        // be 0.
        if (span.weights.empty()) span.weights.push_back(1.0);
    }
    return spans;
}

// The key colour in the layout ReadPixels produces, fully opaque, so one comparison finds it.
// COLORREF has red in the low byte, hence the reordering.
const uint32_t kKeyPixel = 0xff000000u | (uint32_t(GetRValue(SKIN_KEY_COLOR)) << 16) |
                           (uint32_t(GetGValue(SKIN_KEY_COLOR)) << 8) | GetBValue(SKIN_KEY_COLOR);

}  // namespace

// Takes the smallest set that is large enough, so pictures are shrunk rather than enlarged: 120
// DPI gets the 144 set. Above 192 the largest set has to be enlarged.
CSkinSet ChooseSkinSet(UINT dpi)
{
    dpi = SaneDpi(dpi);
    for (const CSetInfo& info : kSkinSets)
        if (info.dpi >= dpi) return {info.set, info.dpi};
    const CSetInfo& largest = kSkinSets[sizeof(kSkinSets) / sizeof(kSkinSets[0]) - 1];
    return {largest.set, largest.dpi};
}

UINT SkinIdInSet(UINT id, int set)
{
    return UINT(IDP_AT_SCALE(int(id), set));
}

// Each output pixel is the average of the source area it covers. The work is done in a separate
// image, so target is unchanged on failure and may be the same object as source. A palette picture
// becomes 24-bit, since mixed colours need not be in its table.
bool ResampleSkinImage(const CSkinImage& source, CSkinImage& target, int width, int height)
{
    if (source.IsNull() || width <= 0 || height <= 0) return false;
    if (source.BitsPerPixel() != 8 && source.BitsPerPixel() != 24 && source.BitsPerPixel() != 32) return false;
    const bool keepsAlpha = source.BitsPerPixel() == 32;
    CSkinImage result;
    if (!result.Create(width, height, keepsAlpha ? 32 : 24, keepsAlpha && source.HasAlpha())) return false;

    const std::vector<uint32_t> pixels = ReadPixels(source);
    // A picture whose pixels are each opaque or clear keeps its hard edge: drawn
    // over the colour key, a half-clear pixel would show a fringe of it.
    const bool hardEdged = keepsAlpha && std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) {
                               return (p >> 24) == 0 || (p >> 24) == 0xff;
                           });
    const std::vector<CSpan> columns = Spans(source.Width(), width), rows = Spans(source.Height(), height);
    const int bytes = keepsAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const CSpan& row = rows[size_t(y)];
        unsigned char* out = result.Bits() + y * result.Pitch();
        for (int x = 0; x < width; ++x, out += bytes) {
            const CSpan& column = columns[size_t(x)];
            double sum[4] = {}, total = 0, key = 0, clear = 0;
            for (size_t j = 0; j < row.weights.size(); ++j) {
                const uint32_t* line = &pixels[size_t(row.first + int(j)) * source.Width() + column.first];
                for (size_t i = 0; i < column.weights.size(); ++i) {
                    const double w = row.weights[j] * column.weights[i];
                    const uint32_t p = line[i];
                    total += w;
                    // The key colour never mixes: it only counts towards the vote.
                    if (p == kKeyPixel) {
                        key += w;
                        continue;
                    }
                    // Nor, in a hard-edged picture, does a clear pixel.
                    if (hardEdged && (p >> 24) == 0) {
                        clear += w;
                        continue;
                    }
                    // Averaging the channels separately is right because the colours are
                    // premultiplied: a clear pixel adds no colour of its own.
                    for (int c = 0; c < 4; ++c) sum[c] += w * ((p >> (8 * c)) & 0xff);
                }
            }
            uint32_t value = kKeyPixel;
            // The key wins with more than half the area. When four source pixels make one, three
            // of the key colour give the key; with two, the other two are averaged.
            if (key * 2 <= total) {
                // Dividing by what was really mixed, not by the total, keeps hard edges opaque:
                // two white and two clear pixels give white at alpha 255, not 127. With three
                // clear ones the value stays 0.
                const double rest = total - key - clear;
                value = 0;
                if (clear * 2 <= total - key && rest > 0)
                    for (int c = 0; c < 4; ++c) value |= uint32_t(std::min(255.0, sum[c] / rest + 0.5)) << (8 * c);
                // A mixture that lands on the key would turn transparent.
                if (value == kKeyPixel) value ^= 0x100;
            }
            out[0] = BYTE(value);
            out[1] = BYTE(value >> 8);
            out[2] = BYTE(value >> 16);
            if (keepsAlpha) out[3] = BYTE(value >> 24);
        }
    }
    target.Swap(result);
    return true;
}

// Takes the picture from the set nearest above dpi, or from the 100 % one, and resamples it if it
// was drawn for another DPI. As with LoadSkinImage, the result tells whether the source was a PNG,
// even if resampling then failed.
bool LoadSkinImageForDpi(HMODULE module, CSkinImage& image, UINT id, UINT dpi)
{
    dpi = SaneDpi(dpi);
    const CSkinSet set = ChooseSkinSet(dpi);
    const UINT setId = SkinIdInSet(id, set.set);
    UINT drawnDpi = set.dpi;
    CSkinImage drawn;
    bool png = LoadSkinImage(module, drawn, setId);
    // A plain bitmap found in the set also returns false, so drawn is tested as well; otherwise it
    // would be replaced by the 100 % picture.
    if (!png && drawn.IsNull() && setId != id) {
        // A picture with no larger set of its own starts from its 100 % one.
        drawnDpi = kBaseDpi;
        png = LoadSkinImage(module, drawn, id);
    }
    // Nothing was found or decoded: image keeps its earlier picture.
    if (drawn.IsNull()) return png;
    if (drawnDpi == dpi) {
        image.Swap(drawn);
        return png;
    }
    int width = 0, height = 0;
    // The target size comes from the 100 % picture, not from the one drawn, so it does not depend
    // on which set was chosen or on how that set's sizes were rounded.
    if (!PngResourceSize(module, id, width, height)) {
        // Not a PNG at 100 % (the bitmap tile): its size at 96 DPI is the drawn one's.
        width = int((long long)drawn.Width() * kBaseDpi / drawnDpi);
        // Multiplied first, in 64 bits, to lose nothing before the division: 72 rows from the 144
        // set give 72 * 96 / 144 = 48.
        height = int((long long)drawn.Height() * kBaseDpi / drawnDpi);
    }
    // At least one pixel each way, because ResampleSkinImage refuses a size of 0. If it fails,
    // image is emptied so that no picture of another size stays behind.
    if (!ResampleSkinImage(drawn, image, std::max(1, ScaleForDpi(width, dpi)), std::max(1, ScaleForDpi(height, dpi))))
        image.Destroy();
    return png;
}
