#pragma once

#include <string>

#include "base/win_handles.h"

// One client at a time for each user: a normal start holds a named mutex; a
// second normal start brings the running client forward instead of starting.
class CSingleInstance {
public:
    // Waits up to waitMs for a client that is closing to let go. A name taken
    // by an object of another type, or by a mutex this user may not open,
    // counts as held: it is tried again until waitMs has passed.
    bool Acquire(unsigned waitMs);
    // Lets the next start begin while this client is still ending.
    void Release();

private:
    CUniqueHandle mutex_;
};

// The mutex name for the user running this process.
std::wstring InstanceMutexName();

// Asks the client windows of other processes (of the shared class) to bring
// their screen forward; false when none of them answers.
bool BringRunningClientForward(const wchar_t* className);
