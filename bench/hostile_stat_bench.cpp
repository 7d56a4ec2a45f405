// The report runs against hostile statistics hosts, with the client's own
// limits: for each answer and each run mode, the exit code, the time to end,
// the files left in the temporary folder and the peak memory, sampled from
// here every 100 ms (the process's working set and commit charge). Prints
// figures for docs/robustness.md; asserts nothing. Run with scripts/bench.sh,
// which starts the simulator.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "services/storage.h"
#include "services/system.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

// Runs the client once for each pairing of a hostile answer with a run mode, and prints one table
// row per run. The settings file carries the choice of answer: each run rewrites it before the
// client starts, so the order of clearing, writing and starting matters. The parent then polls the
// process until it ends or 90 seconds pass.
struct CHostile {
    const char* name;
    // Path appended to the simulator's host in StatHost, so the setting alone selects the fault.
    const char* fault;
};

const CHostile kAnswers[] = {
    {"endless body", "/_fault/endless"},
    {"Content-Length 10 TiB", "/_fault/huge-length"},
    {"headers, a byte a second", "/_fault/drip-headers/1000"},
    {"body, a byte a second", "/_fault/drip/1000"},
    {"endless headers", "/_fault/endless-headers"},
    {"silent server", "/_fault/delay/3600000"},
};

void WriteSettings(const std::string& statHost)
{
    CreateDirTree(GetDataDir().c_str());
    const std::string text = "[Hosts]\r\nStatHost=" + statHost + "\r\n";
    // CREATE_ALWAYS empties an existing file, so no setting from an earlier run survives beside
    // StatHost.
    HANDLE file = CreateFileW(GetIniPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

double MiB(SIZE_T bytes)
{
    return double(bytes) / (1024 * 1024);
}

}  // namespace

int main()
{
    const std::wstring host = sim::Host();
    // Narrows one character at a time, which is right only while the host is plain ASCII.
    const std::string simHost(host.begin(), host.end());
    const std::wstring files[] = {GetTempDir() + L"InstallStat.tmp", GetTempDir() + L"UninstallStat.tmp"};
    std::printf("%-26s %-15s %5s %8s %6s %10s %10s\n", "answer", "run", "exit", "ended", "files", "peak WS", "peak commit");
    for (const CHostile& answer : kAnswers) {
        for (const wchar_t* mode : {L"/setupsucc", L"/uninstallsucc"}) {
            // A file left by the previous run would otherwise be counted against this one.
            for (const std::wstring& file : files) DeleteFileW(file.c_str());
            WriteSettings(simHost + answer.fault);
            PROCESS_INFORMATION process = {};
            const ULONGLONG start = GetTickCount64();
            if (!testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\" " + mode, &process)) return 1;
            SIZE_T peakWorkingSet = 0, peakCommit = 0;
            bool ended = false;
            while (!ended && GetTickCount64() - start < 90000) {
                // The wait is also the sampling interval, yet it returns as soon as the process
                // ends, so the measured time is not rounded up to 100 ms.
                ended = WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
                PROCESS_MEMORY_COUNTERS counters = {};
                if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof(counters))) {
                    // The system's own peak fields catch a spike that falls between two samples.
                    peakWorkingSet = std::max({peakWorkingSet, counters.WorkingSetSize, counters.PeakWorkingSetSize});
                    peakCommit = std::max({peakCommit, counters.PagefileUsage, counters.PeakPagefileUsage});
                }
            }
            const double seconds = double(GetTickCount64() - start) / 1000;
            DWORD exitCode = 1;
            testenv::WaitForEnd(process.hProcess, 0, &exitCode);
            int left = 0;
            for (const std::wstring& file : files) left += testenv::FileExists(file) ? 1 : 0;
            const std::string run(mode, mode + wcslen(mode));
            std::printf("%-26s %-15s %5s %7.1fs %6d %8.0f MB %8.0f MB\n", answer.name, run.c_str(),
                        ended ? std::to_string(exitCode).c_str() : "-", seconds, left, MiB(peakWorkingSet),
                        MiB(peakCommit));
            // A row can take 90 seconds, so each is shown at once even when the output is
            // redirected.
            std::fflush(stdout);
        }
    }
    return 0;
}
