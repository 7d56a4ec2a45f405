#pragma once

#include "skin/form.h"

// The login screen's backdrop: a layered window whose every pixel, with its
// alpha, comes from skin image 170. The login window lies exactly on top of it
// and follows it when it is dragged.
class CFormBack : public CKTForm {
public:
    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    void OnMove() override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates and styles the window and gives it its picture.
    virtual bool Initialize();

private:
    void UpdateBackdrop();
};
