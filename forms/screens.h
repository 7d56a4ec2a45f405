#pragma once

#include <windows.h>

class CFormLogin;

// What the screens ask of the object that owns them: the other screens'
// windows and the few things only that owner may do. It registers itself.
class IScreens {
public:
    virtual HWND GetLoginHwnd() const = 0;
    // The login screen's backdrop, the layered window under the login window.
    virtual HWND GetBackdropHwnd() const = 0;
    // Shows the backdrop in the middle of the work area.
    virtual void CenterBackdrop() = 0;
    virtual CFormLogin& LoginForm() = 0;
    // The account popup's window, null while there is none.
    virtual HWND GetPopupHwnd() const = 0;
    virtual bool GameOpen() const = 0;

protected:
    ~IScreens() = default;
};

// The owner of this process's screens (the last one registered).
IScreens& Screens();
// screens, or null once it goes.
void SetScreens(IScreens* screens);
