// The once-per-run version check: the remote version file decides whether this
// client is offered an upgrade; the updater is downloaded, its signature and
// publisher checked, and it is started silently (elevated) before the client
// closes. Workers decide and download; they reach the screens only by nudges
// posted to the window the application state names.

#include "services/version_check.h"

#include <windows.h>
#include <shellapi.h>

#include "services/app_state.h"
#include "services/messages.h"
#include "services/storage.h"
#include "services/system.h"
#include "services/text.h"
#include "services/downloads.h"
#include "services/updater_trust.h"
#include "base/log.h"

namespace {

const wchar_t kVersion[] = L"version";

// Workers hand the main thread nothing but a nudge; what it is about waits in
// the update state, so a message from another program finds nothing to act on.
void Nudge(CAppState& app, UINT message)
{
    PostMessageW(app.NotifyWindow(), message, 0, 0);
}

void EvaluateVersionFile(CAppState& app, const std::wstring& file)
{
    const std::wstring current = IniReadString(kVersion, L"currentversion", L"", file);
    const std::wstring range = IniReadString(kVersion, L"upgraderange", L"", file);
    const std::wstring last = IniReadString(kVersion, L"lastUpgradeVer", L"", GetLastUpgradeIniPath());

    // Only a version of the platform's own form goes further, and only that
    // text reaches the user: the file's other bytes are the server's, or anyone's
    // on the way.
    if (!IsDottedVersion(current)) return;
    const int remoteNumber = ParseInt(RemoveAll(current, L"."));
    if (remoteNumber <= CLIENT_VERSION) return;
    // The record holds back the version it names and nothing else, so one
    // spoofed answer cannot stop every later upgrade.
    if (last == current) return;
    if (!InUpgradeRange(range)) return;
    {
        CLock lock(app.update.lock);
        app.update.offered = current;
    }
    Nudge(app, WM_UPDATE_OFFERED);
}

bool StartUpdater(const std::wstring& path, DWORD* error)
{
    if (IsElevated()) {
        wchar_t commandLine[64] = L" /S /KTUPGRADE";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(path.c_str(), commandLine, nullptr, nullptr, FALSE,
                            CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
            *error = GetLastError();
            return false;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    // The shell may hand the start to extensions of its own, which want COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = path.c_str();
    info.lpParameters = L"/S /KTUPGRADE";
    info.nShow = SW_SHOWNORMAL;
    const bool started = ShellExecuteExW(&info) != FALSE;
    if (!started) *error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    return started;
}

// On the worker that downloaded it: the file is held from its check until its
// process has started, so what was checked is what runs.
int LaunchUpdater(CAppState& app, const std::wstring& path)
{
    CHeldFile file(path);
    if (!file.IsOpen()) Log(L"updater refused: the downloaded file cannot be opened");
    if (!file.IsOpen() || VerifyUpdater(path, file.Get(), app.update.publisher) != TRUST_OK) {
        file.Release();
        DeleteFileW(path.c_str());
        return UPDATE_SIGNATURE_REFUSED;
    }
    CUpdateState& update = app.update;
    if (update.beforeStart) update.beforeStart();
    {
        CLock lock(update.lock);
        if (update.cancelled) {
            Log(L"updater not started: the update was cancelled");
            file.Release();
            DeleteFileW(path.c_str());
            return UPDATE_IDLE;
        }
        update.starting = true;
    }
    DWORD error = 0;
    if (!StartUpdater(path, &error)) {
        Log(L"updater not started: error " + std::to_wstring(error));
        return UpdateOutcomeOfStartError(error);
    }
    file.Release();
    IniWriteString(kVersion, L"lastUpgradeVer", app.remoteVersion, GetLastUpgradeIniPath());
    app.NoteEnd(L"the updater was started");
    PostMessageW(app.NotifyWindow(), WM_CLOSE_CLIENT, 0, 0);
    return UPDATE_STARTED;
}

int OnUpdaterEvent(CAppState& app, int event, int result, intptr_t extra)
{
    CUpdateState& update = app.update;
    if (event == DOWNLOAD_EVENT_PROGRESS) {
        const CDownloadProgress& progress = *reinterpret_cast<const CDownloadProgress*>(extra);
        update.received = progress.received;
        update.total = progress.total;
        if (!update.progressPosted.exchange(true)) Nudge(app, WM_UPDATE_PROGRESS);
        return update.cancelled ? 1 : 0;
    }
    if (event != DOWNLOAD_EVENT_DONE) return 0;
    const CDownloadTask& task = *reinterpret_cast<const CDownloadTask*>(extra);
    if (update.cancelled) {
        DeleteFileW(task.filePath.c_str());
        return 0;
    }
    const int outcome = result == DOWNLOAD_OK ? LaunchUpdater(app, task.filePath) : UPDATE_DOWNLOAD_FAILED;
    {
        // A cancel that came meanwhile has closed the window: nothing to tell.
        CLock lock(update.lock);
        if (update.cancelled) return 0;
        update.outcome = outcome;
    }
    Nudge(app, WM_UPDATE_ENDED);
    return 0;
}

}  // namespace

CDownloadLimits DownloadLimitsFor(int tag)
{
    CDownloadLimits limits;
    switch (tag) {
    case TAG_VERSION_FILE:
        limits.maxBytes = 64 * 1024;
        limits.deadlineMs = 30000;
        limits.stallMs = 30000;
        break;
    case TAG_UPDATER:
        // A slow line still finishes; one that brings less than 4 KiB in 30 s
        // has stopped in all but name.
        limits.maxBytes = 256 * 1024 * 1024;
        limits.deadlineMs = 0;
        limits.stallMs = 30000;
        limits.stallBytes = 4096;
        break;
    default:  // the beacons: a tracking picture or a short text
        limits.maxBytes = 16 * 1024;
        limits.deadlineMs = 20000;
        limits.stallMs = 20000;
        break;
    }
    return limits;
}

void StartVersionCheck()
{
    CAppState& app = AppState();
    if (app.versionCheckQueued || !app.pDownloadPool) return;
    // Without a folder of its own the client downloads nothing.
    const std::wstring upgradeDir = GetUpgradeDir();
    if (upgradeDir.empty()) return;
    QueueAppDownload(app.versionCheckUrl, upgradeDir, true, TAG_VERSION_FILE);
    app.versionCheckQueued = true;
}

void StartUpdaterDownload()
{
    const std::wstring path = GetUpdaterPath();
    if (!path.empty()) QueueAppDownload(AppState().updaterUrl, path, false, TAG_UPDATER);
}

int OnDownloadEvent(void* context, int tag, int event, int result, intptr_t extra)
{
    CAppState& app = *static_cast<CAppState*>(context);
    if (tag == TAG_UPDATER) return OnUpdaterEvent(app, event, result, extra);
    if (event != DOWNLOAD_EVENT_DONE) return 0;
    const CDownloadTask& task = *reinterpret_cast<const CDownloadTask*>(extra);
    switch (tag) {
    case TAG_VERSION_FILE:
        if (result == DOWNLOAD_OK) EvaluateVersionFile(app, task.filePath);
        break;
    case TAG_INSTALL_STAT:
    case TAG_UNINSTALL_STAT:
        app.NoteEnd(L"the report run is done");
        PostMessageW(app.NotifyWindow(), WM_CLOSE_CLIENT, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

int UpdateOutcomeOfStartError(DWORD error)
{
    return error == ERROR_CANCELLED ? UPDATE_ELEVATION_REFUSED : UPDATE_START_FAILED;
}

bool IsDottedVersion(const std::wstring& text)
{
    const int kGroups = 4;
    const int kMaxDigits = 3;
    int groups = 1, digits = 0;
    for (wchar_t c : text) {
        if (c == L'.') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
        } else if (c < L'0' || c > L'9' || ++digits > kMaxDigits) {
            return false;
        }
    }
    return groups == kGroups && digits > 0;
}

bool InUpgradeRange(const std::wstring& range)
{
    if (range.empty()) return true;
    for (const std::wstring& item : SplitString(range, L',')) {
        if (item.find(L'-') == std::wstring::npos) {
            if (ParseInt(item) == CLIENT_VERSION) return true;
            continue;
        }
        const std::vector<std::wstring> bounds = SplitString(item, L'-');
        if (bounds.size() == 2 && ParseInt(bounds[0]) <= CLIENT_VERSION && ParseInt(bounds[1]) >= CLIENT_VERSION)
            return true;
    }
    return false;
}
