// Time from process start until the client's login window exists and is parked
// off screen, beside the same for a bare program that creates one window; both
// started from here, five times each, in the same run. Run with scripts/bench.sh.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/storage.h"
#include "tests/support/test_env.h"

namespace {

struct Found {
    DWORD processId;
    const wchar_t* className;
    int parked;
};

BOOL CALLBACK CountParked(HWND window, LPARAM param)
{
    Found* found = reinterpret_cast<Found*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    RECT r = {};
    GetWindowRect(window, &r);
    if (owner == found->processId && wcscmp(name, found->className) == 0 && r.left == -2000 && IsWindowVisible(window))
        ++found->parked;
    return TRUE;
}

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// Milliseconds until the program shows `windows` parked windows of the class; -1 on failure.
double TimeToParked(const std::wstring& exe, const wchar_t* className, int windows, UINT closeMessage)
{
    PROCESS_INFORMATION process;
    const double start = Now();
    if (!testenv::StartProcess(L"\"" + exe + L"\"", &process)) return -1;
    double took = -1;
    for (int i = 0; i < 20000; ++i) {
        Found found = {process.dwProcessId, className, 0};
        EnumWindows(CountParked, reinterpret_cast<LPARAM>(&found));
        if (found.parked >= windows) {
            took = (Now() - start) * 1000;
            break;
        }
        Sleep(1);
    }
    testenv::CloseProcess(process, closeMessage);
    return took;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    if (!testenv::SimPort()) {
        std::printf("PORTICO_SIM_PORT is not set; run scripts/bench.sh\n");
        return 2;
    }
    const std::wstring dir = testenv::ExeDirectory();

    const std::wstring host = L"127.0.0.1:" + std::to_wstring(testenv::SimPort());
    const std::wstring hosts = L"WebHost=" + host + L"\r\nDownloadHost=" + host + L"\r\nStatHost=" + host;
    std::vector<double> client, bare;
    for (int round = 0; round < 5; ++round) {
        DeleteFileW(GetIniPath().c_str());
        WritePrivateProfileSectionW(L"Hosts", std::wstring(hosts + L"\r\n").c_str(), GetIniPath().c_str());
        client.push_back(TimeToParked(dir + L"NimboPortico.exe", L"NimboPortico", 2, WM_USER + 201));
        bare.push_back(TimeToParked(dir + L"bare_window.exe", L"BareWindow", 1, WM_CLOSE));
    }
    DeleteFileW(GetIniPath().c_str());
    const double c = Median(client), b = Median(bare);
    std::printf("process start to the login window parked, median of 5\n");
    std::printf("  NimboPortico.exe:           %8.1f ms\n", c);
    std::printf("  bare program, one window:   %8.1f ms\n", b);
    std::printf("  client / bare:              %8.2f\n", c / b);
    return c > 0 && b > 0 ? 0 : 1;
}
