#pragma once

#include <windows.h>

#include <string>

#include "skin/dpi.h"
#include "skin/skin_image.h"

// The toolkit's controls have a GetClassName of their own.
#undef GetClassName

// What a paint depends on, folded into one number (64-bit FNV-1a). A picture
// counts by its Generation: one changed in place is not seen.
class CPaintStamp {
public:
    template <typename T>
    CPaintStamp& Add(const T& value)
    {
        return AddBytes(&value, sizeof(value));
    }
    CPaintStamp& Add(const std::wstring& text);
    CPaintStamp& AddBytes(const void* bytes, size_t count);
    // Never 0, which stands for a paint that cannot be told.
    unsigned long long Value() const { return value_ ? value_ : 1; }

private:
    unsigned long long value_ = 14695981039346656037ull;
};

// A windowless control: a rectangle of its host window's client area that paints
// into the host's device context and answers hit tests by its rectangle.
class CKTBaseControl {
public:
    CKTBaseControl();
    virtual ~CKTBaseControl() = default;
    CKTBaseControl(const CKTBaseControl&) = delete;
    CKTBaseControl& operator=(const CKTBaseControl&) = delete;

    // Mouse operations take the message's wParam and a point in host client
    // coordinates; they return whether they handled the message.
    virtual bool OnLButtonDown(WPARAM flags, const POINT* point);
    virtual bool OnLButtonUp(WPARAM flags, const POINT* point);
    virtual bool OnMouseMove(WPARAM flags, const POINT* point);
    virtual bool OnLButtonDblClk(WPARAM flags, const POINT* point);
    virtual bool OnMouseWheel(WPARAM flags, const POINT* point);
    virtual void Draw(HDC dc);
    virtual void SetRect(const RECT* rect);
    virtual void SetLayoutRect(const RECT* rect);
    virtual RECT GetRect() const;
    virtual std::wstring GetClassName() const;
    virtual void Layout(const POINT* offset);
    virtual bool HitTest(const POINT* point) const;
    virtual void SetVisible(bool visible, bool redraw);
    virtual void SetEnabled(bool enabled, bool redraw);
    virtual void Invalidate();
    // The DPI its window is shown at: pictures and fonts are made for it.
    virtual void SetDpi(UINT value);

    // A number that changes whenever what Draw paints changes; 0 when the
    // control cannot tell, and nothing over it is kept.
    virtual unsigned long long PaintStamp();
    // Whether Draw covers every pixel of area, whatever was under it.
    virtual bool PaintsOpaque(const RECT& area);
    // Whether its form keeps what it paints, with what lies under it, to copy
    // on later paints while neither changes.
    virtual bool KeepsPaint() const;

    RECT rect = {};
    HWND hostWindow = nullptr;
    HCURSOR cursor;
    std::wstring className = L"CKTBaseControl";
    std::wstring align;     // only "right" means anything
    RECT layoutRect = {};   // with align "right": distances from the host's right edge
    bool visible = true;
    bool enabled = true;
    bool redrawMark = false;
    UINT dpi = kBaseDpi;

    // What its form kept of its last paint, and the stamp of what it painted.
    CSkinImage keptPaint;
    unsigned long long keptStamp = 0;
};
