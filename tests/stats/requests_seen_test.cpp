// Every kind of request the client makes, as the platform's servers see it:
// method, path, the query keys in their order and their values, and every
// header, the client's own and the system's, with nothing else beside them.
// Each kind is made by the code that makes it in a real run: the report runs
// of the client itself, the login screen's browser control, the version check,
// the updater download and the beacons of this process, all against the
// simulator as every host.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "shell/global_module.h"
#include "services/storage.h"
#include "services/version_check.h"
#include "stats/beacons.h"
#include "tests/forms/login_screens.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

// ---- One line of the simulator's request log ----

// The JSON string that starts at text[at] (its opening quote), as UTF-8; at
// ends past its closing quote.
std::string ParseString(const std::string& text, size_t& at)
{
    std::string out;
    if (at >= text.size() || text[at] != '"') return out;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        const char c = text[++at];
        if (c == 'u') {
            const unsigned code = std::stoul(text.substr(at + 1, 4), nullptr, 16);
            at += 4;
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        } else {
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
    }
    ++at;
    return out;
}

// The string value of a top-level field.
std::string Field(const std::string& line, const std::string& name)
{
    size_t at = line.find("\"" + name + "\": \"");
    if (at == std::string::npos) return "<absent>";
    at += name.size() + 4;
    return ParseString(line, at);
}

// A field that is an object of strings, its members in the order they came.
std::vector<std::pair<std::string, std::string>> Members(const std::string& line, const std::string& name)
{
    std::vector<std::pair<std::string, std::string>> members;
    size_t at = line.find("\"" + name + "\": {");
    if (at == std::string::npos) return members;
    at += name.size() + 5;
    while (at < line.size() && line[at] != '}') {
        if (line[at] != '"') {
            ++at;
            continue;
        }
        std::string key = ParseString(line, at);
        at = line.find('"', line.find(':', at));
        members.emplace_back(std::move(key), ParseString(line, at));
    }
    return members;
}

// The keys of the query in the order they went on the wire.
std::vector<std::string> QueryKeys(const std::string& line)
{
    std::vector<std::string> keys;
    const std::string raw = Field(line, "raw_query");
    for (size_t at = 0; !raw.empty() && at <= raw.size();) {
        size_t end = raw.find('&', at);
        if (end == std::string::npos) end = raw.size();
        keys.push_back(raw.substr(at, std::min(end, raw.find('=', at)) - at));
        at = end + 1;
    }
    return keys;
}

std::vector<std::string> Lines(const std::string& log)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    return lines;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

// The user agent the system's browser control sends as its own (the library
// is loaded here alone, so that no other test's process carries it).
std::string SystemBrowserAgent()
{
    using ObtainAgent = HRESULT(WINAPI*)(DWORD, LPSTR, DWORD*);
    const HMODULE library = LoadLibraryW(L"urlmon.dll");
    FARPROC address = library ? GetProcAddress(library, "ObtainUserAgentString") : nullptr;
    const auto obtain = reinterpret_cast<ObtainAgent>(reinterpret_cast<void*>(address));
    char agent[512] = {};
    DWORD size = sizeof(agent);
    return obtain && SUCCEEDED(obtain(0, agent, &size)) ? std::string(agent) : std::string("<none>");
}

// ---- What each kind must be ----

// A value as a pattern the whole value must match.
using Expected = std::vector<std::pair<std::string, std::string>>;

struct CRequestKind {
    const char* name;
    std::wstring path;
    Expected query;    // every key in its order, with its value
    Expected headers;  // every header that must come, with its value
    Expected mayCome;  // headers the system may add, with the value each must then have
};

void ExpectSeenAs(const CRequestKind& kind, const std::string& line)
{
    SCOPED_TRACE(std::string(kind.name) + ": " + line);
    EXPECT_EQ(Field(line, "method"), "GET");
    EXPECT_EQ(Field(line, "path"), Narrow(kind.path));

    std::vector<std::string> keys;
    for (const auto& kv : kind.query) keys.push_back(kv.first);
    EXPECT_EQ(QueryKeys(line), keys);
    std::map<std::string, std::string> values;
    for (const auto& kv : Members(line, "query")) values.insert(kv);
    for (const auto& kv : kind.query) {
        ASSERT_EQ(values.count(kv.first), 1u) << kv.first;
        EXPECT_TRUE(std::regex_match(values[kv.first], std::regex(kv.second)))
            << kv.first << "=" << values[kv.first] << ", wanted " << kv.second;
    }

    std::map<std::string, std::string> sent;
    for (const auto& header : Members(line, "headers")) sent[header.first] = header.second;
    for (const auto& header : kind.headers) {
        ASSERT_EQ(sent.count(header.first), 1u) << header.first << " is missing";
        EXPECT_TRUE(std::regex_match(sent[header.first], std::regex(header.second)))
            << header.first << ": " << sent[header.first] << ", wanted " << header.second;
        sent.erase(header.first);
    }
    for (const auto& header : kind.mayCome) {
        if (!sent.count(header.first)) continue;
        EXPECT_TRUE(std::regex_match(sent[header.first], std::regex(header.second)))
            << header.first << ": " << sent[header.first] << ", wanted " << header.second;
        sent.erase(header.first);
    }
    for (const auto& header : sent) ADD_FAILURE() << "unexpected header " << header.first << ": " << header.second;
}

std::string Escaped(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Waits until the log holds count requests for path.
std::vector<std::string> WaitForRequests(const std::wstring& path, size_t count)
{
    std::vector<std::string> lines;
    testenv::PumpUntil([&] { return (lines = Lines(sim::Log(path))).size() >= count; }, 10000);
    return lines;
}

TEST(RequestsSeen, EveryKindCarriesExactlyWhatThePlatformExpects)
{
    sim::Reset();
    const std::string host = Narrow(sim::Host());
    const std::string settings = loginscreens::ScreensFixture::Settings();
    settings_file::Write(settings);

    // The installer's report run of the client itself, then its first counted
    // run: a normal run's login screen in this process, with the installation
    // the report run made; its page is asked for once (no retry within the
    // test). Then the uninstaller's report run.
    ASSERT_EQ(testenv::RunClientToEnd(L"/setupsucc"), 0);
    auto app = loginscreens::Open(testenv::ReadFileBytes(GetIniPath()), false);
    app->formLogin.retryWaits.SetWaits(60000, 60000);
    ASSERT_EQ(WaitForRequests(L"/dqv/wd/index.html", 1).size(), 1u);
    ASSERT_EQ(testenv::RunClientToEnd(L"/uninstallsucc"), 0);
    const std::string guid = Narrow(settings_file::Read(L"Install", L"GUID"));
    const std::string installTime = Narrow(settings_file::Read(L"Install", L"InstallTime"));
    ASSERT_TRUE(std::regex_match(installTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << installTime;

    StartVersionCheck();
    StartUpdaterDownload();
    SendActivityBeacon(app->statInfo);
    ASSERT_EQ(WaitForRequests(L"/ps.gif", 3).size(), 3u);
    // A link for another browser, then one for the platform's own: the page's
    // cookie is set for this host, and would ride on every request after it.
    app->browserUrl = sim::Url(L"/news.html?a b=1&c=2");
    SendOtherBrowserBeacon();
    ASSERT_EQ(WaitForRequests(L"/web/ajax71", 1).size(), 1u);
    SendBrowserBeacon();
    ASSERT_EQ(WaitForRequests(L"/web/ajax70", 1).size(), 1u);
    WaitForRequests(L"/Tovra/dqv/official/app.ini", 1);
    WaitForRequests(L"/Tovra/dqv/official/Tovradqv.exe", 1);
    const std::string cookie = Narrow(app->statInfo.adapterDigest.substr(0, 28));
    ASSERT_EQ(cookie.size(), 28u);

    const std::string ours = "HTTPDownloader";
    const Expected plain = {{"Host", Escaped(host)}, {"User-Agent", ours}};
    const std::string page = Escaped(Narrow(sim::Url(L"/news.html?a b=1&c=2")));
    const Expected stat = {{"id", "2"}, {"gid", "8357"}, {"e1", "wd"}, {"e2", "tovraweb"}, {"e3", "dqv"},
                           {"e4", Escaped(guid)}, {"e5", "[0-9a-f]{32}"}, {"e6", "2"}};
    auto statWith = [&](Expected tail) {
        Expected query = stat;
        query.insert(query.end(), tail.begin(), tail.end());
        return query;
    };
    std::string installDate = installTime.substr(0, 10);
    installDate.erase(std::remove(installDate.begin(), installDate.end(), '-'), installDate.end());

    const Expected login = {{"referer", "tovraweb"},     {"frm", "dqv"},     {"version", "3000"},
                            {"installtime", installDate}, {"runcount", "1"},  {"curtime", R"(\d{14})"},
                            {"showlogintype", "3"},       {"regtimes", "1"}};

    const CRequestKind kinds[] = {
        {"login page", L"/dqv/wd/index.html", login,
         // The browser control's own request: the system's agent and headers, none of the client's.
         {{"Host", Escaped(host)}, {"User-Agent", Escaped(SystemBrowserAgent())}, {"Accept", R"((.+, )?\*/\*)"}},
         {{"Accept-Encoding", "gzip, deflate"}, {"Connection", "Keep-Alive"}, {"Accept-Language", "[A-Za-z,;=.0-9-]+"},
          {"UA-CPU", "[A-Za-z0-9]+"}}},
        {"install beacon", L"/ps.gif",
         statWith({{"e8", "3000"}, {"e9", Escaped(installTime)}, {"at", "2"}}), plain, {}},
        {"uninstall beacon", L"/ps.gif",
         statWith({{"e7", "1"}, {"e8", "3000"}, {"e9", Escaped(installTime)}, {"at", "6"}}), plain, {}},
        {"activity beacon", L"/ps.gif",
         statWith({{"e8", "3000"}, {"e9", Escaped(installTime)}, {"at", "5"}}), plain, {}},
        {"version file", L"/Tovra/dqv/official/app.ini", {}, plain, {}},
        {"updater", L"/Tovra/dqv/official/Tovradqv.exe", {}, plain, {}},
        {"link in another browser", L"/web/ajax71",
         {{"uId2", "QMBVRKZDWH"}, {"r", page}, {"lO", "Nimbogame"}}, plain, {}},
        {"link in the platform browser", L"/web/ajax70",
         {{"uId2", "QMBVRKZDWH"}, {"r", page}, {"lO", "Nimbogame"}},
         {{"Host", Escaped(host)}, {"User-Agent", ours}, {"Referer", page}, {"Cookie", cookie}}, {}},
    };

    // Each kind once, and nothing else on the wire; the statistics requests in the order made.
    const std::vector<std::string> log = Lines(sim::Log());
    ASSERT_EQ(log.size(), std::size(kinds)) << sim::Log();
    std::vector<std::string> stats = Lines(sim::Log(L"/ps.gif"));
    for (const CRequestKind& kind : kinds) {
        std::string line;
        if (kind.path == L"/ps.gif") {
            line = stats.front();
            stats.erase(stats.begin());
        } else {
            const std::vector<std::string> lines = Lines(sim::Log(kind.path));
            ASSERT_EQ(lines.size(), 1u) << kind.name;
            line = lines[0];
        }
        ExpectSeenAs(kind, line);
    }
    if (app->formUpdate.GetHwnd()) DestroyWindow(app->formUpdate.GetHwnd());
    loginscreens::Close(app);
}

}  // namespace
