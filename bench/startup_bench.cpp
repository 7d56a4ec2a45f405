// Start-up as the user sees it. From CreateProcess until the login screen's
// first picture is on the screen (its waiting text, read back from the screen),
// and until the login page's request reaches the simulator; beside the bare
// program's first picture at the same place, started from here in the same run.
// Cold rounds, with the system's file cache dropped before each start (when this
// process may), alternate with warm ones, where each program is started once
// unmeasured first so that a cold round before leaves nothing to read from the
// disk. Run with scripts/bench.sh.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "services/storage.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

const COLORREF kWaitingText = RGB(255, 255, 0);
const UINT kCloseClient = WM_USER + 201;

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// Seconds since 1970, the clock of the simulator's log.
double UnixNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return double(ticks - 116444736000000000ULL) / 1e7;
}

// The waiting text's place on the screen: the login screen is centred in the work area.
RECT WaitingTextOnScreen()
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // At the screen's DPI, as the client lays it out.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    auto px = [dpi](int length) { return (length * dpi + 48) / 96; };
    const int x = work.left + (work.right - work.left - px(1241)) / 2;
    const int y = work.top + (work.bottom - work.top - px(680)) / 2;
    return {x + px(395), y + px(339), x + px(395) + px(320), y + px(339) + px(26)};
}

// Empties the system's file cache, so that the next start reads its files from
// the disk: bench.sh does it on the Linux side whenever the file it named in
// PORTICO_DROP_CACHE_FILE appears, and removes the file when done.
bool DropFileCache()
{
    wchar_t request[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"PORTICO_DROP_CACHE_FILE", request, MAX_PATH)) return false;
    HANDLE file = CreateFileW(request, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    for (int i = 0; i < 1000; ++i, Sleep(10))
        if (GetFileAttributesW(request) == INVALID_FILE_ATTRIBUTES) return true;
    return false;
}

// The "time" of the first logged request for path, or 0.
double FirstRequestTime(const std::wstring& path)
{
    const std::string log = sim::Log(path);
    const size_t at = log.find("\"time\": ");
    return at == std::string::npos ? 0 : std::strtod(log.c_str() + at + 8, nullptr);
}

struct Start {
    double painted = -1;    // ms until the first picture is on the screen
    double requested = -1;  // ms until the login page was asked for (the client only)
    // The client's start-up marks: ms since CreateProcess was called, by step, in their order.
    std::vector<std::pair<std::string, double>> marks;
};

// The file the client writes its start-up marks to (PORTICO_START_MARKS), and
// the step of each line in it with its time, made relative to began (seconds
// since 1970). The first mark is the process's creation.
std::wstring MarksFile()
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"portico-start-marks.txt";
}

std::vector<std::pair<std::string, double>> ReadMarks(double began)
{
    std::vector<std::pair<std::string, double>> marks;
    std::ifstream in(MarksFile().c_str());
    std::string line;
    double created = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "created ") == 0) {
            created = std::strtod(line.c_str() + 8, nullptr);
            marks.push_back({"process created", (created - began) * 1000});
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || created == 0) continue;
        marks.push_back({line.substr(tab + 1), (created - began) * 1000 + std::strtod(line.c_str(), nullptr)});
    }
    return marks;
}

Start Measure(const std::wstring& exe, UINT closeMessage, bool cold)
{
    Start start;
    DeleteFileW(MarksFile().c_str());
    const RECT text = WaitingTextOnScreen();
    // The previous program's picture must be gone first.
    for (int i = 0; i < 500 && testenv::ScreenShows(text, kWaitingText); ++i) Sleep(10);
    sim::Reset();
    if (cold && !DropFileCache()) return start;
    PROCESS_INFORMATION process;
    const double began = Now(), beganUnix = UnixNow();
    if (!testenv::StartProcess(L"\"" + exe + L"\"", &process)) return start;
    while (Now() - began < 20) {
        if (testenv::ScreenShows(text, kWaitingText)) {
            start.painted = (Now() - began) * 1000;
            break;
        }
        Sleep(1);
    }
    if (closeMessage == kCloseClient) {
        for (int i = 0; i < 2000; ++i, Sleep(10)) {
            if (const double asked = FirstRequestTime(L"/dqv/wd/index.html")) {
                start.requested = (asked - beganUnix) * 1000;
                break;
            }
        }
    }
    testenv::CloseProcess(process, closeMessage);
    start.marks = ReadMarks(beganUnix);
    return start;
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty() || values.front() < 0) return {-1, -1, -1};
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintRow(const char* what, const Spread& s)
{
    std::printf("  %-34s %8.1f %8.1f %8.1f ms\n", what, s.min, s.median, s.max);
}

// The median time of each mark over the rounds, in the order of the first
// round, with the first picture seen and the request among them.
void PrintMarks(const std::vector<Start>& starts)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> times;
    for (const Start& start : starts) {
        std::map<std::string, int> seen;
        for (const auto& mark : start.marks) {
            // A step marked more than once (each paint) is told apart by its count.
            const int n = ++seen[mark.first];
            const std::string step = n == 1 ? mark.first : mark.first + " #" + std::to_string(n);
            if (!times.count(step)) order.push_back(step);
            times[step].push_back(mark.second);
        }
        times["= picture seen on the screen"].push_back(start.painted);
        times["= request at the simulator"].push_back(start.requested);
    }
    if (order.empty()) return;
    order.push_back("= picture seen on the screen");
    order.push_back("= request at the simulator");
    std::printf("  marks, ms from CreateProcess (medians of the rounds that made them):\n");
    for (const std::string& step : order) {
        std::vector<double>& values = times[step];
        std::sort(values.begin(), values.end());
        std::printf("    %8.1f  %s (%zu)\n", values[values.size() / 2], step.c_str(), values.size());
    }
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
    const std::wstring hosts = L"WebHost=" + host + L"\r\nDownloadHost=" + host + L"\r\nStatHost=" + host + L"\r\n";
    const bool canDrop = DropFileCache();
    const int kRounds = 18;
    std::vector<double> painted[2], requested[2], bare[2];  // [warm, cold]
    std::vector<Start> clients[2];
    // Only the client reads it; marks cost it nothing until it ends.
    SetEnvironmentVariableW(L"PORTICO_START_MARKS", MarksFile().c_str());
    for (int round = 0; round < kRounds; ++round) {
        const bool cold = canDrop && round % 2 == 1;
        DeleteFileW(GetIniPath().c_str());
        WritePrivateProfileSectionW(L"Hosts", hosts.c_str(), GetIniPath().c_str());
        if (!cold) Measure(dir + L"NimboPortico.exe", kCloseClient, false);
        const Start client = Measure(dir + L"NimboPortico.exe", kCloseClient, cold);
        clients[cold].push_back(client);
        painted[cold].push_back(client.painted);
        requested[cold].push_back(client.requested);
        if (!cold) Measure(dir + L"bare_window.exe", WM_CLOSE, false);
        bare[cold].push_back(Measure(dir + L"bare_window.exe", WM_CLOSE, cold).painted);
    }
    DeleteFileW(GetIniPath().c_str());

    bool measured = true;
    std::printf("process start to the first picture on the screen, and to the login page's request\n");
    std::printf("  %-34s %8s %8s %8s\n", "", "min", "median", "max");
    for (int cold = 0; cold < 2; ++cold) {
        if (painted[cold].empty()) {
            std::printf("cold rounds: not run (bench.sh drops the system's file cache only when run as root)\n");
            continue;
        }
        std::printf("%s rounds (%zu)\n", cold ? "cold" : "warm", painted[cold].size());
        const Spread shown = SpreadOf(painted[cold]), asked = SpreadOf(requested[cold]), plain = SpreadOf(bare[cold]);
        PrintRow("NimboPortico.exe, login screen", shown);
        PrintRow("NimboPortico.exe, login request", asked);
        PrintRow("bare program, its window", plain);
        std::printf("  login screen / bare (medians)      %8.2f   (goal <= 1.2)\n", shown.median / plain.median);
        std::printf("  login request / bare (medians)     %8.2f   (goal <= 1.5)\n", asked.median / plain.median);
        PrintMarks(clients[cold]);
        measured = measured && shown.min > 0 && asked.min > 0 && plain.min > 0;
    }
    return measured ? 0 : 1;
}
