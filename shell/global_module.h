#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "forms/form_game.h"
#include "forms/form_login.h"
#include "forms/form_qq_login.h"
#include "forms/form_update.h"
#include "forms/screens.h"
#include "services/app_state.h"
#include "shell/app_module.h"
#include "skin/form_back.h"

// The one application object: the application state, the screens it owns and,
// as the message loop's filter, the hand-over of messages to the screen in front.
class CGlobalModule : public CAppState, public CMessageFilter {
public:
    // commandLine is the process's own unless given.
    explicit CGlobalModule(const wchar_t* commandLine = nullptr);
    ~CGlobalModule() override;
    CGlobalModule(const CGlobalModule&) = delete;
    CGlobalModule& operator=(const CGlobalModule&) = delete;

    BOOL PreTranslateMessage(MSG* msg) override;

    void ReleaseQueuedForms();

    // The login screen's two windows (the login window and the backdrop under it).
    HWND GetLoginHwnd() const { return formLogin.GetHwnd(); }
    HWND GetBackdropHwnd() const { return formBack.GetHwnd(); }
    HWND NotifyWindow() const override { return GetLoginHwnd(); }
    // Creates the backdrop's window of the shared class, kept on top by the TopMost setting.
    bool InitializeBackdrop() { return formBack.Initialize(hInstance, szWindowClass, szTitle, topMost == 1); }
    // The login screen of a normal run: both windows created, centred and painted,
    // with the waiting text until the login page, which loads after that paint.
    void OpenLoginScreen();

    CFormBack formBack;
    CFormLogin formLogin;
    CFormQQLogin* pFormQQLogin = nullptr;  // while the popup exists
    CFormGame* pFormGame = nullptr;        // while the game window exists
    // Screens whose windows are gone, freed when no message of theirs is being handled.
    std::vector<std::unique_ptr<CKTForm>> formsToRelease;
    bool closing = false;  // the login window is gone: the client is ending
    CFormUpdate formUpdate;                // from the upgrade prompt until the updater starts
};

// The application object of this process (the last one constructed).
CGlobalModule& App();
// The same, or null while none exists.
CGlobalModule* AppIfAny();
