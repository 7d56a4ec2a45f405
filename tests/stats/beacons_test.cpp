// The statistics beacons: their URLs, and the beacon run modes of the real
// client against the simulator as statistics host.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>
#include <string>

#include "app/global_module.h"
#include "app/storage.h"
#include "app/system.h"
#include "stats/beacons.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

// A value of the decoded query in one logged request line; "<absent>" when missing.
std::string QueryValue(const std::string& line, const std::string& key)
{
    const std::string query = line.substr(line.find("\"query\": {"));
    const std::string marker = "\"" + key + "\": \"";
    const size_t at = query.find(marker);
    if (at == std::string::npos || at > query.find('}')) return "<absent>";
    const size_t start = at + marker.size();
    return query.substr(start, query.find('"', start) - start);
}

std::string OnlyLine(const std::string& log)
{
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    return log.substr(0, log.find('\n'));
}

TEST(EncodeQueryValue, KeepsUnreservedCharactersAndEncodesTheRestAsUtf8)
{
    EXPECT_EQ(EncodeQueryValue(L"2026-12-18 10:12:24"), L"2026-12-18%2010%3A12%3A24");
    EXPECT_EQ(EncodeQueryValue(L"a.b_c~d"), L"a.b_c~d");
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
    EXPECT_EQ(StatBeaconPath(record, values),
              L"/ps.gif?id=2&gid=8357&e1=wd&e2=tovraweb&e3=dqv&e4=0123456789ABCDEF0123456789ABCDEF"
              L"&e5=00112233445566778899aabbccddeeff&e6=1&e8=3000&e9=2026-12-18%2010%3A12%3A24&at=2");
    record.netBar = false;
    values.eventKind = 6;
    values.uninstallToday = 2;
    EXPECT_NE(StatBeaconPath(record, values).find(L"&e6=2&e7=2&e8=3000&"), std::wstring::npos);
    EXPECT_NE(StatBeaconPath(record, values).find(L"&at=6"), std::wstring::npos);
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
    void TearDown() override { settings_file::Remove(); }

    static void WriteSettings(const std::string& statHost, const std::string& more = "")
    {
        settings_file::Write("[Hosts]\r\nStatHost=" + statHost + "\r\n" + more);
    }
    static std::string SimHost()
    {
        const std::wstring host = sim::Host();
        return std::string(host.begin(), host.end());
    }
    // Runs the client with arguments; its exit code, or -1 when it did not end in time.
    static int RunClient(const std::wstring& arguments)
    {
        DWORD exitCode = 0;
        if (!testenv::RunAndWait(L"\"" + testenv::ClientExePath() + L"\" " + arguments, 20000, &exitCode)) return -1;
        return int(exitCode);
    }
};

TEST_F(BeaconRun, SetupSuccessReportsTheInstallationAndEnds)
{
    WriteSettings(SimHost());
    EXPECT_EQ(RunClient(L"/setupsucc"), 0);
    const std::string line = OnlyLine(sim::Log(L"/ps.gif"));
    const std::string guid = Narrow(settings_file::Read(L"Install", L"GUID"));
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{32}"))) << guid;
    const std::string expected[][2] = {{"id", "2"},   {"gid", "8357"}, {"e1", "wd"},   {"e2", "tovraweb"},
                                       {"e3", "dqv"}, {"e4", guid},    {"e6", "2"},    {"e8", "3000"},
                                       {"at", "2"},   {"e7", "<absent>"}};
    for (const auto& kv : expected) EXPECT_EQ(QueryValue(line, kv[0]), kv[1]) << kv[0];
    EXPECT_TRUE(std::regex_match(QueryValue(line, "e5"), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(QueryValue(line, "e9"), Narrow(settings_file::Read(L"Install", L"InstallTime")));
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"<absent>");
}

TEST_F(BeaconRun, InstallTypeOneIsReportedAsItsOwnKind)
{
    WriteSettings(SimHost(), "[Install]\r\nInstallType=1\r\n");
    EXPECT_EQ(RunClient(L"/setupsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "at"), "3");
}

TEST_F(BeaconRun, AnUnreachableStatisticsHostStillEndsTheRun)
{
    WriteSettings("127.0.0.1:1");
    EXPECT_EQ(RunClient(L"/setupsucc"), 0);
    EXPECT_EQ(RunClient(L"/uninstallsucc"), 0);
}

// The installer's and the uninstaller's report runs against answers that never
// end: each run ends by itself, and no byte of the answer reaches the disk.
TEST_F(BeaconRun, AnswersWithoutEndStillEndTheRunsAndLeaveNoFile)
{
    const std::wstring files[] = {GetTempDir() + L"InstallStat.tmp", GetTempDir() + L"UninstallStat.tmp"};
    for (const std::wstring& file : files) DeleteFileW(file.c_str());  // left by clients before this one
    for (const char* fault : {"/_fault/endless", "/_fault/huge-length"}) {
        WriteSettings(SimHost() + fault);
        EXPECT_EQ(RunClient(L"/setupsucc"), 0) << fault;
        EXPECT_EQ(RunClient(L"/uninstallsucc"), 0) << fault;
        for (const std::wstring& file : files) EXPECT_FALSE(testenv::FileExists(file)) << fault;
    }
    EXPECT_NE(sim::Log().find("ps.gif"), std::string::npos) << "the beacons were sent";
}

TEST_F(BeaconRun, UninstallOnTheInstallationDayAndShowDesktop)
{
    const std::string today = Narrow(FormatLocalTime(L"%Y-%m-%d"));
    WriteSettings(SimHost(), "[Install]\r\nInstallTime=" + today + " 08:00:00\r\n[Common]\r\nRunCount=4\r\n");
    EXPECT_EQ(RunClient(L"/uninstallsucc"), 0);
    const std::string line = OnlyLine(sim::Log(L"/ps.gif"));
    EXPECT_EQ(QueryValue(line, "e7"), "1");
    EXPECT_EQ(QueryValue(line, "at"), "6");
    EXPECT_EQ(QueryValue(line, "e9"), today + " 08:00:00");
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"5");

    WriteSettings(SimHost(), "[Install]\r\nInstallTime=2020-01-01 08:00:00\r\n");
    sim::Reset();
    EXPECT_EQ(RunClient(L"/uninstallsucc"), 0);
    EXPECT_EQ(QueryValue(OnlyLine(sim::Log(L"/ps.gif")), "e7"), "2");

    sim::Reset();
    EXPECT_EQ(RunClient(L"/ShowDeskTop"), 0);
    EXPECT_EQ(sim::Log(L"/ps.gif"), "");
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");  // the second file began without a count
}

TEST_F(BeaconRun, ActivityIsReportedOncePerProcessWithItsStartKind)
{
    for (const wchar_t* commandLine : {L"NimboPortico.exe /autorun", L"NimboPortico.exe"}) {
        sim::Reset();
        WriteSettings(SimHost());
        CGlobalModule app(commandLine);
        SendActivityBeacon(app.statInfo);
        SendActivityBeacon(app.statInfo);
        std::string log;
        testenv::PumpUntil([&] { return !(log = sim::Log(L"/ps.gif")).empty(); }, 10000);
        Sleep(300);
        log = sim::Log(L"/ps.gif");
        EXPECT_EQ(QueryValue(OnlyLine(log), "at"), wcsstr(commandLine, L"/autorun") ? "4" : "5");
        app.pDownloadPool->StopAll();
    }
}

}  // namespace
