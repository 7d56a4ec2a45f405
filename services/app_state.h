#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "res/version.h"
#include "net/download_pool.h"
#include "services/audio_session.h"
#include "services/hosts.h"
#include "services/stat_info.h"
#include "services/version_check.h"

// What the client knows and keeps while it runs: its settings, the values the
// login page reported, the statistics record, the download pool and where an
// upgrade stands. The screens and the statistics read it; the object that owns
// the screens derives from it and names the window the workers' nudges go to.
class CAppState {
public:
    // Runs the settings initialisation. commandLine is the process's own unless
    // given (the run counter and the run modes look at it).
    explicit CAppState(const wchar_t* commandLine = nullptr);
    virtual ~CAppState();
    CAppState(const CAppState&) = delete;
    CAppState& operator=(const CAppState&) = delete;

    // Where workers post their nudges and the close request; null while there is none.
    virtual HWND NotifyWindow() const { return nullptr; }

    // Advances [Common] RunCount at most once per process; setup-success and
    // show-desktop starts leave it alone (and count 0).
    int GetRunCount();

    std::wstring GetLoginUrl() const { return loginUrl; }
    std::wstring GetRefer() const { return refer; }
    std::wstring GetUid() const { return uid; }
    std::wstring GetBrowserPath() const { return browserPath; }
    std::wstring GetBrowserUrl() const { return browserUrl; }
    const std::wstring& CommandLine() const { return commandLine_; }

    // Why the client is ending, for the log; the first reason given stands.
    // Any thread may give one.
    void NoteEnd(const wchar_t* reason);
    // Null while none was given.
    const wchar_t* EndReason() const { return endReason_; }

    HINSTANCE hInstance = nullptr;
    wchar_t szTitle[100];
    wchar_t szWindowClass[100];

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
    CClientSound sound;
    bool versionCheckQueued = false;  // main thread only

protected:
    // Stops the workers, which may still call into this object until they are gone.
    void StopDownloads();

private:
    void InitSettings();

    std::wstring commandLine_;
    std::atomic<const wchar_t*> endReason_{nullptr};
};

// The application state of this process (the last one constructed).
CAppState& AppState();
// The same, or null while none exists.
CAppState* AppStateIfAny();
