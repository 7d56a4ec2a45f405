#pragma once

#include <windows.h>

#include "skin/dpi.h"
#include "skin/gdi_handles.h"

// The colour every colour-keyed blit treats as transparent.
const COLORREF SKIN_KEY_COLOR = RGB(255, 128, 255);

// A device-independent bitmap holding one skin picture. Rows are addressed
// through Bits() and Pitch() (negative for the bottom-up DIBs the decoder makes);
// 32-bit pixels are blue, green, red, alpha.
class CSkinImage {
public:
    CSkinImage();
    ~CSkinImage();
    CSkinImage(const CSkinImage&) = delete;
    CSkinImage& operator=(const CSkinImage&) = delete;

    // A new bottom-up DIB section; colours: the colour table for 8-bit images.
    bool Create(int width, int height, int bitsPerPixel, bool hasAlpha, const RGBQUAD* colours = nullptr,
                int colourCount = 0);
    // Takes ownership of a DIB section and reads its attributes.
    void Attach(HBITMAP bitmap);
    void Destroy();
    // Becomes a copy of source (its pixels, depth, colour table and alpha flag).
    bool CopyFrom(const CSkinImage& source);
    // Exchanges the pictures of the two objects; both count as changed.
    void Swap(CSkinImage& other);

    HBITMAP Bitmap() const { return bitmap_.Get(); }
    bool IsNull() const { return !bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    unsigned char* Bits() const { return bits_; }
    int Pitch() const { return pitch_; }
    bool HasAlpha() const { return hasAlpha_; }
    // Whether every pixel of a 24- or 32-bit picture is the same opaque colour,
    // and which; false for other depths.
    bool IsOneColour(COLORREF* colour) const;
    // Changes whenever the object takes on another bitmap or loses its own.
    unsigned Generation() const { return generation_; }

    // The four blits; each returns what its GDI call returned.
    BOOL AlphaBlit(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                   BYTE constantAlpha) const;
    BOOL KeyBlit(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                 int srcHeight) const;
    BOOL StretchCopy(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                     int srcHeight) const;
    BOOL Copy(HDC target, int x, int y, int width, int height) const;
    // The whole picture 1:1 at (0, 0) of target: blended when it has alpha, else copied.
    BOOL DrawAtOrigin(HDC target) const;

private:
    CBitmapHandle bitmap_;
    unsigned generation_ = 0;
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
    unsigned char* bits_ = nullptr;
    int pitch_ = 0;
    bool hasAlpha_ = false;
};

// Fills image from the "PNG" resource id of module (or, failing that, from a
// bitmap resource of that id). True only when the PNG resource exists, whether
// or not it decoded: the caller blends PNG images and colour-keys the others.
bool LoadSkinImage(HMODULE module, CSkinImage& image, UINT id);

// Starts decoding the "PNG" resources ids of module, in that order, on a thread
// of its own, while the process goes on starting. The first LoadSkinImage or
// DrawPngResource of such a resource takes its decoded picture (waiting for it
// if need be) instead of decoding it again. Once per process; later calls do nothing.
void PreloadSkinImages(HMODULE module, const UINT* ids, size_t count);

// Premultiplies a 32-bit image in place (c * a / 255, truncated); false for any
// other depth.
bool PremultiplyAlpha(CSkinImage& image);

// Decodes a "PNG" resource of module and premultiplies a 32-bit picture with
// rounding (LoadSkinImage truncates).
bool LoadRoundedPngResource(HMODULE module, HRSRC resource, CSkinImage& image);
// The same picture drawn 1:1 at (0, 0) of target.
bool DrawPngResource(HMODULE module, HRSRC resource, HDC target);

// The picture sets the skin is drawn in, by the DPI each was drawn for.
struct CSkinSet {
    int set;  // IDP_SET_100, IDP_SET_150 or IDP_SET_200 (res/resource.h)
    UINT dpi;
};
// The set to load for a display of dpi: the set drawn for it when there is
// one, else the nearest larger set (which is then scaled down), and above the
// largest set, the largest (scaled up). A dpi of 0 counts as 96.
CSkinSet ChooseSkinSet(UINT dpi);
// The resource id of picture id (a 100 % id) in set.
UINT SkinIdInSet(UINT id, int set);

// Fills image with picture id (a 100 % id) for a display of dpi: the set
// ChooseSkinSet picks, resampled to ScaleForDpi of the 100 % size when that set
// was drawn for another DPI. Returns what LoadSkinImage returns for that set's
// picture. Pixels of SKIN_KEY_COLOR stay exactly that colour or become none
// of it: a resampled pixel is the key when most of what it covers is, and
// otherwise mixes only the pixels around it that are not.
bool LoadSkinImageForDpi(HMODULE module, CSkinImage& image, UINT id, UINT dpi);

// Resamples source into target at width x height by area averaging, keeping
// the colour key crisp as LoadSkinImageForDpi does. Alpha pictures stay
// premultiplied 32-bit ones; the others become 24-bit. False when there is no
// picture or the size is not positive.
bool ResampleSkinImage(const CSkinImage& source, CSkinImage& target, int width, int height);
