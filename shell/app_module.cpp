/*
 * Pumps a thread's window messages through a chain of filters and keeps a table of which loop runs
 * on which thread. RunMessageLoop ties the two together: it registers a loop that lives on its own
 * stack, runs it until WM_QUIT and takes it out of the table before the loop is destroyed. The
 * table is guarded by lock_; a loop's filter list has no lock, so it is to be changed on the
 * loop's own thread.
 */
#include "shell/app_module.h"

#include <algorithm>

void CMessageLoop::AddMessageFilter(CMessageFilter* filter)
{
    filters_.push_back(filter);
}

void CMessageLoop::RemoveMessageFilter(CMessageFilter* filter)
{
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

bool CMessageLoop::PreTranslateMessage(MSG* msg)
{
    // A filter must not add or remove filters from inside this call: that would invalidate the
    // iterator.
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
        if ((*it)->PreTranslateMessage(msg)) return true;
    }
    return false;
}

int CMessageLoop::Run()
{
    MSG msg = {};
    for (;;) {
        const BOOL result = GetMessageW(&msg, nullptr, 0, 0);
        if (result == -1) continue;
        if (result == 0) break;
        // The window system sends a change of DPI; a posted one comes from another
        // program, its rectangle's address from anywhere.
        if (msg.message == WM_DPICHANGED) continue;
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

void CAppModule::Init(HINSTANCE instance)
{
    CLock lock(lock_);
    instance_ = instance;
    mainThreadId_ = GetCurrentThreadId();
    loops_.clear();
}

void CAppModule::Term()
{
    CLock lock(lock_);
    loops_.clear();
}

void CAppModule::AddMessageLoop(CMessageLoop* loop)
{
    CLock lock(lock_);
    loops_[GetCurrentThreadId()] = loop;
}

void CAppModule::RemoveMessageLoop()
{
    CLock lock(lock_);
    loops_.erase(GetCurrentThreadId());
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId)
{
    CLock lock(lock_);
    auto it = loops_.find(threadId);
    return it == loops_.end() ? nullptr : it->second;
}

int RunMessageLoop(CAppModule& module, CMessageFilter* filter)
{
    CMessageLoop loop;
    module.AddMessageLoop(&loop);
    loop.AddMessageFilter(filter);
    const int result = loop.Run();
    module.RemoveMessageLoop();
    return result;
}
