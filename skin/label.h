#pragma once

#include <functional>
#include <string>

#include "skin/control_base.h"
#include "skin/gdi_handles.h"

// The string to draw when text does not fit: "..." after the first i characters
// and before the last keepChars, for the first i that leaves less than 16 pixels
// of slack before limitRight. measureRight gives a candidate's right edge.
std::wstring ShortenText(const std::wstring& text, int keepChars, int limitRight,
                         const std::function<int(const std::wstring&)>& measureRight);

// The cell height a label asks its font for.
int LabelFontHeight(int size, int exactHeight, const std::wstring& face);

// One line of text in a font of its own.
class CKTLabel : public CKTBaseControl {
public:
    CKTLabel();

    bool OnMouseMove(WPARAM flags, const POINT* point) override;
    void Draw(HDC dc) override;

    virtual void SetText(const std::wstring& value, bool redraw);
    virtual void SetFontSize(int size, int exactHeight, bool redraw);
    virtual void SetFontFace(const std::wstring& face, bool redraw);
    virtual void SetHoverUnderline(BOOL normal, BOOL hover, bool redraw);
    virtual void SetUnderline(BOOL value, bool redraw);
    virtual std::wstring GetText() const;
    virtual void SetStateColors(COLORREF normal, COLORREF hover, COLORREF selected, bool redraw);
    virtual void SetHoverColors(COLORREF normal, COLORREF hover, bool redraw);
    virtual void SetTextColor(COLORREF colour, bool redraw);
    virtual void SetDisabledTextColor(COLORREF colour);
    virtual void SetBackColor(COLORREF colour, bool opaque);
    virtual void SetFont(HFONT value);
    virtual void SetTextFormat(UINT format);
    virtual void SetAutoWidth(bool on, int maximum);
    virtual int GetTextWidth();
    virtual void SetBold(bool bold, bool redraw);
    virtual void SetKeepChars(int count);
    void SetDpi(UINT value) override;
    unsigned long long PaintStamp() override;
    // With an opaque back colour it fills its whole rectangle.
    bool PaintsOpaque(const RECT& area) override;
    // Once its text was measured in its font, and while its line fits its rectangle.
    bool KeepsPaint() const override;

    std::wstring text;
    int fontHeight = 12;
    std::wstring fontFace = L"宋体";
    BOOL underline = FALSE;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    bool opaqueBack = false;
    CFontHandle font;
    bool fontDirty = false;
    UINT textFormat = 0;
    bool autoWidth = true;
    int maxWidth = 0;
    int cachedWidth = -1;
    int fontWeight = 0;
    int keepChars = 0;
    bool hoverEffect = false;
    bool selectedColorSet = false;
    bool hovered = false;
    BOOL hoverUnderline = FALSE;
    BOOL normalUnderline = FALSE;
    COLORREF selectedTextColor = 0;
    COLORREF hoverTextColor = 0;
    COLORREF normalTextColor = 0;
    COLORREF disabledTextColor = RGB(170, 170, 170);

protected:
    void EnsureFont();

private:
    // The text's measured extent, kept while the text and the font stay.
    struct CMeasure {
        std::wstring text;
        unsigned fontGeneration = 0;
        SIZE size = {-1, -1};
    };
    CMeasure measure_;
    unsigned fontGeneration_ = 0;  // moves on whenever font is replaced
    // Whether measure_ is of the present text in the present font.
    bool MeasureKnown() const;

protected:
    // Draws text in rect as one line centred vertically, shortened with the
    // given kept tail when it does not fit. Leaves the device context as it was.
    void DrawLine(HDC dc, int keep, bool opaque);
    void WidenForText();
};
