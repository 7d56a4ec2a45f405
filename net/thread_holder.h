#pragma once

#include <windows.h>

#include "net/stop_token.h"

// One thread and its stop flag. Destroying the holder asks the thread to stop
// and waits for it.
class CThreadHolder {
public:
    using Procedure = void (*)(void* argument);

    CThreadHolder() = default;
    virtual ~CThreadHolder();
    CThreadHolder(const CThreadHolder&) = delete;
    CThreadHolder& operator=(const CThreadHolder&) = delete;

    // Clears the stop flag and starts procedure(argument) on a new thread.
    bool Start(Procedure procedure, void* argument);

    CStopToken& StopFlag() { return stop_; }
    HANDLE Thread() const { return thread_.Get(); }
    void CloseThread() { thread_.Reset(); }

private:
    static unsigned __stdcall Entry(void* holder);

    CUniqueHandle thread_;
    CStopToken stop_;
    Procedure procedure_ = nullptr;
    void* argument_ = nullptr;
};
