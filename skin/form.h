#pragma once

#include <windows.h>

#include <vector>

#include "skin/control_base.h"

// Which edge a frameless window is sized by at a point, and the cursor shown there.
struct CSizingZone {
    int edge;          // WMSZ_* value; 0: no sizing zone
    LPCWSTR cursorId;  // system cursor id, or nullptr
};
CSizingZone SizingZoneAt(POINT point, int clientWidth, int clientHeight, UINT dpi = kBaseDpi);

// The work area of the monitor the window is on; the primary monitor's for a
// window on none (or no window).
RECT WorkAreaOf(HWND window);
// The top-left corner that centres a width x height window in work.
POINT CentredIn(const RECT& work, int width, int height);

// The base of every top-level window: a borderless popup of the shared class that
// hosts windowless controls, paints them and feeds them its mouse messages.
class CKTForm : public CKTBaseControl {
public:
    CKTForm() = default;

    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    bool OnMouseMove(WPARAM flags, const POINT* point) override;
    bool OnMouseWheel(WPARAM flags, const POINT* point) override;
    void Draw(HDC dc) override;
    void Layout(const POINT* offset) override;

    virtual bool AddControl(CKTBaseControl* control);
    virtual bool RemoveControl(CKTBaseControl* control);
    virtual bool OnMouseLeave(WPARAM flags, const POINT* point);
    virtual bool OnMouseHover(WPARAM flags, const POINT* point);
    virtual void OnSize();
    virtual void OnMove();
    virtual void OnActivate();
    virtual void TrackMouse();
    virtual void BeginSizing(int edge, HWND window);
    virtual bool Create(LPCWSTR className, LPCWSTR title, HINSTANCE instance, HWND parent);
    virtual bool CenterAndShow(int showCommand);
    virtual void Hide();
    virtual void Minimize();
    virtual void Restore();
    virtual bool Close();
    virtual void InvalidateControls(bool onlyMarked);
    virtual HWND GetHwnd() const;
    // 0 when handled; 1 for messages the screen passes on.
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Lengths of the 96-DPI layout at the window's DPI.
    int Px(int length) const { return ScaleForDpi(length, dpi); }
    RECT Px(const RECT& r) const { return ScaleForDpi(r, dpi); }
    // The window and every control it holds take the DPI.
    void SetDpi(UINT value) override;
    // The window's DPI changed: it takes the new one and the suggested rectangle, and lays itself out again.
    virtual void OnDpiChanged(UINT newDpi, const RECT& suggested);

    CKTBaseControl* ControlFromPoint(const POINT* point) const;
    bool HandleSizingEdge(const POINT* point, bool beginSizing);
    void ApplyRoundRegion();
    void ShowCentered(bool keepPosition);
    // Lets the user drag the window with the pointer, as by a caption.
    void StartDrag();
    // Keeps the style bits of keepMask and adds a system menu and a minimise box:
    // the captionless screens' style.
    void RestyleCaptionless(LONG_PTR keepMask);

    bool trackingArmed = false;
    bool hoverSeen = false;
    bool roundCorners = false;
    // Kept above other windows when shown centred (the TopMost setting).
    bool topMost = false;
    HWND hwnd = nullptr;
    std::vector<CKTBaseControl*> controls;  // not owned

protected:
    // Sent to itself to put the windows it belongs with back in their owners' order.
    static const UINT kKeepOrder = WM_APP + 1;

    // The centred position of the window in the work area.
    POINT CenteredPosition() const;
    // Gives the window the size of its bounds, centred in the work area, and shows it.
    void PlaceBoundsCentred();

    // wanted, or the largest DPI below it at which the window's 96-DPI bounds fit
    // its work area (logged when that is less).
    UINT DpiThatFitsWorkArea(UINT wanted) const;

private:
    // Paints controls[index] by copying what it painted last, with what lies
    // under it, painting that anew first when either changed; false when the
    // control is painted as it is.
    bool DrawKept(size_t index, HDC dc);
    void PostKeepOrder();
    void KeepOrder();
    bool keepOrderPosted_ = false;
    bool inSizeMove_ = false;
};
