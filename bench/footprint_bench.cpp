// Footprint: the client with its login screen up and its download workers
// started, beside a bare one-window program, both started from here in the
// same run. Prints the executables' sizes, each process's private bytes,
// working set, handles and GDI/USER objects, and then the processor time each
// uses over 60 idle seconds, per thread. Under Wine the Linux side's
// context-switch counts of each thread are printed too: every wake-up of a
// thread is one voluntary switch. Run with scripts/bench.sh, which starts the
// simulator.

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "services/storage.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

const DWORD kIdleMs = 60000;

struct Found {
    DWORD processId;
    HWND placed;
};

BOOL CALLBACK FindPlacedLogin(HWND window, LPARAM param)
{
    auto* found = reinterpret_cast<Found*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    RECT r = {};
    GetWindowRect(window, &r);
    // The login window is the one the backdrop owns; placed once it is in view.
    if (owner == found->processId && wcscmp(name, L"NimboPortico") == 0 && GetWindow(window, GW_OWNER) &&
        IsWindowVisible(window) && r.left > -1000)
        found->placed = window;
    return TRUE;
}

// Each program is started with an argument of its own, which tells its Linux
// process from any other of the same name.
std::wstring Marker(const wchar_t* exeName)
{
    return L"/bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + exeName;
}

PROCESS_INFORMATION Start(const std::wstring& exe, const wchar_t* exeName)
{
    PROCESS_INFORMATION process = {};
    testenv::StartProcess(L"\"" + exe + L"\" " + Marker(exeName), &process);
    return process;
}

const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";

// The platform's browser, played by the bare program, so that a link opened
// by the client starts no real browser.
bool InstallStandInBrowser(const std::wstring& bare, const std::wstring& folder)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW(bare.c_str(), (folder + L"\\TovraExplorer.exe").c_str(), FALSE)) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG set = RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                    DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

void RemoveStandInBrowser(const std::wstring& folder)
{
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, KEY_WOW64_32KEY, 0);
    testenv::RemoveTree(folder);
}

BOOL CALLBACK CloseStandInBrowser(HWND window, LPARAM)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (wcscmp(name, L"BareWindow") == 0) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// A click of the pointer at a screen point.
void ClickAt(POINT at)
{
    SetCursorPos(at.x, at.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

double MiB(SIZE_T bytes)
{
    return double(bytes) / (1024 * 1024);
}

double FileMiB(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return double((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / (1024 * 1024);
}

void PrintMemory(const char* name, HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    // The commit charge is the private bytes; Wine fills only the older field,
    // and reports no handle or GDI/USER counts (0).
    const SIZE_T privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    std::printf("  %-22s %9.1f %9.1f %9.1f %8lu %5lu %5lu\n", name, MiB(privateBytes), MiB(counters.WorkingSetSize),
                MiB(counters.PeakWorkingSetSize), handles, GetGuiResources(process, GR_GDIOBJECTS),
                GetGuiResources(process, GR_USEROBJECTS));
}

unsigned long long Ticks(const FILETIME& t)
{
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

double ProcessCpuMs(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    return double(Ticks(kernel) + Ticks(user)) / 10000.0;
}

double Used(const std::map<DWORD, double>& before, const std::map<DWORD, double>& after)
{
    double used = 0;
    for (const auto& entry : after) {
        const auto earlier = before.find(entry.first);
        used += entry.second - (earlier == before.end() ? 0 : earlier->second);
    }
    return used;
}

// ---- the Linux side, seen through Wine's Z: drive

std::string ReadText(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
}

// The Linux process whose command line is the executable's with its marker;
// empty when none (or when this is not Wine).
std::wstring LinuxProcessDir(const wchar_t* exeName)
{
    std::string marker;
    for (wchar_t c : Marker(exeName)) marker += char(c);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return std::wstring();
    std::string wanted;
    for (const wchar_t* p = exeName; *p; ++p) wanted += char(*p);
    std::wstring dir;
    do {
        if (data.cFileName[0] < L'0' || data.cFileName[0] > L'9') continue;
        const std::wstring candidate = std::wstring(L"Z:\\proc\\") + data.cFileName;
        const std::string commandLine = ReadText(candidate + L"\\cmdline");
        const size_t end = commandLine.find('\0');
        const std::string first = commandLine.substr(0, end);
        const std::string second = end == std::string::npos ? std::string() : commandLine.substr(end + 1).c_str();
        if (first.size() >= wanted.size() && second == marker &&
            _stricmp(first.substr(first.size() - wanted.size()).c_str(), wanted.c_str()) == 0) {
            dir = candidate;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return dir;
}

long long Field(const std::string& status, const char* name)
{
    const size_t at = status.find(name);
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + strlen(name));
}

struct LinuxThread {
    std::string name;
    long long voluntary, involuntary;
};

std::map<std::wstring, LinuxThread> LinuxThreads(const std::wstring& processDir)
{
    std::map<std::wstring, LinuxThread> threads;
    if (processDir.empty()) return threads;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((processDir + L"\\task\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return threads;
    do {
        if (data.cFileName[0] < L'0' || data.cFileName[0] > L'9') continue;
        const std::wstring task = processDir + L"\\task\\" + data.cFileName;
        const std::string status = ReadText(task + L"\\status");
        std::string name = ReadText(task + L"\\comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        threads[data.cFileName] = {name, Field(status, "voluntary_ctxt_switches:"),
                                   Field(status, "nonvoluntary_ctxt_switches:")};
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return threads;
}

void PrintWakeUps(const char* name, const std::map<std::wstring, LinuxThread>& before,
                  const std::map<std::wstring, LinuxThread>& after)
{
    long long total = 0;
    std::printf("  %s: %u Linux threads\n", name, unsigned(after.size()));
    for (const auto& entry : after) {
        const auto earlier = before.find(entry.first);
        if (earlier == before.end()) continue;
        const long long woke = entry.second.voluntary - earlier->second.voluntary;
        const long long preempted = entry.second.involuntary - earlier->second.involuntary;
        total += woke;
        if (woke > 0 || preempted > 0)
            std::printf("    thread %-8ls %-16s woke %6lld times, preempted %4lld\n", entry.first.c_str(),
                        entry.second.name.c_str(), woke, preempted);
    }
    std::printf("    all threads: %lld wake-ups in %lu s (%.2f per second)\n", total, kIdleMs / 1000,
                double(total) * 1000.0 / kIdleMs);
}

}  // namespace

int main()
{
    if (!testenv::SimPort()) {
        std::printf("PORTICO_SIM_PORT is not set; run scripts/bench.sh\n");
        return 2;
    }
    const std::wstring dir = testenv::ExeDirectory();
    const std::wstring client = dir + L"NimboPortico.exe", bare = dir + L"bare_window.exe";

    const std::wstring host = L"127.0.0.1:" + std::to_wstring(testenv::SimPort());
    DeleteFileW(GetIniPath().c_str());
    const std::wstring hosts = L"WebHost=" + host + L"\r\nDownloadHost=" + host + L"\r\nStatHost=" + host +
                               L"\r\nPresenceHost=" + host + L"\r\n";
    WritePrivateProfileSectionW(L"Hosts", hosts.c_str(), GetIniPath().c_str());

    std::printf("executable size\n");
    std::printf("  NimboPortico.exe:        %6.2f MiB\n", FileMiB(client));
    std::printf("  bare_window.exe:         %6.2f MiB\n", FileMiB(bare));

    const std::wstring browserFolder = testenv::ExeDirectory() + L"bench-browser";
    if (!InstallStandInBrowser(bare, browserFolder)) {
        std::printf("the stand-in for the platform's browser could not be installed\n");
        return 1;
    }
    PROCESS_INFORMATION clientProcess = Start(client, L"NimboPortico.exe");
    Found found = {clientProcess.dwProcessId, nullptr};
    for (int i = 0; i < 600 && !found.placed; ++i) {
        Sleep(50);
        EnumWindows(FindPlacedLogin, reinterpret_cast<LPARAM>(&found));
    }
    // The page never completes under Wine, so nothing would start the download
    // workers: the official-site link does (a presence report goes out).
    RECT login = {};
    if (found.placed) GetWindowRect(found.placed, &login);
    bool workers = false;
    for (int attempt = 0; found.placed && attempt < 5 && !workers; ++attempt) {
        Sleep(1000);  // the screen takes input once its page's control is there
        ClickAt({login.left + 272, login.top + 108});
        workers = testenv::PumpUntil([] { return !sim::Log(L"/web/ajax70").empty(); }, 3000);
    }
    Sleep(500);
    EnumWindows(CloseStandInBrowser, 0);
    if (!workers) {
        std::printf(found.placed ? "the client's workers did not start\n" : "the client's login screen did not come up\n");
        testenv::CloseProcess(clientProcess, WM_USER + 201);
        RemoveStandInBrowser(browserFolder);
        return 1;
    }
    PROCESS_INFORMATION bareProcess = Start(bare, L"bare_window.exe");
    // Nobody is using either program: the pointer rests in a corner, away from
    // both windows, so no mouse tracking runs while they idle.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    Sleep(5000);  // both settle: the version check and the activity report are done by now

    std::printf("memory with the login screen up and the workers started, %s\n", "5 s after a link was opened");
    std::printf("  %-22s %9s %9s %9s %8s %5s %5s\n", "", "private", "working", "peak WS", "handles", "GDI", "USER");
    std::printf("  %-22s %9s %9s %9s\n", "", "MiB", "set MiB", "MiB");
    PrintMemory("NimboPortico.exe", clientProcess.hProcess);
    PrintMemory("bare_window.exe", bareProcess.hProcess);

    const std::wstring clientLinux = LinuxProcessDir(L"NimboPortico.exe");
    const std::wstring bareLinux = LinuxProcessDir(L"bare_window.exe");
    const auto clientThreadsBefore = testenv::ThreadCpuMs(clientProcess.dwProcessId);
    const auto bareThreadsBefore = testenv::ThreadCpuMs(bareProcess.dwProcessId);
    const auto clientLinuxBefore = LinuxThreads(clientLinux), bareLinuxBefore = LinuxThreads(bareLinux);
    const double clientCpuBefore = ProcessCpuMs(clientProcess.hProcess);
    const double bareCpuBefore = ProcessCpuMs(bareProcess.hProcess);
    Sleep(kIdleMs);
    double clientCpu = ProcessCpuMs(clientProcess.hProcess) - clientCpuBefore;
    double bareCpu = ProcessCpuMs(bareProcess.hProcess) - bareCpuBefore;
    const auto clientThreadsAfter = testenv::ThreadCpuMs(clientProcess.dwProcessId);
    const auto bareThreadsAfter = testenv::ThreadCpuMs(bareProcess.dwProcessId);
    const auto clientLinuxAfter = LinuxThreads(clientLinux), bareLinuxAfter = LinuxThreads(bareLinux);
    // Wine reports no process times for another process; its threads' times add up to them.
    if (clientCpu <= 0) clientCpu = Used(clientThreadsBefore, clientThreadsAfter);
    if (bareCpu <= 0) bareCpu = Used(bareThreadsBefore, bareThreadsAfter);

    std::printf("processor time over %lu idle seconds, login screen up, workers started\n", kIdleMs / 1000);
    std::printf("  NimboPortico.exe:        %8.1f ms\n", clientCpu);
    std::printf("  bare_window.exe:         %8.1f ms\n", bareCpu);
    std::printf("  per thread of the client (Windows thread ids):\n");
    for (const auto& entry : clientThreadsAfter) {
        const auto earlier = clientThreadsBefore.find(entry.first);
        const double used = entry.second - (earlier == clientThreadsBefore.end() ? 0 : earlier->second);
        std::printf("    thread %5lu  %8.1f ms\n", entry.first, used);
    }
    if (!clientLinux.empty()) {
        std::printf("wake-ups over the same %lu s (Linux voluntary context switches)\n", kIdleMs / 1000);
        PrintWakeUps("NimboPortico.exe", clientLinuxBefore, clientLinuxAfter);
        PrintWakeUps("bare_window.exe", bareLinuxBefore, bareLinuxAfter);
    }

    testenv::CloseProcess(bareProcess, WM_CLOSE);
    testenv::CloseProcess(clientProcess, WM_USER + 201);  // WM_CLOSE_CLIENT
    RemoveStandInBrowser(browserFolder);
    DeleteFileW(GetIniPath().c_str());
    return 0;
}
