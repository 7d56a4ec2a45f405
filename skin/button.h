#pragma once

#include "skin/label.h"
#include "skin/skin_image.h"

// The eight images of a button, in the order ChooseButtonImage reports them.
enum ButtonImageSlot {
    BUTTON_NORMAL,
    BUTTON_HOVER,
    BUTTON_PRESSED,
    BUTTON_DISABLED,
    BUTTON_SELECTED_NORMAL,
    BUTTON_SELECTED_HOVER,
    BUTTON_SELECTED_PRESSED,
    BUTTON_SELECTED_DISABLED,
    BUTTON_SLOT_COUNT,
    BUTTON_NO_IMAGE = -1,
};

// Button states; BUTTON_STATE_REAPPLY is never stored and shows the current
// state's image again (after the selected flag changed).
const int BUTTON_STATE_NORMAL = 0;
const int BUTTON_STATE_HOVER = 1;
const int BUTTON_STATE_PRESSED = 2;
const int BUTTON_STATE_RELEASED = 3;
const int BUTTON_STATE_REAPPLY = 4;

// The image a button shows for state (the stored state when reapplying), or
// BUTTON_NO_IMAGE to keep the current one. loaded tells which slots hold a bitmap.
int ChooseButtonImage(int state, bool reapply, bool selected, const bool loaded[BUTTON_SLOT_COUNT]);

// An image button whose pictures follow the mouse; an optional caption on top.
class CKTButton : public CKTLabel {
public:
    CKTButton();

    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    bool OnLButtonUp(WPARAM flags, const POINT* point) override;
    bool OnMouseMove(WPARAM flags, const POINT* point) override;
    void Draw(HDC dc) override;
    void SetEnabled(bool enabled, bool redraw) override;
    unsigned long long PaintStamp() override;
    // Its pictures blend with what is under them.
    bool PaintsOpaque(const RECT& area) override;

    virtual int GetImageWidth() const;
    virtual int GetImageHeight() const;
    virtual void SetState(int newState, bool redraw);

    // Loads the unselected normal, hover and pressed images (100 % ids) for the
    // button's DPI, and again at each new DPI; LoadSlotImage one of the others.
    void LoadStateImages(HMODULE module, UINT normalId, UINT hoverId, UINT pressedId);
    void LoadSlotImage(HMODULE module, ButtonImageSlot slot, UINT id);
    void SetDpi(UINT value) override;

    int state = BUTTON_STATE_NORMAL;
    bool selected = false;
    bool pngImages = false;
    const CSkinImage* current = nullptr;  // one of the images below, never owned twice
    CSkinImage images[BUTTON_SLOT_COUNT];
    UINT imageIds[BUTTON_SLOT_COUNT] = {};
    HMODULE imageModule = nullptr;

    CSkinImage& normal = images[BUTTON_NORMAL];
    CSkinImage& hover = images[BUTTON_HOVER];
    CSkinImage& pressed = images[BUTTON_PRESSED];
    CSkinImage& disabled = images[BUTTON_DISABLED];
    CSkinImage& selectedNormal = images[BUTTON_SELECTED_NORMAL];
    CSkinImage& selectedHover = images[BUTTON_SELECTED_HOVER];
    CSkinImage& selectedPressed = images[BUTTON_SELECTED_PRESSED];
    CSkinImage& selectedDisabled = images[BUTTON_SELECTED_DISABLED];
};
