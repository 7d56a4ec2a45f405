// The upgrade as the user sees it: the prompt, the update window with the
// download's figures, and what became of it. The version check's workers nudge
// the main thread; this side reads the update state and drives the window.

#include "shell/upgrade.h"

#include "base/log.h"
#include "services/build_settings.h"
#include "services/messages.h"
#include "services/storage.h"
#include "services/updater_trust.h"
#include "services/version_check.h"
#include "shell/global_module.h"

namespace {

// After the prompt the login screen is hidden; when the upgrade cannot go on it
// comes back and the client runs on. The login window decides on its own thread,
// where it knows whether the game window is open.
void ShowLoginScreenAgain(CGlobalModule& app)
{
    PostMessageW(app.GetLoginHwnd(), WM_SHOW_LOGIN_SCREEN, 0, 0);
}

// The user answered the update window: a download still running stops and
// leaves nothing behind, and the login screen is back.
void EndUpdate(CGlobalModule& app)
{
    CUpdateState& update = app.update;
    if (update.outcome == UPDATE_STARTED) return;  // the client is closing
    if (update.outcome == UPDATE_DOWNLOADING) {
        CLock lock(update.lock);
        // The updater's start has begun: its outcome follows, the client closes or says what failed.
        if (update.starting) return;
        update.cancelled = true;
        // The worker removes it once it lets go; this covers a worker already done.
        DeleteFileW(GetUpdaterPath().c_str());
    }
    update.outcome = UPDATE_IDLE;
    app.formUpdate.Close();
    ShowLoginScreenAgain(app);
}

void OfferUpgrade(CGlobalModule& app)
{
    CUpdateState& update = app.update;
    std::wstring version;
    {
        CLock lock(update.lock);
        version.swap(update.offered);
    }
    if (version.empty() || app.formUpdate.GetHwnd()) return;
    app.remoteVersion = version;

    const std::wstring text = L"检测到最新版本[" + version + L"]，确认更新！";
    MessageBoxW(app.GetLoginHwnd(), text.c_str(), L"升级提醒", MB_OK);
    ShowWindow(app.GetLoginHwnd(), SW_HIDE);
    ShowWindow(app.GetBackdropHwnd(), SW_HIDE);

    if (!update.publisherKnown) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        // Sized by the literal, so an empty setting copies nothing (GCC warns
        // about a copy from an empty literal that is never made).
        const std::wstring setting(PORTICO_UPDATER_PUBLISHER, ARRAYSIZE(PORTICO_UPDATER_PUBLISHER) - 1);
        const std::wstring keys(PORTICO_UPDATER_KEY_SHA256, ARRAYSIZE(PORTICO_UPDATER_KEY_SHA256) - 1);
        update.publisher = UpdaterPublisherRule(SignerSubject(self), setting, keys);
        update.publisherKnown = true;
    }
    update.cancelled = false;
    {
        CLock lock(update.lock);
        update.starting = false;
    }
    update.received = 0;
    update.total = 0;
    update.progressPosted = false;
    update.outcome = UPDATE_DOWNLOADING;
    app.formUpdate.answered = [&app] { EndUpdate(app); };
    // Without its window nobody could follow or stop the download; the next
    // start offers the version again.
    if (!app.formUpdate.Open(version)) {
        update.outcome = UPDATE_IDLE;
        ShowLoginScreenAgain(app);
        return;
    }
    Log(L"screen opened: update window, version " + version);
    // No rule, no update: an unsigned build without a publisher setting would
    // otherwise start whatever anyone signed.
    if (IsEmptyRule(update.publisher)) {
        Log(L"update not possible: this build knows no publisher whose updater it may start");
        update.outcome = UPDATE_NO_PUBLISHER;
        app.formUpdate.ShowNotice(UpdateNotice(UPDATE_NO_PUBLISHER));
        return;
    }
    StartUpdaterDownload();
}

void ShowUpdateProgress(CGlobalModule& app)
{
    CUpdateState& update = app.update;
    update.progressPosted = false;
    if (update.outcome == UPDATE_DOWNLOADING) app.formUpdate.SetProgress(update.received, update.total);
}

void ShowUpdateEnd(CGlobalModule& app)
{
    const int outcome = app.update.outcome;
    if (outcome == UPDATE_IDLE || outcome == UPDATE_DOWNLOADING || outcome == UPDATE_STARTED) return;
    app.formUpdate.ShowNotice(UpdateNotice(outcome));
}

}  // namespace

bool OnUpdateMessage(CGlobalModule& app, UINT message)
{
    switch (message) {
    case WM_UPDATE_OFFERED:
        OfferUpgrade(app);
        return true;
    case WM_UPDATE_PROGRESS:
        ShowUpdateProgress(app);
        return true;
    case WM_UPDATE_ENDED:
        ShowUpdateEnd(app);
        return true;
    default:
        return false;
    }
}

std::wstring UpdateNotice(int outcome)
{
    switch (outcome) {
    case UPDATE_DOWNLOAD_FAILED:
        return L"更新下载失败，请检查网络后再试。";
    case UPDATE_SIGNATURE_REFUSED:
        return L"更新程序的签名无效，已停止更新。";
    case UPDATE_ELEVATION_REFUSED:
        return L"没有获得管理员权限，更新未能开始。";
    case UPDATE_START_FAILED:
        return L"更新程序无法启动。";
    case UPDATE_NO_PUBLISHER:
        return L"此版本无法自动更新，请到官方网站下载最新版本。";
    default:
        return std::wstring();
    }
}
