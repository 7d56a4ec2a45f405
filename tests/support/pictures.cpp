/*
 * Compares two images in order of cost, shape first, then pixel rows, then colour table, and
 * returns at the first difference with a message that tells which it was. The later steps rely on
 * the shape check, because they read both images by the sizes of the first.
 */
#include "tests/support/pictures.h"

#include <cstring>

#include "skin/gdi_handles.h"

namespace {

const unsigned char* Row(const CSkinImage& image, int y)
{
    return image.Bits() + y * image.Pitch();
}

}  // namespace

::testing::AssertionResult SamePicture(const CSkinImage& a, const CSkinImage& b)
{
    if (a.IsNull() || b.IsNull()) return ::testing::AssertionFailure() << "no picture";
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel() ||
        a.HasAlpha() != b.HasAlpha())
        return ::testing::AssertionFailure() << "another shape: " << a.Width() << "x" << a.Height() << "x"
                                             << a.BitsPerPixel() << " and " << b.Width() << "x" << b.Height()
                                             << "x" << b.BitsPerPixel();
    // Just the pixel bytes of a row are compared, so padding up to the pitch does not count: 3
    // pixels at 24 bits compare 9 bytes.
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(Row(a, y), Row(b, y), size_t(a.Width()) * a.BitsPerPixel() / 8) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    // Up to 8 bits a pixel is an index, so equal rows can still show different colours.
    if (a.BitsPerPixel() <= 8) {
        RGBQUAD ca[256] = {}, cb[256] = {};
        CMemoryDC da(nullptr), db(nullptr);
        CSelectObject sa(da.Get(), a.Bitmap()), sb(db.Get(), b.Bitmap());
        const UINT na = GetDIBColorTable(da.Get(), 0, 256, ca), nb = GetDIBColorTable(db.Get(), 0, 256, cb);
        if (na != nb || std::memcmp(ca, cb, na * sizeof(RGBQUAD)) != 0)
            return ::testing::AssertionFailure() << "other colours";
    }
    return ::testing::AssertionSuccess();
}
