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

    void Load();
};

std::wstring HttpUrl(const std::wstring& host, const wchar_t* pathAndQuery);
