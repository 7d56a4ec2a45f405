#pragma once

#include <string>

#include "services/stat_info.h"

// The install, activity and uninstall beacons ("/ps.gif" on the statistics host)
// and the browser-presence beacons. All are fire-and-forget GETs through the
// download pool.

// Fills the record once per process: installation id and time (created in the
// settings file when missing), install type, autorun start, net bar, digests.
void Load(CStatInfo& record);

void SendInstallBeacon(CStatInfo& record);
// Once per process.
void SendActivityBeacon(CStatInfo& record);
void SendUninstallBeacon(CStatInfo& record);

// After a link went to the platform's own browser (its request carries the link
// as Referer, with the adapter digest as the link's cookie), or to another one.
void SendBrowserBeacon();
void SendOtherBrowserBeacon();

// What a beacon reports; "at" is the event kind.
struct CBeaconValues {
    std::wstring refer, uid;
    int eventKind = 0;
    int uninstallToday = 0;  // e7 of the uninstall beacon; 0 leaves it out
};
// "/ps.gif?..." with every value percent-encoded as UTF-8, so the host decodes
// exactly the stored texts.
std::wstring StatBeaconPath(const CStatInfo& record, const CBeaconValues& values);

// A query value as the host must decode it: UTF-8, everything but A-Z a-z 0-9
// - _ . ~ percent-encoded.
std::wstring EncodeQueryValue(const std::wstring& value);
