#include "net/stop_token.h"

#include <algorithm>
#include <deque>

namespace {

// Handles are closed one at a time, in the order they were given up: a request
// before its connection, a connection before its session. Two closes of one
// tree of handles that overlap on different threads corrupt Wine's WinINet
// heap (seen after a few thousand requests).
class CCloser {
public:
    void Add(HINTERNET handle)
    {
        bool start = false;
        {
            CLock lock(lock_);
            queue_.push_back(handle);
            start = !draining_;
            draining_ = true;
        }
        if (start && !QueueUserWorkItem(Drain, this, WT_EXECUTELONGFUNCTION)) Drain(this);
    }

private:
    static DWORD WINAPI Drain(void* param)
    {
        auto* self = static_cast<CCloser*>(param);
        for (;;) {
            HINTERNET handle = nullptr;
            {
                CLock lock(self->lock_);
                if (self->queue_.empty()) {
                    self->draining_ = false;
                    return 0;
                }
                handle = self->queue_.front();
                self->queue_.pop_front();
            }
            InternetCloseHandle(handle);
        }
    }

    CCriticalSection lock_;
    std::deque<HINTERNET> queue_;
    bool draining_ = false;
};

// Never freed: a close may still run on a thread of the system's pool while the process ends.
CCloser& Closer()
{
    static CCloser* closer = new CCloser;
    return *closer;
}

}  // namespace

void CloseInternetHandleLater(HINTERNET handle)
{
    Closer().Add(handle);
}

CStopToken::CStopToken() : event_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

void CStopToken::Clear()
{
    flag_ = 0;
    if (event_) ResetEvent(event_.Get());
}

void CStopToken::Set()
{
    flag_ = 1;
    if (event_) SetEvent(event_.Get());
    Abort();
}

void CStopToken::Lend(HINTERNET request)
{
    CLock lock(lock_);
    lent_ = request;
}

bool CStopToken::Reclaim()
{
    CLock lock(lock_);
    const bool owned = lent_ != nullptr;
    lent_ = nullptr;
    abortedAt_ = 0;
    return owned;
}

void CStopToken::Abort()
{
    HINTERNET request = nullptr;
    {
        CLock lock(lock_);
        request = lent_;
        lent_ = nullptr;
        if (request) abortedAt_ = std::max<ULONGLONG>(GetTickCount64(), 1);
    }
    if (!request) return;
    CloseInternetHandleLater(request);
    if (watcher_) SetEvent(watcher_);
}
