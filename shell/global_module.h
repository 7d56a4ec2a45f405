#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_module.h"
#include "services/hosts.h"
#include "app/version.h"
#include "services/version_check.h"
#include "net/download_pool.h"
#include "forms/form_game.h"
#include "forms/form_login.h"
#include "forms/form_qq_login.h"
#include "forms/form_update.h"
#include "skin/form_back.h"
#include "services/stat_info.h"

// The one application object: its settings, shared runtime values and, as the
// message loop's filter, the hand-over of messages to the screen in front.
class CGlobalModule : public CMessageFilter {
public:
    // Runs the settings initialisation. commandLine is the process's own unless
    // given (the run counter and the run modes look at it).
    explicit CGlobalModule(const wchar_t* commandLine = nullptr);
    ~CGlobalModule() override;
    CGlobalModule(const CGlobalModule&) = delete;
    CGlobalModule& operator=(const CGlobalModule&) = delete;

    BOOL PreTranslateMessage(MSG* msg) override;

    void ReleaseQueuedForms();

    // Advances [Common] RunCount at most once per process; setup-success and
    // show-desktop starts leave it alone (and count 0).
    int GetRunCount();

    std::wstring GetLoginUrl() const { return loginUrl; }
    std::wstring GetRefer() const { return refer; }
    std::wstring GetUid() const { return uid; }
    std::wstring GetBrowserPath() const { return browserPath; }
    std::wstring GetBrowserUrl() const { return browserUrl; }
    const std::wstring& CommandLine() const { return commandLine_; }

    // The login screen's two windows (the login window and the backdrop under it).
    HWND GetLoginHwnd() const { return formLogin.GetHwnd(); }
    HWND GetBackdropHwnd() const { return formBack.GetHwnd(); }
    // Creates the backdrop's window of the shared class, kept on top by the TopMost setting.
    bool InitializeBackdrop() { return formBack.Initialize(hInstance, szWindowClass, szTitle, topMost == 1); }
    // The login screen of a normal run: both windows created, centred and painted,
    // with the waiting text until the login page, which loads after that paint.
    void OpenLoginScreen();

    // Why the client is ending, for the log; the first reason given stands.
    // Any thread may give one.
    void NoteEnd(const wchar_t* reason);
    // Null while none was given.
    const wchar_t* EndReason() const { return endReason_; }

    HINSTANCE hInstance = nullptr;
    wchar_t szTitle[100];
    wchar_t szWindowClass[100];

    CFormBack formBack;
    CFormLogin formLogin;
    CFormQQLogin* pFormQQLogin = nullptr;  // while the popup exists
    CFormGame* pFormGame = nullptr;        // while the game window exists
    // Screens whose windows are gone, freed when no message of theirs is being handled.
    std::vector<std::unique_ptr<CKTForm>> formsToRelease;
    bool closing = false;  // the login window is gone: the client is ending
    CFormUpdate formUpdate;                // from the upgrade prompt until the updater starts
    CUpdateState update;
    std::unique_ptr<CDownloadPool> pDownloadPool;
    CStatInfo statInfo;

    std::wstring remoteVersion;
    std::wstring loginUrl;
    std::wstring versionCheckUrl;
    std::wstring updaterUrl;
    std::wstring refer;
    std::wstring uid;
    int topMost = 0;
    std::wstring userName;
    std::wstring serverId;
    int runCount = 0;
    std::wstring browserPath;
    std::wstring browserUrl;

    CHostSettings hosts;
    bool versionCheckQueued = false;  // main thread only

private:
    void InitSettings();

    std::wstring commandLine_;
    std::atomic<const wchar_t*> endReason_{nullptr};
};

// The application object of this process (the last one constructed).
CGlobalModule& App();
// The same, or null while none exists.
CGlobalModule* AppIfAny();
