// The host settings: how one text is read, and a real Portico.ini read by the
// application object, with what the log says of it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shell/global_module.h"
#include "services/hosts.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_log.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

TEST(ReadHostSetting, ReadsHostsAndHostUrlsAndRefusesTheRest)
{
    using Kind = HostSettingKind;
    struct Case {
        std::wstring text;
        Kind kind;
        std::wstring host;
    };
    const std::wstring label63(63, L'a');
    const std::wstring name253 = label63 + L"." + label63 + L"." + label63 + L"." + std::wstring(61, L'b');
    const Case cases[] = {
        {L"www.tovra.example", Kind::Host, L"www.tovra.example"},
        {L"127.0.0.1:8080", Kind::Host, L"127.0.0.1:8080"},
        {L" \tdl.example:81 ", Kind::Host, L"dl.example:81"},
        {L"localhost", Kind::Host, L"localhost"},
        {L"Stat_1-a.Example.", Kind::Host, L"Stat_1-a.Example."},
        {L"h:1", Kind::Host, L"h:1"},
        {L"h:65535", Kind::Host, L"h:65535"},
        {L"[::1]:8080", Kind::Host, L"[::1]:8080"},
        {L"[2001:db8::192.0.2.1]", Kind::Host, L"[2001:db8::192.0.2.1]"},
        {label63 + L".example", Kind::Host, label63 + L".example"},
        {name253, Kind::Host, name253},
        // Written as URLs: the host and port, nothing else.
        {L"http://127.0.0.1:8080/", Kind::Url, L"127.0.0.1:8080"},
        {L"http://127.0.0.1:8080", Kind::Url, L"127.0.0.1:8080"},
        {L"HTTP://Host.example/path/page.html?x=1#y", Kind::Url, L"Host.example"},
        {L"http://[::1]:81/", Kind::Url, L"[::1]:81"},
        // Written bare, the path the client's paths have always been joined to stays.
        {L"127.0.0.1:8080/_fault/drip/5000", Kind::Host, L"127.0.0.1:8080/_fault/drip/5000"},
        {L"host.example/prefix/", Kind::Host, L"host.example/prefix"},
        {L"host.example/", Kind::Host, L"host.example"},
        // Never quietly plain http.
        {L"https://host/path", Kind::Https, L""},
        {L"HTTPS://host:443/", Kind::Https, L""},
        {L"https://", Kind::Https, L""},
        // Nothing written.
        {L"", Kind::Empty, L""},
        {L" \t ", Kind::Empty, L""},
        // Not a host.
        {L"host:0", Kind::Invalid, L""},
        {L"host:99999", Kind::Invalid, L""},
        {L"host:65536", Kind::Invalid, L""},
        {L"host:", Kind::Invalid, L""},
        {L"host:8o", Kind::Invalid, L""},
        {L"host:+80", Kind::Invalid, L""},
        {L"host:080808", Kind::Invalid, L""},
        {L"host:1:2", Kind::Invalid, L""},
        {L":8080", Kind::Invalid, L""},
        {L"web host.example", Kind::Invalid, L""},
        {L"http://", Kind::Invalid, L""},
        {L"http:///path", Kind::Invalid, L""},
        {L"http://http://127.0.0.1:8080", Kind::Invalid, L""},
        {L"ftp://host/", Kind::Invalid, L""},
        {L"user:secret@host", Kind::Invalid, L""},
        {L"http://user:secret@host/", Kind::Invalid, L""},
        {std::wstring(300, L'a'), Kind::Invalid, L""},
        {std::wstring(64, L'a') + L".example", Kind::Invalid, L""},
        {name253 + L"b", Kind::Invalid, L""},
        {L"-host.example", Kind::Invalid, L""},
        {L"host-.example", Kind::Invalid, L""},
        {L"a..b", Kind::Invalid, L""},
        {L".", Kind::Invalid, L""},
        {L"主机.example", Kind::Invalid, L""},
        {L"host\\share", Kind::Invalid, L""},
        {L"host.example?x=1", Kind::Invalid, L""},
        {L"host.example/a b", Kind::Invalid, L""},
        {L"host.example/a?x=1", Kind::Invalid, L""},
        {L"host.example/a#top", Kind::Invalid, L""},
        {L"host.example/a\\b", Kind::Invalid, L""},
        {L"/prefix", Kind::Invalid, L""},
        {L"[::1", Kind::Invalid, L""},
        {L"[::1]x", Kind::Invalid, L""},
        {L"[::1]:", Kind::Invalid, L""},
        {L"[zz::1]", Kind::Invalid, L""},
        {L"[1]", Kind::Invalid, L""},
        {L"::1", Kind::Invalid, L""},
    };
    for (const Case& c : cases) {
        const CHostSetting setting = ReadHostSetting(c.text);
        EXPECT_EQ(int(setting.kind), int(c.kind)) << Narrow(c.text);
        EXPECT_EQ(setting.host, c.host) << Narrow(c.text);
    }
}

class HostsFile : public ::testing::Test {
protected:
    void SetUp() override { settings_file::Remove(); }
    void TearDown() override { settings_file::Remove(); }

    CTestLog log_;
};

// The fault this reading mends: "WebHost=http://127.0.0.1:8080" made every
// URL "http://http://127.0.0.1:8080/...", and the client failed without a word.
TEST_F(HostsFile, UnusableHostsFallBackToTheBuiltInOnesAndTheLogSaysWhy)
{
    settings_file::Write(
        "[Hosts]\r\nWebHost=http://127.0.0.1:8080/\r\nLoginHost=\r\nGameHost=game host\r\n"
        "DownloadHost=dl.example:0\r\nStatHost=https://stat.example/ps.gif?k=v\r\n"
        "PresenceHost=127.0.0.1:8081/presence/\r\n");
    CGlobalModule app(L"NimboPortico.exe");
    EXPECT_EQ(app.hosts.web, L"127.0.0.1:8080");
    EXPECT_EQ(app.GetLoginUrl().rfind(L"http://127.0.0.1:8080/dqv/wd/index.html?", 0), 0u) << Narrow(app.GetLoginUrl());
    EXPECT_EQ(app.hosts.login, L"passport.tovra.example");
    EXPECT_EQ(app.hosts.game, L"game.tovra.example");
    EXPECT_EQ(app.hosts.download, L"download.tovra.example");
    EXPECT_EQ(app.versionCheckUrl, L"http://download.tovra.example/Tovra/dqv/official/app.ini");
    EXPECT_EQ(app.hosts.stat, L"stat.tovra.example");
    EXPECT_EQ(app.hosts.presence, L"127.0.0.1:8081/presence");

    const std::string log = log_.Text();
    const char* const said[] = {
        "hosts: WebHost=\"http://127.0.0.1:8080/\" read as 127.0.0.1:8080: written as a URL, its scheme and path "
        "are dropped\r\n",
        "hosts: GameHost=\"game host\" refused: not a host name or address with an optional port from 1 to 65535; "
        "the built-in game.tovra.example is used\r\n",
        "hosts: DownloadHost=\"dl.example:0\" refused: not a host name or address with an optional port from 1 to "
        "65535; the built-in download.tovra.example is used\r\n",
        "hosts: StatHost=\"https://stat.example/ps.gif?…(3 chars)\" refused: the client speaks plain http to its "
        "hosts, never https; the built-in stat.tovra.example is used\r\n",
        "hosts: WebHost=127.0.0.1:8080 LoginHost=passport.tovra.example GameHost=game.tovra.example "
        "DownloadHost=download.tovra.example StatHost=stat.tovra.example PresenceHost=127.0.0.1:8081/presence "
        "WeChatHost=open.weixin.qq.com\r\n",
    };
    for (const char* line : said) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // An empty value is no refusal: it asks for the built-in host; a bare host's path is no news.
    EXPECT_EQ(log.find("LoginHost=\""), std::string::npos) << log;
    EXPECT_EQ(log.find("PresenceHost=\""), std::string::npos) << log;
}

}  // namespace
