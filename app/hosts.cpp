/*
 * Fills the host settings from the client's ini file, with build-time defaults for absent keys,
 * and joins a host and a path into a URL.
 */
#include "app/hosts.h"

#include "app/build_settings.h"
#include "app/storage.h"

namespace {
const wchar_t kSection[] = L"Hosts";
}

void CHostSettings::Load()
{
    web = IniReadString(kSection, L"WebHost", PORTICO_DEFAULT_WEB_HOST);
    login = IniReadString(kSection, L"LoginHost", PORTICO_DEFAULT_LOGIN_HOST);
    game = IniReadString(kSection, L"GameHost", PORTICO_DEFAULT_GAME_HOST);
    download = IniReadString(kSection, L"DownloadHost", PORTICO_DEFAULT_DOWNLOAD_HOST);
    stat = IniReadString(kSection, L"StatHost", PORTICO_DEFAULT_STAT_HOST);
    presence = IniReadString(kSection, L"PresenceHost", PORTICO_DEFAULT_PRESENCE_HOST);
    wechat = IniReadString(kSection, L"WeChatHost", PORTICO_DEFAULT_WECHAT_HOST);
}

std::wstring HttpUrl(const std::wstring& host, const wchar_t* pathAndQuery)
{
    return L"http://" + host + pathAndQuery;
}
