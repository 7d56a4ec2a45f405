#pragma once

#include <windows.h>

#include <functional>

class CFormLogin;

// What the screens ask of the object that owns them: the other screens'
// windows and the few things only that owner may do, handed over as callbacks.
struct CScreenHooks {
    std::function<HWND()> loginWindow;
    // The login screen's backdrop, the layered window under the login window.
    std::function<HWND()> backdropWindow;
    // Shows the backdrop in the middle of the work area.
    std::function<void()> centerBackdrop;
    std::function<CFormLogin&()> loginForm;
    // The account popup's window, null while there is none.
    std::function<HWND()> popupWindow;
    std::function<bool()> gameOpen;
};

// The hooks of this process's screen owner (the last ones handed over).
const CScreenHooks& Screens();
// Hands them over; an empty set once the owner goes.
void SetScreens(CScreenHooks hooks);
