// Download throughput: bodies of 1, 20 and 200 MiB from the platform simulator
// through the client's pool and task code, and through a bare WinINet loop with
// a 64 KiB buffer, first as fast as loopback carries them, then at the pace of
// a 1 Gbit/s line (the simulator's ?mbit=1000, the same for both sides); then a
// run of 1 000 small requests through the pool and through a bare loop that
// reuses one session. Both sides send the client's cache flags, so that neither
// pays for writing the user's URL cache. Prints min/median/max of each, the
// ratios of the medians, the processor time per MiB of each side (this
// process, and wineserver's when scripts/bench.sh names it) and the peak
// working set. Run with scripts/bench.sh, which starts the simulator.

#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/system.h"
#include "net/download_pool.h"

namespace {

const unsigned long long kMiB = 1024 * 1024;
const DWORD kCacheFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD;
const int kSmallRequests = 1000;

std::wstring SimUrl(const std::wstring& pathAndQuery)
{
    const char* port = std::getenv("PORTICO_SIM_PORT");
    return L"http://127.0.0.1:" + std::wstring(port, port + strlen(port)) + pathAndQuery;
}

// mbit 0: as fast as the simulator sends.
std::wstring BodyUrl(unsigned long long bytes, int mbit)
{
    return SimUrl(L"/_fault/large/" + std::to_wstring(bytes) + L"/body.bin" +
                  (mbit ? L"?mbit=" + std::to_wstring(mbit) : std::wstring()));
}

// Processor time of this process, in ms.
double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// wineserver's processor time in ms, from /proc (its pid in PORTICO_WINESERVER_PID); -1 when unknown.
double WineserverCpuMs()
{
    const char* pid = std::getenv("PORTICO_WINESERVER_PID");
    if (!pid || !*pid) return -1;
    const std::string path = std::string("Z:\\proc\\") + pid + "\\stat";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = 0;
    // Fields after the command's closing parenthesis: state is the 3rd field, utime the 14th, stime the 15th.
    const char* rest = std::strrchr(text, ')');
    if (!rest) return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) * 10.0;  // the kernel's 100 ticks a second
}

// Processor time spent while a measured call runs.
struct CCpu {
    double process = 0, server = 0;
};

class CCpuMeter {
public:
    explicit CCpuMeter(CCpu& total) : total_(total), process_(ProcessCpuMs()), server_(WineserverCpuMs()) {}
    ~CCpuMeter()
    {
        total_.process += ProcessCpuMs() - process_;
        const double server = WineserverCpuMs();
        if (server >= 0 && server_ >= 0) total_.server += server - server_;
        else total_.server = -1;
    }

private:
    CCpu& total_;
    double process_, server_;
};

std::wstring SmallUrl(int n)
{
    return SimUrl(L"/ps.gif?n=" + std::to_wstring(n));
}

double Now()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

struct CSpread {
    double min, median, max;
};

CSpread Spread(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2], seconds.back()};
}

// Counts done events until the expected number came; any failure is kept.
struct CDone {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LONG expected = 0;
    volatile LONG count = 0;
    volatile LONG failures = 0;
    ~CDone() { CloseHandle(event); }
};

int OnDone(void* context, int, int event, int result, intptr_t)
{
    if (event != DOWNLOAD_EVENT_DONE) return 0;
    CDone* done = static_cast<CDone*>(context);
    if (result != DOWNLOAD_OK) InterlockedIncrement(&done->failures);
    if (InterlockedIncrement(&done->count) == done->expected) SetEvent(done->event);
    return 0;
}

CDownloadTask Task(const std::wstring& url, const std::wstring& file, unsigned long long maxBytes, CDone& done)
{
    CDownloadTask task;
    task.url = url;
    task.filePath = file;
    task.callback = OnDone;
    task.context = &done;
    task.limits.maxBytes = maxBytes;
    task.limits.deadlineMs = 0;
    return task;
}

// Seconds for one body through the pool, or a negative value on failure.
double BodyThroughPool(CDownloadPool& pool, unsigned long long bytes, int mbit, const std::wstring& file, CCpu& cpu)
{
    CDone done;
    done.expected = 1;
    CCpuMeter meter(cpu);
    const double start = Now();
    pool.QueueTask(Task(BodyUrl(bytes, mbit), file, bytes, done));
    WaitForSingleObject(done.event, INFINITE);
    const double end = Now();
    return done.failures ? -1.0 : end - start;
}

// Reads url to its end with a 64 KiB buffer, into file when one is open; the byte count, or -1.
long long BareGet(HINTERNET session, const std::wstring& url, HANDLE file)
{
    HINTERNET request = InternetOpenUrlW(session, url.c_str(), nullptr, 0, kCacheFlags, 0);
    if (!request) return -1;
    static char buffer[64 * 1024];
    long long total = 0;
    DWORD read = 0;
    while (InternetReadFile(request, buffer, sizeof(buffer), &read) && read > 0) {
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) WriteFile(file, buffer, read, &written, nullptr);
        total += read;
    }
    InternetCloseHandle(request);
    return total;
}

double BodyThroughBareLoop(HINTERNET session, unsigned long long bytes, int mbit, const std::wstring& path,
                           CCpu& cpu)
{
    CCpuMeter meter(cpu);
    const double start = Now();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const long long total = BareGet(session, BodyUrl(bytes, mbit), file);
    CloseHandle(file);
    const double end = Now();
    return total == (long long)bytes ? end - start : -1.0;
}

double SmallThroughPool(CDownloadPool& pool)
{
    CDone done;
    done.expected = kSmallRequests;
    const double start = Now();
    for (int n = 0; n < kSmallRequests; ++n) pool.QueueTask(Task(SmallUrl(n), L"", 64 * 1024, done));
    WaitForSingleObject(done.event, INFINITE);
    const double end = Now();
    return done.failures ? -1.0 : end - start;
}

double SmallThroughBareLoop(HINTERNET session)
{
    const double start = Now();
    for (int n = 0; n < kSmallRequests; ++n)
        if (BareGet(session, SmallUrl(n), INVALID_HANDLE_VALUE) <= 0) return -1.0;
    return Now() - start;
}

void PrintRow(const char* label, const CSpread& seconds, double mib)
{
    if (mib > 0)
        std::printf("  %-26s %7.1f / %7.1f / %7.1f MiB/s   (%.3f / %.3f / %.3f s)\n", label, mib / seconds.max,
                    mib / seconds.median, mib / seconds.min, seconds.min, seconds.median, seconds.max);
    else
        std::printf("  %-26s %.3f / %.3f / %.3f s\n", label, seconds.min, seconds.median, seconds.max);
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
    HINTERNET session = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    const std::wstring file = GetTempDir() + L"portico-bench.bin";

    std::printf("min / median / max; the pool and the bare loop alternate in each round\n");
    int rc = 0;
    struct Size {
        unsigned long long bytes;
        int rounds;
    };
    for (const int mbit : {0, 1000}) {
        for (const Size size : {Size{1 * kMiB, 9}, Size{20 * kMiB, 9}, Size{200 * kMiB, 5}}) {
            std::vector<double> pooled, bare;
            CCpu pooledCpu, bareCpu;
            for (int round = 0; round < size.rounds; ++round) {
                pooled.push_back(BodyThroughPool(pool, size.bytes, mbit, file, pooledCpu));
                bare.push_back(BodyThroughBareLoop(session, size.bytes, mbit, file, bareCpu));
            }
            const char* line = mbit ? "at 1 Gbit/s" : "unshaped loopback";
            if (*std::min_element(pooled.begin(), pooled.end()) <= 0 ||
                *std::min_element(bare.begin(), bare.end()) <= 0) {
                std::printf("%llu MiB, %s: a download failed\n", size.bytes / kMiB, line);
                rc = 1;
                continue;
            }
            const CSpread p = Spread(pooled), b = Spread(bare);
            const double mib = double(size.bytes) / kMiB;
            const double allMib = mib * size.rounds;
            std::printf("%llu MiB body, %s, %d rounds\n", size.bytes / kMiB, line, size.rounds);
            PrintRow("client pool (<= 256 KiB)", p, mib);
            PrintRow("bare loop (64 KiB reads)", b, mib);
            std::printf("  pool rate / bare rate:     %.3f (goal >= 0.95)\n", b.median / p.median);
            std::printf("  processor ms per MiB:      pool %.2f, bare %.2f: %.2f (goal <= 1.5)\n",
                        pooledCpu.process / allMib, bareCpu.process / allMib, pooledCpu.process / bareCpu.process);
            if (pooledCpu.server >= 0 && bareCpu.server >= 0)
                std::printf("  wineserver ms per MiB:     pool %.2f, bare %.2f\n", pooledCpu.server / allMib,
                            bareCpu.server / allMib);
            std::printf("  peak working set:          %.1f MiB\n", double(PeakWorkingSet()) / kMiB);
        }
    }
    DeleteFileW(file.c_str());

    std::vector<double> pooled, bare;
    for (int round = 0; round < 5; ++round) {
        pooled.push_back(SmallThroughPool(pool));
        bare.push_back(SmallThroughBareLoop(session));
    }
    if (*std::min_element(pooled.begin(), pooled.end()) <= 0 || *std::min_element(bare.begin(), bare.end()) <= 0) {
        std::printf("small requests: a request failed\n");
        rc = 1;
    } else {
        const CSpread p = Spread(pooled), b = Spread(bare);
        std::printf("%d small requests (/ps.gif), 5 rounds\n", kSmallRequests);
        PrintRow("client pool (two workers)", p, 0);
        PrintRow("bare loop, one session", b, 0);
        std::printf("  pool time / bare time:     %.3f (goal <= 1.2)\n", p.median / b.median);
    }
    InternetCloseHandle(session);
    return rc;
}
