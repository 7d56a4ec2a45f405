#include "base/start_marks.h"

#include <windows.h>

#include <cstdio>

namespace {

const int kMaxMarks = 64;

struct CMark {
    const char* step;
    LONGLONG counter;
    DWORD thread;
};

// Constant-initialised, so marks made from any static constructor find it ready.
struct CMarks {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    bool on = false;
    wchar_t file[MAX_PATH] = {};
    // The counter and the system clock read together, and the process's creation.
    LONGLONG originCounter = 0;
    ULONGLONG originTime = 0, created = 0;
    volatile LONG count = 0;
    CMark marks[kMaxMarks] = {};
} g_marks;

ULONGLONG Ticks(const FILETIME& time)
{
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

BOOL CALLBACK Begin(PINIT_ONCE, PVOID, PVOID*)
{
    const DWORD length = GetEnvironmentVariableW(L"PORTICO_START_MARKS", g_marks.file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;  // unset, or no path this can open
    // Windows 8's precise clock where there is one; the plain one is as fine under Wine.
    using PreciseTime = void(WINAPI*)(LPFILETIME);
    const auto precise = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now = {}, created = {}, unused[3];
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    precise ? precise(&now) : GetSystemTimeAsFileTime(&now);
    GetProcessTimes(GetCurrentProcess(), &created, &unused[0], &unused[1], &unused[2]);
    g_marks.originCounter = counter.QuadPart;
    g_marks.originTime = Ticks(now);
    g_marks.created = Ticks(created);
    g_marks.on = true;
    return TRUE;
}

}  // namespace

void StartMark(const char* step)
{
    InitOnceExecuteOnce(&g_marks.once, Begin, nullptr, nullptr);
    if (!g_marks.on) return;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const LONG at = InterlockedIncrement(&g_marks.count) - 1;
    if (at < kMaxMarks) g_marks.marks[at] = {step, counter.QuadPart, GetCurrentThreadId()};
}

void WriteStartMarks()
{
    InitOnceExecuteOnce(&g_marks.once, Begin, nullptr, nullptr);
    if (!g_marks.on) return;
    g_marks.on = false;
    FILE* out = _wfopen(g_marks.file, L"w");
    if (!out) return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double origin = double(g_marks.originTime - g_marks.created) / 1e4;
    // The creation on the clock of 1970, for a reader that started the process.
    std::fprintf(out, "created %.6f\n", double(g_marks.created - 116444736000000000ULL) / 1e7);
    const LONG count = g_marks.count < kMaxMarks ? g_marks.count : kMaxMarks;
    const DWORD mainThread = count ? g_marks.marks[0].thread : 0;
    for (LONG i = 0; i < count; ++i) {
        const CMark& mark = g_marks.marks[i];
        if (!mark.step) continue;  // a mark being made as the process ends
        const double ms = origin + double(mark.counter - g_marks.originCounter) * 1000.0 / double(frequency.QuadPart);
        std::fprintf(out, "%.2f\t%s%s\n", ms, mark.step, mark.thread == mainThread ? "" : " (thread)");
    }
    std::fclose(out);
}
