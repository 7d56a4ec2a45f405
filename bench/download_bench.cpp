// Download throughput: a large body from the platform simulator through the
// client's pool and task code (10 KiB reads), and the same body through a bare
// WinINet loop with a 64 KiB buffer and with a buffer of the client's size.
// Prints the rates, their ratios and the peak working set.
// Run with scripts/bench.sh, which starts the simulator.

#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/global_module.h"
#include "app/system.h"
#include "net/download_pool.h"

namespace {

const unsigned long long kMiB = 1024 * 1024;

std::wstring BodyUrl(unsigned long long bytes)
{
    const char* port = std::getenv("PORTICO_SIM_PORT");
    return L"http://127.0.0.1:" + std::wstring(port, port + strlen(port)) + L"/_fault/large/" +
           std::to_wstring(bytes) + L"/body.bin";
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

struct Done {
    HANDLE event;
    int result;
};

int OnDone(void* context, int, int event, int result, intptr_t)
{
    if (event != DOWNLOAD_EVENT_DONE) return 0;
    Done* done = static_cast<Done*>(context);
    done->result = result;
    SetEvent(done->event);
    return 0;
}

// Seconds for one download through the pool, or a negative value on failure.
double ThroughPool(CDownloadPool& pool, unsigned long long bytes, const std::wstring& file)
{
    Done done = {CreateEventW(nullptr, FALSE, FALSE, nullptr), 1};
    CDownloadTask task;
    task.url = BodyUrl(bytes);
    task.filePath = file;
    task.callback = OnDone;
    task.context = &done;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    pool.QueueTask(task);
    WaitForSingleObject(done.event, INFINITE);
    QueryPerformanceCounter(&end);
    CloseHandle(done.event);
    return done.result == DOWNLOAD_OK ? Seconds(start, end) : -1.0;
}

double ThroughBareLoop(unsigned long long bytes, const std::wstring& file, size_t bufferSize)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    HINTERNET root = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlW(root, BodyUrl(bytes).c_str(), nullptr, 0, 0, 0);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::vector<char> buffer(bufferSize);
    unsigned long long total = 0;
    DWORD read = 0;
    while (request && InternetReadFile(request, buffer.data(), DWORD(buffer.size()), &read) && read > 0) {
        DWORD written = 0;
        WriteFile(out, buffer.data(), read, &written, nullptr);
        total += read;
    }
    CloseHandle(out);
    if (request) InternetCloseHandle(request);
    InternetCloseHandle(root);
    QueryPerformanceCounter(&end);
    return total == bytes ? Seconds(start, end) : -1.0;
}

}  // namespace

int main()
{
    if (!std::getenv("PORTICO_SIM_PORT")) {
        std::printf("PORTICO_SIM_PORT is not set; run scripts/bench.sh\n");
        return 2;
    }
    CGlobalModule app(L"bench.exe");
    CDownloadPool& pool = *app.pDownloadPool;
    pool.Start();
    const std::wstring file = GetTempDir() + L"portico-bench.bin";

    const unsigned long long small = 20 * kMiB, large = 200 * kMiB;
    ThroughPool(pool, small, file);
    const size_t peakAfterSmall = PeakWorkingSet();
    const double pool200 = ThroughPool(pool, large, file);
    const size_t peakAfterLarge = PeakWorkingSet();
    const double bare64 = ThroughBareLoop(large, file, 64 * 1024);
    const double bare10 = ThroughBareLoop(large, file, 10240);
    DeleteFileW(file.c_str());
    if (pool200 <= 0 || bare64 <= 0 || bare10 <= 0) {
        std::printf("a download failed (pool %.2f s, bare loops %.2f s, %.2f s)\n", pool200, bare64, bare10);
        return 1;
    }

    auto rate = [&](double seconds) { return double(large) / kMiB / seconds; };
    std::printf("200 MiB body from the simulator\n");
    std::printf("  client pool (10 KiB reads):     %7.1f MiB/s  (%.2f s)\n", rate(pool200), pool200);
    std::printf("  bare WinINet loop (64 KiB):     %7.1f MiB/s  (%.2f s)\n", rate(bare64), bare64);
    std::printf("  bare WinINet loop (10 KiB):     %7.1f MiB/s  (%.2f s)\n", rate(bare10), bare10);
    std::printf("  pool / bare loop, 64 KiB:       %7.3f\n", rate(pool200) / rate(bare64));
    std::printf("  pool / bare loop, same buffer:  %7.3f\n", rate(pool200) / rate(bare10));
    std::printf("  peak working set after 20 MiB:  %6.1f MiB\n", double(peakAfterSmall) / kMiB);
    std::printf("  peak working set after 200 MiB: %6.1f MiB\n", double(peakAfterLarge) / kMiB);
    return 0;
}
