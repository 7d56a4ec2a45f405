// Hostile version files and HTTP answers through the client's own paths: the
// simulator serves them, the version-file task runs as a worker runs it and its
// done event goes to the application's handler. Each ends as the version check
// and the download loop say, or with a failure code; no partial file is left and
// the next download still works.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "services/downloads.h"
#include "shell/global_module.h"
#include "services/messages.h"
#include "shell/shared_window.h"
#include "services/storage.h"
#include "services/version_check.h"
#include "net/download_pool.h"
#include "net/download_task.h"
#include "net/stop_token.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

const wchar_t kAppIni[] = L"/Tovra/dqv/official/app.ini";

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::wstring VersionFile()
{
    return GetUpgradeDir() + L"app.ini";
}

std::string Utf16(const std::wstring& text, bool bom)
{
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

size_t LogLines(const std::wstring& path)
{
    const std::string log = sim::Log(path);
    return size_t(std::count(log.begin(), log.end(), '\n'));
}

// The version-file task's result as the application's handler saw it.
struct Seen {
    int result = 1;
};

int RecordAndHandOn(void* context, int tag, int event, int result, intptr_t extra)
{
    Seen* seen = static_cast<Seen*>(context);
    if (event == DOWNLOAD_EVENT_DONE) seen->result = result;
    return OnDownloadEvent(&App(), tag, event, result, extra);
}

// The login screen's stand-ins hand the upgrade's nudges on as the client's
// shared window does; asked to come back, the login window shows itself and the
// backdrop.
LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_UPDATE_OFFERED || message == WM_UPDATE_PROGRESS || message == WM_UPDATE_ENDED)
        return SharedWindowProc(window, message, wParam, lParam);
    if (message == WM_SHOW_LOGIN_SCREEN) {
        ShowWindow(App().GetBackdropHwnd(), SW_SHOWNA);
        ShowWindow(window, SW_SHOWNA);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class HostileRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        settings_file::Write("[Hosts]\r\nDownloadHost=" + Narrow(sim::Host()) + "\r\nStatHost=" +
                             Narrow(sim::Host()) + "\r\n");
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(VersionFile().c_str());
        app_ = std::make_unique<CGlobalModule>(L"NimboPortico.exe");
        app_->hInstance = GetModuleHandleW(nullptr);
        wcscpy(app_->szWindowClass, L"NimboPortico");
        RegisterSharedWindowClass(app_->hInstance, app_->szWindowClass);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StandInProc;
        wc.lpszClassName = L"PorticoRobustStandIn";
        RegisterClassW(&wc);
        for (HWND& window : windows_) {
            window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                     nullptr);
            ShowWindow(window, SW_SHOWNA);
        }
        app_->formLogin.hwnd = windows_[0];
        app_->formBack.hwnd = windows_[1];
        // A publisher is known, so an offered upgrade goes on to its download.
        app_->update.publisher = UpdaterPublisherRule(L"CN=Portico Test Signer", L"");
        app_->update.publisherKnown = true;
    }
    void TearDown() override
    {
        if (app_->formUpdate.GetHwnd()) DestroyWindow(app_->formUpdate.GetHwnd());
        app_.reset();
        for (HWND window : windows_) DestroyWindow(window);
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(VersionFile().c_str());
        settings_file::Remove();
    }

    // The version-file task of the version check, run as a worker runs it; a
    // prompt, if one comes, is answered, and its text kept in prompt.
    int RunVersionTask(const std::wstring& path, std::wstring* prompt = nullptr)
    {
        Seen seen;
        auto task = std::make_unique<CDownloadTask>();
        task->url = sim::Url(path);
        task->filePath = GetUpgradeDir();
        task->appendUrlName = true;
        task->callback = RecordAndHandOn;
        task->context = &seen;
        task->tag = TAG_VERSION_FILE;
        CStopToken stop;
        stop.Clear();
        std::thread worker([&] {
            CDownloadSession session;
            RunTask(session, std::move(task), stop);
        });
        worker.join();
        // The handler's nudge brings the prompt up on this thread, once it pumps.
        const std::wstring text = testenv::AnswerBox(L"升级提醒", IDOK, 300);
        if (prompt) *prompt = text;
        return seen.result;
    }

    std::unique_ptr<CGlobalModule> app_;
    HWND windows_[2] = {};
};

// What the version file holds decides; nothing in it breaks the client.
TEST_F(HostileRemote, VersionFilesOfAnyShapeEndAsTheVersionCheckSays)
{
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += char((i * 7919 + 13) % 256);
    std::string huge(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < huge.size(); ++i) huge[i] = "x=[]\r\n\0\xFF"[i % 8];
    huge += "\r\n[version]\r\ncurrentversion=3.0.0.7\r\n";
    struct Case {
        const char* name;
        std::string file;
        const wchar_t* prompt;  // the version in the prompt; empty: no prompt
        int result = DOWNLOAD_OK;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"binary junk", junk, L""},
        {"junk around a section", junk + "\r\n[version]\r\ncurrentversion=3.0.0.2\r\n" + junk, L"3.0.0.2"},
        // The system's INI reader reads a Unicode file with its byte-order mark.
        {"UTF-16 with BOM", Utf16(L"[version]\r\ncurrentversion=3.0.0.3\r\n", true), L"3.0.0.3"},
        {"UTF-16 without BOM", Utf16(L"[version]\r\ncurrentversion=3.0.0.3\r\n", false), L""},
        // Beyond the version file's 64 KiB cap: refused before a byte is saved.
        {"10 MB", huge, L"", DOWNLOAD_TOO_LARGE},
        {"too large a number", "[version]\r\ncurrentversion=99999999999\r\n", L""},
        {"negative", "[version]\r\ncurrentversion=-1\r\n", L""},
        {"six parts", "[version]\r\ncurrentversion=3.0.0.1.2.3\r\n", L""},
        {"range of commas", "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=,,\r\n", L""},
        {"range of a dash", "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=-\r\n", L""},
        {"open range", "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=3000-\r\n", L""},
        {"range of letters", "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=a-b\r\n", L""},
        {"range of three", "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=1-2-3\r\n", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD start = GetTickCount();
        ASSERT_TRUE(sim::SetFile(kAppIni, c.file));
        std::wstring prompt;
        const bool wantsPrompt = c.prompt[0] != L'\0';
        EXPECT_EQ(RunVersionTask(kAppIni, &prompt), c.result);
        EXPECT_EQ(prompt.empty(), !wantsPrompt) << Narrow(prompt);
        if (c.result == DOWNLOAD_OK)
            EXPECT_EQ(testenv::ReadFileBytes(VersionFile()).size(), c.file.size()) << "the file stays, whole";
        else
            EXPECT_FALSE(testenv::FileExists(VersionFile()));
        if (wantsPrompt) {
            EXPECT_EQ(prompt, L"检测到最新版本[" + std::wstring(c.prompt) + L"]，确认更新！");
            // No updater is served: the download fails, and the notice's answer
            // brings the login screen back.
            EXPECT_TRUE(testenv::PumpUntil([&] { return app_->formUpdate.ShowingNotice(); }, 10000));
            PostMessageW(app_->formUpdate.GetHwnd(), WM_KEYDOWN, VK_RETURN, 0);
            EXPECT_TRUE(testenv::PumpUntil([&] { return IsWindowVisible(windows_[0]) != FALSE; }, 10000));
        }
        EXPECT_TRUE(IsWindowVisible(windows_[0]));
        EXPECT_TRUE(IsWindowVisible(windows_[1]));
        EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"none", GetLastUpgradeIniPath()), L"none");
        DeleteFileW(VersionFile().c_str());
        std::printf("[ file     ] %-22s %8u bytes, done in %lu ms\n", c.name, unsigned(c.file.size()),
                    GetTickCount() - start);
    }
}

void SetFault(const std::wstring& path, const std::wstring& mode, int arg = -1)
{
    ASSERT_TRUE(sim::SetFault(path, mode, arg));
}

// Broken answers to the version file's request: each gives its result code, a
// failure leaves no file, and a success leaves the file as announced.
TEST_F(HostileRemote, BrokenAnswersEndWithAClearResultAndNoPartialFile)
{
    const std::string body = "[version]\r\ncurrentversion=3.0.0.0\r\n";
    struct Case {
        const wchar_t* mode;
        int arg;
        int result;
        std::string left;
    };
    // What stays in the Upgrade folder: the whole body, nothing, or, where the
    // answer failed before the file's name was taken from the URL, the earlier
    // run's file (which the version check then does not read).
    const std::string whole = body, nothing = "<missing>", earlier = "earlier";
    const Case cases[] = {
        {L"huge-headers", 64 * 1024, DOWNLOAD_OK, whole},
        {L"short", -1, DOWNLOAD_READ_FAILED, nothing},  // Content-Length larger than the body
        {L"long", 5000, DOWNLOAD_OK, whole},            // body longer than its Content-Length: cut
        {L"no-length", -1, DOWNLOAD_BAD_RESPONSE, nothing},
        {L"zero", -1, DOWNLOAD_OK, ""},
        {L"status", 503, DOWNLOAD_BAD_RESPONSE, earlier},
        {L"redirect-loop", -1, DOWNLOAD_BAD_RESPONSE, earlier},
        {L"slow", 20, DOWNLOAD_OK, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.mode));
        sim::Reset();
        ASSERT_TRUE(sim::SetFile(kAppIni, body));
        // A file of an earlier run is replaced, or removed when the download fails.
        HANDLE earlier = CreateFileW(VersionFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(earlier, "earlier", 7, &written, nullptr);
        CloseHandle(earlier);
        SetFault(kAppIni, c.mode, c.arg);
        const DWORD start = GetTickCount();
        EXPECT_EQ(RunVersionTask(kAppIni), c.result);
        EXPECT_LT(GetTickCount() - start, 10000u);
        EXPECT_EQ(testenv::ReadFileBytes(VersionFile()), c.left);
        EXPECT_TRUE(IsWindowVisible(windows_[0]));
    }
    // A redirect loop costs a bounded number of requests, and a plain redirect is followed.
    sim::Reset();
    SetFault(kAppIni, L"redirect-loop");
    RunVersionTask(kAppIni);
    EXPECT_LE(LogLines(kAppIni), 11u);
    sim::Reset();
    EXPECT_EQ(RunVersionTask(L"/_fault/redirect/Tovra/dqv/official/app.ini"), DOWNLOAD_OK);
    EXPECT_EQ(LogLines(L"/dqv.html"), 1u);
}

// A connection that stops sending in the middle of the body: the download fails
// once the receive timeout has passed, leaves nothing behind, and the other
// worker carries on meanwhile.
TEST_F(HostileRemote, AStalledBodyFailsAfterTheReceiveTimeoutWhileTheOtherWorkerGoesOn)
{
    ASSERT_TRUE(sim::SetFile(kAppIni, std::string(60000, 'x')));
    SetFault(kAppIni, L"stall");
    Seen seen;
    CStopToken stop;
    stop.Clear();
    const DWORD start = GetTickCount();
    std::thread worker([&] {
        auto task = std::make_unique<CDownloadTask>();
        task->url = sim::Url(kAppIni);
        task->filePath = GetUpgradeDir();
        task->appendUrlName = true;
        task->callback = RecordAndHandOn;
        task->context = &seen;
        task->tag = TAG_VERSION_FILE;
        task->limits = DownloadLimitsFor(TAG_VERSION_FILE);
        task->limits.stallMs = 3000;  // the version file's limits, with a receive timeout the test can wait out
        CDownloadSession session;
        RunTask(session, std::move(task), stop);
    });
    EXPECT_TRUE(testenv::PumpUntil([] { return testenv::FileExists(VersionFile()); }, 10000)) << "the body has begun";

    // Meanwhile the pool's workers still send beacons.
    QueueAppDownload(sim::Url(L"/ps.gif?while=stalled"), L"", false, TAG_ACTIVE_STAT);
    EXPECT_TRUE(testenv::PumpUntil([] { return LogLines(L"/ps.gif") == 1; }, 5000));

    worker.join();
    const DWORD took = GetTickCount() - start;
    std::printf("[ stall    ] the stalled download ended after %lu ms\n", took);
    EXPECT_TRUE(seen.result == DOWNLOAD_READ_FAILED || seen.result == DOWNLOAD_TIMED_OUT) << seen.result;
    EXPECT_GE(took, 2500u);
    EXPECT_FALSE(testenv::FileExists(VersionFile()));
}

}  // namespace
