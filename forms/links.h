#pragma once

#include <string>

// The links the screens open outside the client, each reported to the
// browser-presence statistics by the browser it went to.

// An http or https URL in the platform's own browser when it is installed,
// otherwise in Internet Explorer or the system's handler. Other URLs are ignored.
void OpenInBrowser(const std::wstring& url);

// The pages the link buttons of the login window and the game window open.
enum class PlatformPage { CustomerService, TopUp, OfficialSite, Forum };
void OpenPlatformPage(PlatformPage page);
