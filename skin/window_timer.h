#pragma once

#include <windows.h>

// A one-shot timer on a window. Any program can post WM_TIMER with any id, so
// only the timer's own message once its time has come counts; an early or a
// forged one changes nothing.
class CWindowTimer {
public:
    explicit CWindowTimer(UINT_PTR id) : id_(id) {}
    CWindowTimer(const CWindowTimer&) = delete;
    CWindowTimer& operator=(const CWindowTimer&) = delete;

    // Starts it anew: it fires once, ms from now.
    void Start(HWND window, DWORD ms);
    void Stop(HWND window);
    bool Running() const { return running_; }
    // True for the WM_TIMER (wParam id) that ends its wait; the timer is stopped then.
    bool Fired(HWND window, WPARAM id);

private:
    UINT_PTR id_;
    bool running_ = false;
    DWORD startedAt_ = 0, waitMs_ = 0;
};
