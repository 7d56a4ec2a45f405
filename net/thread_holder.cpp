/*
 * Runs one procedure on one thread; destruction sets the stop flag, which also aborts a lent
 * request, then waits without limit, so the procedure must return once told to stop.
 */
#include "net/thread_holder.h"

#include <process.h>

CThreadHolder::~CThreadHolder()
{
    stop_.Set();
    if (thread_) {
        WaitForSingleObject(thread_.Get(), INFINITE);
        thread_.Reset();
    }
}

bool CThreadHolder::Start(Procedure procedure, void* argument)
{
    procedure_ = procedure;
    argument_ = argument;
    // A token is born set, so it is cleared before the thread exists; otherwise the procedure
    // could see a stop at once.
    stop_.Clear();
    thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Entry, this, 0, nullptr)));
    return bool(thread_);
}

unsigned __stdcall CThreadHolder::Entry(void* holder)
{
    CThreadHolder* self = static_cast<CThreadHolder*>(holder);
    if (self->procedure_) self->procedure_(self->argument_);
    return 0;
}
