#pragma once

#include <vector>

#include "skin/control_base.h"
#include "skin/skin_image.h"

// One blit of an image control: destination and source x, y, width, height.
struct CImagePiece {
    int x, y, width, height;
    int srcX, srcY, srcWidth, srcHeight;
};

// How an image of imageWidth x imageHeight covers rect: nine pieces, three
// columns or three rows where the margins allow slicing, else one piece (the
// whole image, stretched or at its own size).
std::vector<CImagePiece> SliceImage(const RECT& rect, int imageWidth, int imageHeight, int marginLeft, int marginTop,
                                    int marginRight, int marginBottom, bool transparentMode, bool stretch);

// A windowless control that paints one skin image, stretched or as a nine-grid.
class CKTImage : public CKTBaseControl {
public:
    CKTImage();

    void Draw(HDC dc) override;
    virtual int GetImageWidth() const;
    virtual int GetImageHeight() const;

    bool pngImage = false;
    CSkinImage image;
    bool transparentMode = true;
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
    bool stretch = true;

private:
    void DrawPieces(HDC dc, const RECT& where) const;

    // Everything that shapes the opaque result.
    struct CacheKey {
        int width, height;
        unsigned imageGeneration;
        int marginLeft, marginTop, marginRight, marginBottom;
        bool stretch;
        bool operator==(const CacheKey& other) const;
    };
    CacheKey CurrentCacheKey() const;

    // An opaque image covers its rectangle the same way on every paint while
    // its key stays; the stretched result is kept, so a paint is one plain copy.
    CBitmapHandle opaqueCache_;
    CacheKey opaqueCacheKey_ = {};
};
