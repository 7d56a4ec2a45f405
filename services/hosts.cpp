/*
 * Decides which hosts the client talks to. Load() reads one INI value per host, ReadHostSetting()
 * trims and classifies it, and the small checks above it accept or refuse its name, address, port
 * and path prefix. An empty or refused value falls back to the built-in host, and HttpUrl() joins
 * the result to a path.
 */
#include "services/hosts.h"

#include <algorithm>
#include <cwchar>

#include "services/build_settings.h"
#include "services/storage.h"
#include "base/log.h"

namespace {

const wchar_t kSection[] = L"Hosts";
const size_t kMaxNameLength = 253;
const size_t kMaxLabelLength = 63;
const size_t kMaxAddressLength = 45;
const size_t kMaxPortDigits = 5;
const unsigned long kMaxPort = 65535;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    const size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsHexDigit(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsLabelChar(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'-' || c == L'_';
}

// Dot-separated labels of 1 to 63 characters, none starting or ending with
// '-'; one trailing dot (the root) is allowed.
bool IsHostName(const std::wstring& name)
{
    if (name.empty() || name.size() > kMaxNameLength) return false;
    // A trailing dot is left out of the labels. For "." this makes end 0, so the first label is
    // empty and the name is refused.
    const size_t end = name.back() == L'.' ? name.size() - 1 : name.size();
    for (size_t start = 0;;) {
        // The last label has no dot after it, so find() gives npos and min() brings it back to
        // end. In "a.bc" the labels run from 0 to 1 and from 2 to 4.
        const size_t stop = std::min(name.find(L'.', start), end);
        const size_t length = stop - start;
        // The length is tested first: with an empty label, stop - 1 would lie before its start.
        if (length == 0 || length > kMaxLabelLength || name[start] == L'-' || name[stop - 1] == L'-') return false;
        if (!std::all_of(name.begin() + start, name.begin() + stop, IsLabelChar)) return false;
        if (stop == end) return true;
        start = stop + 1;
    }
}

// "[2001:db8::1]": hexadecimal groups and colons, an IPv4 tail allowed.
bool IsBracketedAddress(const std::wstring& text)
{
    // The shortest form is "[::]", four characters; the 2 added to the upper limit is for the
    // brackets.
    if (text.size() < 4 || text.size() > kMaxAddressLength + 2 || text.front() != L'[' || text.back() != L']')
        return false;
    const auto first = text.begin() + 1, last = text.end() - 1;
    // Judged by its characters and at least two colons; groups are not counted. A zone suffix is
    // refused because of its '%'.
    return std::count(first, last, L':') >= 2 &&
           std::all_of(first, last, [](wchar_t c) { return IsHexDigit(c) || c == L':' || c == L'.'; });
}

bool IsPort(const std::wstring& text)
{
    // Digits only, because wcstoul() would also take leading blanks and a sign. Five digits give
    // 99999 at most, so the number can't overflow before the range check.
    if (text.empty() || text.size() > kMaxPortDigits || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
    const unsigned long port = std::wcstoul(text.c_str(), nullptr, 10);
    return port >= 1 && port <= kMaxPort;
}

// What a path prefix may hold: no blanks or controls, nothing that would end
// the path (a query, a fragment) and no backslash.
bool IsPathChar(wchar_t c)
{
    return c > L' ' && c != 0x7F && c != L'?' && c != L'#' && c != L'\\';
}

// Finds the colon that starts the port. A bracketed address has colons of its own, so there it can
// only follow the ']': in "[::1]:8080" the bracket closes at 4 and the port colon is at 5. A colon
// with nothing after it is refused, since an empty port is not valid.
bool IsHostAndPort(const std::wstring& authority)
{
    size_t colon = std::wstring::npos;
    if (!authority.empty() && authority.front() == L'[') {
        const size_t close = authority.find(L']');
        if (close == std::wstring::npos || !IsBracketedAddress(authority.substr(0, close + 1))) return false;
        if (close + 1 < authority.size()) {
            colon = close + 1;
            if (authority[colon] != L':') return false;
        }
    } else {
        colon = authority.find(L':');
        if (!IsHostName(authority.substr(0, colon))) return false;
    }
    return colon == std::wstring::npos || IsPort(authority.substr(colon + 1));
}

void LogReading(const wchar_t* key, const std::wstring& text, const CHostSetting& setting, const wchar_t* builtIn)
{
    const std::wstring written = L"hosts: " + std::wstring(key) + L"=\"" + UrlForLog(text) + L"\" ";
    const std::wstring instead = std::wstring(L"; the built-in ") + builtIn + L" is used";
    // Reports only what was changed or refused; an empty setting and a plain host fall to the
    // default case and add no line.
    switch (setting.kind) {
    case HostSettingKind::Url:
        Log(written + L"read as " + setting.host + L": written as a URL, its scheme and path are dropped");
        break;
    case HostSettingKind::Https:
        Log(written + L"refused: the client speaks plain http to its hosts, never https" + instead);
        break;
    case HostSettingKind::Invalid:
        Log(written + L"refused: not a host name or address with an optional port from 1 to 65535" + instead);
        break;
    default:
        break;
    }
}

}  // namespace

CHostSetting ReadHostSetting(const std::wstring& text)
{
    const CHostSetting refused = {HostSettingKind::Invalid, std::wstring()};
    const size_t first = text.find_first_not_of(L" \t");
    // Blank is not an error: it has its own kind, so Load() takes the built-in host without a
    // complaint in the log.
    if (first == std::wstring::npos) return {HostSettingKind::Empty, std::wstring()};
    const std::wstring setting = text.substr(first, text.find_last_not_of(L" \t") + 1 - first);
    // Plain http with a TLS host's name would fail or, worse, go out in clear text.
    if (StartsWithNoCase(setting, L"https://")) return {HostSettingKind::Https, std::wstring()};
    if (StartsWithNoCase(setting, L"http://")) {
        // A site's URL: its path is a page of it, not a place for the client's paths.
        const std::wstring rest = setting.substr(wcslen(L"http://"));
        // The host ends at the first slash, query or fragment; a user name before an '@' fails the
        // host check.
        const std::wstring authority = rest.substr(0, rest.find_first_of(L"/?#"));
        return IsHostAndPort(authority) ? CHostSetting{HostSettingKind::Url, authority} : refused;
    }
    // Written bare, a host keeps the path it may carry: the client's paths
    // have always been joined to it.
    const size_t slash = setting.find(L'/');
    // "name:81/a//" splits into "name:81" and "/a". Trailing slashes go because the paths joined
    // later bring their own leading slash.
    std::wstring prefix = slash == std::wstring::npos ? std::wstring() : setting.substr(slash);
    while (!prefix.empty() && prefix.back() == L'/') prefix.pop_back();
    const std::wstring authority = setting.substr(0, slash);
    if (!IsHostAndPort(authority) || !std::all_of(prefix.begin(), prefix.end(), IsPathChar)) return refused;
    return {HostSettingKind::Host, authority + prefix};
}

// Fills every host from one table of key, member and built-in value; a new host needs a row here
// to be read and logged.
void CHostSettings::Load()
{
    const struct {
        const wchar_t* key;
        std::wstring CHostSettings::*host;
        const wchar_t* builtIn;
    } settings[] = {
        {L"WebHost", &CHostSettings::web, PORTICO_DEFAULT_WEB_HOST},
        {L"LoginHost", &CHostSettings::login, PORTICO_DEFAULT_LOGIN_HOST},
        {L"GameHost", &CHostSettings::game, PORTICO_DEFAULT_GAME_HOST},
        {L"DownloadHost", &CHostSettings::download, PORTICO_DEFAULT_DOWNLOAD_HOST},
        {L"StatHost", &CHostSettings::stat, PORTICO_DEFAULT_STAT_HOST},
        {L"PresenceHost", &CHostSettings::presence, PORTICO_DEFAULT_PRESENCE_HOST},
        {L"WeChatHost", &CHostSettings::wechat, PORTICO_DEFAULT_WECHAT_HOST},
    };
    std::wstring read = L"hosts:";
    for (const auto& s : settings) {
        const std::wstring text = IniReadString(kSection, s.key, L"");
        const CHostSetting setting = ReadHostSetting(text);
        // The kind need not be looked at: an empty, https or invalid setting comes back with no
        // host, while an accepted one has at least a name or address.
        this->*s.host = setting.host.empty() ? s.builtIn : setting.host;
        LogReading(s.key, text, setting, s.builtIn);
        read += L" " + std::wstring(s.key) + L"=" + this->*s.host;
    }
    // One line with the hosts finally in use, written after the remarks on single settings.
    Log(read);
}

std::wstring HttpUrl(const std::wstring& host, const wchar_t* pathAndQuery)
{
    return L"http://" + host + pathAndQuery;
}
