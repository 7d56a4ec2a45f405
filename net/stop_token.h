#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>

#include "app/win_handles.h"

#include <string>

// A worker's stop flag, and what the worker has in flight. Setting the flag
// closes the request, which makes a read blocked on a stalled connection return
// where WinINet allows it; a worker that still does not end is ended by force,
// and then DiscardFile() removes the file it was writing.
class CStopToken {
public:
    bool IsSet() const { return flag_.load() != 0; }
    void Clear() { flag_ = 0; }
    void Set();

    // The request handle in flight; Detach() is true while it is still the
    // worker's to close (Set() has not closed it).
    void Attach(HINTERNET request);
    bool Detach();

    // The target file being written; DetachFile() is true while it is still the
    // worker's to close.
    void AttachFile(HANDLE file, const std::wstring& path);
    bool DetachFile();
    // Only once the worker's thread is gone: closes and deletes its file.
    void DiscardFile();

private:
    std::atomic<LONG> flag_{1};
    CCriticalSection lock_;
    HINTERNET request_ = nullptr;
    HANDLE file_ = nullptr;
    std::wstring filePath_;
};
