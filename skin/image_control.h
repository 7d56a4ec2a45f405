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
    // Loads picture id (a 100 % id) for the control's DPI, and again at each new DPI.
    bool LoadImage(HMODULE module, UINT id);
    void SetDpi(UINT value) override;
    unsigned long long PaintStamp() override;
    // An opaque image covers what its pieces cover.
    bool PaintsOpaque(const RECT& area) override;

    bool pngImage = false;
    CSkinImage image;
    bool transparentMode = true;
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
    bool stretch = true;

private:
    HMODULE module_ = nullptr;
    UINT imageId_ = 0;

    void DrawPieces(HDC dc) const;
    std::vector<CImagePiece> Pieces() const;

    // Whether the picture is one opaque colour, found once per picture: such a
    // picture is filled, never stretched.
    bool OneColour(COLORREF* colour);
    unsigned colourOfGeneration_ = 0;
    bool oneColour_ = false;
    COLORREF colour_ = 0;
};
