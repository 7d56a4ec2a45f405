#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "base/win_handles.h"

// The message loop, its filter chain and the module object that maps threads to
// their loops: the few pieces of an application framework this client uses.

class CMessageFilter {
public:
    // True when the message was consumed and must not be translated or dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
    virtual ~CMessageFilter() = default;
};

class CMessageLoop {
public:
    void AddMessageFilter(CMessageFilter* filter);
    void RemoveMessageFilter(CMessageFilter* filter);

    // Runs until WM_QUIT and returns its wParam. Filters see each message, last
    // added first; GetMessage failures are skipped.
    int Run();

private:
    bool PreTranslateMessage(MSG* msg);

    std::vector<CMessageFilter*> filters_;
};

class CAppModule {
public:
    void Init(HINSTANCE instance);
    void Term();

    void AddMessageLoop(CMessageLoop* loop);
    void RemoveMessageLoop();
    CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId());

    HINSTANCE GetInstance() const { return instance_; }
    DWORD GetMainThreadId() const { return mainThreadId_; }

private:
    HINSTANCE instance_ = nullptr;
    DWORD mainThreadId_ = 0;
    CCriticalSection lock_;
    std::map<DWORD, CMessageLoop*> loops_;
};

// Registers a loop for this thread with the module, runs it with filter as its
// only message filter and returns the WM_QUIT exit code.
int RunMessageLoop(CAppModule& module, CMessageFilter* filter);
