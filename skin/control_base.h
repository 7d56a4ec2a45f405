#pragma once

#include <windows.h>

#include <string>

#include "skin/dpi.h"

// The toolkit's controls have a GetClassName of their own.
#undef GetClassName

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
};
