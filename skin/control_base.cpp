/*
 * Supplies the default behaviour of a windowless control and the hashing behind paint stamps. The
 * mouse defaults at most set the cursor and report the message as not handled, and the default
 * Draw paints nothing. Layout, hit tests and repaints share rect, in host client coordinates, so a
 * right-aligned control needs hostWindow set before it is laid out.
 */
#include "skin/control_base.h"

CPaintStamp& CPaintStamp::Add(const std::wstring& text)
{
    // The length goes in first to keep string boundaries apart: "ab" then "c" must not hash like
    // "a" then "bc".
    Add(text.size());
    return AddBytes(text.data(), text.size() * sizeof(wchar_t));
}

CPaintStamp& CPaintStamp::AddBytes(const void* bytes, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) value_ = (value_ ^ p[i]) * 1099511628211ull;
    return *this;
}

CKTBaseControl::CKTBaseControl() : cursor(LoadCursorW(nullptr, IDC_ARROW)) {}

bool CKTBaseControl::OnLButtonDown(WPARAM, const POINT*)
{
    SetCursor(cursor);
    return false;
}

bool CKTBaseControl::OnLButtonUp(WPARAM, const POINT*)
{
    SetCursor(cursor);
    return false;
}

bool CKTBaseControl::OnMouseMove(WPARAM, const POINT* point)
{
    // The form also passes moves to controls that are not under the pointer; without this test
    // they would set their cursor too.
    if (HitTest(point)) SetCursor(cursor);
    return false;
}

bool CKTBaseControl::OnLButtonDblClk(WPARAM, const POINT*)
{
    return false;
}

bool CKTBaseControl::OnMouseWheel(WPARAM, const POINT*)
{
    return false;
}

void CKTBaseControl::Draw(HDC) {}

void CKTBaseControl::SetRect(const RECT* newRect)
{
    rect = *newRect;
}

void CKTBaseControl::SetLayoutRect(const RECT* newRect)
{
    layoutRect = *newRect;
    Layout(nullptr);
}

RECT CKTBaseControl::GetRect() const
{
    return rect;
}

std::wstring CKTBaseControl::GetClassName() const
{
    return className;
}

void CKTBaseControl::Layout(const POINT* offset)
{
    if (align == L"right") {
        RECT client = {};
        GetClientRect(hostWindow, &client);
        const int width = client.right - client.left;
        // In a host 800 wide, left 100 and right 20 give 700 to 780, so left must be the larger
        // distance.
        const RECT anchored = {width - layoutRect.left, layoutRect.top, width - layoutRect.right, layoutRect.bottom};
        SetRect(&anchored);
    }
    // Without right alignment rect is not rebuilt first, so offsets add up over repeated calls.
    if (offset) OffsetRect(&rect, offset->x, offset->y);
}

bool CKTBaseControl::HitTest(const POINT* point) const
{
    return visible && enabled && point && PtInRect(&rect, *point);
}

void CKTBaseControl::SetVisible(bool value, bool redraw)
{
    if (visible == value) return;
    visible = value;
    if (redraw) Invalidate();
}

void CKTBaseControl::SetEnabled(bool value, bool redraw)
{
    if (enabled == value) return;
    enabled = value;
    if (redraw) Invalidate();
}

void CKTBaseControl::SetDpi(UINT value)
{
    dpi = SaneDpi(value);
}

unsigned long long CKTBaseControl::PaintStamp()
{
    return 0;
}

bool CKTBaseControl::PaintsOpaque(const RECT&)
{
    return false;
}

bool CKTBaseControl::KeepsPaint() const
{
    return false;
}

void CKTBaseControl::Invalidate()
{
    // Without a host there is nothing to repaint (a null window would mean the desktop).
    if (!hostWindow) return;
    // RDW_UPDATENOW paints before this returns, so callers store their new state first.
    RedrawWindow(hostWindow, &rect, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW);
}
