#pragma once

#include "skin/form.h"

// The login screen's backdrop: a layered window whose every pixel, with its
// alpha, comes from skin image 170. The login window lies exactly on top of it
// and follows it when it is dragged.
class CFormBack : public CKTForm {
public:
    bool OnLButtonDown(WPARAM flags, const POINT* point) override;
    void OnMove() override;
    void OnDpiChanged(UINT newDpi, const RECT& suggested) override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates and styles the window of the shared class and gives it its picture
    // (a resource of instance).
    virtual bool Initialize(HINSTANCE instance, const wchar_t* className, const wchar_t* title, bool onTop);
    // The window that lies on the backdrop and moves with it.
    void CarryAlong(const CKTForm* form) { carried_ = form; }

private:
    void UpdateBackdrop();

    HINSTANCE instance_ = nullptr;
    const CKTForm* carried_ = nullptr;
};
