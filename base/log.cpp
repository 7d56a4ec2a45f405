// The log's calls only touch memory: a line is formatted on the caller's
// thread and appended, under the lock, to a queue of bounded size. The writer
// thread sleeps on a condition that the first line into an empty queue wakes
// (no kernel object: a system call only when the writer is asleep), gathers
// a burst for a moment, then swaps the queue out and appends it with one
// WriteFile. It opens the file for each batch, appending and sharing
// everything, so that another run of the client (an installer's report) can
// append as well, the file can be renamed aside while open, and nothing holds
// the data folder between batches.

#include "base/log.h"

#include <windows.h>
#include <process.h>

#include <algorithm>
#include <charconv>

#include "base/paths.h"
#include "base/win_handles.h"

namespace {

const wchar_t kLogName[] = L"Portico.log";
const wchar_t kRotatedName[] = L"Portico.log.1";
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const size_t kByteOrderMarkLength = sizeof(kByteOrderMark) - 1;
// A burst of lines (the start, a page's requests) goes out as one write.
const DWORD kGatherMs = 100;
// The longest text in UTF-8 (three bytes a character at most), and the
// prefix, the drop note and the line end.
const size_t kMaxLineBytes = kMaxLogTextChars * 3 + 128;
const unsigned kWriterStackBytes = 64 * 1024;

struct CLogState {
    CLogState() { pending.reserve(kLogQueueBytes); }

    CCriticalSection lock;
    // Under lock:
    std::string pending;             // whole lines, UTF-8
    unsigned long dropped = 0;       // lines that found no room since the last one queued
    unsigned long long queued = 0;   // bytes ever queued
    unsigned long long handled = 0;  // of those, the ones the writer has taken care of
    std::wstring folder;             // with its backslash; empty: not known yet
    unsigned long limit = kDefaultLogLimit;
    bool writerStarted = false;
    bool writerFailed = false;
    bool hurry = false;  // a flush waits: no gathering

    CConditionVariable wake;     // lines wait where the queue was empty, a folder came, or a flush waits
    CConditionVariable written;  // a batch was taken care of
};

// Never destroyed: any thread may log until the process is gone.
CLogState& State()
{
    static CLogState* const state = new CLogState;
    return *state;
}

char* PutDigits(char* out, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "2026-12-18 10:12:24.123 [4242] "
size_t FormatPrefix(char* out, const SYSTEMTIME& t, DWORD processId)
{
    char* p = PutDigits(out, t.wYear, 4);
    *p++ = '-';
    p = PutDigits(p, t.wMonth, 2);
    *p++ = '-';
    p = PutDigits(p, t.wDay, 2);
    *p++ = ' ';
    p = PutDigits(p, t.wHour, 2);
    *p++ = ':';
    p = PutDigits(p, t.wMinute, 2);
    *p++ = ':';
    p = PutDigits(p, t.wSecond, 2);
    *p++ = '.';
    p = PutDigits(p, t.wMilliseconds, 3);
    *p++ = ' ';
    *p++ = '[';
    p = std::to_chars(p, p + 10, processId).ptr;
    *p++ = ']';
    *p++ = ' ';
    return size_t(p - out);
}

// "(12 lines dropped) "
size_t FormatDropNote(char* out, unsigned long dropped)
{
    static const char kText[] = " lines dropped) ";
    char* p = out;
    *p++ = '(';
    p = std::to_chars(p, p + 10, dropped).ptr;
    p = std::copy(kText, kText + sizeof(kText) - 1, p);
    return size_t(p - out);
}

// Characters that end a line in some reader, and the other controls.
bool BreaksLines(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// The text as one line of UTF-8, cut to kMaxLogTextChars; its length in bytes.
size_t LineText(std::wstring_view text, char* out, size_t capacity)
{
    wchar_t line[kMaxLogTextChars + 1];
    size_t length = std::min(text.size(), kMaxLogTextChars);
    if (length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) --length;  // no half of a pair
    std::transform(text.begin(), text.begin() + length, line, [](wchar_t c) { return BreaksLines(c) ? L' ' : c; });
    if (length < text.size()) line[length++] = L'…';
    if (length == 0) return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, int(length), out, int(capacity), nullptr, nullptr);
    return bytes > 0 ? size_t(bytes) : 0;
}

bool TakeWriterStart(CLogState& s)
{
    if (s.writerStarted) return false;
    s.writerStarted = true;
    return true;
}

// The length of the whole lines of batch from at that fit in room bytes; 0
// when not even one does.
size_t LinesWithin(const std::string& batch, size_t at, unsigned long long room)
{
    if (room == 0) return 0;
    const size_t last = at + size_t(std::min<unsigned long long>(batch.size() - at, room)) - 1;
    const size_t end = batch.rfind('\n', last);
    return end == std::string::npos || end < at ? 0 : end + 1 - at;
}

// Appends batch to the log in folder, moving a full file aside as often as
// needed. Whatever the file system refuses is dropped.
void AppendToLog(const std::wstring& folder, unsigned long limit, const std::string& batch)
{
    const std::wstring path = folder + kLogName;
    std::string fresh;
    bool rotated = false;
    for (size_t at = 0; at < batch.size();) {
        CUniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size = {};
        if (!file || !GetFileSizeEx(file.Get(), &size)) return;
        const bool empty = size.QuadPart == 0;
        const unsigned long long used = ULONGLONG(size.QuadPart) + (empty ? kByteOrderMarkLength : 0);
        const size_t take = used < limit ? LinesWithin(batch, at, limit - used) : 0;
        if (take == 0) {
            // Full: it becomes the one earlier file and a new one is begun. A
            // file that cannot be moved aside is not written beyond its limit.
            file.Reset();
            if (empty || rotated) return;
            if (!MoveFileExW(path.c_str(), (folder + kRotatedName).c_str(), MOVEFILE_REPLACE_EXISTING)) return;
            rotated = true;
            continue;
        }
        rotated = false;
        const char* bytes = batch.data() + at;
        size_t count = take;
        if (empty) {
            // The mark tells the system's editors that this is UTF-8.
            fresh.assign(kByteOrderMark, kByteOrderMarkLength).append(bytes, count);
            bytes = fresh.data();
            count = fresh.size();
        }
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes, DWORD(count), &written, nullptr) || written != count) return;
        at += take;
    }
}

// Under the lock: waits for lines and a folder to write them to, then for
// the rest of a burst (a flush does not wait for it).
void AwaitBatch(CLogState& s)
{
    for (;;) {
        while (s.pending.empty() || s.folder.empty()) s.wake.Wait(s.lock, INFINITE);
        const ULONGLONG gathered = GetTickCount64() + kGatherMs;
        for (ULONGLONG now = GetTickCount64(); !s.hurry && now < gathered; now = GetTickCount64())
            s.wake.Wait(s.lock, DWORD(gathered - now));
        s.hurry = false;
        if (!s.folder.empty()) return;  // else the lines wait for a folder again
    }
}

unsigned __stdcall WriterMain(void* argument)
{
    CLogState& s = *static_cast<CLogState*>(argument);
    std::string batch;
    batch.reserve(kLogQueueBytes);
    for (;;) {
        std::wstring folder;
        unsigned long limit = 0;
        unsigned long long upTo = 0;
        {
            CLock lock(s.lock);
            AwaitBatch(s);
            batch.swap(s.pending);
            folder = s.folder;
            limit = s.limit;
            upTo = s.queued;
        }
        AppendToLog(folder, limit, batch);
        batch.clear();
        {
            CLock lock(s.lock);
            s.handled = upTo;
        }
        s.written.WakeAll();
    }
}

void StartWriter(CLogState& s)
{
    const uintptr_t thread =
        _beginthreadex(nullptr, kWriterStackBytes, WriterMain, &s, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread) {
        CloseHandle(reinterpret_cast<HANDLE>(thread));
        return;
    }
    CLock lock(s.lock);
    s.writerFailed = true;
}

}  // namespace

void Log(std::wstring_view text)
{
    CLogState& s = State();
    char body[kMaxLineBytes];
    const size_t bodyLength = LineText(text, body, sizeof(body));
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[48];
    const size_t prefixLength = FormatPrefix(prefix, now, GetCurrentProcessId());

    bool wake = false, start = false;
    {
        CLock lock(s.lock);
        char note[40];
        const size_t noteLength = s.dropped ? FormatDropNote(note, s.dropped) : 0;
        const size_t size = prefixLength + noteLength + bodyLength + 2;
        if (s.pending.size() + size > kLogQueueBytes) {
            ++s.dropped;
            return;
        }
        wake = s.pending.empty() && !s.folder.empty();
        s.pending.append(prefix, prefixLength).append(note, noteLength).append(body, bodyLength).append("\r\n");
        s.queued += size;
        s.dropped = 0;
        start = !s.folder.empty() && TakeWriterStart(s);
    }
    if (start) StartWriter(s);
    if (wake) s.wake.WakeOne();
}

void SetLogFolder(const std::wstring& folder)
{
    CLogState& s = State();
    bool wake = false, start = false;
    {
        CLock lock(s.lock);
        s.folder = AddBackslash(folder);
        wake = !s.folder.empty() && !s.pending.empty();
        start = wake && TakeWriterStart(s);
    }
    if (start) StartWriter(s);
    if (wake) s.wake.WakeOne();
}

void SetLogSizeLimit(unsigned long bytes)
{
    CLogState& s = State();
    CLock lock(s.lock);
    s.limit = std::max(bytes, kMinLogLimit);
}

bool FlushLog(unsigned long waitMs)
{
    CLogState& s = State();
    CLock lock(s.lock);
    if (s.handled == s.queued) return true;
    if (s.folder.empty() || !s.writerStarted || s.writerFailed) return false;
    const unsigned long long target = s.queued;
    s.hurry = true;
    s.wake.WakeOne();
    const ULONGLONG start = GetTickCount64();
    while (s.handled < target) {
        const ULONGLONG spent = GetTickCount64() - start;
        if (spent >= waitMs) return false;
        s.written.Wait(s.lock, DWORD(waitMs - spent));
    }
    return true;
}

std::wstring UrlForLog(const std::wstring& url)
{
    // The scheme's separator counts only before the path: a query may hold another URL.
    size_t authority = url.find(L"://");
    authority = authority != std::wstring::npos && authority < url.find_first_of(L"/?#") ? authority + 3 : 0;
    const size_t path = std::min(url.find_first_of(L"/?#", authority), url.size());
    const size_t extra = std::min(url.find_first_of(L"?#", authority), url.size());

    std::wstring text = url.substr(0, authority);
    const std::wstring host = url.substr(authority, path - authority);
    const size_t credentials = host.rfind(L'@');
    text += credentials == std::wstring::npos ? host : L"…" + host.substr(credentials);
    text += url.substr(path, extra - path);
    if (extra < url.size()) {
        const size_t left = url.size() - extra - 1;
        text += url[extra] + (L"…(" + std::to_wstring(left) + (left == 1 ? L" char)" : L" chars)"));
    }
    return text;
}
