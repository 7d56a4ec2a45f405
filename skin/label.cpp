/*
 * Draws one line of text in a font of its own, shortens it with dots when it is too wide, and
 * changes its colour and underline under the mouse. Setters such as SetText change fields and mark
 * the font dirty; EnsureFont makes the font later, when the text is drawn, measured or stamped.
 * Each new font moves a generation counter on, which discards the kept measurement. With auto
 * width, DrawLine also sets the rectangle's right edge from the measured text.
 */
#include "skin/label.h"

namespace {
// Provisional width in pixels of an auto-width label, until DrawLine replaces it with the measured
// one.
const int kAutoWidthSpan = 800;
const int kShortenSlack = 16;
}  // namespace

std::wstring ShortenText(const std::wstring& text, int keepChars, int limitRight,
                         const std::function<int(const std::wstring&)>& measureRight)
{
    const int n = int(text.size());
    // A keepChars of 0 or beyond the text's length gives an empty tail.
    const std::wstring tail = keepChars > 0 && keepChars <= n ? text.substr(size_t(n - keepChars)) : std::wstring();
    std::wstring candidate = text;
    // For "abcdefgh" keeping 2, the candidates run "...gh", "a...gh", up to "abcde...gh". With a
    // limit of 100 the first whose right edge passes 84 is taken, or the last one if none does.
    for (int i = 0; keepChars + i < n; ++i) {
        candidate = (i == 0 ? std::wstring() : text.substr(0, size_t(i))) + L"..." + tail;
        if (measureRight(candidate) + kShortenSlack > limitRight) break;
    }
    return candidate;
}

int LabelFontHeight(int size, int exactHeight, const std::wstring& face)
{
    // A positive exact height wins. Otherwise a size of 17 gives 12 in the face tested below and
    // 17 in another.
    if (exactHeight > 0) return exactHeight;
    return face == L"微软雅黑" ? size - 5 : size;
}

CKTLabel::CKTLabel()
{
    className = L"CKTLabel";
}

void CKTLabel::WidenForText()
{
    if (autoWidth) rect.right = rect.left + kAutoWidthSpan;
}

bool CKTLabel::OnMouseMove(WPARAM, const POINT* point)
{
    const bool hit = HitTest(point);
    if (hit) ::SetCursor(cursor);
    if (!hoverEffect) return false;
    // Only a crossing of the edge changes anything, so moves inside the label do not rebuild the
    // font.
    if (hit && !hovered) {
        hovered = true;
        SetUnderline(hoverUnderline, false);
        SetTextColor(hoverTextColor, true);
    } else if (!hit && hovered) {
        hovered = false;
        SetUnderline(normalUnderline, false);
        SetTextColor(normalTextColor, true);
    }
    return false;
}

void CKTLabel::EnsureFont()
{
    if (!fontDirty) return;
    // The underline and weight are part of the GDI font, so changing either needs a new one. Reset
    // deletes the old font, which must not be selected in a device context at that time.
    font.Reset(CreateFontW(ScaleForDpi(fontHeight, dpi), 0, 0, 0, fontWeight, FALSE, underline, FALSE, 0, 0, 0, 0, FF_SWISS,
                           fontFace.c_str()));
    ++fontGeneration_;
    fontDirty = false;
}

bool CKTLabel::MeasureKnown() const
{
    // A width of -1 means that nothing has been measured yet.
    return measure_.size.cx >= 0 && measure_.text == text && measure_.fontGeneration == fontGeneration_;
}

void CKTLabel::DrawLine(HDC dc, int keep, bool opaque)
{
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? textColor : disabledTextColor);
    // Comes before MeasureKnown, because a new font moves the generation on and makes the kept
    // extent stale.
    EnsureFont();
    if (font) SelectObject(dc, font.Get());

    auto measure = [&](const std::wstring& candidate, RECT* out) {
        // DT_CALCRECT overwrites the box, so a copy is passed. It starts at the label's left edge,
        // which makes its right edge comparable with rect.right.
        RECT box = rect;
        DrawTextW(dc, candidate.c_str(), int(candidate.size()), &box, DT_CALCRECT | DT_SINGLELINE);
        if (out) *out = box;
        return box.right;
    };
    RECT measured = {};
    if (font && MeasureKnown()) {
        // Only the extent is kept, so a label that has moved is placed anew without measuring
        // again.
        measured = {rect.left, rect.top, rect.left + measure_.size.cx, rect.top + measure_.size.cy};
    } else {
        measure(text, &measured);
        measure_ = {text, fontGeneration_, {measured.right - measured.left, measured.bottom - measured.top}};
    }
    int lineHeight = measured.bottom - measured.top;
    // Done before the fit test: without a maximum the text then fits exactly, while a width of 130
    // with a maximum of 100 narrows the label to 100 and gets shortened.
    if (autoWidth) {
        const int width = measured.right - measured.left;
        rect.right = rect.left + (maxWidth > 0 && width > maxWidth ? maxWidth : width);
    }
    if (opaque) {
        // The whole rectangle, not only the letters' cells: it is all the label's.
        SetBkColor(dc, backColor);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    }
    std::wstring shown = text;
    if (measured.right > rect.right) {
        shown = ShortenText(text, keep, rect.right, [&](const std::wstring& c) { return measure(c, nullptr); });
        measure(shown, &measured);
        lineHeight = measured.bottom - measured.top;
    }
    RECT line = rect;
    // A 16 pixel line in a rectangle 30 high is inset by 7. In one 12 high the inset is -2, and
    // the line reaches out by 2 on both sides.
    const int inset = (line.bottom - line.top - lineHeight) / 2;
    line.top += inset;
    line.bottom -= inset;
    DrawTextW(dc, shown.c_str(), int(shown.size()), &line, textFormat);
    RestoreDC(dc, saved);
}

void CKTLabel::Draw(HDC dc)
{
    if (!visible) return;
    DrawLine(dc, 0, opaqueBack);
}

void CKTLabel::SetText(const std::wstring& value, bool redraw)
{
    WidenForText();
    text = value;
    fontDirty = true;
    cachedWidth = -1;
    if (redraw) Invalidate();
}

void CKTLabel::SetFontSize(int size, int exactHeight, bool redraw)
{
    WidenForText();
    // The height depends on the face held now, and SetFontFace does not recompute it, so the face
    // is to be set before the size.
    fontHeight = LabelFontHeight(size, exactHeight, fontFace);
    fontDirty = true;
    if (redraw) Invalidate();
}

void CKTLabel::SetFontFace(const std::wstring& face, bool redraw)
{
    WidenForText();
    fontFace = face;
    fontDirty = true;
    if (redraw) Invalidate();
}

void CKTLabel::SetHoverUnderline(BOOL normal, BOOL hover, bool redraw)
{
    hoverEffect = true;
    normalUnderline = normal;
    hoverUnderline = hover;
    underline = normal;
    if (redraw) Invalidate();
}

void CKTLabel::SetUnderline(BOOL value, bool redraw)
{
    underline = value;
    fontDirty = true;
    if (redraw) Invalidate();
}

std::wstring CKTLabel::GetText() const
{
    return text;
}

void CKTLabel::SetStateColors(COLORREF normal, COLORREF hover, COLORREF selected, bool redraw)
{
    hoverEffect = true;
    selectedColorSet = true;
    normalTextColor = normal;
    hoverTextColor = hover;
    selectedTextColor = selected;
    textColor = normal;
    if (redraw) Invalidate();
}

void CKTLabel::SetHoverColors(COLORREF normal, COLORREF hover, bool redraw)
{
    hoverEffect = true;
    normalTextColor = normal;
    hoverTextColor = hover;
    textColor = normal;
    if (redraw) Invalidate();
}

void CKTLabel::SetTextColor(COLORREF colour, bool redraw)
{
    if (colour == textColor) return;
    textColor = colour;
    fontDirty = true;
    if (redraw) Invalidate();
}

void CKTLabel::SetDisabledTextColor(COLORREF colour)
{
    disabledTextColor = colour;
}

void CKTLabel::SetDpi(UINT value)
{
    if (SaneDpi(value) == dpi) return;
    CKTBaseControl::SetDpi(value);
    // The font is made anew for the DPI, and the text measured again with it.
    fontDirty = true;
    cachedWidth = -1;
}

void CKTLabel::SetBackColor(COLORREF colour, bool opaque)
{
    if (colour == backColor && opaque == opaqueBack) return;
    backColor = colour;
    opaqueBack = opaque;
    Invalidate();
}

void CKTLabel::SetFont(HFONT value)
{
    // The label takes ownership and deletes the font itself. The font lasts until EnsureFont finds
    // fontDirty set and replaces it.
    font.Reset(value);
    ++fontGeneration_;
}

void CKTLabel::SetTextFormat(UINT format)
{
    textFormat = format;
    // Alignment within the rectangle needs a width that does not shrink to the text. A format of 0
    // leaves autoWidth unchanged.
    if (format != 0) autoWidth = false;
}

void CKTLabel::SetAutoWidth(bool on, int maximum)
{
    autoWidth = on;
    maxWidth = maximum;
}

int CKTLabel::GetTextWidth()
{
    if (cachedWidth >= 0) return cachedWidth;
    // With a null hostWindow GetDC gives the screen's context, so the text can still be measured.
    CWindowDC dc(hostWindow);
    const int saved = SaveDC(dc.Get());
    SetBkMode(dc.Get(), TRANSPARENT);
    ::SetTextColor(dc.Get(), textColor);
    EnsureFont();
    if (font) SelectObject(dc.Get(), font.Get());
    RECT box = rect;
    DrawTextW(dc.Get(), text.c_str(), int(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
    RestoreDC(dc.Get(), saved);
    int width = box.right - box.left;
    if (maxWidth != 0 && width > maxWidth) width = maxWidth;
    cachedWidth = width;
    return width;
}

void CKTLabel::SetBold(bool bold, bool redraw)
{
    // A weight of 0 leaves the choice to the font mapper.
    const int weight = bold ? 700 : 0;
    if (fontWeight == weight) return;
    fontWeight = weight;
    fontDirty = true;
    if (redraw) Invalidate();
}

void CKTLabel::SetKeepChars(int count)
{
    keepChars = count;
}

unsigned long long CKTLabel::PaintStamp()
{
    // Without a font of its own the text would come out in whatever font the device context holds.
    EnsureFont();
    if (!font && !text.empty()) return 0;
    CPaintStamp stamp;
    // EnsureFont has already run, so this is the font DrawLine will use. The generation tells
    // apart two fonts that were given the same handle value.
    stamp.Add(visible).Add(enabled).Add(rect).Add(dpi).Add(text).Add(font.Get()).Add(fontGeneration_);
    stamp.Add(textColor).Add(disabledTextColor).Add(backColor).Add(opaqueBack).Add(textFormat);
    stamp.Add(autoWidth).Add(maxWidth).Add(keepChars);
    return stamp.Value();
}

bool CKTLabel::PaintsOpaque(const RECT& area)
{
    RECT common;
    // The area must lie wholly inside: for a label from 0 to 100, an area from 90 to 110 is cut to
    // 90 to 100 and fails.
    return visible && opaqueBack && IntersectRect(&common, &rect, &area) && EqualRect(&common, &area);
}

bool CKTLabel::KeepsPaint() const
{
    // A line taller than the rectangle reaches out of it, above and below,
    // where no copy of the rectangle would follow it.
    if (text.empty()) return true;
    // DrawLine alone stores the measurement, so a label with text answers false until it has been
    // drawn.
    return MeasureKnown() && measure_.size.cy <= rect.bottom - rect.top;
}
