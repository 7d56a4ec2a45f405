// Download tasks against the platform simulator: real WinINet, real files in
// the test prefix.

#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/storage.h"
#include "services/system.h"
#include "net/download_task.h"
#include "net/stop_token.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

// What one task told its handler, kept for checks after the run. result stays 1 and finalPath
// stays empty until a done event overwrites them.
struct Events {
    std::vector<int> kinds;
    int result = 1;
    std::wstring finalPath;
    unsigned long long received = 0, total = 0;
    int progressEvents = 0;
    bool stopAtFirstProgress = false;  // the handler's answer to progress
};

// Serves as the callback of the tasks made in Run. extra is an address whose type depends on the
// event: a CDownloadProgress for progress, the task itself for done. The cast must follow the
// event.
int Record(void* context, int, int event, int result, intptr_t extra)
{
    Events& events = *static_cast<Events*>(context);
    events.kinds.push_back(event);
    if (event == DOWNLOAD_EVENT_PROGRESS) {
        const CDownloadProgress& progress = *reinterpret_cast<const CDownloadProgress*>(extra);
        events.received = progress.received;
        events.total = progress.total;
        ++events.progressEvents;
        // Nonzero asks the task to stop, and 0 lets it go on.
        return events.stopAtFirstProgress ? 1 : 0;
    }
    if (event == DOWNLOAD_EVENT_DONE) {
        events.result = result;
        // The path is read from the task because appendUrlName can change it from the one Run was
        // given. It is copied here because Run has already handed the task over and can't look at
        // it later.
        events.finalPath = reinterpret_cast<const CDownloadTask*>(extra)->filePath;
    }
    return 0;
}

// CREATE_ALWAYS empties a file that already exists. The handle shares nothing, so it has to be
// closed before a task can open the same path.
void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Each test gets a fresh fixture object, but all tests of one process use the same folder on disk.
// Files left there by one test are still there for the next.
class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_file::Remove();
        sim::Reset();
        // The process id keeps test processes that run side by side out of each other's files. The
        // name is joined without a separator, so GetTempDir must end in a backslash. From the
        // second test on the folder already exists, and CreateDirectoryW's failure is ignored.
        folder_ = GetTempDir() + L"portico-download-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    void TearDown() override { settings_file::Remove(); }

    // Runs one task on this thread as a worker would.
    Events Run(const std::wstring& url, const std::wstring& filePath, bool appendUrlName = false,
               const CDownloadLimits& limits = CDownloadLimits(), bool stopAtFirstProgress = false)
    {
        // The task holds a pointer to this local. That works because RunTask runs the whole
        // download on this thread and has made its last callback before events is returned.
        Events events;
        events.stopAtFirstProgress = stopAtFirstProgress;
        auto task = std::make_unique<CDownloadTask>();
        task->url = url;
        task->filePath = filePath;
        task->appendUrlName = appendUrlName;
        task->limits = limits;
        task->callback = Record;
        task->context = &events;
        CStopToken stop;
        // Nothing in these tests signals the token, so a stopped result comes from the handler's
        // answer to progress.
        stop.Clear();
        RunTask(session_, std::move(task), stop);
        return events;
    }

    std::wstring File(const wchar_t* name) const { return folder_ + L"\\" + name; }

    // Members are built in this order and before SetUp runs, so the module exists before the
    // session and outlives it.
    CGlobalModule app_{L"tests.exe"};
    CDownloadSession session_;
    std::wstring folder_;
};

TEST_F(Download, StatusDecidesSuccessAndFailuresLeaveNoFile)
{
    struct Case {
        const wchar_t* path;
        int result;
        bool fileLeft;
        int alsoResult = 1;  // a second acceptable code, where timing decides which step notices
    };
    // The pair 399 and 400 marks the border: a status below 400 counts as success even when it
    // isn't 200.
    const Case cases[] = {
        {L"/_fault/status/200/x", DOWNLOAD_OK, true},
        {L"/_fault/status/399/x", DOWNLOAD_OK, true},
        {L"/_fault/status/400/x", DOWNLOAD_BAD_RESPONSE, false},
        {L"/_fault/status/500/x", DOWNLOAD_BAD_RESPONSE, false},
        {L"/_fault/zero/x", DOWNLOAD_OK, true},
        {L"/_fault/no-length/x", DOWNLOAD_BAD_RESPONSE, false},
        {L"/_fault/short/x", DOWNLOAD_READ_FAILED, false},
        // The reset lands while sending or while reading the status line.
        {L"/_fault/reset/x", DOWNLOAD_REQUEST_FAILED, false, DOWNLOAD_BAD_RESPONSE},
        {L"/_fault/long/x", DOWNLOAD_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        const std::wstring target = File(L"body.bin");
        // With an old file in place, fileLeft = false asks for more than writing nothing: a failed
        // task must also have removed what was there before.
        WriteFileBytes(target, "left by an earlier run");
        const Events events = Run(sim::Url(c.path), target);
        if (events.result != c.alsoResult) {
            EXPECT_EQ(events.result, c.result);
        }
        EXPECT_EQ(testenv::FileExists(target), c.fileLeft);
        // The start event is expected even where the request itself fails, as in the reset case.
        EXPECT_EQ(events.kinds.front(), DOWNLOAD_EVENT_START);
        EXPECT_EQ(events.kinds.back(), DOWNLOAD_EVENT_DONE);
    }
}

// Each request is one line of the log: its tag, its URL without the query,
// and how it ended, however it ended.
TEST_F(Download, EachRequestIsOneLineOfTheLog)
{
    const CTestLog log;
    const std::wstring host = sim::Host();
    // The tag is 0 because Run leaves the task's tag at its default. The host is narrowed
    // character by character, which is enough for plain ASCII.
    const std::string at = "request tag 0 http://" + std::string(host.begin(), host.end());
    // Expected beginnings of the lines. In the first case the log keeps the question mark and
    // gives only the length of what follows: "user=abc#top" is 4 + 1 + 3 + 1 + 3 = 12 characters,
    // so the fragment is counted too.
    const std::pair<std::wstring, std::string> cases[] = {
        {sim::Url(L"/_fault/large/1000/x?user=abc#top"),
         at + "/_fault/large/1000/x?…(12 chars): DOWNLOAD_OK, HTTP 200, 1000 bytes, "},
        {sim::Url(L"/_fault/status/404/x"), at + "/_fault/status/404/x: DOWNLOAD_BAD_RESPONSE, HTTP 404, 0 bytes, "},
        {sim::Url(L"/_fault/redirect/x"), at + "/_fault/redirect/x: DOWNLOAD_OK, HTTP 200 after 1 redirect, "},
        {sim::Url(L"/_fault/short/x"), at + "/_fault/short/x: DOWNLOAD_READ_FAILED, HTTP 200, "},
        {L"http://127.0.0.1:1/ps.gif",
         "request tag 0 http://127.0.0.1:1/ps.gif: DOWNLOAD_REQUEST_FAILED, no answer, 0 bytes, "},
    };
    for (const auto& c : cases) Run(c.first, File(L"logged.bin"));
    const std::vector<std::string> lines = log.Lines();
    // This has to end the test on a mismatch, since the loop below uses the line number as an
    // index into cases and an extra line would read past its end.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        // Times vary from run to run, so the end of the line is checked only for its form.
        EXPECT_EQ(lines[i].rfind(cases[i].second, 0), 0u) << lines[i];
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(" [0-9]+ ms$"))) << lines[i];
    }
}

TEST_F(Download, ZeroLengthGivesAnEmptyFileAndALongBodyIsCutAtItsLength)
{
    const std::wstring target = File(L"zero.bin");
    EXPECT_EQ(Run(sim::Url(L"/_fault/zero/x"), target).result, DOWNLOAD_OK);
    EXPECT_EQ(testenv::ReadFileBytes(target), "");

    // The file has 10 bytes and the answer's length says so. Whatever the server sends beyond them
    // must reach neither the file nor the received count.
    sim::SetFile(L"/data.txt", "0123456789");
    const Events events = Run(sim::Url(L"/_fault/long/data.txt"), target);
    EXPECT_EQ(events.result, DOWNLOAD_OK);
    EXPECT_EQ(testenv::ReadFileBytes(target), "0123456789");
    EXPECT_EQ(events.received, 10u);
    EXPECT_EQ(events.total, 10u);
}

// The handler follows a body as it comes and may stop it; a stopped download
// leaves no file.
TEST_F(Download, ProgressReportsBytesOfTheTotalAndTheHandlerMayStopIt)
{
    const std::wstring target = File(L"large.bin");
    CDownloadLimits limits;
    // 2 << 20 is 2,097,152, well above the body's 1,000,000 bytes, so the size limit plays no part
    // here.
    limits.maxBytes = 2 << 20;
    Events events = Run(sim::Url(L"/_fault/large/1000000/x"), target, false, limits);
    EXPECT_EQ(events.result, DOWNLOAD_OK);
    EXPECT_EQ(events.received, 1000000u);
    EXPECT_EQ(events.total, 1000000u);
    EXPECT_GE(events.progressEvents, 4);  // at least one for each buffer's worth

    // The complete file of the first run is still at target, so its absence afterwards shows that
    // a stopped download removes an older copy as well.
    events = Run(sim::Url(L"/_fault/large/1000000/x"), target, false, limits, true);
    EXPECT_EQ(events.result, DOWNLOAD_STOPPED);
    // Once the handler has answered with a stop, it isn't asked again.
    EXPECT_EQ(events.progressEvents, 1);
    EXPECT_LT(events.received, 1000000u);
    EXPECT_FALSE(testenv::FileExists(target));
}

TEST_F(Download, WithoutAFilePathTheBodyIsReadAndThrownAway)
{
    // The no-length answer succeeds here, while the same path fails with DOWNLOAD_BAD_RESPONSE
    // when it is to be saved: a length is required only for a file.
    for (const wchar_t* path : {L"/_fault/large/60000/x", L"/_fault/no-length/x", L"/_fault/zero/x"}) {
        const Events events = Run(sim::Url(path), L"");
        EXPECT_EQ(events.result, DOWNLOAD_OK) << path;
        // The exact list also shows that a body thrown away sends no progress events.
        EXPECT_EQ(events.kinds, (std::vector<int>{DOWNLOAD_EVENT_START, DOWNLOAD_EVENT_DONE})) << path;
    }
}

CDownloadLimits Limits(unsigned long long maxBytes, unsigned long deadlineMs, unsigned long stallMs,
                       unsigned long stallBytes = 1)
{
    CDownloadLimits limits;
    limits.maxBytes = maxBytes;
    limits.deadlineMs = deadlineMs;
    limits.stallMs = stallMs;
    limits.stallBytes = stallBytes;
    return limits;
}

// Answers that never end, or end too slowly, fail with the task's own limits
// (lowered here from the tens of seconds the application gives its tasks):
// soon, and without a file.
TEST_F(Download, AnswersWithoutEndFailWithinTheTasksLimits)
{
    // 200 bytes stay far below both size limits used with this file, so its failures can only come
    // from the time limits.
    sim::SetFile(L"/drip.bin", std::string(200, 'd'));
    const CDownloadLimits small = Limits(64 * 1024, 1500, 1500);
    // A deadline of 0 means none. stallBytes is 64 instead of the default 1 so that a line which
    // still delivers a few bytes can count as stalled; otherwise the drip case with these limits
    // would have nothing to end it early.
    const CDownloadLimits updater = Limits(1 << 20, 0, 1000, 64);  // no total: a stall limit
    struct Case {
        const wchar_t* path;
        bool toFile;
        CDownloadLimits limits;
        int result;
        // An upper bound on the whole run by the clock. The case with 1900 leaves just 400 ms
        // above its deadline of 1500.
        DWORD boundMs;
    };
    // The size limit is inclusive: with maxBytes at 100000, a body of 100000 bytes passes and one
    // of 100001 is too large. An endless answer fails differently by target, on its missing length
    // when saved and on its size when thrown away.
    const Case cases[] = {
        {L"/_fault/endless/x", false, small, DOWNLOAD_TOO_LARGE, 5000},
        {L"/_fault/endless/x", true, small, DOWNLOAD_BAD_RESPONSE, 5000},  // no length to save
        {L"/_fault/huge-length/x", true, small, DOWNLOAD_TOO_LARGE, 5000},
        {L"/_fault/huge-length/x", false, small, DOWNLOAD_TOO_LARGE, 5000},
        {L"/_fault/large/100001/x", true, Limits(100000, 5000, 5000), DOWNLOAD_TOO_LARGE, 5000},
        {L"/_fault/large/100000/x", true, Limits(100000, 5000, 5000), DOWNLOAD_OK, 5000},
        {L"/_fault/drip/200/drip.bin", true, small, DOWNLOAD_TIMED_OUT, 3500},
        {L"/_fault/drip/200/drip.bin", false, small, DOWNLOAD_TIMED_OUT, 3500},
        {L"/_fault/drip/200/drip.bin", true, updater, DOWNLOAD_TIMED_OUT, 3500},
        // A byte due after the deadline is not waited for.
        {L"/_fault/drip/1000/drip.bin", false, small, DOWNLOAD_TIMED_OUT, 1900},
        // A slow line that keeps moving still finishes without a total.
        {L"/_fault/slow/100/drip.bin", true, updater, DOWNLOAD_OK, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)) + (c.toFile ? " to a file" : ""));
        const std::wstring target = File(L"limited.bin");
        if (c.toFile) WriteFileBytes(target, "left by an earlier run");
        const DWORD start = GetTickCount();
        const Events events = Run(sim::Url(c.path), c.toFile ? target : L"", false, c.limits);
        // Unsigned subtraction gives the right span even if the tick count wraps to 0 during the
        // run.
        const DWORD took = GetTickCount() - start;
        EXPECT_EQ(events.result, c.result);
        EXPECT_LT(took, c.boundMs);
        EXPECT_EQ(testenv::FileExists(target), c.result == DOWNLOAD_OK && c.toFile);
        std::printf("[ limits   ] %-32ls %4d after %5lu ms\n", c.path, events.result, took);
        // A file left by a successful case would make the existence check fail in a later case
        // that saves nothing.
        DeleteFileW(target.c_str());
    }
}

TEST_F(Download, UrlNameIsAppendedToTheFolder)
{
    sim::SetFile(L"/Tovra/dqv/official/app.ini", "[version]\r\ncurrentversion=3.0.0.1\r\n");
    struct Case {
        std::wstring folder;
        const wchar_t* path;
        int result;
        std::wstring finalPath;
    };
    // The name ends at the first ? or #, so "?channel=2&x=/y" yields app.ini and not y. A folder
    // that already ends in a backslash gets no second one. Percent escapes are not decoded: %5c
    // stands for a backslash, and "..%5c..%5cx" stays one odd file name inside the folder instead
    // of climbing out of it. Where no name can be taken, filePath stays the folder.
    const Case cases[] = {
        {folder_, L"/Tovra/dqv/official/app.ini", DOWNLOAD_OK, folder_ + L"\\app.ini"},
        {folder_ + L"\\", L"/Tovra/dqv/official/app.ini", DOWNLOAD_OK, folder_ + L"\\app.ini"},
        {folder_, L"/Tovra/dqv/official/app.ini?channel=2&x=/y", DOWNLOAD_OK, folder_ + L"\\app.ini"},
        {folder_, L"/Tovra/dqv/official/app.ini#part", DOWNLOAD_OK, folder_ + L"\\app.ini"},
        // Any name answers 200 under this path; only the name decides.
        {folder_, L"/_fault/status/200/official/", DOWNLOAD_FILE_FAILED, folder_},
        {folder_, L"/_fault/status/200/official/..", DOWNLOAD_FILE_FAILED, folder_},
        {folder_, L"/_fault/status/200/official/a:b", DOWNLOAD_FILE_FAILED, folder_},
        {folder_, L"/_fault/status/200/official/..%5c..%5cx", DOWNLOAD_OK, folder_ + L"\\..%5c..%5cx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        const Events events = Run(sim::Url(c.path), c.folder, true);
        EXPECT_EQ(events.result, c.result);
        EXPECT_EQ(events.finalPath, c.finalPath);
        if (c.result == DOWNLOAD_OK) {
            EXPECT_TRUE(testenv::FileExists(c.finalPath));
            // Four cases end in the same app.ini. Without this, a later one could pass on the file
            // of an earlier one.
            DeleteFileW(c.finalPath.c_str());
        }
    }
    EXPECT_FALSE(testenv::FileExists(GetTempDir() + L"x"));
    // On NTFS, opening "a:b" creates a stream named b on a file named a, so a file a here would
    // show that the name had been used.
    EXPECT_FALSE(testenv::FileExists(folder_ + L"\\a"));
}

TEST_F(Download, AUrlThatCannotBeSplitSendsNothing)
{
    // In turn: nothing at all, no scheme, no host, a scheme other than http or https, and an empty
    // host before a path.
    for (const wchar_t* url : {L"", L"not a url", L"http://", L"ftp://127.0.0.1/x", L"http:///path"}) {
        const Events events = Run(url, File(L"never.bin"));
        EXPECT_EQ(events.result, DOWNLOAD_REQUEST_FAILED) << url;
        EXPECT_FALSE(testenv::FileExists(File(L"never.bin")));
    }
}

// An https URL is fetched over TLS: against the simulator's plain HTTP port the
// handshake fails, and no request ever goes out in clear text.
TEST_F(Download, HttpsIsNeverSentAsPlainHttp)
{
    std::wstring url = sim::Url(L"/ps.gif?tls=probe");
    // Only the first four characters, "http", are replaced. Host, port and path stay the same, so
    // the TLS attempt goes to the simulator's own port.
    url.replace(0, 4, L"https");
    const Events events = Run(url, File(L"tls.bin"));
    EXPECT_NE(events.result, DOWNLOAD_OK);
    EXPECT_FALSE(testenv::FileExists(File(L"tls.bin")));
    // The query serves as a marker: a request sent in clear text would put "probe" in the
    // simulator's log. An empty log passes as well.
    EXPECT_EQ(sim::Log(L"/ps.gif").find("probe"), std::string::npos);
}

TEST_F(Download, AFailedWriteReportsItAndLeavesNoFile)
{
    // The test runner links these names to a device that refuses every write.
    const char* dir = std::getenv("PORTICO_TEST_FULL_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "no always-full device on this machine";
    const std::wstring full(dir, dir + strlen(dir));
    // Many blocks, and a body whose first block is its last.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"/_fault/large/30000/x", L"\\full-0"},
                                                               {L"/_fault/large/100/x", L"\\full-1"}};
    for (const auto& c : cases) {
        // Each case has its own link because the failed task removes the name it was writing to. A
        // second case on the same name would create an ordinary file and succeed.
        const std::wstring target = full + c.second;
        const Events events = Run(sim::Url(c.first), target);
        EXPECT_EQ(events.result, DOWNLOAD_WRITE_FAILED) << c.first;
        EXPECT_FALSE(testenv::FileExists(target));
    }
}

TEST_F(Download, RefererAndCookieGoWithTheirOwnTasksFirstRequestOnly)
{
    const std::wstring page = sim::Url(L"/news.html?from=client");
    CStopToken stop;
    stop.Clear();
    // Calls PerformRequest directly, without callback or file, and returns its code. All three
    // requests share session_, so anything kept there from one would show in the next.
    auto run = [&](const std::wstring& url, bool withReferer) {
        CDownloadTask task;
        task.url = url;
        if (withReferer) task.referer = CRefererHandOver{page, L"0123456789abcdef0123456789ab"};
        return PerformRequest(session_, task, stop);
    };
    EXPECT_EQ(run(sim::Url(L"/ps.gif?n=1"), false), DOWNLOAD_OK);
    // The request with the Referer goes between two without, so the third would reveal a header
    // carried over to the next task.
    EXPECT_EQ(run(sim::Url(L"/_fault/redirect?n=2"), true), DOWNLOAD_OK);
    EXPECT_EQ(run(sim::Url(L"/ps.gif?n=3"), false), DOWNLOAD_OK);

    const std::string gifs = sim::Log(L"/ps.gif");
    EXPECT_EQ(gifs.find("Referer"), std::string::npos) << gifs;
    const std::string redirect = sim::Log(L"/_fault/redirect");
    EXPECT_NE(redirect.find("\"Referer\": \"http://127.0.0.1:"), std::string::npos) << redirect;
    EXPECT_NE(redirect.find("\"Cookie\": \"0123456789abcdef0123456789ab\""), std::string::npos) << redirect;
    EXPECT_NE(redirect.find("/news.html?from=client\""), std::string::npos) << redirect;
    const std::string target = sim::Log(L"/dqv.html");
    // Without this stop, an empty log would pass the next check, as there would be no Referer to
    // find in it.
    ASSERT_NE(target, "") << "the redirect was not followed";
    EXPECT_EQ(target.find("Referer"), std::string::npos) << "the redirect's request took the Referer too: " << target;

    wchar_t cookie[256] = {};
    DWORD size = 256;
    // The cookie must also be in WinINet's own store for the page's URL, not just in the header
    // that was sent. size counts characters here, not bytes.
    ASSERT_TRUE(InternetGetCookieW(page.c_str(), nullptr, cookie, &size));
    EXPECT_NE(std::wstring(cookie).find(L"0123456789abcdef0123456789ab"), std::wstring::npos);
}

// Asks for the entry with no buffer at all. For an entry that exists the call then fails with
// ERROR_INSUFFICIENT_BUFFER, so that error means found, and any other means not cached.
bool IsInUrlCache(const std::wstring& url)
{
    DWORD size = 0;
    return GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// Downloads leave no copy in the user's URL cache.
TEST_F(Download, NothingIsLeftInTheUrlCache)
{
    // Process id and tick count make the URLs new for each run, so entries from earlier runs can't
    // affect the answer.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    sim::SetFile(L"/cache/body.txt", "from the server");
    const std::wstring control = sim::Url(L"/cache/body.txt?control=" + tag);
    sim::FetchThroughUrlCache(control);
    ASSERT_TRUE(IsInUrlCache(control)) << "a plain WinINet GET is cached here; without that this test proves nothing";
    DeleteUrlCacheEntryW(control.c_str());

    for (bool toFile : {true, false}) {
        // to_wstring turns the flag into 1 or 0, which gives the two runs different URLs and so
        // separate cache entries to look for.
        const std::wstring url = sim::Url(L"/cache/body.txt?file=" + std::to_wstring(toFile) + L"&run=" + tag);
        EXPECT_EQ(Run(url, toFile ? File(L"cache.txt") : L"").result, DOWNLOAD_OK);
        EXPECT_FALSE(IsInUrlCache(url)) << (toFile ? "to a file" : "thrown away");
    }
}

TEST(FileNameFromUrl, TakesThePlainLastSegment)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    };
    // An empty name means that the URL offers none fit for a file; a download that appends it then
    // ends in DOWNLOAD_FILE_FAILED. Query and fragment are cut off before the last slash is
    // sought, so "b#c/d" gives b. "." and ".." are refused but "..." is taken, and "%2e%2e" is
    // kept as written. Characters that Windows forbids in names, a tab among them, refuse the
    // whole name instead of being replaced.
    const Case cases[] = {
        {L"http://h/a/app.ini", L"app.ini"},   {L"http://h/app.ini?x=1/2", L"app.ini"},
        {L"http://h/a/b#c/d", L"b"},           {L"http://h/a/", L""},
        {L"http://h/a/.", L""},                {L"http://h/a/..", L""},
        {L"http://h/a/b\\c", L""},             {L"http://h/a/b:c", L""},
        {L"http://h/a/b*c", L""},              {L"http://h/a/b\"c", L""},
        {L"http://h/a/b<c>", L""},             {L"http://h/a/b|c", L""},
        {L"http://h/a/b\tc", L""},             {L"http://h/a/...", L"..."},
        {L"http://h/a/%2e%2e", L"%2e%2e"},     {L"http://h/a/更新.exe", L"更新.exe"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNameFromUrl(c.url), c.name) << c.url;
}

}  // namespace
