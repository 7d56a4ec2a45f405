#pragma once

#include <string>

// The statistics record of this installation and machine, filled once per
// process by the beacons before their first request.
struct CStatInfo {
    bool loaded = false;
    std::wstring guid;
    bool netBar = false;
    bool autorun = false;
    std::wstring machineDigest;
    std::wstring installTime;
    std::wstring productTag = L"wd";
    int installType = 0;
    bool activitySent = false;
    // Sent as the cookie of a page opened in the platform browser.
    std::wstring adapterDigest;
};
