/*
 * Builds the URLs of the statistics and browser-presence beacons and queues them as downloads. The
 * three statistics senders let Load fill the shared CStatInfo record, add the values of the one
 * event and turn both into a path with StatBeaconPath. The two presence senders use another host
 * and carry the browser link in the query instead. SendBrowserBeacon also takes the adapter digest
 * from the record in the application state but does not call Load, so something must have filled
 * that record earlier for its cookie to hold any text.
 */
#include "stats/beacons.h"

#include <windows.h>

#include "services/downloads.h"
#include "services/app_state.h"
#include "services/storage.h"
#include "services/system.h"
#include "services/text.h"
#include "services/version_check.h"
#include "stats/machine_identity.h"
#include "stats/net_bar.h"

namespace {

const wchar_t kInstall[] = L"Install";
const wchar_t kGameId[] = L"8357";

// Event kinds ("at").
const int AT_INSTALL = 2;
const int AT_INSTALL_TYPE_ONE = 3;
const int AT_ACTIVE_AUTORUN = 4;
const int AT_ACTIVE = 5;
const int AT_UNINSTALL = 6;

// How much of the adapter digest the Referer's page gets as its cookie.
const size_t kCookieDigestLength = 28;

// A beacon's answer is read and thrown away: nothing the server sends is kept,
// least of all by the runs an installer starts as administrator.
void QueueBeacon(const std::wstring& url, int tag, std::optional<CRefererHandOver> referer = std::nullopt)
{
    QueueAppDownload(url, std::wstring(), false, tag, std::move(referer));
}

void QueueStatBeacon(const CStatInfo& record, const CBeaconValues& values, int tag)
{
    QueueBeacon(HttpUrl(AppState().hosts.stat, StatBeaconPath(record, values).c_str()), tag);
}

// Leaves uninstallToday at 0, which keeps e7 out of the path; SendUninstallBeacon is the caller
// that sets it.
CBeaconValues ValuesFor(int eventKind)
{
    CAppState& app = AppState();
    CBeaconValues values;
    values.refer = app.GetRefer();
    values.uid = app.GetUid();
    values.eventKind = eventKind;
    return values;
}

void SendPresenceBeacon(const wchar_t* path, int tag, std::optional<CRefererHandOver> referer = std::nullopt)
{
    std::string narrow;
    // UrlEncode works on narrow text, so the link is narrowed, encoded and widened again before it
    // joins the query.
    ToNarrow(AppState().GetBrowserUrl().c_str(), narrow);
    std::wstring r;
    ToWide(UrlEncode(narrow).c_str(), r);
    const std::wstring query = std::wstring(path) + L"?uId2=QMBVRKZDWH&r=" + r + L"&lO=Nimbogame";
    QueueBeacon(HttpUrl(AppState().hosts.presence, query.c_str()), tag, std::move(referer));
}

}  // namespace

std::wstring EncodeQueryValue(const std::wstring& value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // The first call only measures and the second one fills. The explicit length keeps a
    // terminator out of the count, and an empty value yields size 0 and so an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, value.c_str(), int(value.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, value.c_str(), int(value.size()), &utf8[0], size, nullptr, nullptr);
    std::wstring encoded;
    // The bytes must be unsigned: as a negative char, c >> 4 would index before kDigits. U+00E9
    // becomes the bytes C3 A9 and is written as %C3%A9.
    for (unsigned char c : utf8) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            encoded += wchar_t(c);
        } else {
            encoded += L'%';
            encoded += wchar_t(kDigits[c >> 4]);
            encoded += wchar_t(kDigits[c & 0x0F]);
        }
    }
    return encoded;
}

std::wstring StatBeaconPath(const CStatInfo& record, const CBeaconValues& values)
{
    // The texts are encoded so that an & or = inside one cannot split the query; a time such as
    // 03:04:05 goes out as 03%3A04%3A05. The numbers are plain digits and need no encoding.
    std::wstring path = L"/ps.gif?id=2&gid=" + std::wstring(kGameId) + L"&e1=" + EncodeQueryValue(record.productTag) +
                        L"&e2=" + EncodeQueryValue(values.refer) + L"&e3=" + EncodeQueryValue(values.uid) +
                        L"&e4=" + EncodeQueryValue(record.guid) + L"&e5=" + EncodeQueryValue(record.machineDigest) +
                        L"&e6=" + std::to_wstring(record.netBar ? 1 : 2);
    if (values.uninstallToday) path += L"&e7=" + std::to_wstring(values.uninstallToday);
    path += L"&e8=" + std::to_wstring(CLIENT_VERSION) + L"&e9=" + EncodeQueryValue(record.installTime) +
            L"&at=" + std::to_wstring(values.eventKind);
    return path;
}

void Load(CStatInfo& record)
{
    if (record.loaded) return;
    record.loaded = true;

    record.guid = IniReadString(kInstall, L"GUID", L"");
    // A new id is written back at once, so later runs report the same installation.
    if (record.guid.empty()) {
        record.guid = RemoveAll(NewGuidText(), L"-");
        IniWriteString(kInstall, L"GUID", record.guid);
    }
    record.installTime = IniReadString(kInstall, L"InstallTime", L"");
    if (record.installTime.empty()) {
        record.installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S");
        IniWriteString(kInstall, L"InstallTime", record.installTime);
    }
    record.installType = IniReadInt(kInstall, L"InstallType", 0);
    // A case-sensitive search that matches the switch anywhere in the command line.
    record.autorun = AppState().CommandLine().find(L"/autorun") != std::wstring::npos;
    record.netBar = IsNetBarMachine();
    // A digest already in the record is kept, which spares the slow device reads behind it.
    if (record.machineDigest.empty()) record.machineDigest = Md5Hex(BuildMachineIdText());
    if (record.adapterDigest.empty()) record.adapterDigest = Md5Hex(BuildAdapterIdText());
}

void SendInstallBeacon(CStatInfo& record)
{
    Load(record);
    // Type 1 reports at=3; any other type, including the 0 read when the setting is missing,
    // reports at=2.
    QueueStatBeacon(record, ValuesFor(record.installType == 1 ? AT_INSTALL_TYPE_ONE : AT_INSTALL), TAG_INSTALL_STAT);
}

void SendActivityBeacon(CStatInfo& record)
{
    if (record.activitySent) return;
    Load(record);
    record.activitySent = true;
    QueueStatBeacon(record, ValuesFor(record.autorun ? AT_ACTIVE_AUTORUN : AT_ACTIVE), TAG_ACTIVE_STAT);
}

void SendUninstallBeacon(CStatInfo& record)
{
    Load(record);
    CBeaconValues values = ValuesFor(AT_UNINSTALL);
    const std::wstring today = FormatLocalTime(L"%Y-%m-%d");
    // The stored time begins with the date in this same format, so finding today's date in it
    // means installed today. The empty test matters because an empty text is found in every
    // string. The result is 1 or 2, so e7 is sent with each uninstall beacon.
    values.uninstallToday = !today.empty() && record.installTime.find(today) != std::wstring::npos ? 1 : 2;
    QueueStatBeacon(record, values, TAG_UNINSTALL_STAT);
}

void SendBrowserBeacon()
{
    // The beacon itself carries the link as its Referer: no other request can take it.
    const CAppState& app = AppState();
    // substr passes a digest shorter than 28 characters whole, and an empty one as an empty
    // cookie.
    CRefererHandOver referer{app.GetBrowserUrl(), app.statInfo.adapterDigest.substr(0, kCookieDigestLength)};
    SendPresenceBeacon(L"/web/ajax70", TAG_BROWSER_STAT, std::move(referer));
}

void SendOtherBrowserBeacon()
{
    SendPresenceBeacon(L"/web/ajax71", TAG_OTHER_BROWSER_STAT);
}
