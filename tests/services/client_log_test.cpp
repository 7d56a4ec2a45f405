// The client's log as its real runs write it: what a run says of itself, what
// it never holds, and a log that cannot be written.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "shell/run_mode.h"
#include "services/storage.h"
#include "base/win_handles.h"
#include "stats/beacons.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"
#include "services/command_line.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

std::string SimHost()
{
    return Narrow(sim::Host());
}

std::wstring LogPath()
{
    return GetDataDir() + L"Portico.log";
}

void RemoveLogs()
{
    for (const std::wstring& path : {LogPath(), LogPath() + L".1"}) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
        DeleteFileW(path.c_str());
    }
}

using testenv::RunClientToEnd;

class ClientLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        settings_file::Remove();
        RemoveLogs();
    }
    void TearDown() override
    {
        RemoveLogs();
        settings_file::Remove();
    }
};

TEST_F(ClientLog, AReportRunSaysWhatItDidAndNothingThatTellsTheMachineApart)
{
    settings_file::Write("[Hosts]\r\nStatHost=" + SimHost() + "\r\n");
    ASSERT_EQ(RunClientToEnd(L"/setupsucc /autorun"), 0);
    const std::string log = testenv::ReadFileBytes(LogPath());
    const std::string stat = "http://" + SimHost() + "/ps.gif";
    const std::string said[] = {
        "start: NimboPortico 3.0.0.0, the installer's report run, switches: /setupsucc /autorun\r\n",
        " StatHost=" + SimHost() + " ",
        "request tag 3 " + stat + "?…(",
        " chars): DOWNLOAD_OK, HTTP 200, 43 bytes, ",
        "end: the report run is done (exit code 0)\r\n",
    };
    for (const std::string& text : said) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;

    // What the statistics host got to tell this installation and machine apart.
    const std::string request = sim::Log(L"/ps.gif");
    ASSERT_NE(request, "");
    for (const char* key : {"e4", "e5"}) {
        const std::string value = sim::QueryValue(request, key);
        ASSERT_GE(value.size(), 16u) << key;
        EXPECT_EQ(log.find(value), std::string::npos) << key << " " << value;
    }
    EXPECT_EQ(log.find("gid=8357"), std::string::npos) << "a query in the log";
}

// The link's beacon goes through the real pool with the page as its Referer
// and the adapter digest as the page's cookie; the log keeps neither, nor what
// the page's URL carried.
TEST_F(ClientLog, ALinkInThePlatformsBrowserLeavesNeitherCookieNorPageInTheLog)
{
    settings_file::Write("[Hosts]\r\nPresenceHost=" + SimHost() + "\r\n");
    const CTestLog testLog;
    std::vector<std::string> secrets;
    {
        CGlobalModule app(L"NimboPortico.exe");
        Load(app.statInfo);
        ASSERT_EQ(app.statInfo.adapterDigest.size(), 32u);
        const std::string cookie = Narrow(app.statInfo.adapterDigest.substr(0, 28));
        secrets = {cookie, Narrow(app.statInfo.machineDigest), Narrow(app.statInfo.guid), Utf8(L"玩家"),
                   "tester77", "wd_username", "wd_server", "news.html"};
        app.browserUrl = sim::Url(L"/news.html?wd_username=玩家tester77&wd_server=9");
        SendBrowserBeacon();
        std::string request;
        ASSERT_TRUE(testenv::PumpUntil([&] { return !(request = sim::Log(L"/web/ajax70")).empty(); }, 10000));
        EXPECT_NE(request.find("\"Cookie\": \"" + cookie + "\""), std::string::npos) << request;
        app.pDownloadPool->StopAll();
    }
    const std::string log = testLog.Text();
    EXPECT_NE(log.find("request tag 7 http://" + SimHost() + "/web/ajax70?…("), std::string::npos) << log;
    EXPECT_NE(log.find(" chars) (with a Referer): DOWNLOAD_OK, HTTP 200, "), std::string::npos) << log;
    for (const std::string& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

// Another run of the client may hold the log open to append to it (an
// installer's report beside the running client): each appends its own lines
// at the end, none overwrites the other's.
TEST_F(ClientLog, RunsThatHoldTheLogOpenAppendBesideEachOther)
{
    settings_file::Write("[Hosts]\r\nStatHost=" + SimHost() + "\r\n");
    CUniqueHandle other(CreateFileW(LogPath().c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0,
                                    nullptr));
    ASSERT_TRUE(other);
    DWORD written = 0;
    WriteFile(other.Get(), "another run's first line\r\n", 26, &written, nullptr);
    ASSERT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    WriteFile(other.Get(), "another run's last line\r\n", 25, &written, nullptr);
    other.Reset();

    const std::string log = testenv::ReadFileBytes(LogPath());
    EXPECT_EQ(log.rfind("another run's first line\r\n", 0), 0u) << log;
    const size_t start = log.find("] start: NimboPortico ");
    const size_t end = log.find("] end: the report run is done (exit code 0)\r\n");
    EXPECT_NE(start, std::string::npos) << log;
    EXPECT_NE(end, std::string::npos) << log;
    EXPECT_LT(start, end);
    EXPECT_EQ(log.size() - log.rfind("another run's last line\r\n"), 25u) << log;
}

// A host written as a URL still reaches its server, and a supporter can read
// from the log what the client made of it and what became of the login page.
TEST_F(ClientLog, ANormalRunSaysWhatItMadeOfAHostWrittenAsAUrlAndWhatBecameOfThePage)
{
    settings_file::Write("[Hosts]\r\nWebHost=http://" + SimHost() + "/\r\n");
    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));
    EXPECT_TRUE(testenv::PumpUntil([] { return !sim::Log(L"/dqv/wd/index.html").empty(); }, 15000))
        << "the login page was never asked for";
    // Under Wine every page load fails once its answer is in; a loaded machine
    // may take its time over the browser control.
    testenv::PumpUntil([] { return testenv::ReadFileBytes(LogPath()).find("] page not loaded: ") != std::string::npos; },
                       25000);
    EXPECT_TRUE(testenv::CloseProcess(process, WM_CLOSE_CLIENT));

    const std::string log = testenv::ReadFileBytes(LogPath());
    const std::string page = "http://" + SimHost() + "/dqv/wd/index.html?…(";
    for (const std::string& said : std::vector<std::string>{
             "] start: NimboPortico ", "] hosts: WebHost=\"http://" + SimHost() + "/\" read as " + SimHost() +
          ": written as a URL, its scheme and path are dropped\r\n",
          "] screen opened: login screen\r\n", "] login page: " + page, "] page not loaded: http://" + SimHost() + "/… (status 0x",
          "] end: asked to close by WM_CLOSE_CLIENT (exit code 0)\r\n"})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(log.find("http://http"), std::string::npos) << log;
}

// A close while the worker waits for a body that stalls: the stop ends the
// wait, so the log has the request ended as stopped, then why the run ended,
// and no forced end.
TEST_F(ClientLog, AClosedRunSaysHowItsRequestEndedAndWhy)
{
    settings_file::Write("[Hosts]\r\nStatHost=" + SimHost() + "/_fault/stall\r\n");
    PROCESS_INFORMATION process;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\" /setupsucc", &process));
    EXPECT_TRUE(testenv::PumpUntil([] { return !sim::Log(L"/_fault/stall/ps.gif").empty(); }, 10000));
    EXPECT_TRUE(testenv::CloseProcess(process, WM_CLOSE_CLIENT)) << "the run ended by itself";
    const std::string log = testenv::ReadFileBytes(LogPath());
    const size_t stopped = log.find(": DOWNLOAD_STOPPED, ");
    EXPECT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("] end: asked to close by WM_CLOSE_CLIENT (exit code 0)\r\n", stopped), std::string::npos) << log;
    EXPECT_EQ(log.find("ended by force"), std::string::npos) << log;
}

// A log that cannot be written costs the run nothing else: the report goes
// out, the run ends as always, and the place is left as it was.
TEST_F(ClientLog, AnUnwritableLogChangesNothingElse)
{
    settings_file::Write("[Hosts]\r\nStatHost=" + SimHost() + "\r\n");
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder named Portico.log" : "a Portico.log another program holds");
        RemoveLogs();
        CUniqueHandle held;
        if (folder) {
            ASSERT_TRUE(CreateDirectoryW(LogPath().c_str(), nullptr));
        } else {
            held.Reset(CreateFileW(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(held);
            DWORD written = 0;
            WriteFile(held.Get(), "kept\r\n", 6, &written, nullptr);
        }
        sim::Reset();
        EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0);
        const std::string request = sim::Log(L"/ps.gif");
        EXPECT_EQ(std::count(request.begin(), request.end(), '\n'), 1) << request;
        held.Reset();
        if (folder) {
            const DWORD attributes = GetFileAttributesW(LogPath().c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        } else {
            EXPECT_EQ(testenv::ReadFileBytes(LogPath()), "kept\r\n");
        }
    }
}

TEST(CommandLineSwitches, AreTheWordsAfterTheProgramThatStartWithASlashOrDash)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"\"C:\\Program Files\\Tovra\\NimboPortico.exe\" /setupsucc", L"/setupsucc"},
        {L"C:\\a/ShowDeskTop\\NimboPortico.exe", L""},
        {L"NimboPortico.exe  /autorun\t-x  plain /KTUPGRADE", L"/autorun -x /KTUPGRADE"},
        {L"\"unterminated /setupsucc", L""},
        {L"NimboPortico.exe /0 /1 /2 /3 /4 /5 /6 /7 /8 /9", L"/0 /1 /2 /3 /4 /5 /6 /7"},
        {L"NimboPortico.exe /aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         L"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {L"", L""},
        {nullptr, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineSwitches(c.first), c.second) << Narrow(c.first ? c.first : L"");
}

}  // namespace
