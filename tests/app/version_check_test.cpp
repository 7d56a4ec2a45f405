// The version check end to end: the simulator serves the version file and the
// updater, a stand-in updater of ours records how it was started, and this
// test answers the prompt.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/global_module.h"
#include "app/messages.h"
#include "app/storage.h"
#include "app/version_check.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace {

const wchar_t kAppIni[] = L"/Tovra/dqv/official/app.ini";
const wchar_t kUpdater[] = L"/Tovra/dqv/official/Tovradqv.exe";

// A missing file and an empty one both give an empty string. Opening with read sharing only fails
// while a writer still has the file open, so a log being written reads as empty until it is
// closed.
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
    // Wine's ntdll exports this function and Windows's does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Windows standing in for the login screen; they count the close requests and the
// requests to come back that they get.
int g_closeRequests = 0;
int g_showRequests = 0;

// Runs on the thread that created the window while that thread pumps messages, so the counters
// need no locking.
LRESULT CALLBACK StandInWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE_CLIENT) ++g_closeRequests;
    if (message == WM_SHOW_LOGIN_SCREEN) ++g_showRequests;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Clears the count after waiting, so each call needs a request of its own. Several requests within
// one wait count as one.
bool WaitForCloseClient(DWORD timeoutMs)
{
    const bool closed = testenv::PumpUntil([] { return g_closeRequests > 0; }, timeoutMs);
    g_closeRequests = 0;
    return closed;
}

// Finds the upgrade prompt, returns its text and presses OK; empty when none
// came. The prompt's owner belongs to this thread, which must keep pumping.
std::wstring AnswerPrompt(DWORD timeoutMs)
{
    return testenv::AnswerBox(L"升级提醒", IDOK, timeoutMs);
}

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        const std::wstring host = sim::Host();
        // Copying the host character by character into a narrow string is right only for ASCII.
        settings_file::Write("[Hosts]\r\nDownloadHost=" + std::string(host.begin(), host.end()) + "\r\n");
        // A record left by an earlier test could make a version count as already installed, and an
        // old launch log would satisfy Launched at once.
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(StandInLog().c_str());
        app_ = std::make_unique<CGlobalModule>(L"tests.exe");
        app_->formLogin.hwnd = MakeWindow();
        app_->formBack.hwnd = MakeWindow();
    }
    void TearDown() override
    {
        app_.reset();  // stops the workers before the windows go
        DestroyWindow(login_[0]);
        DestroyWindow(login_[1]);
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        DeleteFileW(GetUpdaterPath().c_str());
        DeleteFileW(StandInLog().c_str());
        settings_file::Remove();
    }

    // SetUp takes both places in login_, so a test must not call this again. The second call finds
    // the class already registered; the failed registration is ignored because the class still
    // serves.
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
        // Shown without taking the focus. They must start visible, because tests tell from their
        // visibility whether the client was hidden.
        ShowWindow(window, SW_SHOWNA);
        login_[count_++] = window;
        return window;
    }

    static std::wstring StandInLog() { return GetUpgradeDir() + L"launches.txt"; }
    // Gives the bytes of a signed or an unsigned executable for the simulator to serve as the
    // updater; empty when that file is absent.
    static std::string StandIn(bool signedCopy)
    {
        return ReadBytes(testenv::ExeDirectory() +
                         (signedCopy ? L"stand-in-signed.exe" : L"fake-browser\\TovraExplorer.exe"));
    }
    static std::wstring Launched(DWORD timeoutMs)
    {
        std::string bytes;
        testenv::PumpUntil([&] { return !(bytes = ReadBytes(StandInLog())).empty(); }, timeoutMs);
        // The log is UTF-16, two bytes to a character: 8 bytes become 4 characters.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    }

    std::unique_ptr<CGlobalModule> app_;
    // Index 0 is the login window and 1 the backdrop, in the order SetUp makes them.
    HWND login_[2] = {};
    int count_ = 0;
};

TEST_F(VersionCheck, NewerVersionIsAnnouncedInstalledAndRecordedOnce)
{
    if (!IsWine()) GTEST_SKIP() << "needs a trusted test certificate on Windows";
    ASSERT_FALSE(StandIn(true).empty());
    sim::SetFile(kAppIni, "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=\r\n");
    sim::SetFile(kUpdater, StandIn(true));

    StartVersionCheck();
    EXPECT_EQ(AnswerPrompt(15000), L"检测到最新版本[3.0.0.1]，确认更新！");
    EXPECT_TRUE(WaitForCloseClient(15000));
    EXPECT_EQ(Launched(10000), L"3\t/S\t/KTUPGRADE\n");
    EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath()), L"3.0.0.1");
    EXPECT_FALSE(IsWindowVisible(app_->GetLoginHwnd()));
    EXPECT_FALSE(IsWindowVisible(app_->GetBackdropHwnd()));
    EXPECT_EQ(app_->remoteVersion, L"3.0.0.1");

    // The next start with the same files offers nothing.
    app_->pDownloadPool->StopAll();
    // A new module plays the next start. SetUp does not run again, so the upgrade record written
    // above survives, and that record is what keeps the prompt away.
    app_.reset();
    // Also empties the request log, so the count at the end covers the second start alone.
    sim::Reset();
    sim::SetFile(kAppIni, "[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=\r\n");
    app_ = std::make_unique<CGlobalModule>(L"tests.exe");
    app_->formLogin.hwnd = login_[0];
    app_->formBack.hwnd = login_[1];
    StartVersionCheck();
    StartVersionCheck();  // once per process
    // The wait also gives the version request time to reach the simulator before its log is
    // counted.
    EXPECT_EQ(AnswerPrompt(3000), L"");
    const std::string log = sim::Log(kAppIni);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Runs on Windows as well as Wine, since no certificate has to be trusted for an unsigned file to
// be refused.
TEST_F(VersionCheck, AnUnsignedUpdaterIsDeletedAndTheLoginScreenComesBack)
{
    // The range lists 3000, the number the running version is matched as, so the prompt does
    // appear and the refusal comes later, at the signature.
    sim::SetFile(kAppIni, "[version]\r\ncurrentversion=3.0.0.2\r\nupgraderange=1000,3000\r\n");
    sim::SetFile(kUpdater, StandIn(false));

    StartVersionCheck();
    EXPECT_EQ(AnswerPrompt(15000), L"检测到最新版本[3.0.0.2]，确认更新！");
    // Waiting the full time for a request that must not come also lets the refusal finish before
    // the files are checked.
    EXPECT_FALSE(WaitForCloseClient(4000));
    EXPECT_EQ(Launched(0), L"");
    EXPECT_EQ(GetFileAttributesW(GetUpdaterPath().c_str()), INVALID_FILE_ATTRIBUTES);
    // The fallback "none" comes back only if no version was recorded, so the refused update is not
    // marked as done.
    EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"none", GetLastUpgradeIniPath()), L"none");
    // The login window is asked to come back; it decides (the game window may be open).
    EXPECT_EQ(g_showRequests, 1);
}

// Hands each version file straight to the download handler on this thread, with no server
// involved.
TEST_F(VersionCheck, NothingIsOfferedWhenTheVersionDoesNotApply)
{
    struct Case {
        const char* file;
        const char* record;  // lastUpgradeVer, or nullptr
    };
    // In order: the same version, an older one, a newer one whose range leaves out 3000, one
    // already recorded, no version, an unreadable version, and text without sections.
    const Case cases[] = {
        {"[version]\r\ncurrentversion=3.0.0.0\r\n", nullptr},
        {"[version]\r\ncurrentversion=2.9.9.9\r\n", nullptr},
        {"[version]\r\ncurrentversion=3.0.0.1\r\nupgraderange=2000-2999,3005\r\n", nullptr},
        {"[version]\r\ncurrentversion=3.0.0.1\r\n", "3.0.0.1"},
        {"[version]\r\nupgraderange=\r\n", nullptr},
        {"[version]\r\ncurrentversion=abc\r\n", nullptr},
        {"not an ini file at all", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring file = GetUpgradeDir() + L"app.ini";
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(handle, c.file, DWORD(strlen(c.file)), &written, nullptr);
        CloseHandle(handle);
        if (c.record) IniWriteString(L"version", L"lastUpgradeVer", L"3.0.0.1", GetLastUpgradeIniPath());

        CDownloadTask task;
        // The handler receives the task as an integer holding its address, so the task has to
        // outlive the call.
        task.filePath = file;
        OnDownloadEvent(app_.get(), TAG_VERSION_FILE, DOWNLOAD_EVENT_DONE, DOWNLOAD_OK,
                        reinterpret_cast<intptr_t>(&task));  // a prompt would block here
        // Accepting an upgrade hides this window, so it must still be visible.
        EXPECT_TRUE(IsWindowVisible(app_->GetLoginHwnd()));
        // Otherwise the recorded version would carry over into the rows that follow.
        DeleteFileW(GetLastUpgradeIniPath().c_str());
    }
    EXPECT_EQ(sim::Log(kUpdater), "");
}

TEST_F(VersionCheck, BeaconTasksCloseTheClientWhateverTheirResult)
{
    CDownloadTask task;
    // Each of the four pairs of tag and result must bring its own close request, as the wait
    // clears the count every time.
    for (int tag : {TAG_INSTALL_STAT, TAG_UNINSTALL_STAT}) {
        for (int result : {DOWNLOAD_OK, DOWNLOAD_NO_CONNECTION}) {
            OnDownloadEvent(app_.get(), tag, DOWNLOAD_EVENT_DONE, result, reinterpret_cast<intptr_t>(&task));
            EXPECT_TRUE(WaitForCloseClient(1000)) << tag << " " << result;
        }
    }
    // Neither the other statistics tags nor the mere start of an install task may close the
    // client. One wait after all six calls is enough, since a request from any of them would show
    // in the count.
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

TEST(VerifyUpdaterSignature, WantsAnIntactSignatureAndTheExpectedPublisher)
{
    if (!IsWine()) GTEST_SKIP() << "needs a trusted test certificate on Windows";
    const std::wstring signedCopy = testenv::ExeDirectory() + L"stand-in-signed.exe";
    const std::wstring unsignedCopy = testenv::ExeDirectory() + L"fake-browser\\TovraExplorer.exe";
    EXPECT_TRUE(VerifyUpdaterSignature(signedCopy, L""));
    EXPECT_TRUE(VerifyUpdaterSignature(signedCopy, L"Portico Test Signer"));
    // The beginning of the signer's name is not enough; the whole name has to match.
    EXPECT_FALSE(VerifyUpdaterSignature(signedCopy, L"Portico Test"));
    EXPECT_FALSE(VerifyUpdaterSignature(unsignedCopy, L""));
    EXPECT_FALSE(VerifyUpdaterSignature(L"C:\\nowhere\\missing.exe", L""));

    // One changed byte breaks the signature.
    const std::wstring tampered = GetUpgradeDir() + L"tampered.exe";
    std::string bytes = ReadBytes(signedCopy);
    // XOR with a nonzero value is certain to change the byte, and the file keeps its length.
    bytes[bytes.size() / 3] ^= 0x5A;
    HANDLE file = CreateFileW(tampered.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    EXPECT_FALSE(VerifyUpdaterSignature(tampered, L""));
    DeleteFileW(tampered.c_str());
}

}  // namespace
