// The log against real files in the test prefix: the form of a line, the lines
// queued before a folder is known, the bound of the queue, the size limit and
// its rotation, and places that refuse to be written.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

const DWORD kFlushWaitMs = 10000;

std::wstring Numbered(const wchar_t* text, int number)
{
    wchar_t digits[8];
    swprintf(digits, 8, L"%05d", number);
    return text + std::wstring(digits);
}

class LogFile : public ::testing::Test {
protected:
    std::wstring LogPath() const { return log_.Path(); }
    std::wstring RotatedPath() const { return log_.RotatedPath(); }
    std::vector<std::string> Written() const { return log_.Lines(); }

    CTestLog log_;
    const std::wstring folder_ = log_.Folder();
};

TEST_F(LogFile, LinesQueuedBeforeTheFolderIsKnownAreWrittenOnceItIs)
{
    SetLogFolder(L"");
    Log(L"early line 铁砧王庭");
    EXPECT_FALSE(FlushLog(100));  // nowhere to write yet
    testenv::PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(testenv::FileExists(LogPath()));

    SetLogFolder(folder_);
    Log(L"later line");
    ASSERT_TRUE(FlushLog(kFlushWaitMs));
    const std::vector<std::string> expected = {Utf8(L"early line 铁砧王庭"), "later line"};
    EXPECT_EQ(Written(), expected);
}

TEST_F(LogFile, EachCallIsOneLineWhateverItsTextHolds)
{
    const std::wstring long1000(1000, L'x');
    struct Case {
        std::wstring text;
        std::string written;
    };
    const Case cases[] = {
        {L"plain", "plain"},
        {L"", ""},
        {L"forged\r\n2026-01-01 00:00:00.000 [1] end: normal", "forged  2026-01-01 00:00:00.000 [1] end: normal"},
        {L"tab\tbell\x07" L"del\x7F" L"nel\x85" L"ls\x2028" L"ps\x2029.", "tab bell del nel ls ps ."},
        {L"ünïcödé 潮汐 \U0001F600", Utf8(L"ünïcödé 潮汐 \U0001F600")},
        {long1000, std::string(1000, 'x')},
        {long1000 + L"y", std::string(1000, 'x') + Utf8(L"…")},
        // A cut never splits a surrogate pair.
        {std::wstring(999, L'x') + L"\U0001F600", std::string(999, 'x') + Utf8(L"…")},
    };
    for (const Case& c : cases) Log(c.text);
    ASSERT_TRUE(FlushLog(kFlushWaitMs));
    const std::vector<std::string> written = Written();
    ASSERT_EQ(written.size(), std::size(cases));
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], cases[i].written) << i;
}

// Logged faster than anything is written (here: with no folder yet), the
// queue keeps its first lines up to its bound, and the next line that finds
// room says how many were dropped.
TEST_F(LogFile, BeyondItsBoundLinesAreDroppedAndCounted)
{
    SetLogFolder(L"");
    const int total = 3000;
    for (int i = 0; i < total; ++i) Log(Numbered(L"flood ", i));
    SetLogFolder(folder_);
    ASSERT_TRUE(FlushLog(kFlushWaitMs));  // the queue is empty again
    Log(L"after the flood");
    ASSERT_TRUE(FlushLog(kFlushWaitMs));

    const std::vector<std::string> written = Written();
    ASSERT_GE(written.size(), 2u);
    const size_t kept = written.size() - 1;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(written[i], Utf8(Numbered(L"flood ", int(i))));
    const std::smatch note = [&] {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(written.back(), match, std::regex("\\(([0-9]+) lines dropped\\) after the flood")))
            << written.back();
        return match;
    }();
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(kept + std::stoul(note[1]), size_t(total));
    EXPECT_LT(kept, size_t(total));
    EXPECT_LE(testenv::ReadFileBytes(LogPath()).size(), kLogQueueBytes + 3 + written.back().size() + 40);
}

// Past its limit the file becomes Portico.log.1, replacing the one before, and
// a new one begins: the two hold the latest lines, in order, and no more than
// twice the limit.
TEST_F(LogFile, KeepsWithinItsLimitByMovingAFullFileAside)
{
    {
        HANDLE older = CreateFileW(RotatedPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(older, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(older, "an older log\r\n", 14, &written, nullptr);
        CloseHandle(older);
    }
    SetLogSizeLimit(1);  // taken as the smallest limit there is
    const int total = 500;  // about 25 KiB: several files' worth, in batches of every size
    for (int i = 0; i < total; ++i) {
        Log(Numbered(L"line ", i) + std::wstring(size_t(i % 7) * 3, L'.'));
        if (i % 37 == 0) {
            ASSERT_TRUE(FlushLog(kFlushWaitMs));
        }
    }
    ASSERT_TRUE(FlushLog(kFlushWaitMs));

    const std::string current = testenv::ReadFileBytes(LogPath());
    const std::string rotated = testenv::ReadFileBytes(RotatedPath());
    EXPECT_LE(current.size(), kMinLogLimit);
    EXPECT_LE(rotated.size(), kMinLogLimit);
    EXPECT_GT(rotated.size(), kMinLogLimit - 100) << "a rotated file is full";
    EXPECT_EQ(rotated.find("an older log"), std::string::npos);

    std::vector<std::string> lines = LogLineTexts(rotated);
    const std::vector<std::string> newer = LogLineTexts(current);
    lines.insert(lines.end(), newer.begin(), newer.end());
    ASSERT_FALSE(lines.empty());
    const int first = total - int(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].substr(0, 10), Utf8(Numbered(L"line ", first + int(i)))) << "line " << i << " of the two files";

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_ + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(names.size(), 2u);
}

// A file of bytes, replaced.
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Another program's hold on a file that lets nobody write, rename or delete it.
CUniqueHandle HoldExclusively(const std::wstring& path)
{
    return CUniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

// A place the log cannot be written to costs nothing but its lines: no call
// fails or waits past its bound, no file is changed, and once the log has a
// usable folder again it writes there.
TEST_F(LogFile, APlaceThatRefusesWritesIsSkipped)
{
    const char* full = std::getenv("PORTICO_TEST_FULL_DIR");
    struct Case {
        const char* name;
        std::wstring folder;
        CUniqueHandle (*prepare)(const std::wstring& folder);  // what it holds is let go after the case
    };
    const Case cases[] = {
        {"a folder that does not exist", folder_ + L"missing\\", [](const std::wstring&) { return CUniqueHandle(); }},
        {"a name no folder can have", folder_ + L"bad|name?\\", [](const std::wstring&) { return CUniqueHandle(); }},
        {"a folder where the log should be", folder_ + L"folder\\",
         [](const std::wstring& f) {
             CreateDirTree((f + L"Portico.log").c_str());
             return CUniqueHandle();
         }},
        {"a log another program holds", folder_ + L"held\\",
         [](const std::wstring& f) {
             CreateDirTree(f.c_str());
             WriteBytes(f + L"Portico.log", "kept\r\n");
             return HoldExclusively(f + L"Portico.log");
         }},
        // Full, and its earlier file cannot be replaced: the log stops growing.
        {"a full log that cannot be moved aside", folder_ + L"stuck\\",
         [](const std::wstring& f) {
             CreateDirTree(f.c_str());
             WriteBytes(f + L"Portico.log", std::string(kMinLogLimit, 'x'));
             WriteBytes(f + L"Portico.log.1", "older\r\n");
             return HoldExclusively(f + L"Portico.log.1");
         }},
        {"a full disk", full ? std::wstring(full, full + strlen(full)) : std::wstring(),
         [](const std::wstring&) { return CUniqueHandle(); }},
    };
    SetLogSizeLimit(kMinLogLimit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder.empty()) continue;  // no always-full device on this machine
        CUniqueHandle held = c.prepare(c.folder);
        const std::string before = testenv::ReadFileBytes(c.folder + L"Portico.log");
        const std::string beforeRotated = testenv::ReadFileBytes(c.folder + L"Portico.log.1");
        SetLogFolder(c.folder);
        for (int i = 0; i < 50; ++i) Log(Numbered(L"refused ", i));
        EXPECT_TRUE(FlushLog(kFlushWaitMs)) << "the writer did not finish with the lines";
        held.Reset();
        EXPECT_EQ(testenv::ReadFileBytes(c.folder + L"Portico.log"), before);
        EXPECT_EQ(testenv::ReadFileBytes(c.folder + L"Portico.log.1"), beforeRotated);
        EXPECT_FALSE(testenv::FileExists(folder_ + L"missing"));

        SetLogFolder(folder_);
        Log(L"written again");
        ASSERT_TRUE(FlushLog(kFlushWaitMs));
        EXPECT_EQ(Written(), std::vector<std::string>{"written again"});
        DeleteFileW(LogPath().c_str());
    }
}

// A read-only log is one the system refuses to write, unless it lets this
// user write anyway (an administrator under Wine): then the log goes on.
TEST_F(LogFile, AReadOnlyLogIsWrittenOnlyWhereTheSystemAllows)
{
    WriteBytes(LogPath(), "kept\r\n");
    SetFileAttributesW(LogPath().c_str(), FILE_ATTRIBUTE_READONLY);
    const bool refused = !CUniqueHandle(CreateFileW(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
    Log(L"on a read-only file");
    EXPECT_TRUE(FlushLog(kFlushWaitMs));
    const std::string after = testenv::ReadFileBytes(LogPath());
    if (refused) {
        EXPECT_EQ(after, "kept\r\n");
    } else {
        EXPECT_EQ(after.rfind("kept\r\n", 0), 0u) << after;
        EXPECT_NE(after.find("] on a read-only file\r\n"), std::string::npos) << after;
    }
}

TEST(UrlForLog, KeepsNoQueryFragmentOrCredentials)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"http://127.0.0.1:8080/ps.gif?id=2&e5=0123abcd", L"http://127.0.0.1:8080/ps.gif?…(16 chars)"},
        {L"http://h/page#top", L"http://h/page#…(3 chars)"},
        {L"http://h/p?q", L"http://h/p?…(1 char)"},
        {L"http://h/p?", L"http://h/p?…(0 chars)"},
        {L"http://user:secret@h:81/p?x=1", L"http://…@h:81/p?…(3 chars)"},
        {L"http://h?mail=a@b", L"http://h?…(8 chars)"},
        {L"http://h/a?next=http://x/?y=1", L"http://h/a?…(18 chars)"},
        {L"HTTPS://Host.example/Path/", L"HTTPS://Host.example/Path/"},
        {L"user:secret@h/p", L"…@h/p"},
        {L"h/p?a", L"h/p?…(1 char)"},
        {L"plain text", L"plain text"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlForLog(c.first), c.second) << Utf8(c.first);
}

}  // namespace
