/*
 * Works out how a skin image is laid over a control's rectangle and paints it piece by piece.
 * SliceImage turns the rectangle, the image size and the margins into destination and source
 * boxes, and drawing, one-colour filling and the opacity test all walk that same list, so they
 * agree on what is covered. LoadImage remembers its module and id so that a DPI change can load
 * the picture again.
 */
#include "skin/image_control.h"

std::vector<CImagePiece> SliceImage(const RECT& r, int iw, int ih, int l, int t, int rm, int b, bool transparentMode,
                                    bool stretch)
{
    const int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    // Slicing needs a margin and a middle strip left over in both the image and the rectangle.
    // Margins of 10 and 10 with an image 30 wide stretch a 10 pixel strip over 80 in a rectangle
    // of 100; a rectangle of 20 leaves no middle and is not sliced.
    const bool columns = l + rm > 0 && l + rm < iw && l + rm < x1 - x0;
    const bool rows = t + b > 0 && t + b < ih && t + b < y1 - y0;
    const int cw = (x1 - x0) - (l + rm), ch = (y1 - y0) - (t + b), sw = iw - (l + rm), sh = ih - (t + b);

    if ((transparentMode || stretch) && columns && rows) {
        // Corners keep their size, edges stretch along one axis and the centre along both.
        return {
            {x0, y0, l, t, 0, 0, l, t},
            {x0 + l, y0, cw, t, l, 0, sw, t},
            {x1 - rm, y0, rm, t, iw - rm, 0, rm, t},
            {x0, y0 + t, l, ch, 0, t, l, sh},
            {x0 + l, y0 + t, cw, ch, l, t, sw, sh},
            {x1 - rm, y0 + t, rm, ch, iw - rm, t, rm, sh},
            {x0, y1 - b, l, b, 0, ih - b, l, b},
            {x0 + l, y1 - b, cw, b, l, ih - b, sw, b},
            {x1 - rm, y1 - b, rm, b, iw - rm, ih - b, rm, b},
        };
    }
    if ((transparentMode || stretch) && columns) {
        return {
            {x0, y0, l, y1 - y0, 0, 0, l, ih},
            {x0 + l, y0, cw, y1 - y0, l, 0, sw, ih},
            {x1 - rm, y0, rm, y1 - y0, iw - rm, 0, rm, ih},
        };
    }
    if ((transparentMode || stretch) && rows) {
        return {
            {x0, y0, x1 - x0, t, 0, 0, iw, t},
            {x0, y0 + t, x1 - x0, ch, 0, t, iw, sh},
            {x0, y1 - b, x1 - x0, b, 0, ih - b, iw, b},
        };
    }
    if (transparentMode && stretch) return {{x0, y0, x1 - x0, y1 - y0, 0, 0, iw, ih}};
    // At its own size, at the left, centred vertically when it is the lower one.
    // An opaque image that cannot be sliced is copied the same way.
    const int y = ih < y1 - y0 ? y0 + (y1 - y0 - ih) / 2 : y0;
    // An image 16 high in a rectangle 40 high starting at 100 lands at y = 112. A larger image is
    // not cut here and reaches past the rectangle.
    return {{x0, y, iw, ih, 0, 0, iw, ih}};
}

CKTImage::CKTImage()
{
    className = L"CKTImage";
}

std::vector<CImagePiece> CKTImage::Pieces() const
{
    // The picture is loaded for the control's DPI, so the margins are scaled to match its pixels.
    return SliceImage(rect, image.Width(), image.Height(), ScaleForDpi(marginLeft, dpi), ScaleForDpi(marginTop, dpi),
                      ScaleForDpi(marginRight, dpi), ScaleForDpi(marginBottom, dpi), transparentMode, stretch);
}

void CKTImage::DrawPieces(HDC dc) const
{
    for (const CImagePiece& p : Pieces()) {
        if (!transparentMode)
            image.StretchCopy(dc, p.x, p.y, p.width, p.height, p.srcX, p.srcY, p.srcWidth, p.srcHeight);
        else if (pngImage)
            image.AlphaBlit(dc, p.x, p.y, p.width, p.height, p.srcX, p.srcY, p.srcWidth, p.srcHeight, 255);
        else
            image.KeyBlit(dc, p.x, p.y, p.width, p.height, p.srcX, p.srcY, p.srcWidth, p.srcHeight);
    }
}

bool CKTImage::OneColour(COLORREF* colour)
{
    // The pixels are examined only when the image's generation has changed.
    if (colourOfGeneration_ != image.Generation()) {
        colourOfGeneration_ = image.Generation();
        oneColour_ = image.IsOneColour(&colour_);
    }
    *colour = colour_;
    return oneColour_;
}

void CKTImage::Draw(HDC dc)
{
    if (!visible || image.IsNull()) return;
    COLORREF colour = 0;
    // The order matters: in transparent mode the picture is not examined at all.
    if (transparentMode || !OneColour(&colour)) {
        DrawPieces(dc);
        return;
    }
    // Stretched or not, each piece of a one-colour picture is that colour.
    CGdiObject<HBRUSH> brush(CreateSolidBrush(colour));
    for (const CImagePiece& p : Pieces()) {
        const RECT piece = {p.x, p.y, p.x + p.width, p.y + p.height};
        FillRect(dc, &piece, brush.Get());
    }
}

int CKTImage::GetImageWidth() const
{
    return image.IsNull() ? 0 : image.Width();
}

int CKTImage::GetImageHeight() const
{
    return image.IsNull() ? 0 : image.Height();
}

bool CKTImage::LoadImage(HMODULE module, UINT id)
{
    module_ = module;
    imageId_ = id;
    pngImage = LoadSkinImageForDpi(module, image, id, dpi);
    return !image.IsNull();
}

void CKTImage::SetDpi(UINT value)
{
    if (SaneDpi(value) == dpi) return;
    CKTBaseControl::SetDpi(value);
    // LoadImage reads dpi, so the base class takes the new value first. An id of 0 means LoadImage
    // was not used, and the image stays.
    if (imageId_) LoadImage(module_, imageId_);
}

unsigned long long CKTImage::PaintStamp()
{
    CPaintStamp stamp;
    // The generation is added beside the handle because GDI can reuse a handle value for another
    // bitmap.
    stamp.Add(visible).Add(rect).Add(dpi).Add(image.Bitmap()).Add(image.Generation()).Add(pngImage);
    stamp.Add(transparentMode).Add(stretch).Add(marginLeft).Add(marginTop).Add(marginRight).Add(marginBottom);
    return stamp.Value();
}

bool CKTImage::PaintsOpaque(const RECT& area)
{
    if (!visible || image.IsNull() || transparentMode) return false;
    // The pieces never overlap: they cover the area when their parts in it add up to it.
    long long covered = 0;
    for (const CImagePiece& p : Pieces()) {
        const RECT piece = {p.x, p.y, p.x + p.width, p.y + p.height};
        RECT common;
        if (IntersectRect(&common, &piece, &area))
            covered += (long long)(common.right - common.left) * (common.bottom - common.top);
    }
    // An empty area compares 0 with 0 and counts as covered.
    return covered == (long long)(area.right - area.left) * (area.bottom - area.top);
}
