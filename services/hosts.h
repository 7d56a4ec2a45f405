#pragma once

#include <string>

// The platform's hosts ("host" or "host:port"), read once at start-up from section
// Hosts of Portico.ini. Every URL the client builds is "http://" + host + a path.
struct CHostSettings {
    std::wstring web;       // login page, top-up, service, forum, official site
    std::wstring login;     // QQ and Weibo login pages
    std::wstring game;      // the login hand-over page
    std::wstring download;  // version file and updater
    std::wstring stat;      // install, activity and uninstall beacons
    std::wstring presence;  // browser-presence beacons
    std::wstring wechat;    // WeChat QR-connect page

    // Each setting as ReadHostSetting reads it, the built-in host where none is
    // usable; what was read, and what was refused, go to the log.
    void Load();
};

// How a host setting was read.
enum class HostSettingKind {
    Empty,    // nothing written: the built-in host applies
    Host,     // "host", "host:port", or with the path the client's paths go under, "host:port/prefix"
    Url,      // "http://host:port/page": its host and port, the scheme and path dropped
    Https,    // "https://...": refused, the client speaks plain http to its hosts
    Invalid,  // not a host name (or address) with an optional port from 1 to 65535: refused
};

struct CHostSetting {
    HostSettingKind kind;
    std::wstring host;  // as the client's URLs begin after "http://"; empty unless kind is Host or Url
};

// Reads the text of one host setting (surrounding blanks aside; a bare one's
// trailing slashes too). A host is a name of letters, digits, '-' and '_' in
// dot-separated labels (at most 253 characters), or an IPv6 address in brackets.
CHostSetting ReadHostSetting(const std::wstring& text);

std::wstring HttpUrl(const std::wstring& host, const wchar_t* pathAndQuery);
