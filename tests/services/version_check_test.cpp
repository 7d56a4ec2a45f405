// The version check end to end: the simulator serves the version file and the
// updater, a stand-in updater of ours records how it was started, and this
// test answers the prompt.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "services/storage.h"
#include "shell/shared_window.h"
#include "services/updater_trust.h"
#include "services/version_check.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_authority.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"
#include "shell/upgrade.h"

namespace {

const wchar_t kAppIni[] = L"/Tovra/dqv/official/app.ini";
const wchar_t kUpdater[] = L"/Tovra/dqv/official/Tovradqv.exe";

std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return bytes;
}

bool IsWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Windows standing in for the login screen; they count the close requests and
// the requests to come back that they get, come back when asked, and hand the
// upgrade's nudges on as the client's shared window does.
int g_closeRequests = 0;
int g_showRequests = 0;

LRESULT CALLBACK StandInWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE_CLIENT) ++g_closeRequests;
    if (message == WM_UPDATE_OFFERED || message == WM_UPDATE_PROGRESS || message == WM_UPDATE_ENDED)
        return SharedWindowProc(window, message, wParam, lParam);
    if (message == WM_SHOW_LOGIN_SCREEN && window == App().GetLoginHwnd()) {
        ++g_showRequests;
        ShowWindow(App().GetBackdropHwnd(), SW_SHOWNA);
        ShowWindow(window, SW_SHOWNA);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool WaitForCloseClient(DWORD timeoutMs)
{
    const bool closed = testenv::PumpUntil([] { return g_closeRequests > 0; }, timeoutMs);
    g_closeRequests = 0;
    return closed;
}

// Finds the upgrade prompt, returns its text and presses OK; empty when none
// came. The prompt's owner belongs to this thread, which keeps pumping.
std::wstring AnswerPrompt(DWORD timeoutMs)
{
    return testenv::AnswerBox(L"升级提醒", IDOK, timeoutMs);
}

std::wstring StandInPath(const wchar_t* name)
{
    return testenv::ExeDirectory() + name;
}

// Signed by certificates of the test authority, unless said otherwise.
const wchar_t kSigned[] = L"stand-in-signed.exe";           // Portico Test Signer
const wchar_t kOther[] = L"stand-in-other.exe";             // Portico Other Publisher
const wchar_t kOfflineCrl[] = L"stand-in-offline-crl.exe";  // Portico Test Signer, another certificate
const wchar_t kLookalike[] = L"stand-in-lookalike.exe";     // Portico Test Signer, self-signed
const wchar_t kUnsigned[] = L"fake-browser\\TovraExplorer.exe";
const wchar_t kOurs[] = L"CN=Portico Test Signer";

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority_.Added());
        sim::Reset();
        const std::wstring host = sim::Host();
        settings_file::Write("[Hosts]\r\nDownloadHost=" + std::string(host.begin(), host.end()) + "\r\n");
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(StandInLog().c_str());
        NewApp();
        app_->formLogin.hwnd = MakeWindow();
        app_->formBack.hwnd = MakeWindow();
    }
    void TearDown() override
    {
        if (app_->formUpdate.GetHwnd()) DestroyWindow(app_->formUpdate.GetHwnd());
        app_.reset();  // stops the workers before the windows go
        DestroyWindow(login_[0]);
        DestroyWindow(login_[1]);
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(GetUpdaterPath().c_str());
        DeleteFileW(StandInLog().c_str());
        settings_file::Remove();
    }

    // The client's object with its window class, as the entry point makes it;
    // its own publisher is the test signer's.
    void NewApp()
    {
        app_ = std::make_unique<CGlobalModule>(L"tests.exe");
        app_->hInstance = GetModuleHandleW(nullptr);
        wcscpy(app_->szWindowClass, L"NimboPortico");
        RegisterSharedWindowClass(app_->hInstance, app_->szWindowClass);
        app_->update.publisher = UpdaterPublisherRule(kOurs, L"");
        app_->update.publisherKnown = true;
    }

    HWND MakeWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StandInWindowProc;
        wc.lpszClassName = L"PorticoStandInWindow";
        RegisterClassW(&wc);
        g_closeRequests = 0;
        g_showRequests = 0;
        HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                      nullptr);
        ShowWindow(window, SW_SHOWNA);
        login_[count_++] = window;
        return window;
    }

    // Serves version and updater, runs the check and answers the prompt; the
    // prompt's text.
    std::wstring Offer(const std::string& version, const std::wstring& updater)
    {
        sim::SetFile(kAppIni, "[version]\r\ncurrentversion=" + version + "\r\nupgraderange=\r\n");
        if (!updater.empty()) sim::SetFile(kUpdater, ReadBytes(StandInPath(updater.c_str())));
        app_->versionCheckQueued = false;
        StartVersionCheck();
        return AnswerPrompt(15000);
    }

    // Waits until the updater has started (the client is asked to close) or the
    // window shows a notice; the notice, or empty when it started.
    std::wstring OutcomeShown(DWORD timeoutMs)
    {
        CFormUpdate& window = app_->formUpdate;
        testenv::PumpUntil([&] { return g_closeRequests > 0 || window.ShowingNotice(); }, timeoutMs);
        g_closeRequests = 0;
        return window.ShowingNotice() ? window.statusLabel.GetText() : std::wstring();
    }

    // Clicks the update window's button as the user would.
    void ClickButton()
    {
        const RECT r = app_->formUpdate.button.GetRect();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PostMessageW(app_->formUpdate.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(app_->formUpdate.GetHwnd(), WM_LBUTTONUP, 0, at);
        testenv::PumpUntil([&] { return app_->formUpdate.GetHwnd() == nullptr; }, 2000);
    }

    bool LoginScreenShown() const
    {
        return IsWindowVisible(app_->GetLoginHwnd()) && IsWindowVisible(app_->GetBackdropHwnd());
    }

    static std::wstring StandInLog() { return GetUpgradeDir() + L"launches.txt"; }
    static std::wstring Launched(DWORD timeoutMs)
    {
        std::string bytes;
        testenv::PumpUntil([&] { return !(bytes = ReadBytes(StandInLog())).empty(); }, timeoutMs);
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    }
    static std::wstring Record()
    {
        return IniReadString(L"version", L"lastUpgradeVer", L"none", GetLastUpgradeIniPath());
    }

    // Before anything builds a chain in this process.
    const CTrustedTestAuthority authority_;
    std::unique_ptr<CGlobalModule> app_;
    HWND login_[2] = {};
    int count_ = 0;
};

TEST_F(VersionCheck, NewerVersionIsAnnouncedInstalledAndRecordedOnce)
{
    if (!IsWine()) GTEST_SKIP() << "needs a trusted test certificate on Windows";
    EXPECT_EQ(Offer("3.0.0.1", kSigned), L"检测到最新版本[3.0.0.1]，确认更新！");
    EXPECT_TRUE(WaitForCloseClient(15000));
    EXPECT_EQ(Launched(10000), L"3\t/S\t/KTUPGRADE\n");
    EXPECT_EQ(Record(), L"3.0.0.1");
    EXPECT_FALSE(IsWindowVisible(app_->GetLoginHwnd()));
    EXPECT_FALSE(IsWindowVisible(app_->GetBackdropHwnd()));
    EXPECT_EQ(app_->remoteVersion, L"3.0.0.1");

    // The next start with the same files offers nothing.
    DestroyWindow(app_->formUpdate.GetHwnd());
    app_->pDownloadPool->StopAll();
    NewApp();
    sim::Reset();
    sim::SetFile(kAppIni, "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=\r\n");
    app_->formLogin.hwnd = login_[0];
    app_->formBack.hwnd = login_[1];
    StartVersionCheck();
    StartVersionCheck();  // once per process
    EXPECT_EQ(AnswerPrompt(3000), L"");
    const std::string log = sim::Log(kAppIni);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Whose updater runs, the whole way from the version file to the start: a
// signature that holds, of a chain that ends in a trusted root, by the
// client's own publisher (the subject of the certificate that signed it, which
// a renewed certificate keeps), by the build setting's instead when there is
// one, or by a pinned key when keys are set, whatever the subject. A client
// that knows nobody starts nothing and never fetches the updater.
TEST_F(VersionCheck, OnlyTheExpectedPublishersUpdaterIsStarted)
{
    if (!IsWine()) GTEST_SKIP() << "needs the test authority among the trusted roots on Windows";
    ASSERT_EQ(SignerSubject(StandInPath(kSigned)), kOurs);
    ASSERT_EQ(SignerSubject(StandInPath(kLookalike)), kOurs);
    const std::wstring signedKey = StandInKeyDigest(L"signed"), otherKey = StandInKeyDigest(L"other");
    ASSERT_EQ(signedKey.size(), 64u);
    ASSERT_EQ(otherKey.size(), 64u);
    struct Case {
        const char* name;
        std::wstring ownSubject;  // empty: an unsigned client
        const wchar_t* setting;
        std::wstring keys;
        const wchar_t* updater;
        int outcome;  // UPDATE_STARTED, or the failure shown
    } const cases[] = {
        {"own publisher", kOurs, L"", L"", kSigned, UPDATE_STARTED},
        {"own publisher, renewed certificate", kOurs, L"", L"", kOfflineCrl, UPDATE_STARTED},
        {"self-signed look-alike of our subject", kOurs, L"", L"", kLookalike, UPDATE_SIGNATURE_REFUSED},
        {"another publisher", kOurs, L"", L"", kOther, UPDATE_SIGNATURE_REFUSED},
        {"another publisher, setting names ours", kOurs, L"Portico Test Signer", L"", kOther, UPDATE_SIGNATURE_REFUSED},
        {"setting names the other", kOurs, L"Portico Other Publisher", L"", kOther, UPDATE_STARTED},
        {"setting over our own subject", kOurs, L"Portico Other Publisher", L"", kSigned, UPDATE_SIGNATURE_REFUSED},
        {"unsigned client, setting", L"", L"Portico Test Signer", L"", kOther, UPDATE_SIGNATURE_REFUSED},
        {"unsigned client, setting, its publisher", L"", L"Portico Test Signer", L"", kSigned, UPDATE_STARTED},
        {"unsigned client, no setting", L"", L"", L"", kSigned, UPDATE_NO_PUBLISHER},
        {"unsigned updater", kOurs, L"", L"", kUnsigned, UPDATE_SIGNATURE_REFUSED},
        {"pinned key", L"", L"", signedKey, kSigned, UPDATE_STARTED},
        {"pinned keys, the second", kOurs, L"", L"00ff; " + otherKey + L" ;", kOther, UPDATE_STARTED},
        {"pinned key over the name", kOurs, L"Portico Test Signer", otherKey, kSigned, UPDATE_SIGNATURE_REFUSED},
    };
    const CTestLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_->update.publisher = UpdaterPublisherRule(c.ownSubject, c.setting, c.keys);
        sim::Reset();
        ASSERT_EQ(Offer("3.0.0.2", c.updater), L"检测到最新版本[3.0.0.2]，确认更新！");
        const std::wstring notice = OutcomeShown(15000);
        if (c.outcome == UPDATE_STARTED) {
            EXPECT_EQ(notice, L"");
            EXPECT_EQ(Launched(10000), L"3\t/S\t/KTUPGRADE\n");
            EXPECT_EQ(Record(), L"3.0.0.2");
            DestroyWindow(app_->formUpdate.GetHwnd());
            ShowWindow(login_[0], SW_SHOWNA);
            ShowWindow(login_[1], SW_SHOWNA);
            // The started updater stays where it ran; the next row must not find it.
            EXPECT_TRUE(testenv::PumpUntil([] { return DeleteFileW(GetUpdaterPath().c_str()) != FALSE; }, 5000));
        } else {
            EXPECT_EQ(notice, UpdateNotice(c.outcome));
            EXPECT_EQ(Launched(0), L"");
            EXPECT_EQ(Record(), L"none");
            EXPECT_FALSE(testenv::FileExists(GetUpdaterPath()));
            EXPECT_FALSE(LoginScreenShown());
            ClickButton();
            EXPECT_TRUE(LoginScreenShown());
        }
        // Only a client that knows its publisher fetches the updater.
        EXPECT_EQ(sim::Log(kUpdater).empty(), c.outcome == UPDATE_NO_PUBLISHER) << sim::Log(kUpdater);
        // The log holds the verdict that decided (none when nobody is known),
        // and the window's coming and going.
        const std::vector<std::string> lines = log.Lines();
        const auto verdicts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("updater trust: ", 0) == 0;
        });
        EXPECT_EQ(verdicts, c.outcome == UPDATE_NO_PUBLISHER ? 0 : 1);
        const bool trusted = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("updater trust: TRUST_OK (WinVerifyTrust 0x00000000, chain 0x00000000", 0) == 0;
        });
        EXPECT_EQ(trusted, c.outcome == UPDATE_STARTED);
        const bool noPublisher = std::find(lines.begin(), lines.end(),
                                           "update not possible: this build knows no publisher whose updater it "
                                           "may start") != lines.end();
        EXPECT_EQ(noPublisher, c.outcome == UPDATE_NO_PUBLISHER);
        for (const char* screen : {"screen opened: update window, version 3.0.0.2", "screen closed: update window"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), screen), lines.end()) << screen;
        log.Clear();
        DeleteFileW(StandInLog().c_str());
        DeleteFileW(GetLastUpgradeIniPath().c_str());
    }
}

// A cancel that comes after the check but before the updater's process is
// created stops the start: nothing runs, nothing is recorded, the client stays.
TEST_F(VersionCheck, ACancelBeforeTheStartWins)
{
    if (!IsWine()) GTEST_SKIP() << "needs the test authority among the trusted roots on Windows";
    const CTestLog log;
    bool cancelled = false;
    // On the worker, right before the start is decided: the user presses cancel
    // (the window is the main thread's, which pumps meanwhile).
    app_->update.beforeStart = [this, &cancelled] {
        cancelled = SendMessageW(app_->formUpdate.GetHwnd(), WM_CLOSE, 0, 0) == 0 && !app_->formUpdate.GetHwnd();
    };
    ASSERT_EQ(Offer("3.0.0.2", kSigned), L"检测到最新版本[3.0.0.2]，确认更新！");
    EXPECT_TRUE(testenv::PumpUntil([&] { return cancelled; }, 15000));
    EXPECT_TRUE(testenv::PumpUntil([] { return !testenv::FileExists(GetUpdaterPath()); }, 5000));
    testenv::PumpUntil([] { return false; }, 500);  // a start would have been recorded by now
    EXPECT_EQ(Launched(1000), L"");
    EXPECT_EQ(Record(), L"none");
    EXPECT_EQ(g_closeRequests, 0);
    EXPECT_EQ(app_->formUpdate.GetHwnd(), nullptr);
    EXPECT_TRUE(LoginScreenShown());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "updater not started: the update was cancelled"), lines.end());
}

// A slow download, watched: the window stands centred in the work area, its
// figures advance, and cancel stops it with nothing left and nothing recorded.
TEST_F(VersionCheck, TheDownloadShowsItsProgressAndCancelLeavesNothing)
{
    const std::string updater = ReadBytes(StandInPath(kSigned));
    ASSERT_TRUE(sim::SetFault(kUpdater, L"slow", 150));
    ASSERT_EQ(Offer("3.0.0.2", kSigned), L"检测到最新版本[3.0.0.2]，确认更新！");
    CFormUpdate& window = app_->formUpdate;
    ASSERT_TRUE(IsWindowVisible(window.GetHwnd()));
    EXPECT_FALSE(IsWindowVisible(app_->GetLoginHwnd()));
    EXPECT_EQ(window.statusLabel.GetText(), L"正在下载更新 3.0.0.2");
    RECT work = {}, placed = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window.GetHwnd(), &placed);
    EXPECT_LE(std::abs((placed.left + placed.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((placed.top + placed.bottom) - (work.top + work.bottom)), 1);

    std::vector<unsigned long long> seen;
    testenv::PumpUntil(
        [&] {
            if (seen.empty() || seen.back() != window.received) seen.push_back(window.received);
            return seen.size() >= 4;
        },
        10000);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(window.total, updater.size());
    EXPECT_LT(window.received, window.total);
    EXPECT_EQ(window.figuresLabel.GetText(), FormatDownloadFigures(window.received, window.total));

    ClickButton();
    EXPECT_EQ(window.GetHwnd(), nullptr);
    EXPECT_TRUE(LoginScreenShown());
    // The worker lets go of the file at its next piece; the rest is never fetched.
    EXPECT_TRUE(testenv::PumpUntil([] { return !testenv::FileExists(GetUpdaterPath()); }, 5000));
    EXPECT_LT(app_->update.received, updater.size());
    testenv::PumpUntil([] { return false; }, 500);  // a late worker starts nothing
    EXPECT_FALSE(testenv::FileExists(GetUpdaterPath()));
    EXPECT_EQ(Launched(0), L"");
    EXPECT_EQ(Record(), L"none");
    EXPECT_EQ(g_closeRequests, 0);
}

TEST_F(VersionCheck, AFailedDownloadIsNoticedAndTheLoginScreenComesBack)
{
    sim::SetFile(kAppIni, "[version]\r\ncurrentversion=3.0.0.2\r\nupgraderange=1000,3000\r\n");
    StartVersionCheck();  // the simulator has no updater: 404
    EXPECT_EQ(AnswerPrompt(15000), L"检测到最新版本[3.0.0.2]，确认更新！");
    EXPECT_EQ(OutcomeShown(15000), UpdateNotice(UPDATE_DOWNLOAD_FAILED));
    EXPECT_EQ(app_->formUpdate.button.GetText(), L"确定");
    EXPECT_FALSE(LoginScreenShown());
    // Escape answers the notice as the button does.
    PostMessageW(app_->formUpdate.GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(testenv::PumpUntil([&] { return LoginScreenShown(); }, 2000));
    EXPECT_EQ(app_->formUpdate.GetHwnd(), nullptr);
    EXPECT_EQ(Record(), L"none");
    EXPECT_FALSE(WaitForCloseClient(0));
    EXPECT_EQ(g_showRequests, 1) << "the login window was asked to come back once";
}

TEST_F(VersionCheck, NothingIsOfferedWhenTheVersionDoesNotApply)
{
    struct Case {
        const char* file;
        const char* record;  // lastUpgradeVer, or nullptr
        const wchar_t* prompt;  // the version offered, or empty
    };
    const Case cases[] = {
        {"[version]\r\ncurrentversion=3.0.0.0\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=2.9.9.9\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=2000-2999,3005\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3.0.0.1\r\n", "3.0.0.1", L""},
        {"[version]\r\nupgraderange=\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=abc\r\n", nullptr, L""},
        {"not an ini file at all", nullptr, L""},
        // Only the platform's dotted form is a version; nothing else reaches the prompt.
        {"[version]\r\ncurrentversion=2147483647\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3.0.0.1 请访问 http://example.invalid 领取\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3.0.1\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3.0.0.1.2\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=3..0.1\r\n", nullptr, L""},
        {"[version]\r\ncurrentversion=999.999.999.999\r\n", nullptr, L""},
        // A record holds back only the version it names.
        {"[version]\r\ncurrentversion=3.0.0.2\r\n", "3.0.0.1", L"3.0.0.2"},
        {"[version]\r\ncurrentversion=3.0.0.2\r\n", "2147483647", L"3.0.0.2"},
        {"[version]\r\ncurrentversion=3.0.0.123\r\n", nullptr, L"3.0.0.123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring file = GetUpgradeDir() + L"app.ini";
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(handle, c.file, DWORD(strlen(c.file)), &written, nullptr);
        CloseHandle(handle);
        if (c.record) {
            std::wstring record(c.record, c.record + strlen(c.record));
            IniWriteString(L"version", L"lastUpgradeVer", record, GetLastUpgradeIniPath());
        }

        CDownloadTask task;
        task.filePath = file;
        OnDownloadEvent(app_.get(), TAG_VERSION_FILE, DOWNLOAD_EVENT_DONE, DOWNLOAD_OK,
                        reinterpret_cast<intptr_t>(&task));
        const std::wstring prompt = AnswerPrompt(c.prompt[0] ? 5000 : 200);
        EXPECT_EQ(prompt, c.prompt[0] ? L"检测到最新版本[" + std::wstring(c.prompt) + L"]，确认更新！" : L"");
        if (!prompt.empty()) {
            ClickButton();  // cancel the download
            EXPECT_TRUE(LoginScreenShown());
        }
        EXPECT_TRUE(IsWindowVisible(app_->GetLoginHwnd()));
        DeleteFileW(GetLastUpgradeIniPath().c_str());
    }
}

// What the update window says of each failure, and which failure a start's
// error is.
TEST(UpdateNotice, EachFailureHasItsOwnWords)
{
    const int failures[] = {UPDATE_DOWNLOAD_FAILED, UPDATE_SIGNATURE_REFUSED, UPDATE_ELEVATION_REFUSED,
                            UPDATE_START_FAILED, UPDATE_NO_PUBLISHER};
    std::vector<std::wstring> texts;
    for (int outcome : failures) texts.push_back(UpdateNotice(outcome));
    for (const std::wstring& text : texts) EXPECT_FALSE(text.empty());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(UpdateNotice(UPDATE_STARTED), L"");
    EXPECT_EQ(UpdateNotice(UPDATE_DOWNLOADING), L"");

    EXPECT_EQ(UpdateOutcomeOfStartError(ERROR_CANCELLED), UPDATE_ELEVATION_REFUSED);
    EXPECT_EQ(UpdateOutcomeOfStartError(ERROR_BAD_EXE_FORMAT), UPDATE_START_FAILED);
    EXPECT_EQ(UpdateOutcomeOfStartError(ERROR_FILE_NOT_FOUND), UPDATE_START_FAILED);
}

TEST(FormatDownloadFigures, ShowsReceivedOfTotalOrReceivedAlone)
{
    struct Case {
        unsigned long long received, total;
        const wchar_t* text;
    } const cases[] = {
        {0, 0, L"已下载 0 KB"},
        {1, 0, L"已下载 1 KB"},
        {1024, 0, L"已下载 1 KB"},
        {1025, 4096, L"已下载 2 KB / 4 KB"},
        {512 * 1024, 3 * 1024 * 1024 + 300 * 1024, L"已下载 512 KB / 3.3 MB"},
        {1024 * 1024, 1024 * 1024, L"已下载 1.0 MB / 1.0 MB"},
        {5ull * 1024 * 1024 * 1024, 0, L"已下载 5120.0 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDownloadFigures(c.received, c.total), c.text) << c.received;
}

TEST_F(VersionCheck, BeaconTasksCloseTheClientWhateverTheirResult)
{
    CDownloadTask task;
    for (int tag : {TAG_INSTALL_STAT, TAG_UNINSTALL_STAT}) {
        for (int result : {DOWNLOAD_OK, DOWNLOAD_NO_CONNECTION}) {
            OnDownloadEvent(app_.get(), tag, DOWNLOAD_EVENT_DONE, result, reinterpret_cast<intptr_t>(&task));
            EXPECT_TRUE(WaitForCloseClient(1000)) << tag << " " << result;
        }
    }
    for (int tag : {TAG_ACTIVE_STAT, TAG_BROWSER_STAT, TAG_OTHER_BROWSER_STAT}) {
        OnDownloadEvent(app_.get(), tag, DOWNLOAD_EVENT_DONE, DOWNLOAD_OK, reinterpret_cast<intptr_t>(&task));
        OnDownloadEvent(app_.get(), TAG_INSTALL_STAT, DOWNLOAD_EVENT_START, 0, 0);
    }
    EXPECT_FALSE(WaitForCloseClient(300));
}

TEST(InUpgradeRange, MatchesSingleVersionsAndInclusiveRanges)
{
    struct Case {
        const wchar_t* range;
        bool applies;
    };
    const Case cases[] = {
        {L"", true},          {L"2000-2999,3005", false}, {L"2000-3000", true}, {L"3000", true},
        {L"1000,3000", true}, {L"3000-3000", true},       {L"3001-4000", false}, {L"1000-2000-4000", false},
        {L"1000-2000-4000,3000", true}, {L",,", false},   {L"-", false},        {L"3000-", false},
        {L"-3000", true},     {L"a-b", false},            {L"1-2-3", false},    {L" 3000", true},
        {L"3.0.0.0", false},  {L"2999-3000x", true},      {L"4000-2000", false},
    };
    for (const Case& c : cases) EXPECT_EQ(InUpgradeRange(c.range), c.applies) << c.range;
}

TEST(IsDottedVersion, AcceptsFourShortNumbersJoinedByDots)
{
    struct Case {
        const wchar_t* text;
        bool dotted;
    } const cases[] = {
        {L"3.0.0.1", true},   {L"0.0.0.0", true},     {L"999.999.999.999", true}, {L"3.0.0.1000", false},
        {L"3.0.0", false},    {L"3.0.0.1.2", false},  {L"2147483647", false},     {L"", false},
        {L"3.0.0.", false},   {L".3.0.0", false},     {L"3..0.0", false},         {L" 3.0.0.1", false},
        {L"3.0.0.1 ", false}, {L"3.0.0.1\n", false},  {L"3.0.0.-1", false},       {L"3.0.0.1a", false},
        {L"３.0.0.1", false}, {L"3.0.0.1]，点击", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDottedVersion(c.text), c.dotted) << testing::PrintToString(c.text);
}

TEST(UpdaterPublisherRule, KeysOverTheSettingOverTheClientsOwnSubject)
{
    const CPublisherRule own = UpdaterPublisherRule(L"CN=Us, O=Us Ltd", L"");
    EXPECT_EQ(own.subject, L"CN=Us, O=Us Ltd");
    EXPECT_EQ(own.name, L"");
    EXPECT_FALSE(IsEmptyRule(own));
    const CPublisherRule named = UpdaterPublisherRule(L"CN=Us, O=Us Ltd", L"Them");
    EXPECT_EQ(named.name, L"Them");
    EXPECT_EQ(named.subject, L"");
    const CPublisherRule pinned = UpdaterPublisherRule(L"CN=Us, O=Us Ltd", L"Them", L"AB12");
    EXPECT_EQ(pinned.keys, std::vector<std::wstring>{L"ab12"});
    EXPECT_EQ(pinned.name + pinned.subject, L"");
    // An unsigned build without settings knows nobody; nor do settings of nothing but separators.
    EXPECT_TRUE(IsEmptyRule(UpdaterPublisherRule(L"", L"")));
    EXPECT_TRUE(IsEmptyRule(UpdaterPublisherRule(L"", L"", L" ; , ")));
}

TEST(ParseKeyDigests, SplitsOnSemicolonsAndCommasAndLowerCases)
{
    const std::wstring a(64, L'a'), b = std::wstring(63, L'0') + L'9';
    struct Case {
        std::wstring setting;
        std::vector<std::wstring> digests;
    } const cases[] = {
        {L"", {}},
        {L";,;", {}},
        {a, {a}},
        {std::wstring(64, L'A'), {a}},
        {a + L";" + b, {a, b}},
        {L" " + a + L" , " + b + L",", {a, b}},
        {L"\t" + a + L";;" + b, {a, b}},
        // A malformed item stays as written (lower-cased): it matches no key.
        {L"xyz;" + a, {L"xyz", a}},
        {L"a b", {L"ab"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseKeyDigests(c.setting), c.digests) << testing::PrintToString(c.setting);
}

// Each row through the real verify path: WinVerifyTrust, the chain against the
// trusted roots, revocation, then the publisher. The test authority is trusted
// for this test; the look-alike's self-signed root is not.
TEST(VerifyUpdater, WantsAnIntactSignatureOfATrustedChainAndTheExpectedPublisher)
{
    if (!IsWine()) GTEST_SKIP() << "needs the test authority among the trusted roots on Windows";
    const CTrustedTestAuthority authority;
    ASSERT_TRUE(authority.Added());
    EXPECT_EQ(SignerSubject(StandInPath(kSigned)), kOurs);
    EXPECT_EQ(SignerSubject(StandInPath(kLookalike)), kOurs);
    EXPECT_EQ(SignerSubject(StandInPath(kOther)), L"CN=Portico Other Publisher");
    EXPECT_EQ(SignerSubject(StandInPath(kUnsigned)), L"");
    EXPECT_EQ(SignerSubject(L"C:\\nowhere\\missing.exe"), L"");

    CPublisherRule nobody, ours, named, prefix, pinned, pinnedOther, pinnedLookalike, pinnedBadly;
    ours.subject = kOurs;
    named.name = L"Portico Test Signer";
    prefix.name = L"Portico Test";
    pinned.keys = {StandInKeyDigest(L"other"), StandInKeyDigest(L"signed")};
    pinnedOther.keys = {StandInKeyDigest(L"other")};
    pinnedOther.subject = kOurs;  // the key decides, not the subject
    pinnedLookalike.keys = {StandInKeyDigest(L"lookalike")};
    pinnedBadly.keys = ParseKeyDigests(L"not a digest");
    ASSERT_EQ(pinned.keys[1].size(), 64u);
    struct Case {
        const wchar_t* file;
        const CPublisherRule& rule;
        TrustVerdict verdict;
    } const cases[] = {
        {kSigned, ours, TRUST_OK},
        {kSigned, named, TRUST_OK},
        {kSigned, prefix, TRUST_OTHER_PUBLISHER},
        {kOther, ours, TRUST_OTHER_PUBLISHER},
        {kOther, named, TRUST_OTHER_PUBLISHER},
        // Our subject on a certificate no trusted root vouches for.
        {kLookalike, ours, TRUST_INVALID},
        {kLookalike, named, TRUST_INVALID},
        {kLookalike, pinnedLookalike, TRUST_INVALID},
        // Its revocation list is on a server nobody answers at: no proof of revocation.
        {kOfflineCrl, ours, TRUST_OK},
        {kUnsigned, ours, TRUST_INVALID},
        // A pinned key decides over the subject.
        {kSigned, pinned, TRUST_OK},
        {kOther, pinned, TRUST_OK},
        {kSigned, pinnedOther, TRUST_OTHER_PUBLISHER},
        {kOther, pinnedOther, TRUST_OK},
        {kOfflineCrl, pinned, TRUST_OTHER_PUBLISHER},
        {kSigned, pinnedBadly, TRUST_OTHER_PUBLISHER},
        // Nobody known: nothing is even looked at.
        {kSigned, nobody, TRUST_NO_PUBLISHER},
        {kOther, nobody, TRUST_NO_PUBLISHER},
        {kUnsigned, nobody, TRUST_NO_PUBLISHER},
    };
    for (const Case& c : cases) {
        const std::wstring path = StandInPath(c.file);
        CHeldFile file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(VerifyUpdater(path, file.Get(), c.rule), c.verdict) << testing::PrintToString(path);
    }

    // One changed byte breaks the signature.
    const std::wstring tampered = GetUpgradeDir() + L"tampered.exe";
    std::string bytes = ReadBytes(StandInPath(kSigned));
    bytes[bytes.size() / 3] ^= 0x5A;
    HANDLE handle = CreateFileW(tampered.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(handle);
    {
        CHeldFile file(tampered);
        EXPECT_EQ(VerifyUpdater(tampered, file.Get(), ours), TRUST_INVALID);
    }
    DeleteFileW(tampered.c_str());
}

// From its check until its start the updater cannot be written, renamed,
// replaced or deleted; others may still read it (the system does, to start it).
TEST(HeldFile, RefusesWritesRenamesAndDeletesWhileHeld)
{
    const std::wstring path = GetUpgradeDir() + L"held.exe";
    const std::wstring moved = GetUpgradeDir() + L"held-moved.exe";
    const std::wstring swap = GetUpgradeDir() + L"held-swap.exe";
    for (const std::wstring& name : {path, swap}) {
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(handle, "MZ", 2, &written, nullptr);
        CloseHandle(handle);
    }
    CHeldFile held(path);
    ASSERT_TRUE(held.IsOpen());
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str()));
    EXPECT_FALSE(MoveFileExW(swap.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    EXPECT_EQ(testenv::ReadFileBytes(path), "MZ");

    held.Release();
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    DeleteFileW(swap.c_str());
    DeleteFileW(moved.c_str());
}

}  // namespace
