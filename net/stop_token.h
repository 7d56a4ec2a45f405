#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>

#include "base/win_handles.h"

#include <string>

// Closes a WinINet handle on a thread of the system's pool, after every handle
// given up before it and never at the same time as another.
void CloseInternetHandleLater(HINTERNET handle);

// A worker's stop flag, and what the worker has in flight.
//
// While a send is under way (the request going out and the answer's headers
// coming back, for as long as the server likes), the worker lends the request
// handle here: a stop or the task's deadline then closes it, which ends that
// send where WinINet allows it. The close runs on a thread of the system's
// pool, never under the lock and never on the thread that stops, because
// WinINet may read what is left of an answer before a close returns; it waits
// there for the closes given up before it.
// Outside the send the handle is the worker's alone, so a value that a close
// has freed is never used again. Whatever the worker waits for, it waits on
// Event() too, so that a stop ends the wait at once.
//
// The target file is open with delete-on-close set until the download has
// succeeded, so a worker that never ends (the process ends around it) leaves
// no partial file either.
class CStopToken {
public:
    CStopToken();
    bool IsSet() const { return flag_.load() != 0; }
    void Clear();
    // Sets the flag and aborts the call in flight, if any.
    void Set();
    // Signalled while the flag is set, for a worker that waits on WinINet.
    HANDLE Event() const { return event_.Get(); }

    // Lends the request handle for one blocking call; Reclaim() is true when it
    // is still the worker's (no stop or deadline closed it meanwhile).
    void Lend(HINTERNET request);
    bool Reclaim();
    // Closes the lent handle (from any thread); the worker's call then fails.
    void Abort();

    // When an abort closed the lent call that has not come back since (the
    // system's tick count); 0 otherwise. Wine's WinINet ignores the close of a
    // send that is reading headers, so such a call may never come back.
    ULONGLONG AbortedAt() const { return abortedAt_.load(); }
    // An event set whenever an abort closes a lent call, for whoever watches
    // that it comes back; set before the worker starts.
    void WatchAborts(HANDLE event) { watcher_ = event; }

private:
    std::atomic<LONG> flag_{1};
    std::atomic<ULONGLONG> abortedAt_{0};
    HANDLE watcher_ = nullptr;
    CUniqueHandle event_;  // manual-reset, follows the flag
    CCriticalSection lock_;
    HINTERNET lent_ = nullptr;
};
