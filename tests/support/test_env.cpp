/*
 * Runs processes, waits while serving messages, and reads the screen and files for the tests.
 * RunClientToEnd builds on RunAndWait, which joins StartProcess and WaitForEnd; WaitForEnd closes
 * the process handle, so a handle given to it or to CloseProcess must not be used afterwards.
 * AnswerBox and WaitForLaunches wait inside PumpUntil, which dispatches messages, so window
 * procedures of the calling thread can run during these calls.
 */
#include "tests/support/test_env.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace testenv {

std::wstring ExeDirectory()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    // The separator is kept, so file names can be appended directly. Without one, npos + 1 wraps
    // to 0 and the result is empty.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring ClientExePath()
{
    return ExeDirectory() + L"NimboPortico.exe";
}

std::wstring StandInBrowserDir()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"portico-stand-in";
    static bool copied = false;
    // The flag is set by the copy's success, so a failed copy is tried again on the next call. An
    // existing folder just makes CreateDirectoryW fail, which does no harm.
    if (!copied) {
        CreateDirectoryW(dir.c_str(), nullptr);
        copied = CopyFileW((ExeDirectory() + L"fake-browser\\TovraExplorer.exe").c_str(),
                           (dir + L"\\TovraExplorer.exe").c_str(), FALSE) != FALSE;
    }
    return dir;
}

int SimPort()
{
    const char* text = std::getenv("PORTICO_SIM_PORT");
    return text ? std::atoi(text) : 0;
}

bool StartProcess(const std::wstring& commandLine, PROCESS_INFORMATION* process)
{
    // CreateProcessW may write to its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    *process = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, process))
        return false;
    CloseHandle(process->hThread);
    process->hThread = nullptr;
    return true;
}

namespace {

struct CPosting {
    DWORD processId;
    UINT message;
};

BOOL CALLBACK PostIfOwned(HWND window, LPARAM param)
{
    const auto* posting = reinterpret_cast<const CPosting*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Posting does not wait for the window, so a hung process can't block the test here; the time
    // limit in CloseProcess deals with it.
    if (owner == posting->processId) PostMessageW(window, posting->message, 0, 0);
    return TRUE;
}

}  // namespace

bool CloseProcess(const PROCESS_INFORMATION& process, UINT closeMessage)
{
    // With no process handle there is nothing to end, which counts as success.
    if (!process.hProcess) return true;
    CPosting posting = {process.dwProcessId, closeMessage};
    EnumWindows(PostIfOwned, reinterpret_cast<LPARAM>(&posting));
    return WaitForEnd(process.hProcess, 10000);
}

bool WaitForEnd(HANDLE process, DWORD timeoutMs, DWORD* exitCode)
{
    const bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process, 1);
    // The code has to be read before the handle is closed. A forced end, or a code that can't be
    // read, gives 1.
    if (exitCode && !(ended && GetExitCodeProcess(process, exitCode))) *exitCode = 1;
    CloseHandle(process);
    return ended;
}

bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode)
{
    PROCESS_INFORMATION process;
    if (!StartProcess(commandLine, &process)) return false;
    DWORD code = 1;
    const bool ended = WaitForEnd(process.hProcess, timeoutMs, &code);
    // On a timeout the caller's exitCode keeps its old value; the return value alone tells that
    // the process was ended by force.
    if (ended && exitCode) *exitCode = code;
    return ended;
}

int RunClientToEnd(const std::wstring& arguments, DWORD timeoutMs)
{
    DWORD exitCode = 1;
    if (!RunAndWait(L"\"" + ClientExePath() + L"\" " + arguments, timeoutMs, &exitCode)) return -1;
    return int(exitCode);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is emptied before the condition is tested, so the condition sees what those
        // messages changed. It is tested at least once, even with a timeout of 0.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        // A message ends the wait early. The 20 ms limit is for conditions that change without
        // one, such as a file's contents or a flag set by another thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

std::map<DWORD, double> ThreadCpuMs(DWORD processId)
{
    // FILETIME counts units of 100 ns, so 10000 of them make one millisecond: 25000000 gives 2500.
    auto ms = [](const FILETIME& t) { return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
    std::map<DWORD, double> times;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return times;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system whatever process is asked for, so the
        // owner is checked here. A thread that can't be opened or timed is left out of the map.
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        FILETIME created, exited, kernel, user;
        if (thread && GetThreadTimes(thread, &created, &exited, &kernel, &user))
            times[entry.th32ThreadID] = ms(kernel) + ms(user);
        if (thread) CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return times;
}

bool ScreenShows(const RECT& r, COLORREF colour)
{
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info = {};
    // At 32 bits a row needs no padding, so the pixels can be walked below as one run of width *
    // height. The negative height puts the top row first.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP copy = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool found = false;
    if (copy) {
        const HGDIOBJ old = SelectObject(memory, copy);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        // GDI may batch its drawing; the copy must be finished before the bits are read directly.
        GdiFlush();
        auto within = [](int a, int b) { return std::abs(a - b) < 40; };
        const unsigned char* p = static_cast<const unsigned char*>(bits);
        // The bytes of a pixel lie as blue, green, red and an unused one, hence p[2] for red. A
        // channel that is off by 39 still counts as near, one off by 40 does not.
        for (int i = 0; i < width * height && !found; ++i, p += 4)
            found = within(p[2], GetRValue(colour)) && within(p[1], GetGValue(colour)) && within(p[0], GetBValue(colour));
        SelectObject(memory, old);
        DeleteObject(copy);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return found;
}

std::wstring AnswerBoxIfUp(const wchar_t* title, int button)
{
    HWND box = FindWindowW(L"#32770", title);
    if (!box) return std::wstring();
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    // The text is read before the button is posted, since the box may be gone right after.
    PostMessageW(box, WM_COMMAND, button, 0);
    return text;
}

std::wstring AnswerBox(const wchar_t* title, int button, DWORD timeoutMs)
{
    // The box may come up inside a message this thread dispatches, and is then
    // modal here: another thread watches for it and presses the button.
    std::wstring text;
    std::atomic<bool> done{false};
    std::thread answerer([&] {
        const DWORD start = GetTickCount();
        while ((text = AnswerBoxIfUp(title, button)).empty() && GetTickCount() - start < timeoutMs) Sleep(20);
        // Set after the last write to text; this thread reads text once join has returned, so the
        // two never touch it at once.
        done = true;
    });
    // The extra second lets the answering thread reach its own limit first, so this thread keeps
    // pumping while that one may still need it.
    PumpUntil([&] { return done.load(); }, timeoutMs + 1000);
    answerer.join();
    return text;
}

void SendPointer(POINT screen, DWORD buttons)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute coordinates divide the screen into 65536 steps. Adding 65535 picks the last step
    // inside the pixel, so rounding down does not slip to the one before: at width 1000, x = 1
    // gives 131, which maps back to 1, where a plain division gives 65 and maps to 0.
    input.mi.dx = (screen.x * 65536 + 65535) / GetSystemMetrics(SM_CXSCREEN);
    input.mi.dy = (screen.y * 65536 + 65535) / GetSystemMetrics(SM_CYSCREEN);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    SendInput(1, &input, sizeof(input));
}

std::wstring WaitForLaunches(const std::wstring& path, size_t lines, DWORD timeoutMs)
{
    std::wstring text;
    PumpUntil(
        [&] {
            // Sharing for writing allows the open while the writer still holds the file. A file
            // that is not there yet just means waiting on.
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            text.assign(GetFileSize(file, nullptr) / sizeof(wchar_t), L'\0');
            DWORD read = 0;
            ReadFile(file, &text[0], DWORD(text.size() * sizeof(wchar_t)), &read, nullptr);
            CloseHandle(file);
            // The count must match exactly: with more lines than expected the wait runs to its
            // timeout, and the caller gets them all.
            return size_t(std::count(text.begin(), text.end(), L'\n')) == lines;
        },
        timeoutMs);
    return text;
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Writers are not shared with, so a file that another handle has open for writing also reads
    // as "<missing>".
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return bytes;
}

void RemoveTree(const std::wstring& path)
{
    std::wstring from = path;
    // Folder names such as CTestLog's end in a backslash, which is cut off before the shell gets
    // the name.
    if (!from.empty() && from.back() == L'\\') from.pop_back();
    from.push_back(L'\0');  // the list of names ends with an empty one
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace testenv
