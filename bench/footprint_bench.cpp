// Footprint: the client with its login screen up and its download workers
// started, beside a bare one-window program, both started from here in the
// same run, over a few rounds. Prints the executables' sizes, each process's
// private bytes and working set in every round (with their least, median and
// most), and under Wine where the private bytes lie: the Linux process's
// anonymous pages (what Wine counts as private bytes), mapping by mapping,
// summed by kind. The last round then takes the processor time each uses
// over 60 idle seconds, per thread, and the Linux side's context-switch
// counts of each thread: every wake-up of a thread is one voluntary switch.
// Run with scripts/bench.sh, which starts the simulator; --rounds=N and
// --idle-seconds=N change the defaults (3 and 60).

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "services/storage.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

// In milliseconds, set by main from --idle-seconds. Zero makes RunRound skip the idle part, which
// also keeps PrintWakeUps from dividing by zero.
DWORD g_idleMs = 60000;

// Passed through EnumWindows as its LPARAM: processId is the question, placed the answer, null
// until a window matches.
struct Found {
    DWORD processId;
    HWND placed;
};

// RunRound calls this through EnumWindows every 50 ms until placed is set. It must test the owning
// process as well as the class, since the enumeration covers the top-level windows of every
// program on the desktop.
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
    // The enumeration goes on after a match, so with several matches the last one visited would be
    // kept.
    return TRUE;
}

// Each program is started with an argument of its own, which tells its Linux
// process from any other of the same name.
std::wstring Marker(const wchar_t* exeName)
{
    // For process 1234 and bare_window.exe this gives "/bench-1234-bare_window.exe". Start and
    // LinuxProcessDir both build the marker here and must agree on it to the letter; it has no
    // spaces, so it stays a single argument.
    return L"/bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + exeName;
}

PROCESS_INFORMATION Start(const std::wstring& exe, const wchar_t* exeName)
{
    PROCESS_INFORMATION process = {};
    // The quotes keep a path with spaces together as the first argument, which leaves the marker
    // as the second, where LinuxProcessDir looks for it.
    testenv::StartProcess(L"\"" + exe + L"\" " + Marker(exeName), &process);
    return process;
}

const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";

// The platform's browser, played by the bare program, so that a link opened
// by the client starts no real browser.
bool InstallStandInBrowser(const std::wstring& bare, const std::wstring& folder)
{
    // The result is not checked: a folder left from an earlier run will do, and if there is no
    // folder the copy below fails and reports it.
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW(bare.c_str(), (folder + L"\\TovraExplorer.exe").c_str(), FALSE)) return false;
    HKEY key = nullptr;
    // The key is written in the 32-bit registry view. RemoveStandInBrowser must name the same
    // view, or it would look for the key in another place on 64-bit Windows.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value is in bytes and includes the terminating null: a folder path of
    // 10 characters is stored as 22 bytes.
    const LONG set = RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                    DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// Undoes both halves of InstallStandInBrowser. The whole key goes, not just its Path value, and
// then the folder with the copied program. main calls it once the rounds are over, whether or not
// they succeeded.
void RemoveStandInBrowser(const std::wstring& folder)
{
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, KEY_WOW64_32KEY, 0);
    testenv::RemoveTree(folder);
}

// Recognises the window by class alone, so it would close any bare program on the desktop,
// including the one being measured. RunRound therefore calls it before it starts that one.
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
    // The button events below carry no movement flag, so they act wherever the pointer is and it
    // has to be moved first.
    SetCursorPos(at.x, at.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Press and release go in with one call, so no other input can slip between them.
    SendInput(2, input, sizeof(INPUT));
}

// Binary megabytes: 1,572,864 bytes give 1.5.
double MiB(SIZE_T bytes)
{
    return double(bytes) / (1024 * 1024);
}

// Gives -1 when the file's attributes cannot be read, which shows in the table as a negative size
// instead of stopping the run.
double FileMiB(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The size comes in two 32-bit halves, and the high one must be widened before the shift: high
    // 1 and low 0 are 4096 MiB.
    return double((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / (1024 * 1024);
}

void PrintMemory(const char* name, HANDLE process)
{
    // Zeroed first, so a query that fails prints zeros rather than leftover stack contents.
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

// A FILETIME counts units of 100 ns, split over two 32-bit halves.
unsigned long long Ticks(const FILETIME& t)
{
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Kernel and user time together, in milliseconds: 10,000 ticks are one. A failed query gives -1,
// and since -1 before and -1 after differ by 0, RunRound sees no time used and turns to the sums
// over the threads.
double ProcessCpuMs(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    return double(Ticks(kernel) + Ticks(user)) / 10000.0;
}

// Milliseconds spent between two snapshots keyed by thread id. A thread that is new in the second
// counts in full, and one that has ended drops out. With {5: 10} before and {5: 14, 8: 3} after
// the result is 4 + 3 = 7.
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
    // Write sharing is needed to open a file that something else holds open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // Callers cannot tell a file that would not open from an empty one; for them both mean there
    // is nothing to parse.
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    // Read piece by piece until nothing more comes, because files under /proc report a size of 0
    // and their length cannot be asked for beforehand.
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
    // Narrowing character by character is enough, as the marker is made of digits and plain ASCII
    // file names.
    for (wchar_t c : Marker(exeName)) marker += char(c);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return std::wstring();
    std::string wanted;
    for (const wchar_t* p = exeName; *p; ++p) wanted += char(*p);
    std::wstring dir;
    do {
        // Only directories with a number for a name are processes. In this do-while loop continue
        // jumps to the FindNextFileW condition, so the search still moves on.
        if (data.cFileName[0] < L'0' || data.cFileName[0] > L'9') continue;
        const std::wstring candidate = std::wstring(L"Z:\\proc\\") + data.cFileName;
        const std::string commandLine = ReadText(candidate + L"\\cmdline");
        // cmdline holds the arguments one after another, each ended by a null byte. The text
        // before the first null is the program; c_str() on the rest cuts the second argument off
        // at its own null. Without any null the whole text is the program, and the empty second
        // argument matches no marker.
        const size_t end = commandLine.find('\0');
        const std::string first = commandLine.substr(0, end);
        const std::string second = end == std::string::npos ? std::string() : commandLine.substr(end + 1).c_str();
        // The program's path is compared only by its ending and without regard to case, since the
        // directory may be written in more than one way. The marker has to match exactly.
        if (first.size() >= wanted.size() && second == marker &&
            _stricmp(first.substr(first.size() - wanted.size()).c_str(), wanted.c_str()) == 0) {
            dir = candidate;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return dir;
}

// Finds the first occurrence of the name and reads the number after it, skipping blanks; gives -1
// when the name does not occur. The name has to include its colon, or the number would not be
// reached.
long long Field(const std::string& status, const char* name)
{
    const size_t at = status.find(name);
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + strlen(name));
}

// The counts run from the thread's start, so only the difference between two snapshots says
// anything about the idle time.
struct LinuxThread {
    std::string name;
    long long voluntary, involuntary;
};

// Keyed by the thread id as text, as the directory under task is called. An empty processDir,
// which LinuxProcessDir gives when it finds nothing, leads to an empty map.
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
        // The text "voluntary_ctxt_switches:" is also the tail of "nonvoluntary_ctxt_switches:".
        // The first search still finds the right line, because the kernel writes the voluntary
        // count first and Field stops at the first match.
        threads[data.cFileName] = {name, Field(status, "voluntary_ctxt_switches:"),
                                   Field(status, "nonvoluntary_ctxt_switches:")};
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return threads;
}

// Prints the difference of two LinuxThreads snapshots. Threads that did not move get no line,
// though the thread count at the top includes them.
void PrintWakeUps(const char* name, const std::map<std::wstring, LinuxThread>& before,
                  const std::map<std::wstring, LinuxThread>& after)
{
    long long total = 0;
    std::printf("  %s: %u Linux threads\n", name, unsigned(after.size()));
    for (const auto& entry : after) {
        const auto earlier = before.find(entry.first);
        // A thread that appeared during the interval has no starting count to subtract, so it adds
        // nothing to the total.
        if (earlier == before.end()) continue;
        const long long woke = entry.second.voluntary - earlier->second.voluntary;
        const long long preempted = entry.second.involuntary - earlier->second.involuntary;
        total += woke;
        if (woke > 0 || preempted > 0)
            std::printf("    thread %-8ls %-16s woke %6lld times, preempted %4lld\n", entry.first.c_str(),
                        entry.second.name.c_str(), woke, preempted);
    }
    // 30 wake-ups over 60,000 ms come out as 30 * 1000 / 60000 = 0.50 per second.
    std::printf("    all threads: %lld wake-ups in %lu s (%.2f per second)\n", total, g_idleMs / 1000,
                double(total) * 1000.0 / g_idleMs);
}

// ---- where the private bytes lie: under Wine they are the Linux process's
// anonymous resident pages (RssAnon), which smaps lists mapping by mapping.

struct Mapping {
    // The range includes start and excludes end. The name is empty for a mapping without one, and
    // anonymousKb stays 0 until the mapping's "Anonymous:" line has been read.
    unsigned long long start = 0, end = 0;
    std::string name;
    long long anonymousKb = 0;
};

// In smaps a header line with the address range opens each mapping and its figures follow on lines
// of their own. A header therefore adds an entry, and an "Anonymous:" line belongs to the entry
// added last.
std::vector<Mapping> ReadSmaps(const std::wstring& processDir)
{
    std::vector<Mapping> maps;
    const std::string text = ReadText(processDir + L"\\smaps");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        // sscanf does not count %n or the starred fields in its result, so a full header gives 3.
        // nameAt is set only if the parse got through all the fields before the name, hence the
        // added test that it is above 0.
        int nameAt = 0;
        // Compared at the start of the line with its colon, so that other fields, such as
        // "AnonHugePages:", are not taken for it.
        if (line.compare(0, 10, "Anonymous:") == 0) {
            if (!maps.empty()) maps.back().anonymousKb = std::atoll(line.c_str() + 10);
        } else if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &from, &to, perms, &nameAt) == 3 &&
                   nameAt > 0) {
            Mapping m;
            m.start = from;
            m.end = to;
            // The rest of the line is the name, so a path with spaces stays whole. For an unnamed
            // mapping nothing is left and the name is empty, which Attribute relies on.
            m.name = line.substr(size_t(nameAt));
            maps.push_back(m);
        }
    }
    return maps;
}

// Each Linux thread's stack pointer, from the system call it waits in.
std::vector<unsigned long long> ThreadStackPointers(const std::wstring& processDir)
{
    std::vector<unsigned long long> pointers;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((processDir + L"\\task\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return pointers;
    do {
        if (data.cFileName[0] < L'0' || data.cFileName[0] > L'9') continue;
        std::string text = ReadText(processDir + L"\\task\\" + data.cFileName + L"\\syscall");
        // "nr args... sp pc" or "-1 sp pc"; "running" has none.
        std::vector<std::string> fields;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find_first_of(" \n", at);
            // Two separators in a row, or one at the end, would give an empty field and shift the
            // count from the back.
            if (end > at) fields.push_back(text.substr(at, end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        // Counting from the back suits both forms, as the stack pointer is next to last in each.
        // "-1 0x7ffd1000 0x7f001234" has three fields and gives 0x7ffd1000; "running" has a single
        // field and is passed over, so that thread's stack is not recognised.
        if (fields.size() >= 3) pointers.push_back(std::strtoull(fields[fields.size() - 2].c_str(), nullptr, 16));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return pointers;
}

// Where an executable's image lies, from its PE header (its preferred base:
// a program's image is not moved).
struct ImageRange {
    // A size of 0 means the header could not be read; no mapping with any length fits into such a
    // range.
    unsigned long long base = 0, size = 0;
};

ImageRange ImageOf(const std::wstring& path)
{
    ImageRange range;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return range;
    // Only the first 1024 bytes are read, so a PE header that lies further in gives an empty
    // range.
    unsigned char header[1024] = {};
    DWORD read = 0;
    ReadFile(file, header, sizeof(header), &read, nullptr);
    CloseHandle(file);
    DWORD peAt = 0;
    // The 4 bytes at 0x3c of the DOS header say where the PE header begins.
    if (read >= 0x40) std::memcpy(&peAt, header + 0x3c, 4);
    // The signature takes 4 bytes and the file header 20, so the optional header begins 24 bytes
    // in. In the 32-bit layout it has the image base at 28 and the image size at 56, and 60 is the
    // end of the latter. With the PE header at 128, the base is read at 180, the size at 208, and
    // at least 212 bytes are needed.
    if (peAt + 24 + 60 > read || std::memcmp(header + peAt, "PE\0\0", 4) != 0) return range;
    DWORD base = 0, size = 0;
    std::memcpy(&base, header + peAt + 24 + 28, 4);
    std::memcpy(&size, header + peAt + 24 + 56, 4);
    range.base = base;
    range.size = size;
    return range;
}

// Ignores case. The length test comes first, because a text shorter than the ending would put the
// pointer before its beginning.
bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && _stricmp(text.c_str() + text.size() - n, end) == 0;
}

// Asks about the first address only and lets it stand for the whole mapping. A query that fails
// counts as no, which puts the mapping on the Unix side in Attribute.
bool IsWindowsPrivate(HANDLE process, const Mapping& m)
{
    MEMORY_BASIC_INFORMATION info = {};
    // In a 32-bit build the cast below would cut a higher address down to some unrelated one and
    // get an answer about that.
    if (m.start > 0xffffffffull) return false;
    if (!VirtualQueryEx(process, reinterpret_cast<void*>(uintptr_t(m.start)), &info, sizeof(info))) return false;
    return info.State == MEM_COMMIT && info.Type == MEM_PRIVATE;
}

// KiB of anonymous pages by kind.
struct Attribution {
    // All in KiB, as smaps and status give them.
    long long image = 0, relocated = 0, unixSide = 0, stacks = 0, other = 0, shmem = 0, unixAnonymous = 0;
    unsigned liveStacks = 0;
    std::map<std::string, long long> relocatedBy;  // by file name
    std::vector<std::pair<long long, unsigned long long>> otherRegions;  // KiB, start
    // shmem is left out because it is not anonymous memory. relocatedBy and otherRegions only
    // break down relocated and other, so adding them would count pages twice.
    long long Total() const { return image + relocated + unixSide + unixAnonymous + stacks + other; }
};

// process: asked which unnamed mappings are the Windows side's own memory
// (committed private pages) and which the Unix side's (Wine shows them as
// reserved). Asked before the idle minute only: Wine answers inside the process.
Attribution Attribute(const std::wstring& processDir, const std::wstring& exe, HANDLE process)
{
    Attribution a;
    const std::vector<Mapping> maps = ReadSmaps(processDir);
    const std::vector<unsigned long long> pointers = ThreadStackPointers(processDir);
    const ImageRange image = ImageOf(exe);
    // The first test that fits decides, so each mapping is counted under one kind. The order
    // matters: the named mappings are dealt with before the unnamed ones are told apart by stack
    // pointer and by what Windows says of them.
    for (const Mapping& m : maps) {
        if (m.anonymousKb == 0) continue;
        // The mapping has to lie wholly inside the image. If ImageOf found nothing, base and size
        // are 0, this is false for every mapping, and the executable's pages are sorted by name
        // instead.
        const bool inImage = m.start >= image.base && m.end <= image.base + image.size;
        if (inImage) {
            a.image += m.anonymousKb;
        } else if (EndsWith(m.name, ".dll") || EndsWith(m.name, ".drv") || EndsWith(m.name, ".exe")) {
            a.relocated += m.anonymousKb;
            // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole
            // name is kept.
            a.relocatedBy[m.name.substr(m.name.find_last_of('/') + 1)] += m.anonymousKb;
        } else if (!m.name.empty()) {
            a.unixSide += m.anonymousKb;
        } else if (std::any_of(pointers.begin(), pointers.end(),
                               [&](unsigned long long sp) { return sp >= m.start && sp < m.end; })) {
            // Stacks are picked out before Windows is asked about the mapping; otherwise their
            // pages would end up in one of the two groups below. Several pointers within one
            // mapping still count as one stack.
            a.stacks += m.anonymousKb;
            ++a.liveStacks;
        } else if (!IsWindowsPrivate(process, m)) {
            a.unixAnonymous += m.anonymousKb;
        } else {
            a.other += m.anonymousKb;
            a.otherRegions.push_back({m.anonymousKb, m.start});
        }
    }
    // Sorting through reverse iterators puts the largest region first, and PrintAttribution counts
    // on that when it shows only the first few.
    std::sort(a.otherRegions.rbegin(), a.otherRegions.rend());
    const std::string status = ReadText(processDir + L"\\status");
    a.shmem = Field(status, "RssShmem:");
    return a;
}

// Takes KiB and prints MiB: 2048 and 512 become 2.00, 0.50 and a difference of 1.50, which is
// negative where the bare program has more.
void PrintRow(const char* what, long long client, long long bare)
{
    std::printf("  %-60s %7.2f %7.2f %7.2f\n", what, client / 1024.0, bare / 1024.0, (client - bare) / 1024.0);
}

void PrintAttribution(const Attribution& client, const Attribution& bare)
{
    std::printf("where the private bytes lie (anonymous resident pages, MiB)   %7s %7s %7s\n", "client", "bare",
                "more");
    PrintRow("the executable's image, read into memory", client.image, bare.image);
    PrintRow("system DLLs: pages changed by relocation", client.relocated, bare.relocated);
    std::map<std::string, long long> names = client.relocatedBy;
    // Indexing adds a name found only in the bare program with 0 for the client, and leaves the
    // client's own figures as they are. The loop below then covers the names of both.
    for (const auto& entry : bare.relocatedBy) names[entry.first];
    for (const auto& entry : names) {
        const auto there = bare.relocatedBy.find(entry.first);
        const long long inBare = there == bare.relocatedBy.end() ? 0 : there->second;
        // Only differences of 64 KiB or more, either way, get a line: 100 against 40 is left out,
        // though the row of sums above still contains it.
        if (entry.second - inBare >= 64 || inBare - entry.second >= 64)
            PrintRow(("    " + entry.first).c_str(), entry.second, inBare);
    }
    PrintRow("the Unix side: libraries, its heap and stack", client.unixSide, bare.unixSide);
    PrintRow("the Unix side: other anonymous memory", client.unixAnonymous, bare.unixAnonymous);
    char stacks[80];
    std::snprintf(stacks, sizeof(stacks), "stacks of the live threads (%u and %u)", client.liveStacks,
                  bare.liveStacks);
    PrintRow(stacks, client.stacks, bare.stacks);
    PrintRow("Windows-side private memory (heaps, bitmaps, ...)", client.other, bare.other);
    // The six largest at most, to show where the client's own memory is concentrated; the row
    // above has the sum of all of them.
    for (size_t i = 0; i < client.otherRegions.size() && i < 6; ++i) {
        char region[80];
        std::snprintf(region, sizeof(region), "    of the client's, at %08llx", client.otherRegions[i].second);
        std::printf("  %-60s %7.2f\n", region, client.otherRegions[i].first / 1024.0);
    }
    PrintRow("all (RssAnon)", client.Total(), bare.Total());
    PrintRow("shared memory, not private (window surfaces)", client.shmem, bare.shmem);
}

// The client's threads by the module their start routine is in (the C
// runtime's for the client's own threads, ntdll's for the system thread pool).
std::map<std::wstring, int> ThreadsByStartModule(HANDLE process, DWORD processId)
{
    // The function is looked up in ntdll by name at run time, so its type has to be spelled out
    // here.
    typedef LONG(WINAPI * QueryThread)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    std::map<std::wstring, int> counts;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (!query || snapshot == INVALID_HANDLE_VALUE) return counts;
    THREADENTRY32 entry = {};
    // Thread32First fails unless the structure's size is filled in.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, whichever process is asked for.
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        void* start = nullptr;
        // Stays "?" when the thread cannot be opened or its start address belongs to no module, so
        // that such a thread is still counted.
        std::wstring module = L"?";
        const int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
        if (thread && query(thread, kStartAddress, &start, sizeof(start), nullptr) == 0) {
            MEMORY_BASIC_INFORMATION info = {};
            wchar_t name[MAX_PATH] = {};
            // For an address inside a loaded image the allocation base is where the module was
            // loaded, and that is also its module handle in the process.
            if (VirtualQueryEx(process, start, &info, sizeof(info)) &&
                GetModuleFileNameExW(process, static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH)) {
                module = name;
                module = module.substr(module.find_last_of(L"\\/") + 1);
            }
        }
        if (thread) CloseHandle(thread);
        ++counts[module];
    }
    CloseHandle(snapshot);
    return counts;
}

// Takes a copy, so the caller's values keep their order. With an even number it gives the upper of
// the two middle values: index 2, thus 3, for {1, 2, 3, 4}. Empty input gives 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Paths {
    std::wstring client, bare, browserFolder;
};

// RunRound compares this count for the simulator's log before and after a click; a higher one
// means another report has arrived.
size_t Lines(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// In MiB, one round's worth, from which main builds its lists.
struct RoundFigures {
    double clientPrivate, barePrivate, clientWorkingSet, bareWorkingSet;
};

// Chooses the private figure as PrintMemory does, so the lines of the rounds and the table agree
// on what is measured. If the query fails both results are 0.
SIZE_T PrivateBytes(HANDLE process, SIZE_T* workingSet)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    *workingSet = counters.WorkingSetSize;
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// One round: both programs started, measured and closed; the last one also idles.
bool RunRound(const Paths& paths, int round, bool last, RoundFigures& figures)
{
    // Counted before the client starts, so that reports from earlier rounds are not taken for this
    // one's.
    const size_t reportsBefore = Lines(sim::Log(L"/web/ajax70"));
    PROCESS_INFORMATION clientProcess = Start(paths.client, L"NimboPortico.exe");
    Found found = {clientProcess.dwProcessId, nullptr};
    // Waits up to 600 * 50 ms = 30 s, not counting the enumeration itself, and stops as soon as
    // the window is in place.
    for (int i = 0; i < 600 && !found.placed; ++i) {
        Sleep(50);
        EnumWindows(FindPlacedLogin, reinterpret_cast<LPARAM>(&found));
    }
    // The page never completes under Wine, so nothing would start the download
    // workers: the official-site link does (a presence report goes out).
    RECT login = {};
    if (found.placed) GetWindowRect(found.placed, &login);
    bool workers = false;
    // A click that comes too early is lost, so it is tried up to five times, each with a second's
    // wait before and up to three seconds after, about 20 s in all.
    for (int attempt = 0; found.placed && attempt < 5 && !workers; ++attempt) {
        Sleep(1000);  // the screen takes input once its page's control is there
        // The link's place is measured from the window's top left corner and depends on the layout
        // of the login screen. With the window at (400, 300) the click goes to (672, 408).
        ClickAt({login.left + 272, login.top + 108});
        workers = testenv::PumpUntil([&] { return Lines(sim::Log(L"/web/ajax70")) > reportsBefore; }, 3000);
    }
    Sleep(500);
    EnumWindows(CloseStandInBrowser, 0);
    if (!workers) {
        std::printf(found.placed ? "the client's workers did not start\n"
                                 : "the client's login screen did not come up\n");
        // The bare program has not been started yet at this point, so the client is the only one
        // to close.
        testenv::CloseProcess(clientProcess, WM_USER + 201);
        return false;
    }
    PROCESS_INFORMATION bareProcess = Start(paths.bare, L"bare_window.exe");
    // Nobody is using either program: the pointer rests in a corner, away from
    // both windows, so no mouse tracking runs while they idle.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    Sleep(5000);  // both settle: the version check and the activity report are done by now

    SIZE_T clientWs = 0, bareWs = 0;
    figures.clientPrivate = MiB(PrivateBytes(clientProcess.hProcess, &clientWs));
    figures.barePrivate = MiB(PrivateBytes(bareProcess.hProcess, &bareWs));
    figures.clientWorkingSet = MiB(clientWs);
    figures.bareWorkingSet = MiB(bareWs);
    std::printf("round %d, 5 s after a link was opened: private %.1f and %.1f MiB (%.1f more), working set %.1f "
                "and %.1f MiB\n",
                round, figures.clientPrivate, figures.barePrivate, figures.clientPrivate - figures.barePrivate,
                figures.clientWorkingSet, figures.bareWorkingSet);

    // Looked up once both programs are running. Outside Wine both are empty, and the parts that
    // read from /proc are left out below.
    const std::wstring clientLinux = LinuxProcessDir(L"NimboPortico.exe");
    const std::wstring bareLinux = LinuxProcessDir(L"bare_window.exe");
    if (last) {
        std::printf("memory with the login screen up and the workers started, %s\n", "5 s after a link was opened");
        std::printf("  %-22s %9s %9s %9s %8s %5s %5s\n", "", "private", "working", "peak WS", "handles", "GDI", "USER");
        std::printf("  %-22s %9s %9s %9s\n", "", "MiB", "set MiB", "MiB");
        PrintMemory("NimboPortico.exe", clientProcess.hProcess);
        PrintMemory("bare_window.exe", bareProcess.hProcess);
        // Read before the idle minute: reading smaps wakes neither process.
        if (!clientLinux.empty() && !bareLinux.empty()) {
            PrintAttribution(Attribute(clientLinux, paths.client, clientProcess.hProcess),
                             Attribute(bareLinux, paths.bare, bareProcess.hProcess));
            std::printf("  the client's threads, by where they start:");
            for (const auto& entry : ThreadsByStartModule(clientProcess.hProcess, clientProcess.dwProcessId))
                std::printf(" %ls %d,", entry.first.c_str(), entry.second);
            std::printf("\n");
        }
    }
    if (last && g_idleMs > 0) {
        // The slower snapshots, by thread and from /proc, are taken outside the two readings of
        // process time, which lie closest around the sleep. That keeps the time spent collecting
        // them out of the process figures.
        const auto clientThreadsBefore = testenv::ThreadCpuMs(clientProcess.dwProcessId);
        const auto bareThreadsBefore = testenv::ThreadCpuMs(bareProcess.dwProcessId);
        const auto clientLinuxBefore = LinuxThreads(clientLinux), bareLinuxBefore = LinuxThreads(bareLinux);
        const double clientCpuBefore = ProcessCpuMs(clientProcess.hProcess);
        const double bareCpuBefore = ProcessCpuMs(bareProcess.hProcess);
        Sleep(g_idleMs);
        double clientCpu = ProcessCpuMs(clientProcess.hProcess) - clientCpuBefore;
        double bareCpu = ProcessCpuMs(bareProcess.hProcess) - bareCpuBefore;
        const auto clientThreadsAfter = testenv::ThreadCpuMs(clientProcess.dwProcessId);
        const auto bareThreadsAfter = testenv::ThreadCpuMs(bareProcess.dwProcessId);
        const auto clientLinuxAfter = LinuxThreads(clientLinux), bareLinuxAfter = LinuxThreads(bareLinux);
        // Wine reports no process times for another process; its threads' times add up to them.
        if (clientCpu <= 0) clientCpu = Used(clientThreadsBefore, clientThreadsAfter);
        if (bareCpu <= 0) bareCpu = Used(bareThreadsBefore, bareThreadsAfter);

        std::printf("processor time over %lu idle seconds, login screen up, workers started\n", g_idleMs / 1000);
        std::printf("  NimboPortico.exe:        %8.1f ms\n", clientCpu);
        std::printf("  bare_window.exe:         %8.1f ms\n", bareCpu);
        std::printf("  per thread of the client (Windows thread ids):\n");
        for (const auto& entry : clientThreadsAfter) {
            const auto earlier = clientThreadsBefore.find(entry.first);
            // As in Used, a thread that started during the idle time counts from zero.
            const double used = entry.second - (earlier == clientThreadsBefore.end() ? 0 : earlier->second);
            std::printf("    thread %5lu  %8.1f ms\n", entry.first, used);
        }
        if (!clientLinux.empty()) {
            std::printf("wake-ups over the same %lu s (Linux voluntary context switches)\n", g_idleMs / 1000);
            PrintWakeUps("NimboPortico.exe", clientLinuxBefore, clientLinuxAfter);
            PrintWakeUps("bare_window.exe", bareLinuxBefore, bareLinuxAfter);
        }
    }
    testenv::CloseProcess(bareProcess, WM_CLOSE);
    testenv::CloseProcess(clientProcess, WM_USER + 201);  // WM_CLOSE_CLIENT
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        // At least one round is run: text that is not a number reads as 0 and is raised to 1. If
        // the option is given twice, the last one holds.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            g_idleMs = DWORD(std::max(0, std::atoi(argv[i] + 15))) * 1000;
    }
    if (!testenv::SimPort()) {
        std::printf("PORTICO_SIM_PORT is not set; run scripts/bench.sh\n");
        return 2;
    }
    const std::wstring dir = testenv::ExeDirectory();
    Paths paths = {dir + L"NimboPortico.exe", dir + L"bare_window.exe", dir + L"bench-browser"};

    const std::wstring host = L"127.0.0.1:" + std::to_wstring(testenv::SimPort());
    // Begins without settings from an earlier run; the file is deleted again at the end.
    DeleteFileW(GetIniPath().c_str());
    // All four hosts point to the simulator on this machine, and this is written before the first
    // round starts the client.
    const std::wstring hosts = L"WebHost=" + host + L"\r\nDownloadHost=" + host + L"\r\nStatHost=" + host +
                               L"\r\nPresenceHost=" + host + L"\r\n";
    WritePrivateProfileSectionW(L"Hosts", hosts.c_str(), GetIniPath().c_str());

    std::printf("executable size\n");
    std::printf("  NimboPortico.exe:        %6.2f MiB\n", FileMiB(paths.client));
    std::printf("  bare_window.exe:         %6.2f MiB\n", FileMiB(paths.bare));

    if (!InstallStandInBrowser(paths.bare, paths.browserFolder)) {
        std::printf("the stand-in for the platform's browser could not be installed\n");
        return 1;
    }
    std::vector<double> clientPrivate, barePrivate, more, clientWs, bareWs;
    bool ok = true;
    for (int round = 1; round <= rounds && ok; ++round) {
        RoundFigures figures = {};
        // Only the final round is told it is the last, so the detailed tables and the idle time
        // come once however many rounds there are.
        ok = RunRound(paths, round, round == rounds, figures);
        if (!ok) break;
        clientPrivate.push_back(figures.clientPrivate);
        barePrivate.push_back(figures.barePrivate);
        // The difference is taken within each round, so its median need not be the difference of
        // the medians. Client values 10, 20, 30 and bare values 1, 15, 2 differ by 9, 5 and 28:
        // the median is 9, while the medians are 20 and 2.
        more.push_back(figures.clientPrivate - figures.barePrivate);
        clientWs.push_back(figures.clientWorkingSet);
        bareWs.push_back(figures.bareWorkingSet);
    }
    // The summary needs every round. It also needs lists that are not empty, as the least and most
    // are dereferenced directly; having at least one round ensures that.
    if (ok) {
        auto line = [](const char* what, const std::vector<double>& v) {
            std::printf("  %-34s %6.1f %6.1f %6.1f\n", what, *std::min_element(v.begin(), v.end()), Median(v),
                        *std::max_element(v.begin(), v.end()));
        };
        std::printf("over %d rounds, MiB                  least median   most\n", rounds);
        line("client's private bytes", clientPrivate);
        line("bare program's private bytes", barePrivate);
        line("the client's more", more);
        line("client's working set", clientWs);
        line("bare program's working set", bareWs);
    }
    // Reached after a failed round too, so the registry key, the folder and the settings file do
    // not outlast the run.
    RemoveStandInBrowser(paths.browserFolder);
    DeleteFileW(GetIniPath().c_str());
    return ok ? 0 : 1;
}
