// Runs the real installer package (built with the test signing certificate)
// in the test prefix: installing, removing, upgrading in place, and the whole
// round trip from the installed client's version check to its new start.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "shell/shared_window.h"
#include "services/storage.h"
#include "services/version_check.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_authority.h"
#include "tests/support/test_env.h"

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimboPortico";
const wchar_t kAppIni[] = L"/Tovra/dqv/official/app.ini";
const wchar_t kUpdater[] = L"/Tovra/dqv/official/Tovradqv.exe";
const DWORD kInstallerTimeoutMs = 30000;

std::wstring Folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring InstallDir() { return Folder(CSIDL_PROGRAM_FILES) + L"\\Tovra\\铁砧王庭\\"; }
std::wstring InstalledClient() { return InstallDir() + L"NimboPortico.exe"; }
std::wstring StartMenuFolder() { return Folder(CSIDL_COMMON_PROGRAMS) + L"\\铁砧王庭\\"; }
std::wstring DesktopShortcut() { return Folder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\铁砧王庭.lnk"; }
std::wstring PackageDir() { return testenv::ExeDirectory() + L"..\\test-dist\\"; }
std::wstring SetupCommand() { return L"\"" + PackageDir() + L"NimboPorticoSetup.exe\""; }

// A value of the uninstall entry: text for strings, the number for DWORDs,
// nothing when the entry or the value is missing.
std::wstring EntryValue(const wchar_t* name)
{
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS)
        return text;
    DWORD number = 0;
    size = sizeof(number);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &number, &size) == ERROR_SUCCESS)
        return std::to_wstring(number);
    return L"";
}

bool EntryExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

int RunToEnd(const std::wstring& commandLine, DWORD timeoutMs = kInstallerTimeoutMs)
{
    DWORD exitCode = 1;
    if (!testenv::RunAndWait(commandLine, timeoutMs, &exitCode)) return -1;
    return int(exitCode);
}

// The statistics requests of one event kind ("at") that the simulator saw.
int BeaconsOfKind(int at)
{
    const std::string log = sim::Log(L"/ps.gif");
    const std::string needle = "\"at\": \"" + std::to_string(at) + "\"}";
    int count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
}

struct ClientSearch {
    std::set<DWORD> processes;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectClientWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<ClientSearch*>(param);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"NimboPortico") != 0) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    search->processes.insert(owner);
    search->windows.push_back(window);
    return TRUE;
}

// Every running client's windows, whoever started it.
ClientSearch RunningClients()
{
    ClientSearch search;
    EnumWindows(CollectClientWindow, reinterpret_cast<LPARAM>(&search));
    return search;
}

// The backdrop and the login window are both there, one of them visible.
bool LoginScreenUp(DWORD process)
{
    int windows = 0;
    bool visible = false;
    for (HWND window : RunningClients().windows) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != process) continue;
        ++windows;
        visible = visible || IsWindowVisible(window);
    }
    return windows >= 2 && visible;
}

// Asks every running client to close, again while one is still starting,
// until they have all gone; false when one had to be ended by force.
bool CloseClients()
{
    const bool closed = testenv::PumpUntil(
        [] {
            const ClientSearch running = RunningClients();
            for (HWND window : running.windows) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
            if (running.windows.empty()) return true;
            Sleep(250);
            return false;
        },
        20000);
    for (DWORD id : RunningClients().processes) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (process) TerminateProcess(process, 1);
        if (process) CloseHandle(process);
    }
    return closed;
}

std::string WithHosts(const std::string& more = std::string())
{
    const std::wstring wide = sim::Host();
    const std::string host(wide.begin(), wide.end());
    std::string text = "[Hosts]\r\n";
    for (const char* key : {"WebHost", "LoginHost", "GameHost", "DownloadHost", "StatHost", "PresenceHost"})
        text += std::string(key) + "=" + host + "\r\n";
    return text + more;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testenv::FileExists(PackageDir() + L"NimboPorticoSetup.exe"));
        RemoveInstallation();
        sim::Reset();
        settings_file::Write(WithHosts());
        DeleteFileW(GetLastUpgradeIniPath().c_str());
    }
    void TearDown() override
    {
        CloseClients();
        RemoveInstallation();
        DeleteFileW(GetLastUpgradeIniPath().c_str());
        settings_file::Remove();
    }

    // Whatever an earlier test left: the uninstaller run in place (it then
    // waits for itself), then anything it did not take.
    static void RemoveInstallation()
    {
        if (testenv::FileExists(InstallDir() + L"uninst.exe"))
            RunToEnd(L"\"" + InstallDir() + L"uninst.exe\" /S _?=" + InstallDir().substr(0, InstallDir().size() - 1));
        testenv::RemoveTree(InstallDir());
        testenv::RemoveTree(StartMenuFolder());
        DeleteFileW(DesktopShortcut().c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
    }

    static void InstallSilently()
    {
        ASSERT_EQ(RunToEnd(SetupCommand() + L" /S"), 0);
        ASSERT_TRUE(testenv::FileExists(InstalledClient()));
    }
};

TEST_F(Installer, SilentInstallReportsItselfAndQuietUninstallRemovesEverything)
{
    // The installer ends by itself, after the client it started has reported the install.
    ASSERT_NO_FATAL_FAILURE(InstallSilently());
    EXPECT_EQ(BeaconsOfKind(2), 1);
    EXPECT_TRUE(RunningClients().windows.empty());

    EXPECT_TRUE(testenv::FileExists(InstallDir() + L"uninst.exe"));
    EXPECT_TRUE(testenv::FileExists(StartMenuFolder() + L"铁砧王庭.lnk"));
    EXPECT_TRUE(testenv::FileExists(StartMenuFolder() + L"卸载铁砧王庭.lnk"));
    EXPECT_TRUE(testenv::FileExists(DesktopShortcut()));

    const std::wstring dir = InstallDir().substr(0, InstallDir().size() - 1);
    EXPECT_EQ(EntryValue(L"DisplayName"), L"Tovra铁砧王庭");
    EXPECT_EQ(EntryValue(L"DisplayVersion"), L"3.0.0.0");
    EXPECT_EQ(EntryValue(L"Publisher"), L"Tovra");
    EXPECT_EQ(EntryValue(L"DisplayIcon"), InstalledClient() + L",0");
    EXPECT_EQ(EntryValue(L"InstallLocation"), dir);
    EXPECT_EQ(EntryValue(L"UninstallString"), L"\"" + dir + L"\\uninst.exe\"");
    EXPECT_GT(_wtoi(EntryValue(L"EstimatedSize").c_str()), 500);  // KiB: the client is about 1 MB
    const std::wstring quiet = EntryValue(L"QuietUninstallString");
    ASSERT_EQ(quiet, L"\"" + dir + L"\\uninst.exe\" /S");

    // The uninstaller hands over to a copy of itself and ends at once; the copy
    // reports the removal, waits for that and then takes everything away.
    ASSERT_EQ(RunToEnd(quiet), 0);
    EXPECT_TRUE(testenv::PumpUntil([] { return !EntryExists() && !testenv::FileExists(InstallDir()); }, kInstallerTimeoutMs));
    EXPECT_EQ(BeaconsOfKind(6), 1);
    EXPECT_FALSE(testenv::FileExists(StartMenuFolder()));
    EXPECT_FALSE(testenv::FileExists(DesktopShortcut()));
    EXPECT_FALSE(testenv::FileExists(Folder(CSIDL_PROGRAM_FILES) + L"\\Tovra"));
    // A silent removal keeps the user's settings.
    EXPECT_FALSE(settings_file::Read(L"Install", L"GUID").empty());
}

TEST_F(Installer, UpgradeReplacesTheFilesKeepsTheSettingsAndStartsTheClientAgain)
{
    ASSERT_NO_FATAL_FAILURE(InstallSilently());
    const std::string packaged = testenv::ReadFileBytes(InstalledClient());
    // Something else in the client's place shows that the files are replaced.
    ASSERT_TRUE(CopyFileW((testenv::StandInBrowserDir() + L"\\TovraExplorer.exe").c_str(),
                          InstalledClient().c_str(), FALSE));
    const std::wstring guid = settings_file::Read(L"Install", L"GUID");
    ASSERT_FALSE(guid.empty());
    DeleteFileW(DesktopShortcut().c_str());  // the user's own arrangement

    ASSERT_EQ(RunToEnd(SetupCommand() + L" /S /KTUPGRADE"), 0);
    EXPECT_TRUE(testenv::ReadFileBytes(InstalledClient()) == packaged);
    EXPECT_EQ(settings_file::Read(L"Install", L"GUID"), guid);
    EXPECT_FALSE(testenv::FileExists(DesktopShortcut()));
    EXPECT_EQ(BeaconsOfKind(2), 1);  // an upgrade is not a new installation

    // The client comes back with its login screen, as a normal run.
    EXPECT_TRUE(testenv::PumpUntil(
        [] {
            ClientSearch running = RunningClients();
            return running.processes.size() == 1 && LoginScreenUp(*running.processes.begin());
        },
        20000));
    EXPECT_TRUE(CloseClients());
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");
}

std::wstring UninstallInPlace()
{
    const std::wstring dir = InstallDir().substr(0, InstallDir().size() - 1);
    return L"\"" + dir + L"\\uninst.exe\" _?=" + dir;
}

TEST_F(Installer, UninstallRefusesWhileTheClientRunsAndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(InstallSilently());
    PROCESS_INFORMATION client;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + InstalledClient() + L"\"", &client));
    CloseHandle(client.hProcess);
    ASSERT_TRUE(testenv::PumpUntil([&] { return LoginScreenUp(client.dwProcessId); }, 20000));

    EXPECT_EQ(RunToEnd(UninstallInPlace() + L" /S"), 2);  // aborted
    EXPECT_TRUE(testenv::FileExists(InstalledClient()));
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(testenv::FileExists(DesktopShortcut()));
    EXPECT_EQ(BeaconsOfKind(6), 0);
    EXPECT_TRUE(LoginScreenUp(client.dwProcessId));
}

// The uninstaller's own pages, answered as a user would: go ahead, and yes,
// remove my settings too.
TEST_F(Installer, InteractiveUninstallRemovesTheSettingsWhenTheUserSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(InstallSilently());
    const std::wstring dataDir = GetDataDir();
    ASSERT_TRUE(testenv::FileExists(dataDir + L"Portico.ini"));

    PROCESS_INFORMATION uninstaller;
    ASSERT_TRUE(testenv::StartProcess(UninstallInPlace(), &uninstaller));
    bool asked = false;
    const bool ended = testenv::PumpUntil(
        [&] {
            if (WaitForSingleObject(uninstaller.hProcess, 0) == WAIT_OBJECT_0) return true;
            for (HWND window = FindWindowW(L"#32770", nullptr); window;
                 window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != uninstaller.dwProcessId || !IsWindowVisible(window)) continue;
                wchar_t text[128] = {};
                GetDlgItemTextW(window, 0xFFFF, text, 128);
                if (wcsstr(text, L"是否同时删除")) {
                    asked = true;
                    PostMessageW(window, WM_COMMAND, IDYES, 0);
                } else if (IsWindowEnabled(GetDlgItem(window, IDOK))) {
                    PostMessageW(window, WM_COMMAND, IDOK, 0);  // 卸载, then 关闭
                }
            }
            Sleep(300);
            return false;
        },
        kInstallerTimeoutMs);
    testenv::WaitForEnd(uninstaller.hProcess, 0);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(testenv::FileExists(dataDir));
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(testenv::FileExists(InstalledClient()));
    EXPECT_EQ(BeaconsOfKind(6), 1);
}

// Under Wine the login page never completes, and that is what starts the
// installed client's version check. The check therefore runs here, as the
// client's own code with windows standing in for its screens; the installed
// client runs beside it and closes when the check closes the stand-ins.
bool g_closeRequested = false;

LRESULT CALLBACK StandInScreenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE_CLIENT) g_closeRequested = true;
    if (message == WM_UPDATE_OFFERED || message == WM_UPDATE_PROGRESS || message == WM_UPDATE_ENDED)
        return SharedWindowProc(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND StandInScreen()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StandInScreenProc;
    wc.lpszClassName = L"PorticoStandInScreen";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNA);
    return window;
}

TEST_F(Installer, VersionCheckRunsTheWholeUpgradeOfTheInstalledClient)
{
    // The package is signed by the test authority's "Portico Test Signer".
    const CTrustedTestAuthority authority;
    ASSERT_TRUE(authority.Added());
    ASSERT_NO_FATAL_FAILURE(InstallSilently());
    // The package's own version file, published as the next version.
    std::string versionFile = testenv::ReadFileBytes(PackageDir() + L"app.ini");
    const size_t at = versionFile.find("currentversion=3.0.0.0");
    ASSERT_NE(at, std::string::npos);
    versionFile.replace(at, 22, "currentversion=3.0.0.1");
    ASSERT_TRUE(sim::SetFile(kAppIni, versionFile));
    ASSERT_TRUE(sim::SetFile(kUpdater, testenv::ReadFileBytes(PackageDir() + L"NimboPorticoSetup.exe")));

    PROCESS_INFORMATION first;
    ASSERT_TRUE(testenv::StartProcess(L"\"" + InstalledClient() + L"\"", &first));
    CloseHandle(first.hProcess);
    ASSERT_TRUE(testenv::PumpUntil([&] { return LoginScreenUp(first.dwProcessId); }, 20000));

    // The prompt, then the download, the signature check, the silent start of
    // the package and the record; then the client closes itself.
    auto app = std::make_unique<CGlobalModule>(L"tests.exe");
    app->hInstance = GetModuleHandleW(nullptr);
    wcscpy(app->szWindowClass, L"NimboPortico");
    RegisterSharedWindowClass(app->hInstance, app->szWindowClass);
    app->formLogin.hwnd = StandInScreen();
    app->formBack.hwnd = StandInScreen();
    app->update.publisher = UpdaterPublisherRule(L"CN=Portico Test Signer", L"");
    app->update.publisherKnown = true;
    g_closeRequested = false;
    StartVersionCheck();
    EXPECT_EQ(testenv::AnswerBox(L"升级提醒", IDOK, 20000), L"检测到最新版本[3.0.0.1]，确认更新！");
    EXPECT_TRUE(testenv::PumpUntil([] { return g_closeRequested; }, 20000));
    EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"", GetLastUpgradeIniPath()), L"3.0.0.1");
    DestroyWindow(app->formUpdate.GetHwnd());
    app.reset();
    EXPECT_TRUE(CloseClients());

    // The package has waited for that client to go, replaced its files and
    // started the new client for the user.
    EXPECT_TRUE(testenv::PumpUntil(
        [&] {
            ClientSearch running = RunningClients();
            return running.processes.size() == 1 && *running.processes.begin() != first.dwProcessId &&
                   LoginScreenUp(*running.processes.begin());
        },
        kInstallerTimeoutMs));
    EXPECT_EQ(BeaconsOfKind(2), 1);
}

// The installer waits for the client's report run through the helper, at most
// its time limit: a statistics host that drips its answer cannot hold an
// installation or a removal.
TEST(Handoff, TheReportRunIsEndedAtItsTimeLimit)
{
    const std::wstring host = sim::Host() + L"/_fault/drip/5000";
    settings_file::Write("[Hosts]\r\nStatHost=" + std::string(host.begin(), host.end()) + "\r\n");
    const std::wstring helper = L"\"" + testenv::ExeDirectory() + L"PorticoHandoff.exe\" /run ";
    const std::wstring client = L" \"" + testenv::ClientExePath() + L"\" ";
    DWORD exitCode = 0;
    ASSERT_TRUE(testenv::RunAndWait(helper + L"1500" + client + L"/setupsucc", 15000, &exitCode));
    EXPECT_EQ(exitCode, 1u) << "the run was ended";

    // A run that ends in time passes its exit code through.
    settings_file::Write("[Hosts]\r\nStatHost=127.0.0.1:1\r\n");
    ASSERT_TRUE(testenv::RunAndWait(helper + L"15000" + client + L"/uninstallsucc", 20000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    settings_file::Remove();
}

}  // namespace
