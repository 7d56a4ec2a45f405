// The side tasks against the real shell, registry and settings file: a stand-in
// browser of ours records how it was started.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "services/downloads.h"
#include "shell/global_module.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "services/system.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "forms/links.h"

namespace {

const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";

std::wstring FakeBrowserDir()
{
    return testenv::StandInBrowserDir();
}

std::wstring LaunchLog()
{
    return FakeBrowserDir() + L"\\launches.txt";
}

// The lines the stand-in browser wrote, waiting up to timeoutMs for the first.
std::vector<std::wstring> Launches(DWORD timeoutMs)
{
    // The difference of two unsigned tick counts stays right even when the counter wraps. The file
    // is tried before the clock is checked, so a timeout of 0 still reads it at least once.
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE file = CreateFileW(LaunchLog().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The file holds UTF-16 text, so its size in bytes is halved to get the number of
            // characters.
            std::wstring text(GetFileSize(file, nullptr) / sizeof(wchar_t), L'\0');
            DWORD read = 0;
            ReadFile(file, &text[0], DWORD(text.size() * sizeof(wchar_t)), &read, nullptr);
            CloseHandle(file);
            std::vector<std::wstring> lines;
            // A line counts only once its line feed is there, so a half-written one is left for
            // the next try. The first non-empty result is returned at once; launches logged later
            // are not waited for.
            for (size_t at = 0, end; (end = text.find(L'\n', at)) != std::wstring::npos; at = end + 1)
                lines.push_back(text.substr(at, end - at));
            if (!lines.empty()) return lines;
        }
        if (GetTickCount() - start > timeoutMs) return {};
        Sleep(50);
    }
}

// Ends every process of that name; true when there was one.
bool EndProcesses(const wchar_t* exeName)
{
    bool found = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName) != 0) continue;
        // Set before the process is opened, so one that can't be opened still counts as found.
        found = true;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process) {
            TerminateProcess(process, 0);
            // TerminateProcess only starts the ending, so this waits up to two seconds for the
            // process to be gone; the wait is why SYNCHRONIZE is requested above.
            WaitForSingleObject(process, 2000);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// The browser the system starts must not outlive the test (it would hold the
// test's output open); keep ending it until none has shown up for a while.
void EndBrowsers()
{
    // Each browser found restarts the quiet period, so the loop ends only after 1500 ms in which
    // none was seen. This also catches one that appears late or is started again by another.
    for (DWORD quietSince = GetTickCount(); GetTickCount() - quietSince < 1500; Sleep(100))
        if (EndProcesses(L"iexplore.exe")) quietSince = GetTickCount();
}

class SideTasks : public ::testing::Test {
protected:
    // Without the registry key no platform browser is registered, so a test that needs one must
    // register it before opening a link. The old launch log has to go too, or Launches would
    // return lines from an earlier test.
    void SetUp() override
    {
        settings_file::Remove();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
        DeleteFileW(LaunchLog().c_str());
    }
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
        DeleteFileW(LaunchLog().c_str());
        settings_file::Remove();
    }

    // The platform browser's folder as its installer registers it (type REG_SZ or REG_EXPAND_SZ).
    static void RegisterBrowserFolder(const std::wstring& folder, DWORD type = REG_SZ)
    {
        HKEY key = nullptr;
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The stored size is in bytes and includes the terminator: a folder of 10 characters is
        // written as 22 bytes.
        RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(folder.c_str()),
                       DWORD((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static void RegisterFakeBrowser() { RegisterBrowserFolder(FakeBrowserDir()); }
};

TEST_F(SideTasks, PlatformBrowserGetsTheUrlAsExactlyOneArgument)
{
    RegisterFakeBrowser();
    CGlobalModule app(L"NimboPortico.exe");
    ASSERT_EQ(app.GetBrowserPath(), FakeBrowserDir() + L"\\TovraExplorer.exe");

    // Spaces, quotes and a backslash right before a quote are the characters that split or change
    // an argument when a command line is quoted wrongly.
    const std::wstring url = L"http://127.0.0.1/a b?x=\"--incognito\" \\\"c";
    OpenInBrowser(url);
    const std::vector<std::wstring> launches = Launches(15000);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], L"2\t" + url);
    EXPECT_EQ(app.GetBrowserUrl(), url);
}

// A folder stored with variables in it (REG_EXPAND_SZ) is the folder they name.
TEST_F(SideTasks, PlatformBrowserFolderWithVariablesIsExpanded)
{
    // The variable is set in this process, where the app expands it too. It belongs to the whole
    // process, so it is removed again at the end of the test.
    ASSERT_TRUE(SetEnvironmentVariableW(L"PORTICO_TEST_BROWSER_HOME", FakeBrowserDir().c_str()));
    RegisterBrowserFolder(L"%PORTICO_TEST_BROWSER_HOME%", REG_EXPAND_SZ);

    CGlobalModule app(L"NimboPortico.exe");
    EXPECT_EQ(app.GetBrowserPath(), FakeBrowserDir() + L"\\TovraExplorer.exe");
    OpenInBrowser(L"http://127.0.0.1/expanded");
    const std::vector<std::wstring> launches = Launches(15000);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], L"2\thttp://127.0.0.1/expanded");
    SetEnvironmentVariableW(L"PORTICO_TEST_BROWSER_HOME", nullptr);
    app.pDownloadPool->StopAll();
}

// The presence beacon that follows a link, as the statistics host sees it.
std::string PresenceRequest(const wchar_t* path)
{
    std::string log;
    // The condition stores each reading in log, so the last one is what gets returned. After ten
    // seconds without a request that is an empty text, and the caller's searches fail on it.
    testenv::PumpUntil([&] { return !(log = sim::Log(path)).empty(); }, 10000);
    return log;
}

TEST_F(SideTasks, LinksInThePlatformBrowserAreReportedWithTheirRefererAndCookie)
{
    const std::wstring host = sim::Host();
    // Pointing the presence host at the simulator has to happen before the app is built, since its
    // hosts come from the settings file.
    settings_file::Write("[Hosts]\r\nPresenceHost=" + std::string(host.begin(), host.end()) + "\r\n");
    RegisterFakeBrowser();
    sim::Reset();
    CGlobalModule app(L"NimboPortico.exe");
    // This digest has 32 characters, of which the beacon carries the first 28. The checks below
    // look for 28 characters and then make sure that 29 are not found.
    app.statInfo.adapterDigest = L"abcdef0123456789abcdef0123456789";
    // The page lies on the presence host here, so the cookie set for it comes back on the beacon.
    const std::wstring url = sim::Url(L"/c-d.html?a_b=1 2");
    OpenInBrowser(url);

    const std::string line = PresenceRequest(L"/web/ajax70");
    const std::string port = std::to_string(testenv::SimPort());
    // In the query everything but letters and digits is encoded with lower-case hex: a dot becomes
    // %2e, a hyphen %2d, an underscore %5f. The Referer header carries the same link unencoded,
    // space included.
    EXPECT_NE(line.find("\"raw_query\": \"uId2=QMBVRKZDWH&r=http%3a%2f%2f127%2e0%2e0%2e1%3a" + port +
                        "%2fc%2dd%2ehtml%3fa%5fb%3d1%202&lO=Nimbogame\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"Referer\": \"http://127.0.0.1:" + port + "/c-d.html?a_b=1 2\""), std::string::npos)
        << line;
    EXPECT_NE(line.find("\"Cookie\": \""), std::string::npos) << line;
    EXPECT_NE(line.find("abcdef0123456789abcdef012345"), std::string::npos) << line;
    EXPECT_EQ(line.find("abcdef0123456789abcdef0123456"), std::string::npos) << line;
    // A link in the platform browser is reported to ajax70 alone; ajax71 is the path for links
    // opened in another browser.
    EXPECT_EQ(sim::Log(L"/web/ajax71"), "");
    app.pDownloadPool->StopAll();
}

// The log's lines for path, once there are count of them.
std::vector<std::string> LogLines(const wchar_t* path, size_t count)
{
    std::vector<std::string> lines;
    testenv::PumpUntil(
        [&] {
            // Each try reads the whole log again, so the lines of the previous try must go or they
            // would be counted twice. On timeout the lines found so far are returned, which is why
            // callers check the number themselves.
            lines.clear();
            const std::string log = sim::Log(path);
            for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(log.substr(at, end - at));
            return lines.size() >= count;
        },
        15000);
    return lines;
}

// Statistics requests run beside the beacons on both workers: each link's
// Referer reaches its own beacon and nothing else, however the workers meet.
TEST_F(SideTasks, EachLinksRefererGoesWithItsOwnBeaconOnly)
{
    const std::wstring host = sim::Host();
    const std::string narrowHost(host.begin(), host.end());
    settings_file::Write("[Hosts]\r\nPresenceHost=" + narrowHost + "\r\nStatHost=" + narrowHost + "\r\n");
    RegisterFakeBrowser();
    sim::Reset();
    CGlobalModule app(L"NimboPortico.exe");
    // Must stay below 10, because the check at the end reads the round number as a single digit.
    const int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring n = std::to_wstring(round);
        // Each link is queued between two statistics requests, so a Referer that leaked from a
        // beacon would have neighbours to land on. Six rounds give 6 beacons and 12 other
        // requests.
        QueueAppDownload(sim::Url(L"/ps.gif?before=" + n), GetTempDir() + L"PorticoRace.tmp", false, 99);
        OpenInBrowser(sim::Url(L"/link.html?round=" + n));
        QueueAppDownload(sim::Url(L"/ps.gif?after=" + n), GetTempDir() + L"PorticoRace.tmp", false, 99);
    }
    // Both sets of requests are awaited before StopAll, so stopping the pool doesn't cut off any
    // that the counts below expect.
    const std::vector<std::string> beacons = LogLines(L"/web/ajax70", kRounds);
    const std::vector<std::string> others = LogLines(L"/ps.gif", 2 * kRounds);
    app.pDownloadPool->StopAll();
    ASSERT_EQ(beacons.size(), size_t(kRounds));
    ASSERT_EQ(others.size(), size_t(2 * kRounds));
    for (const std::string& line : others) EXPECT_EQ(line.find("Referer"), std::string::npos) << line;
    for (const std::string& line : beacons) {
        // The beacon's query holds the encoded link, so round%3d3 marks the beacon of round 3. The
        // digit sits 8 characters after the start of the match, and the Referer must then end in
        // /link.html?round=3 and a quote.
        const size_t at = line.find("round%3d");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string own = "/link.html?round=" + line.substr(at + 8, 1) + "\"";
        EXPECT_NE(line.find("\"Referer\": \"http://"), std::string::npos) << line;
        EXPECT_NE(line.find(own), std::string::npos) << "another link's Referer: " << line;
    }
    DeleteFileW((GetTempDir() + L"PorticoRace.tmp").c_str());
}

// A link whose encoded form is far longer than the link itself (every dot
// becomes "%2e") still gets its beacon, and the next request no Referer.
TEST_F(SideTasks, ALongLinkIsReportedAndItsRefererGoesNowhereElse)
{
    const std::wstring host = sim::Host();
    const std::string narrowHost(host.begin(), host.end());
    settings_file::Write("[Hosts]\r\nPresenceHost=" + narrowHost + "\r\nStatHost=" + narrowHost + "\r\n");
    RegisterFakeBrowser();
    sim::Reset();
    CGlobalModule app(L"NimboPortico.exe");
    const std::wstring link = L"http://" + host + L"/" + std::wstring(440 - 8 - host.size(), L'.');
    ASSERT_EQ(link.size(), 440u);
    OpenInBrowser(link);
    const std::vector<std::string> beacons = LogLines(L"/web/ajax70", 1);
    // Queued only after the beacon has been logged, so a Referer left behind by the long link
    // would show up on this request.
    QueueAppDownload(sim::Url(L"/ps.gif?next=1"), GetTempDir() + L"PorticoRace.tmp", false, 99);
    const std::vector<std::string> next = LogLines(L"/ps.gif", 1);
    app.pDownloadPool->StopAll();
    ASSERT_EQ(beacons.size(), 1u) << "no beacon for the long link";
    // In the query the dots are encoded, so 400 plain dots in a row can come only from the
    // unencoded link in the Referer.
    EXPECT_NE(beacons[0].find(std::string(400, '.')), std::string::npos) << beacons[0];
    EXPECT_NE(beacons[0].find("\"Referer\": \"http://"), std::string::npos) << beacons[0];
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].find("Referer"), std::string::npos) << next[0];
    DeleteFileW((GetTempDir() + L"PorticoRace.tmp").c_str());
}

TEST_F(SideTasks, LinksInAnotherBrowserAreReportedWithoutReferer)
{
    const std::wstring host = sim::Host();
    settings_file::Write("[Hosts]\r\nPresenceHost=" + std::string(host.begin(), host.end()) + "\r\n");
    sim::Reset();
    // No platform browser was registered, so the link goes to the system's browser.
    CGlobalModule app(L"NimboPortico.exe");
    const std::wstring url = sim::Url(L"/news.html?other=1");
    OpenInBrowser(url);
    const std::string line = PresenceRequest(L"/web/ajax71");
    // The browser is ended as soon as the beacon has been read, ahead of the checks.
    EndBrowsers();
    EXPECT_NE(line.find("&lO=Nimbogame"), std::string::npos) << line;
    EXPECT_EQ(line.find("Referer"), std::string::npos) << line;
    EXPECT_EQ(sim::Log(L"/web/ajax70"), "");
    app.pDownloadPool->StopAll();
}

TEST_F(SideTasks, UrlsOtherThanHttpStartNothing)
{
    RegisterFakeBrowser();
    CGlobalModule app(L"NimboPortico.exe");
    for (const wchar_t* url : {L"file:///C:/windows/notepad.exe", L"C:\\windows\\notepad.exe", L"mailto:a@b.example",
                               L"javascript:alert(1)", L""}) {
        OpenInBrowser(url);
    }
    // Proving that nothing starts takes the whole wait of 1500 ms. The refused URLs must not be
    // remembered as the browser URL either.
    EXPECT_TRUE(Launches(1500).empty());
    EXPECT_EQ(app.GetBrowserUrl(), L"");
}

// A registered browser whose file is gone counts as none: the system is asked,
// and its browser really requests the page.
TEST_F(SideTasks, WithoutAPlatformBrowserTheSystemOpensTheUrl)
{
    RegisterBrowserFolder(L"C:\\nowhere");

    CGlobalModule app(L"NimboPortico.exe");
    // The simulator's log is not reset in this test, so the tick count sets this request apart
    // from older ones for the same page.
    const std::wstring url = sim::Url(L"/news.html?probe=" + std::to_wstring(GetTickCount()));
    OpenInBrowser(url);
    EXPECT_EQ(app.GetBrowserUrl(), url);

    bool requested = false;
    const std::string probe = std::string(url.begin() + url.find(L"probe="), url.end());
    // Up to 200 tries, 100 ms apart, give the system's browser about 20 seconds to start and ask
    // for the page.
    for (int i = 0; i < 200 && !requested; ++i) {
        requested = sim::Log(L"/news.html").find(probe) != std::string::npos;
        if (!requested) Sleep(100);
    }
    EndBrowsers();
    EXPECT_TRUE(requested) << "the system's browser never asked for the page";
    EXPECT_TRUE(Launches(0).empty());
}

TEST_F(SideTasks, ActivityMarkIsExactlyOne)
{
    CGlobalModule app(L"NimboPortico.exe");
    struct Case {
        const char* stored;
        bool marked;
    };
    // Only a stored 1 is a mark; 2 is not, so the test is for equality and not for a value above
    // zero. The app is built once before the loop, so IsActiveMarked has to look at the file on
    // each call.
    const Case cases[] = {{nullptr, false}, {"1", true}, {"2", false}, {"0", false}, {"x", false}};
    for (const Case& c : cases) {
        settings_file::Write(c.stored ? std::string("[Common]\r\nActiveCount=") + c.stored + "\r\n" : "");
        EXPECT_EQ(IsActiveMarked(), c.marked) << (c.stored ? c.stored : "absent");
    }
    // The last case left an x in the file, so MarkActive has to replace an existing value here.
    MarkActive();
    EXPECT_EQ(settings_file::Read(L"Common", L"ActiveCount"), L"1");
    EXPECT_TRUE(IsActiveMarked());
}

TEST_F(SideTasks, PayUrlCarriesServerAndUserAsTheyStand)
{
    settings_file::Write("[Hosts]\r\nWebHost=127.0.0.1:81\r\n");
    CGlobalModule app(L"NimboPortico.exe");
    // Without a server or user the parameters stay in the URL with empty values.
    EXPECT_EQ(GetPayUrl(), L"http://127.0.0.1:81/pay.html?gid=8357&sid=&uid=");
    app.serverId = L"12";
    // The name is inserted without encoding, so its & and = appear in the URL exactly as written.
    app.userName = L"abc&wd_entergame=1";
    EXPECT_EQ(GetPayUrl(), L"http://127.0.0.1:81/pay.html?gid=8357&sid=12&uid=abc&wd_entergame=1");
}

TEST_F(SideTasks, CompanionProgramIsStartedOnlyWhenPresent)
{
    CGlobalModule app(L"NimboPortico.exe");
    const std::wstring companion = GetDataDir() + L"deskIconFx.exe";
    // The stand-in logs beside itself, so this start lands in the data folder.
    const std::wstring log = GetDataDir() + L"launches.txt";
    DeleteFileW(companion.c_str());
    DeleteFileW(log.c_str());

    // Absent: nothing starts, not even one of that name in the current folder.
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    const std::wstring stray = AddBackslash(current) + L"deskIconFx.exe";
    // Where the copy can't be made, the checks for the absent program still run, just without the
    // stray file.
    const bool strayPlaced = CopyFileW((FakeBrowserDir() + L"\\TovraExplorer.exe").c_str(), stray.c_str(), FALSE);
    StartDeskIconFx();
    // A start would show only when the program writes its log, so the test waits before looking in
    // both folders.
    Sleep(1500);
    EXPECT_FALSE(testenv::FileExists(log));
    EXPECT_FALSE(testenv::FileExists(AddBackslash(current) + L"launches.txt"));
    if (strayPlaced) DeleteFileW(stray.c_str());
    DeleteFileW((AddBackslash(current) + L"launches.txt").c_str());

    ASSERT_TRUE(CopyFileW((FakeBrowserDir() + L"\\TovraExplorer.exe").c_str(), companion.c_str(), FALSE));
    StartDeskIconFx();
    bool started = false;
    // Waits up to 15 seconds for the log to appear, which proves the start from the data folder.
    for (int i = 0; i < 150 && !started; ++i) {
        started = GetFileAttributesW(log.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!started) Sleep(100);
    }
    EXPECT_TRUE(started);
    Sleep(200);
    DeleteFileW(companion.c_str());
    DeleteFileW(log.c_str());
}

}  // namespace
