#include "net/stop_token.h"

namespace {

DWORD WINAPI CloseHandleNow(void* handle)
{
    InternetCloseHandle(static_cast<HINTERNET>(handle));
    return 0;
}

}  // namespace

void CloseInternetHandleLater(HINTERNET handle)
{
    if (!QueueUserWorkItem(CloseHandleNow, handle, WT_EXECUTELONGFUNCTION)) CloseHandleNow(handle);
}

void CStopToken::Set()
{
    flag_ = 1;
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
    return owned;
}

void CStopToken::Abort()
{
    HINTERNET request = nullptr;
    {
        CLock lock(lock_);
        request = lent_;
        lent_ = nullptr;
    }
    if (request) CloseInternetHandleLater(request);
}
