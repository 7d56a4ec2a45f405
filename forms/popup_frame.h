#pragma once

#include <windows.h>

#include "skin/form.h"
#include "skin/image_control.h"

// The popup skin's frame, shared by the account popup and the update window: a
// grey title bar, thin sides and a bottom edge around the window's content.
// Lengths of the 96-DPI skin, shown at the window's DPI.
const int kPopupTitleHeight = 27;
const int kPopupFrameWidth = 3;
const int kPopupBottomHeight = 4;

struct CPopupFrame {
    CKTImage& titleBar;
    CKTImage& leftFrame;
    CKTImage& rightFrame;
    CKTImage& bottomFrame;

    // Adds the four images to form and loads them for its DPI, stretched over their rectangles.
    void AddTo(CKTForm& form, HINSTANCE instance) const;
    // Places them around a client area of this size, at form's DPI.
    void Layout(const CKTForm& form, int width, int height) const;
    // The client area inside the frame.
    static RECT Inside(const CKTForm& form, int width, int height);
};
