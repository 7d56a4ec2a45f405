// The once-per-run version check: the remote version file decides whether this
// client is offered an upgrade; the updater is downloaded, its signature
// checked, and it is started silently (elevated) before the client closes.

#include "app/version_check.h"

#include <windows.h>
#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "app/build_settings.h"
#include "app/global_module.h"
#include "app/messages.h"
#include "app/storage.h"
#include "app/system.h"
#include "app/text.h"
#include "net/download_pool.h"

namespace {

const wchar_t kVersion[] = L"version";

// After the prompt the login screen is hidden; when the upgrade cannot go on it
// comes back and the client runs on. The login window decides on its own thread,
// where it knows whether the game window is open.
void ShowLoginScreenAgain(CGlobalModule& app)
{
    PostMessageW(app.GetLoginHwnd(), WM_SHOW_LOGIN_SCREEN, 0, 0);
}

// Decides from the downloaded version file whether to offer the upgrade, and starts the updater's
// download if so. The version last upgraded to comes from a separate local file that LaunchUpdater
// writes.
void EvaluateVersionFile(CGlobalModule& app, const std::wstring& file)
{
    const std::wstring current = IniReadString(kVersion, L"currentversion", L"", file);
    const std::wstring range = IniReadString(kVersion, L"upgraderange", L"", file);
    const std::wstring last = IniReadString(kVersion, L"lastUpgradeVer", L"", GetLastUpgradeIniPath());

    app.remoteVersion = current;
    // Versions are compared as numbers without their dots: "1.2.3" becomes 123. Zero means that
    // the file named no usable version.
    const int remoteNumber = ParseInt(RemoveAll(current, L"."));
    if (remoteNumber == 0) return;
    const int lastNumber = ParseInt(RemoveAll(last, L"."));
    // With a client at 120 and a remote 123, the upgrade is offered if the last recorded version
    // is 122, but not if it is 123, because the updater for that version has already been started
    // once.
    if (remoteNumber <= CLIENT_VERSION || lastNumber >= remoteNumber) return;
    if (!InUpgradeRange(range)) return;

    const std::wstring text = L"检测到最新版本[" + app.remoteVersion + L"]，确认更新！";
    // The box has only an OK button and blocks until it is dismissed, so the screens disappear and
    // the download starts after the user has seen it.
    MessageBoxW(app.GetLoginHwnd(), text.c_str(), L"升级提醒", MB_OK);
    ShowWindow(app.GetLoginHwnd(), SW_HIDE);
    ShowWindow(app.GetBackdropHwnd(), SW_HIDE);
    StartUpdaterDownload();
}

// Returns whether the updater's process was started, not whether the upgrade succeeded; nothing
// here waits for it.
bool StartUpdater(const std::wstring& path)
{
    if (IsElevated()) {
        // CreateProcessW may write to the command line, so it must be an array and not a literal.
        // The leading space leaves the program-name argument empty; without it /S would be taken
        // for the name.
        wchar_t commandLine[64] = L" /S /KTUPGRADE";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(path.c_str(), commandLine, nullptr, nullptr, FALSE,
                            CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
            return false;
        // Closing the handles does not end the updater; it only gives up this process's references
        // to it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = L"runas";
    info.lpFile = path.c_str();
    info.lpParameters = L"/S /KTUPGRADE";
    info.nShow = SW_SHOWNORMAL;
    // Also false when the user declines the elevation prompt.
    return ShellExecuteExW(&info) != FALSE;
}

// The last step of the upgrade. Each failure brings the login screen back, because
// EvaluateVersionFile has hidden it.
void LaunchUpdater(CGlobalModule& app, const std::wstring& path)
{
    if (!VerifyUpdaterSignature(path, PORTICO_UPDATER_PUBLISHER)) {
        DeleteFileW(path.c_str());
        ShowLoginScreenAgain(app);
        return;
    }
    if (!StartUpdater(path)) {
        ShowLoginScreenAgain(app);
        return;
    }
    // Recorded only once the updater runs, so a declined or failed start leaves this version on
    // offer for the next run.
    IniWriteString(kVersion, L"lastUpgradeVer", app.remoteVersion, GetLastUpgradeIniPath());
    PostMessageW(app.GetLoginHwnd(), WM_CLOSE_CLIENT, 0, 0);
}

std::wstring SignerName(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert) return std::wstring();
    wchar_t name[512] = {};
    CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    return name;
}

}  // namespace

void StartVersionCheck()
{
    CGlobalModule& app = App();
    // Without a pool the flag stays clear, so a later call can still queue the check.
    if (app.versionCheckQueued || !app.pDownloadPool) return;
    QueueAppDownload(app.versionCheckUrl, GetUpgradeDir(), true, TAG_VERSION_FILE);
    app.versionCheckQueued = true;
}

void StartUpdaterDownload()
{
    QueueAppDownload(App().updaterUrl, GetUpdaterPath(), false, TAG_UPDATER);
}

// Receives the download pool's events and picks the next step by tag. The context must be the
// application object, and extra must point to the finished task for a DOWNLOAD_EVENT_DONE.
int OnDownloadEvent(void* context, int tag, int event, int result, intptr_t extra)
{
    if (event != DOWNLOAD_EVENT_DONE) return 0;
    CGlobalModule& app = *static_cast<CGlobalModule*>(context);
    const CDownloadTask& task = *reinterpret_cast<const CDownloadTask*>(extra);
    switch (tag) {
    case TAG_VERSION_FILE:
        // A failed version file is passed over silently: no screen has been hidden yet and the
        // client just runs on.
        if (result == DOWNLOAD_OK) EvaluateVersionFile(app, task.filePath);
        break;
    case TAG_UPDATER:
        if (result == DOWNLOAD_OK)
            LaunchUpdater(app, task.filePath);
        else
            ShowLoginScreenAgain(app);
        break;
    case TAG_INSTALL_STAT:
    case TAG_UNINSTALL_STAT:
        // The result is not looked at: a client started only to report itself closes whether or
        // not the report arrived.
        PostMessageW(app.GetLoginHwnd(), WM_CLOSE_CLIENT, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

// The range is a comma-separated list of single versions and inclusive spans. For a client at 120,
// "100-110,120" matches by its second item and "115-120" by its upper bound, while "121-130" does
// not match. An empty list admits every version.
bool InUpgradeRange(const std::wstring& range)
{
    if (range.empty()) return true;
    for (const std::wstring& item : SplitString(range, L',')) {
        if (item.find(L'-') == std::wstring::npos) {
            if (ParseInt(item) == CLIENT_VERSION) return true;
            continue;
        }
        const std::vector<std::wstring> bounds = SplitString(item, L'-');
        // An item that does not split into exactly two bounds matches nothing, and the search goes
        // on with the next one.
        if (bounds.size() == 2 && ParseInt(bounds[0]) <= CLIENT_VERSION && ParseInt(bounds[1]) >= CLIENT_VERSION)
            return true;
    }
    return false;
}

bool VerifyUpdaterSignature(const std::wstring& path, const std::wstring& publisher)
{
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    // The signer is read only after a successful status and while the state is still open. An
    // empty publisher accepts any signer.
    const bool trusted = status == ERROR_SUCCESS && (publisher.empty() || SignerName(data.hWVTStateData) == publisher);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return trusted;
}
