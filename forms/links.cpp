/*
 * Turns a page choice into a URL, launches it and sends the beacon that matches the browser that
 * took it; a launch that opened nothing sends none.
 */
#include "forms/links.h"

#include "services/app_state.h"
#include "services/side_tasks.h"
#include "stats/beacons.h"

void OpenInBrowser(const std::wstring& url)
{
    switch (LaunchInBrowser(url)) {
    case BrowserOpened::Platform:
        SendBrowserBeacon();
        break;
    case BrowserOpened::Other:
        SendOtherBrowserBeacon();
        break;
    case BrowserOpened::None:
        break;
    }
}

void OpenPlatformPage(PlatformPage page)
{
    const std::wstring& web = AppState().hosts.web;
    switch (page) {
    case PlatformPage::CustomerService:
        OpenInBrowser(HttpUrl(web, L"/kefu.html?gid=8357"));
        break;
    case PlatformPage::TopUp:
        // GetPayUrl supplies this address whole, while the other pages are paths on the configured
        // web host.
        OpenInBrowser(GetPayUrl());
        break;
    case PlatformPage::OfficialSite:
        OpenInBrowser(HttpUrl(web, L"/dqv.html?frm=plkt-wd&referer=plkt"));
        break;
    case PlatformPage::Forum:
        OpenInBrowser(HttpUrl(web, L"/bbs.html?gid=8357"));
        break;
    }
}
