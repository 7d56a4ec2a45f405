#pragma once

#include <string>

#include "skin/form.h"

// The login screen's window. In the run modes without a user interface it is a
// bare hidden window that only receives the close request.
class CFormLogin : public CKTForm {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // A hidden tool window of the shared class, without controls or page.
    bool CreateBare();
};

// The question every way out of the game asks.
bool ConfirmExit(HWND owner);
