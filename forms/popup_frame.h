#pragma once

#include <windows.h>

#include "skin/form.h"
#include "skin/image_control.h"

// The popup skin's frame, shared by the account popup and the update window: a
// grey title bar, thin sides and a bottom edge around the window's content.
const int kPopupTitleHeight = 27;
const int kPopupFrameWidth = 3;
const int kPopupBottomHeight = 4;

struct CPopupFrame {
    CKTImage& titleBar;
    CKTImage& leftFrame;
    CKTImage& rightFrame;
    CKTImage& bottomFrame;

    // Loads the four images, stretched over their rectangles, and adds them to form.
    void AddTo(CKTForm& form, HINSTANCE instance) const;
    // Places them around a client area of this size.
    void Layout(int width, int height) const;
};
