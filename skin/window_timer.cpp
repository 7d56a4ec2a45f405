#include "skin/window_timer.h"

void CWindowTimer::Start(HWND window, DWORD ms)
{
    running_ = SetTimer(window, id_, ms ? ms : 1, nullptr) != 0;
    startedAt_ = GetTickCount();
    waitMs_ = ms;
}

void CWindowTimer::Stop(HWND window)
{
    if (running_) KillTimer(window, id_);
    running_ = false;
}

bool CWindowTimer::Fired(HWND window, WPARAM id)
{
    // Measured as elapsed time, so the tick count's wrap after 49 days does no harm.
    if (id != id_ || !running_ || GetTickCount() - startedAt_ < waitMs_) return false;
    Stop(window);
    return true;
}
