// Repetition: 200 openings and closings of the game window, 200 of the account
// popup, 1 000 queued beacons and 100 cache cleanings, in one process with the
// real login screen, against the platform simulator. Prints the process's
// handle count, GDI and USER objects and private bytes along the way: a leak
// shows as a figure that keeps growing after the first rounds.
// Run with scripts/bench.sh, which starts the simulator.

#include <windows.h>
#include <ole2.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "shell/global_module.h"
#include "services/messages.h"
#include "shell/shared_window.h"
#include "services/storage.h"
#include "stats/beacons.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

struct Sample {
    DWORD handles, gdi, user;
    double privateMiB, workingSetMiB;
};

// Where the system does not count them (Wine reports 0), handles and GDI objects
// are counted by asking after every handle value in the range they take there.
DWORD ProbedHandles()
{
    DWORD count = 0;
    for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

DWORD ProbedGdiObjects()
{
    DWORD count = 0;
    for (ULONG_PTR value = 4; value < 0x20000; value += 4)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(value))) ++count;
    return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM param)
{
    ++*reinterpret_cast<DWORD*>(param);
    EnumChildWindows(window, CountWindow, param);
    return TRUE;
}

// Windows of this thread with all their children: the USER objects that the
// screens make, where the system does not count USER objects.
DWORD CountedWindows()
{
    DWORD count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

bool g_probed = false;

Sample Measure()
{
    Sample s = {};
    GetProcessHandleCount(GetCurrentProcess(), &s.handles);
    s.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    s.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (s.handles == 0 && s.gdi == 0 && s.user == 0) {
        g_probed = true;
        s.handles = ProbedHandles();
        s.gdi = ProbedGdiObjects();
        s.user = CountedWindows();
    }
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    // The commit charge is the private bytes; Wine fills only the older field.
    s.privateMiB = double(counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage) / (1024 * 1024);
    s.workingSetMiB = double(counters.WorkingSetSize) / (1024 * 1024);
    return s;
}

void Print(const char* phase, int round, const Sample& s)
{
    std::printf("  %-14s %5d   %7lu %6lu %6lu %10.1f %10.1f\n", phase, round, s.handles, s.gdi, s.user,
                s.privateMiB, s.workingSetMiB);
    std::fflush(stdout);
}

void Pump(DWORD ms)
{
    testenv::PumpUntil([] { return false; }, ms);
}

bool Reported(int round, int rounds)
{
    return round == 1 || round == 2 || round == 5 || round == 10 || round % 50 == 0 || round == rounds;
}

int CountLines(const std::string& text)
{
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

int main()
{
    if (!testenv::SimPort()) {
        std::printf("PORTICO_SIM_PORT is not set; run scripts/bench.sh\n");
        return 2;
    }
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(testenv::SimPort());
    const std::wstring sim = L"http://" + host;
    DeleteFileW(GetIniPath().c_str());
    const std::wstring hosts = L"WebHost=" + host + L"\r\nLoginHost=" + host + L"\r\nGameHost=" + host +
                               L"\r\nDownloadHost=" + host + L"\r\nStatHost=" + host + L"\r\nPresenceHost=" + host +
                               L"\r\nWeChatHost=" + host + L"\r\n";
    WritePrivateProfileSectionW(L"Hosts", hosts.c_str(), GetIniPath().c_str());

    CoInitialize(nullptr);
    OleInitialize(nullptr);
    int failures = 0;
    {
        CGlobalModule app(L"NimboPortico.exe");
        app.hInstance = GetModuleHandleW(nullptr);
        wcscpy(app.szWindowClass, L"NimboPortico");
        wcscpy(app.szTitle, L"Tovra铁砧王庭");
        RegisterSharedWindowClass(app.hInstance, app.szWindowClass);
        app.OpenLoginScreen();
        Pump(1500);

        const Sample first = Measure();
        if (g_probed)
            std::printf("resources of the process (the system reports none: handles and GDI objects probed,\n"
                        "USER objects counted as this thread's windows and their children)\n");
        else
            std::printf("resources of the process (GetProcessHandleCount, GetGuiResources)\n");
        std::printf("  %-14s %5s   %7s %6s %6s %10s %10s\n", "phase", "round", "handles", "GDI", "USER",
                    "private MiB", "WS MiB");
        Print("login screen", 0, first);

        // The game window: opened as the login page asks for it, closed as its close button does.
        app.formLogin.gameUrl = sim + L"/dqv/wd/play.html?wd_username=bench&wd_entergame=1&wd_server=1";
        const int kGameRounds = 200;
        for (int round = 1; round <= kGameRounds; ++round) {
            PostMessageW(app.GetLoginHwnd(), WM_OPEN_GAME_FORM, 0, 0);
            if (!testenv::PumpUntil([&] { return app.pFormGame != nullptr; }, 10000)) ++failures;
            Pump(20);
            if (app.pFormGame) DestroyWindow(app.pFormGame->GetHwnd());
            Pump(20);  // the object goes with a posted message
            if (Reported(round, kGameRounds)) Print("game window", round, Measure());
        }

        // The account popup, as the login page's QQ link opens it and its close button closes it.
        app.formLogin.popupUrl = sim + L"/qq?client_id=8357";
        const int kPopupRounds = 200;
        for (int round = 1; round <= kPopupRounds; ++round) {
            PostMessageW(app.GetLoginHwnd(), WM_OPEN_QQ_LOGIN_FORM, 0, round % 3);
            if (!testenv::PumpUntil([&] { return app.pFormQQLogin != nullptr; }, 10000)) ++failures;
            Pump(20);
            if (app.pFormQQLogin) DestroyWindow(app.pFormQQLogin->GetHwnd());
            Pump(20);
            if (Reported(round, kPopupRounds)) Print("popup", round, Measure());
        }

        // Beacons: the link beacon of the other-browser kind, queued 1 000 times at once.
        const int kBeacons = 1000;
        sim::Reset();
        app.browserUrl = sim + L"/news.html?from=bench";
        for (int i = 0; i < kBeacons; ++i) SendOtherBrowserBeacon();
        Print("beacons queued", kBeacons, Measure());
        const DWORD queued = GetTickCount();
        int arrived = 0;
        testenv::PumpUntil(
            [&] {
                Sleep(200);
                arrived = CountLines(sim::Log(L"/web/ajax71"));
                return arrived >= kBeacons;
            },
            120000);
        Pump(500);
        std::printf("  (%d of %d beacons arrived in %lu ms)\n", arrived, kBeacons, GetTickCount() - queued);
        if (arrived < kBeacons) ++failures;
        Print("beacons sent", kBeacons, Measure());

        // Cache cleanings from the game window's settings menu command, each
        // with a few pages in the cache and its notice answered.
        PostMessageW(app.GetLoginHwnd(), WM_OPEN_GAME_FORM, 0, 0);
        testenv::PumpUntil([&] { return app.pFormGame != nullptr; }, 10000);
        std::atomic<bool> answering{true};
        std::thread answerer([&] {
            while (answering) {
                if (HWND box = FindWindowW(L"#32770", L"提示")) PostMessageW(box, WM_COMMAND, IDOK, 0);
                Sleep(10);
            }
        });
        const int kCleanings = 100;
        for (int round = 1; app.pFormGame && round <= kCleanings; ++round) {
            for (int page = 0; page < 3; ++page)
                sim::FetchThroughUrlCache(sim + L"/kefu.html?r=" + std::to_wstring(round) + L"&p=" +
                                          std::to_wstring(page));
            app.pFormGame->StartCacheCleaning();
            if (!testenv::PumpUntil([&] { return !app.pFormGame->cleanThread; }, 20000)) ++failures;
            if (Reported(round, kCleanings)) Print("cache cleaning", round, Measure());
        }
        answering = false;
        answerer.join();
        if (app.pFormGame) DestroyWindow(app.pFormGame->GetHwnd());
        Pump(200);
        Print("end", 0, Measure());

        DestroyWindow(app.GetLoginHwnd());
        DestroyWindow(app.GetBackdropHwnd());
        Pump(200);
        app.pDownloadPool->StopAll();
    }
    DeleteFileW(GetIniPath().c_str());
    std::printf("rounds that did not finish: %d\n", failures);
    std::fflush(stdout);
    // The browser control's libraries may take their time unloading under Wine.
    TerminateProcess(GetCurrentProcess(), failures == 0 ? 0 : 1);
    return 0;
}
