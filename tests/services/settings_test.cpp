// The settings initialisation of the application object against a real
// Portico.ini in the test prefix.

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "shell/global_module.h"
#include "services/storage.h"
#include "services/system.h"
#include "tests/support/settings_file.h"

namespace {

// The settings file is removed on both sides of each test, so a test begins with no stored values
// and leaves none for the next. Tests that need stored values must write them before they build a
// CGlobalModule.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { settings_file::Remove(); }
    void TearDown() override { settings_file::Remove(); }
};

// Casts each wide character to one char, which keeps ASCII text intact. That is enough for the
// patterns and failure messages here.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST_F(Settings, NoFileGivesTheDefaultLoginUrlAndRecordsTheFirstRun)
{
    const std::wstring today = FormatLocalTime(L"%Y%m%d");
    CGlobalModule app(L"NimboPortico.exe");

    // The clock time can't be known beforehand, so curtime is today's eight digits followed by six
    // open ones, while installtime must be exactly today's date.
    const std::regex expected(
        "http://www\\.tovra\\.example/dqv/wd/index\\.html\\?referer=tovraweb&frm=dqv&version=3000&installtime=" +
        Narrow(today) + "&runcount=1&curtime=" + Narrow(today) + "[0-9]{6}&showlogintype=3&regtimes=1");
    EXPECT_TRUE(std::regex_match(Narrow(app.GetLoginUrl()), expected)) << Narrow(app.GetLoginUrl());

    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");
    // The file keeps date and time with separators, while the URL carries the date digits alone: a
    // stored 2026-01-02 10:11:12 would appear as 20260102.
    const std::wstring installTime = settings_file::Read(L"Install", L"InstallTime");
    EXPECT_TRUE(std::regex_match(Narrow(installTime), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << Narrow(installTime);

    EXPECT_EQ(app.versionCheckUrl, L"http://download.tovra.example/Tovra/dqv/official/app.ini");
    EXPECT_EQ(app.updaterUrl, L"http://download.tovra.example/Tovra/dqv/official/Tovradqv.exe");
    EXPECT_EQ(app.GetRefer(), L"tovraweb");
    EXPECT_EQ(app.GetUid(), L"dqv");
    EXPECT_EQ(app.topMost, 0);
    EXPECT_TRUE(app.GetBrowserUrl().empty());
}

// The run counter by command line: what the URL carries and what the file keeps.
TEST_F(Settings, RunCounterAdvancesOncePerNormalOrUninstallRun)
{
    struct Case {
        const wchar_t* commandLine;
        const char* storedBefore;  // nullptr: no RunCount key
        int urlCount;
        const wchar_t* storedAfter;
        bool regtimes;
    };
    // Switches are matched by case and as plain substrings: /SETUPSUCC counts as a normal run,
    // while a folder named setupsuccess is enough to stop counting. The highest stored count that
    // still advances is 99999999, which gives 100000000; that value itself, once stored, starts
    // again at 1. The regtimes parameter belongs to a count of 1, whether the key was absent, zero
    // or damaged.
    const Case cases[] = {
        {L"NimboPortico.exe", "5", 6, L"6", false},
        {L"NimboPortico.exe /autorun", nullptr, 1, L"1", true},
        {L"NimboPortico.exe /uninstallsucc", "5", 6, L"6", false},
        {L"NimboPortico.exe /setupsucc", "5", 0, L"5", false},
        {L"NimboPortico.exe /ShowDeskTop", "5", 0, L"5", false},
        {L"NimboPortico.exe /setupsucc", nullptr, 0, L"<absent>", false},
        {L"NimboPortico.exe /SETUPSUCC", "5", 6, L"6", false},
        {L"C:\\x/setupsuccess\\NimboPortico.exe", "5", 0, L"5", false},
        {L"NimboPortico.exe", "abc", 1, L"1", true},
        {L"NimboPortico.exe", "0", 1, L"1", true},
        // A damaged count starts again and the run is counted once.
        {L"NimboPortico.exe", "-1", 1, L"1", true},
        {L"NimboPortico.exe", "-40", 1, L"1", true},
        {L"NimboPortico.exe", "2147483647", 1, L"1", true},
        {L"NimboPortico.exe", "100000000", 1, L"1", true},
        {L"NimboPortico.exe", "99999999", 100000000, L"100000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        // The file must be in place before the object is built. A null storedBefore writes an
        // empty text, so the key is absent.
        settings_file::Write(c.storedBefore ? std::string("[Common]\r\nRunCount=") + c.storedBefore + "\r\n" : "");
        CGlobalModule app(c.commandLine);
        const std::wstring url = app.GetLoginUrl();
        // The closing & is part of the search, so an expected 1 can't be met by 10 or 100000000.
        EXPECT_NE(url.find(L"&runcount=" + std::to_wstring(c.urlCount) + L"&"), std::wstring::npos) << Narrow(url);
        EXPECT_EQ(url.find(L"&regtimes=1") != std::wstring::npos, c.regtimes) << Narrow(url);
        EXPECT_EQ(app.GetRunCount(), c.urlCount);  // asking again changes nothing
        EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), c.storedAfter);
    }
}

TEST_F(Settings, ValuesComeFromTheFileAsTheyStand)
{
    // The values hold a space, an & and a query of their own, to show that nothing is encoded or
    // cut on the way into the URL. GameHost is left out, so hosts.game has to keep its default.
    settings_file::Write(
        "[Common]\r\nRefer=partner a\r\nUID=u&1\r\nTopMost=1\r\n"
        "VersionCheck=http://v.example/app.ini?channel=2\r\nVersionDownLoad=http://v.example/setup.exe\r\n"
        "[Install]\r\nInstallTime=2026-1-2\r\n"
        "[Hosts]\r\nWebHost=127.0.0.1:8080\r\nDownloadHost=dl.example:81\r\n");
    CGlobalModule app(L"NimboPortico.exe");
    const std::wstring url = app.GetLoginUrl();
    // rfind with position 0 can match only at the start, so this checks the URL's beginning and
    // leaves the parts that depend on the clock alone.
    EXPECT_EQ(url.rfind(L"http://127.0.0.1:8080/dqv/wd/index.html?referer=partner a&frm=u&1&version=3000&", 0), 0u)
        << Narrow(url);
    // A short install time is used whole, without its hyphens.
    EXPECT_NE(url.find(L"&installtime=202612&"), std::wstring::npos) << Narrow(url);
    EXPECT_EQ(app.versionCheckUrl, L"http://v.example/app.ini?channel=2");
    EXPECT_EQ(app.updaterUrl, L"http://v.example/setup.exe");
    EXPECT_EQ(app.topMost, 1);
    EXPECT_EQ(app.hosts.web, L"127.0.0.1:8080");
    EXPECT_EQ(app.hosts.download, L"dl.example:81");
    EXPECT_EQ(app.hosts.game, L"game.tovra.example");
    // Removing the hyphens affects the URL only; the stored text is not rewritten.
    EXPECT_EQ(settings_file::Read(L"Install", L"InstallTime"), L"2026-1-2");
}

TEST_F(Settings, DefaultVersionUrlsFollowTheDownloadHost)
{
    // No version URLs are stored, so both must be built from DownloadHost. TopMost=yes is not a
    // number and reads as 0.
    settings_file::Write("[Hosts]\r\nDownloadHost=127.0.0.1:9\r\n[Common]\r\nTopMost=yes\r\n");
    CGlobalModule app(L"NimboPortico.exe");
    EXPECT_EQ(app.versionCheckUrl, L"http://127.0.0.1:9/Tovra/dqv/official/app.ini");
    EXPECT_EQ(app.updaterUrl, L"http://127.0.0.1:9/Tovra/dqv/official/Tovradqv.exe");
    EXPECT_EQ(app.topMost, 0);
}

}  // namespace
