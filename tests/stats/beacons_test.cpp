// The statistics beacons: their URLs, and the beacon run modes of the real
// client against the simulator as statistics host.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "services/storage.h"
#include "services/side_tasks.h"
#include "services/system.h"
#include "net/download_pool.h"
#include "stats/beacons.h"
#include "stats/machine_identity.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/stats/this_machine.h"
#include "forms/links.h"

namespace {

// A character from 128 up becomes one '?', so the result keeps one char per wide character and a
// non-ASCII value shows as a mismatch in the comparisons below rather than vanishing. That is
// enough for ids, digests and times, which are plain ASCII.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

using sim::QueryValue;
using testenv::RunClientToEnd;

// Counting newlines proves that exactly one request was logged. The check is non-fatal, so the
// caller goes on: an empty log gives an empty line, and with several lines the first one is
// returned.
std::string OnlyLine(const std::string& log)
{
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    return log.substr(0, log.find('\n'));
}

TEST(EncodeQueryValue, KeepsUnreservedCharactersAndEncodesTheRestAsUtf8)
{
    EXPECT_EQ(EncodeQueryValue(L"2026-12-18 10:12:24"), L"2026-12-18%2010%3A12%3A24");
    EXPECT_EQ(EncodeQueryValue(L"a.b_c~d"), L"a.b_c~d");
    // 铁 is U+94C1, whose UTF-8 bytes are E9 93 81; each byte gets its own escape with upper-case
    // digits. The separators of a query are escaped too, since a raw & inside a value would start
    // another parameter.
    EXPECT_EQ(EncodeQueryValue(L"铁&=?#"), L"%E9%93%81%26%3D%3F%23");
    EXPECT_EQ(EncodeQueryValue(L""), L"");
}

TEST(StatBeaconPath, CarriesTheRecordInItsOrder)
{
    CStatInfo record;
    record.guid = L"0123456789ABCDEF0123456789ABCDEF";
    record.machineDigest = L"00112233445566778899aabbccddeeff";
    record.installTime = L"2026-12-18 10:12:24";
    record.netBar = true;
    CBeaconValues values;
    values.refer = L"tovraweb";
    values.uid = L"dqv";
    values.eventKind = 2;
    // uninstallToday is still at its default here, and e7 is left out altogether instead of being
    // sent empty, so e8 follows e6 directly. netBar true gives e6=1.
    EXPECT_EQ(StatBeaconPath(record, values),
              L"/ps.gif?id=2&gid=8357&e1=wd&e2=tovraweb&e3=dqv&e4=0123456789ABCDEF0123456789ABCDEF"
              L"&e5=00112233445566778899aabbccddeeff&e6=1&e8=3000&e9=2026-12-18%2010%3A12%3A24&at=2");
    // The other half of the mapping: netBar false gives e6=2, not 0, and a set uninstallToday puts
    // e7 between e6 and e8. The search string spans all three, so their order is checked along
    // with their values.
    record.netBar = false;
    values.eventKind = 6;
    values.uninstallToday = 2;
    EXPECT_NE(StatBeaconPath(record, values).find(L"&e6=2&e7=2&e8=3000&"), std::wstring::npos);
    EXPECT_NE(StatBeaconPath(record, values).find(L"&at=6"), std::wstring::npos);
}

// ---- Which text each digest is made of ----

// A machine text as the client composes it (processor id, disk serial, adapter
// address) and its digest, worked out apart from the client.
const wchar_t kFixtureMachineText[] = L"000306C3-00100800-7FFAFBFF-BFEBFBFFWD-WCAV12345678001A2BC3D4EF";
const wchar_t kFixtureMachineDigest[] = L"27ee3a4a41c71202e47ddf64b58de33e";
const wchar_t kFixtureAdapterText[] = L"001A2BC3D4EF";
const wchar_t kFixtureAdapterDigest[] = L"6efd82fad00a797def34a9724b3ada0e";

TEST(Md5Hex, DigestsTheFixtureMachineAndAdapterTexts)
{
    // Both expected digests are constants rather than results of Md5Hex, so an error in the
    // hashing cannot cancel itself out, as it could in the tests below that call Md5Hex for their
    // expectation.
    EXPECT_EQ(Md5Hex(kFixtureMachineText), kFixtureMachineDigest);
    EXPECT_EQ(Md5Hex(kFixtureAdapterText), kFixtureAdapterDigest);
}

class BeaconRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        // A data folder the client has never seen, except for where the hosts are.
        std::wstring platformDir = GetDataDir();
        platformDir.resize(platformDir.size() - 1);
        testenv::RemoveTree(platformDir);
        CreateDirTree(GetDataDir().c_str());
    }
    // Runs even when an ASSERT has left the test body early, so one test's hosts and counters do
    // not reach the next.
    void TearDown() override { settings_file::Remove(); }

    // Write replaces the whole file, so a second call also drops the GUID, install time and run
    // count that a client run has stored. The text in more is appended directly under [Hosts]: it
    // can hold further keys of that section, or open another one with its own heading.
    static void WriteSettings(const std::string& statHost, const std::string& more = "")
    {
        settings_file::Write("[Hosts]\r\nStatHost=" + statHost + "\r\n" + more);
    }
    static std::string SimHost()
    {
        const std::wstring host = sim::Host();
        return std::string(host.begin(), host.end());
    }
};

TEST_F(BeaconRun, SetupSuccessReportsTheInstallationAndEnds)
{
    WriteSettings(SimHost());
    EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    const std::string line = OnlyLine(sim::Log(L"/ps.gif"));
    const std::string guid = Narrow(settings_file::Read(L"Install", L"GUID"));
    // The settings held no GUID before the run, so the client must have made this one and stored
    // it, and e4 must carry the stored value.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{32}"))) << guid;
    const std::string expected[][2] = {{"id", "2"},   {"gid", "8357"}, {"e1", "wd"},   {"e2", "tovraweb"},
                                       {"e3", "dqv"}, {"e4", guid},    {"e6", "2"},    {"e8", "3000"},
                                       {"at", "2"},   {"e7", "<absent>"}};
    for (const auto& kv : expected) EXPECT_EQ(QueryValue(line, kv[0]), kv[1]) << kv[0];
    EXPECT_TRUE(std::regex_match(QueryValue(line, "e5"), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(QueryValue(line, "e9"), Narrow(settings_file::Read(L"Install", L"InstallTime")));
    // A setup run leaves the run count alone, whereas the uninstall run tested further down raises
    // it from 4 to 5.
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"<absent>");
}

// The platform counts installations by e4: one installation keeps one id in
// every run and every beacon.
TEST_F(BeaconRun, OneInstallationKeepsOneGuidAcrossRunsAndBeacons)
{
    WriteSettings(SimHost());
    ASSERT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    const std::string guid = QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e4");
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{32}"))) << guid;

    sim::Reset();
    ASSERT_EQ(RunClientToEnd(L"/uninstallsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e4"), guid);

    sim::Reset();
    {
        CGlobalModule app(L"NimboPortico.exe");
        SendActivityBeacon(app.statInfo);
        std::string log;
        // The beacon is sent in the background, so the test pumps messages until the log has a
        // line, for up to 10 seconds. The lambda stores what it read in log, which the next check
        // then uses.
        EXPECT_TRUE(testenv::PumpUntil([&] { return !(log = sim::Log(L"/ps.gif")).empty(); }, 10000));
        EXPECT_EQ(QueryValue(OnlyLine(log), "e4"), guid);
        app.pDownloadPool->StopAll();
    }
    EXPECT_EQ(Narrow(settings_file::Read(L"Install", L"GUID")), guid);
}

TEST_F(BeaconRun, ANetBarMachineReportsItOnTheBeacon)
{
    const wchar_t kCafeKey[] = L"SOFTWARE\\iCafe8";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCafeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    WriteSettings(SimHost());
    // The exit code is kept and asserted after the key is deleted, because a failing ASSERT
    // returns at once and would leave the machine marked for later tests.
    const int exitCode = RunClientToEnd(L"/setupsucc");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kCafeKey);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e6"), "1");
}

// e5 is the digest of the whole machine text, not of one of its pieces.
TEST_F(BeaconRun, MachineDigestIsThatOfTheWholeMachineText)
{
    // The client inherits this process's affinity mask, and under a narrowed mask it finds no
    // processor id, so its machine text would differ from the one composed here.
    if (!this_machine::RunOnEveryProcessor()) GTEST_SKIP() << "this process may not run on every processor";
    const std::wstring machineText = this_machine::MachineText();
    // If the adapter address were the only piece found, the two texts would be equal and the
    // digest could not tell which one was hashed.
    ASSERT_NE(machineText, this_machine::FirstAdapterAddress());
    WriteSettings(SimHost());
    ASSERT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e5"), Narrow(Md5Hex(machineText)))
        << "machine text " << Narrow(machineText);

    // The same digest on a machine without the system's cryptography provider
    // (here the test prefix's loader keeps the client from loading it).
    const wchar_t kOverrides[] = L"Software\\Wine\\AppDefaults\\NimboPortico.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"rsaenh", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    RegCloseKey(key);
    sim::Reset();
    const int exitCode = RunClientToEnd(L"/setupsucc");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\NimboPortico.exe");
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e5"), Narrow(Md5Hex(machineText)));
}

// The cookie of a link opened in the platform browser is the adapter digest
// cut to 28 digits; two links give two beacons, each with its own URL.
TEST_F(BeaconRun, LinksCarryTheAdapterDigestAsTheirCookie)
{
    if (!this_machine::RunOnEveryProcessor()) GTEST_SKIP() << "this process may not run on every processor";
    const std::wstring browserDir = testenv::StandInBrowserDir();
    const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(browserDir.c_str()),
                   DWORD((browserDir.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    WriteSettings(SimHost(), "PresenceHost=" + SimHost() + "\r\n");

    const std::string adapterDigest = Narrow(Md5Hex(this_machine::FirstAdapterAddress()));
    ASSERT_NE(adapterDigest, Narrow(Md5Hex(this_machine::MachineText())));
    std::string log;
    {
        CGlobalModule app(L"NimboPortico.exe");
        Load(app.statInfo);
        OpenInBrowser(sim::Url(L"/first.html"));
        // Waiting for the first beacon before the second link is opened fixes the order of the two
        // log lines, which the checks by index rely on. A timeout is not reported here; the ASSERT
        // on the number of lines catches it.
        testenv::PumpUntil([&] { return !(log = sim::Log(L"/web/ajax70")).empty(); }, 10000);
        OpenInBrowser(sim::Url(L"/second.html"));
        testenv::PumpUntil(
            [&] {
                log = sim::Log(L"/web/ajax70");
                return std::count(log.begin(), log.end(), '\n') >= 2;
            },
            10000);
        app.pDownloadPool->StopAll();
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
    DeleteFileW((browserDir + L"\\launches.txt").c_str());

    std::vector<std::string> lines;
    // Splits at each newline and drops text after the last one. With two lines of one letter, the
    // first spans 0 to 1 and the second 2 to 3; the search from 4 then returns npos and the loop
    // ends.
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << log;
    const char* pages[] = {"first", "second"};
    for (size_t i = 0; i < 2; ++i) {
        // The page URL travels as a query value in another encoding than EncodeQueryValue's: the
        // dot is escaped as well, and the hex digits are lower-case, so /first.html reads
        // %2ffirst%2ehtml.
        EXPECT_NE(lines[i].find(std::string("%2f") + pages[i] + "%2ehtml&lO="), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(std::string("\"Referer\": \"") + Narrow(sim::Url(L"/")) + pages[i] + ".html\""),
                  std::string::npos)
            << lines[i];
        EXPECT_NE(lines[i].find("\"Cookie\": \"" + adapterDigest.substr(0, 28) + "\""), std::string::npos)
            << lines[i] << "\nadapter digest " << adapterDigest;
    }
}

TEST_F(BeaconRun, InstallTypeOneIsReportedAsItsOwnKind)
{
    WriteSettings(SimHost(), "[Install]\r\nInstallType=1\r\n");
    EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "at"), "3");
}

TEST_F(BeaconRun, AnUnreachableStatisticsHostStillEndsTheRun)
{
    // Port 1 is expected to have no listener, so the connection fails. The exit code stays 0: a
    // lost report is no failure of the run.
    WriteSettings("127.0.0.1:1");
    EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0);
    EXPECT_EQ(RunClientToEnd(L"/uninstallsucc"), 0);
}

// The installer's and the uninstaller's report runs against answers that never
// end: each run ends by itself, and no byte of the answer reaches the disk.
TEST_F(BeaconRun, AnswersWithoutEndStillEndTheRunsAndLeaveNoFile)
{
    const std::wstring files[] = {GetTempDir() + L"InstallStat.tmp", GetTempDir() + L"UninstallStat.tmp"};
    for (const std::wstring& file : files) DeleteFileW(file.c_str());  // left by clients before this one
    for (const char* fault : {"/_fault/endless", "/_fault/huge-length"}) {
        WriteSettings(SimHost() + fault);
        EXPECT_EQ(RunClientToEnd(L"/setupsucc"), 0) << fault;
        EXPECT_EQ(RunClientToEnd(L"/uninstallsucc"), 0) << fault;
        for (const std::wstring& file : files) EXPECT_FALSE(testenv::FileExists(file)) << fault;
    }
    // Without a request in the log, the loop would also pass with a client that reported nothing.
    EXPECT_NE(sim::Log().find("ps.gif"), std::string::npos) << "the beacons were sent";
}

// Headers that never end, or come one byte at a time (Wine's WinINet reads them
// on after the send was aborted, and the receive timeout counts per byte): each
// report run still ends by itself, with 0, within its limit and the stop
// bound, and leaves no file; its log says why it ended.
class BeaconRunAgainstHeaders : public BeaconRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(BeaconRunAgainstHeaders, EachReportRunEndsWithinItsLimit)
{
    const int kLimitMs = 1500;
    // The longest a run may take: its own limit, then the wait for the pool to stop, then 4
    // seconds for starting and ending the process.
    const DWORD kEndBoundMs = kLimitMs + CDownloadPool::kStopWaitMs + 4000;
    const std::wstring files[] = {GetTempDir() + L"InstallStat.tmp", GetTempDir() + L"UninstallStat.tmp"};
    for (const wchar_t* mode : {L"/setupsucc", L"/uninstallsucc"}) {
        SCOPED_TRACE(Narrow(mode));
        WriteSettings(SimHost() + GetParam(), "[Common]\r\nRunModeLimitMs=" + std::to_string(kLimitMs) + "\r\n");
        // Each mode must write its own log lines; those of the previous run would satisfy the
        // searches below.
        DeleteFileW((GetDataDir() + L"Portico.log").c_str());
        const DWORD start = GetTickCount();
        // The timeout passed here is 20 seconds longer than the bound, so a slow run is measured
        // and fails on the bound with its real duration.
        EXPECT_EQ(RunClientToEnd(mode, kEndBoundMs + 20000), 0);
        const DWORD took = GetTickCount() - start;
        EXPECT_LE(took, kEndBoundMs);
        std::printf("[ bound    ] %s against %s ended after %lu ms\n", Narrow(mode).c_str(), GetParam(), took);
        for (const std::wstring& file : files) EXPECT_FALSE(testenv::FileExists(file));
        const std::string log = testenv::ReadFileBytes(GetDataDir() + L"Portico.log");
        // The text repeats kLimitMs as 1500, so the two have to change together.
        EXPECT_NE(log.find("the run mode did not end within its limit of 1500 ms"), std::string::npos) << log;
        EXPECT_NE(log.find("end: the run mode's time was up (exit code 0)"), std::string::npos) << log;
    }
    EXPECT_NE(sim::Log().find("ps.gif"), std::string::npos) << "the beacons were sent";
}

INSTANTIATE_TEST_SUITE_P(Faults, BeaconRunAgainstHeaders,
                         ::testing::Values("/_fault/endless-headers", "/_fault/drip-headers/20000"));

// The client asked to close while its worker waits for a body that stalls (the
// beacon's limits are 20 s): the stop ends the wait, so the client ends with 0
// at once, and not by force.
TEST_F(BeaconRun, ClosingDuringAStalledBodyEndsWithinTheStopBound)
{
    const std::wstring file = GetTempDir() + L"InstallStat.tmp";
    DeleteFileW(file.c_str());
    WriteSettings(SimHost() + "/_fault/stall");
    PROCESS_INFORMATION process = {};
    // Started without waiting, unlike RunClientToEnd, because the close request has to come in the
    // middle of the download.
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\" /setupsucc", &process));
    HANDLE watched = nullptr;
    // A second handle to the process, closed by this test itself, keeps the exit code readable
    // after CloseProcess, whatever that does with the handles in process.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(), &watched, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const bool requested = testenv::PumpUntil([] { return sim::Log().find("ps.gif") != std::string::npos; }, 10000);
    Sleep(500);  // into the body's second half, which never comes
    const DWORD start = GetTickCount();
    const bool ended = testenv::CloseProcess(process, WM_CLOSE_CLIENT);
    const DWORD took = GetTickCount() - start;
    DWORD exitCode = 1;
    GetExitCodeProcess(watched, &exitCode);
    CloseHandle(watched);
    // Asserted this late so that the client has been asked to close even if its request was not
    // seen.
    ASSERT_TRUE(requested);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_LT(took, CDownloadPool::kStopWaitMs);
    EXPECT_FALSE(testenv::FileExists(file));
    const std::string log = testenv::ReadFileBytes(GetDataDir() + L"Portico.log");
    EXPECT_EQ(log.find("the process is ended by force"), std::string::npos) << log;
    EXPECT_NE(log.find("DOWNLOAD_STOPPED"), std::string::npos) << log;
    std::printf("[ bound    ] closed during a stalled body: ended after %lu ms\n", took);
}

TEST_F(BeaconRun, UninstallOnTheInstallationDayAndShowDesktop)
{
    const std::string today = Narrow(FormatLocalTime(L"%Y-%m-%d"));
    WriteSettings(SimHost(), "[Install]\r\nInstallTime=" + today + " 08:00:00\r\n[Common]\r\nRunCount=4\r\n");
    EXPECT_EQ(RunClientToEnd(L"/uninstallsucc"), 0);
    const std::string line = OnlyLine(sim::Log(L"/ps.gif"));
    // 1 stands for an install date equal to today's; the 2020 date below gives 2.
    EXPECT_EQ(QueryValue(line, "e7"), "1");
    EXPECT_EQ(QueryValue(line, "at"), "6");
    EXPECT_EQ(QueryValue(line, "e9"), today + " 08:00:00");
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"5");

    WriteSettings(SimHost(), "[Install]\r\nInstallTime=2020-01-01 08:00:00\r\n");
    sim::Reset();
    EXPECT_EQ(RunClientToEnd(L"/uninstallsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e7"), "2");

    sim::Reset();
    EXPECT_EQ(RunClientToEnd(L"/ShowDeskTop"), 0);
    EXPECT_EQ(sim::Log(L"/ps.gif"), "");
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");  // the second file began without a count
}

TEST_F(BeaconRun, ActivityIsReportedOncePerProcessWithItsStartKind)
{
    // Both passes expect one beacon, so whatever holds back the repeat must not carry over from
    // one CGlobalModule and settings file to the next.
    for (const wchar_t* commandLine : {L"NimboPortico.exe /autorun", L"NimboPortico.exe"}) {
        sim::Reset();
        WriteSettings(SimHost());
        CGlobalModule app(commandLine);
        SendActivityBeacon(app.statInfo);
        SendActivityBeacon(app.statInfo);
        std::string log;
        testenv::PumpUntil([&] { return !(log = sim::Log(L"/ps.gif")).empty(); }, 10000);
        // The wait above ends at the first line; a wrongly sent second beacon gets 300 ms more to
        // arrive before the log is read again.
        Sleep(300);
        log = sim::Log(L"/ps.gif");
        EXPECT_EQ(QueryValue(OnlyLine(log), "at"), wcsstr(commandLine, L"/autorun") ? "4" : "5");
        app.pDownloadPool->StopAll();
    }
}

}  // namespace
