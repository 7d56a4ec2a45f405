// Hostile local state: a settings file that is junk, Unicode, read-only or a
// folder, a data folder that cannot be made, registry values of the wrong kind,
// a folder where a program should be. The settings come out as the defaults (or
// as the file really says), nothing is started that was not asked for, and the
// real client starts, shows no message and closes on request.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/global_module.h"
#include "services/messages.h"
#include "services/side_tasks.h"
#include "services/storage.h"
#include "services/system.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "forms/links.h"

namespace {

// Puts the settings file, the registry and the data folder into bad states and watches how the
// program code copes. MakeIni and SetBrowserPath create a state, and the fixtures remove it before
// and after each test, since all tests share the same real paths and registry key. The
// HostileLocal tests run the code inside the test process, usually by building a CGlobalModule
// after the state is in place. HostileStart launches the real executable once per StartState and
// examines its windows. To see which programs were started, a test takes ProcessIds first and
// hands that snapshot to StartedSince afterwards.
const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";

// Each character is cut down to one byte, so only ASCII survives. That suffices for host names,
// program names and failure messages, but not for the Chinese values.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS is refused on a file marked read-only, so the attributes are reset first. If
    // the file doesn't exist this call simply fails, and the next one creates it.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Junk(size_t size)
{
    std::string junk(size, '\0');
    // The step 7919 is odd, so each run of 256 positions contains all 256 byte values, zero
    // included. The sequence is fixed and begins with 13 and 252, so a failure repeats exactly and
    // the file doesn't start with a byte order mark.
    for (size_t i = 0; i < size; ++i) junk[i] = char((i * 7919 + 13) % 256);
    // The tail looks almost like INI text: a section without its closing bracket, a line with
    // neither key nor value, an empty section name and a key without an equals sign.
    return junk + "\r\n[Common\r\n=\r\n[]\r\nRefer\r\n\xFF\xFE";
}

std::string Utf16(const std::wstring& text)
{
    // The length is given for the mark and for the text, so zero bytes don't end the string early.
    // Two bytes per character holds because wchar_t is UTF-16 on Windows.
    return std::string("\xFF\xFE", 2) + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The settings file in one of its hostile forms; Restore() puts things right.
enum class IniState { Junk, Utf16, ReadOnly, Folder };

// Expects that nothing is left at the settings path, because a folder can't be created over a file
// nor a file over a folder. RestoreIni has to run between two states.
void MakeIni(IniState state)
{
    const std::wstring ini = GetIniPath();
    switch (state) {
    case IniState::Junk:
        WriteBytes(ini, Junk(3000));
        break;
    case IniState::Utf16:
        WriteBytes(ini, Utf16(L"[Common]\r\nRefer=伙伴\r\nRunCount=4\r\n"));
        break;
    case IniState::ReadOnly:
        WriteBytes(ini, "[Common]\r\nRefer=partner\r\nRunCount=4\r\n");
        // The attribute is set after the content is written; the other way round, the write would
        // clear it again.
        SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
        break;
    case IniState::Folder:
        CreateDirectoryW(ini.c_str(), nullptr);
        break;
    }
}

// Works without knowing which state was made: RemoveDirectoryW acts only on a folder and
// DeleteFileW only on a file, so the one that doesn't apply just fails. The attributes are reset
// first because a read-only file can't be deleted.
void RestoreIni()
{
    const std::wstring ini = GetIniPath();
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(ini.c_str());
    DeleteFileW(ini.c_str());
}

class HostileLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleaning up here as well as in TearDown keeps leftovers of an interrupted run from
        // deciding the result.
        RestoreIni();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
    }
    void TearDown() override
    {
        RestoreIni();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
        // RemoveDirectoryW removes only an empty folder, so an ordinary file of this name is left
        // alone.
        RemoveDirectoryW((GetDataDir() + L"deskIconFx.exe").c_str());
    }
};

TEST_F(HostileLocal, ASettingsFileOfAnyShapeGivesUsableSettings)
{
    const std::wstring defaultVersionUrl = L"http://download.tovra.example/Tovra/dqv/official/app.ini";
    // The expected run count is one more than the file says: 4 becomes 5, while a file without a
    // usable count gives 1. The readable files supply their own refer value, and the unusable ones
    // leave the default.
    struct Case {
        const char* name;
        IniState state;
        const wchar_t* refer;
        int runCount;
        bool readOnly;
    };
    const Case cases[] = {
        {"binary junk", IniState::Junk, L"tovraweb", 1, false},
        // A Unicode file is one the system's INI functions read and write.
        {"UTF-16 with BOM", IniState::Utf16, L"伙伴", 5, false},
        {"read-only", IniState::ReadOnly, L"partner", 5, true},
        {"a folder", IniState::Folder, L"tovraweb", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeIni(c.state);
        const std::string before = testenv::ReadFileBytes(GetIniPath());
        {
            // The module lives only inside these braces, so it is gone before the file is read
            // again below.
            CGlobalModule app(L"NimboPortico.exe");
            EXPECT_EQ(app.GetRefer(), c.refer);
            EXPECT_EQ(app.GetUid(), L"dqv");
            EXPECT_EQ(app.topMost, 0);
            EXPECT_EQ(app.versionCheckUrl, defaultVersionUrl);
            EXPECT_EQ(app.GetRunCount(), c.runCount);
            const std::wstring url = app.GetLoginUrl();
            // Searching from position 0 backwards makes this a test of the beginning only. The
            // value behind installtime is left open, and the run count is looked up separately.
            EXPECT_EQ(url.rfind(L"http://www.tovra.example/dqv/wd/index.html?referer=" + std::wstring(c.refer) +
                                    L"&frm=dqv&version=3000&installtime=",
                                0),
                      0u)
                << Narrow(url);
            // The closing ampersand is part of the search, so an expected 5 isn't satisfied by 50.
            EXPECT_NE(url.find(L"&runcount=" + std::to_wstring(c.runCount) + L"&"), std::wstring::npos);
        }
        if (c.readOnly) {
            // Whether the system refuses the write depends on who runs the test
            // (an administrator's write may pass); a refused one changes nothing.
            const std::string after = testenv::ReadFileBytes(GetIniPath());
            EXPECT_TRUE(after == before || after.find("RunCount=5") != std::string::npos) << after;
        }
        if (c.state == IniState::Folder) {
            const DWORD attributes = GetFileAttributesW(GetIniPath().c_str());
            // The value for a failed query has all bits set, the folder bit among them, so it must
            // be ruled out before that bit means anything.
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        }
        if (c.state == IniState::Utf16) {
            // Reading the file again shows that the new count was stored and that the Chinese text
            // survived the rewriting.
            EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"5");
            EXPECT_EQ(settings_file::Read(L"Common", L"Refer"), L"伙伴");
        }
        RestoreIni();
    }
}

// A page URL that carries line breaks is stored as the one value it is.
TEST_F(HostileLocal, AValueWithLineBreaksIsWrittenAsOneLine)
{
    settings_file::Write("[Common]\r\nRunCount=2\r\n");
    // If the line breaks went into the file as they are, the rest of the value would read as
    // another [Common] section with its own RunCount and VersionCheck. The checks below expect the
    // breaks to be dropped and the remaining text to be joined.
    IniWriteString(L"Error", L"ErrorUrl", L"http://h/x\r\n[Common]\r\nRunCount=999\r\nVersionCheck=http://evil/\n");
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"2");
    EXPECT_EQ(settings_file::Read(L"Common", L"VersionCheck"), L"<absent>");
    EXPECT_EQ(settings_file::Read(L"Error", L"ErrorUrl"), L"http://h/x[Common]RunCount=999VersionCheck=http://evil/");
}

// Type, data and byte count go to the registry as given, so a caller can store a text without its
// terminator or with half a character. An existing key is opened and its value replaced. A failed
// ASSERT leaves only this helper, which is why it returns nothing.
void SetBrowserPath(DWORD type, const void* data, DWORD bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Path", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(HostileLocal, PlatformBrowserValuesOfTheWrongKindMeanNoPlatformBrowser)
{
    const std::wstring longText(10000, L'a');
    const wchar_t multi[] = L"C:\\a\0C:\\b\0";
    const unsigned char binary[] = {0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0xFF};
    const DWORD number = 42;
    const unsigned long long wide = 42;
    const std::wstring odd = L"C:\\Tovra";
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD bytes;
        const wchar_t* path;
    };
    // The first six rows expect no path at all. An empty text is still a text, so the program name
    // is appended to an empty folder. In the last row 8 characters give 8 * 2 + 1 = 17 bytes, and
    // the single byte left over must not spoil the path.
    const Case cases[] = {
        {"10 000 characters", REG_SZ, longText.c_str(), DWORD((longText.size() + 1) * 2), L""},
        {"10 000 characters, no terminator", REG_SZ, longText.c_str(), DWORD(longText.size() * 2), L""},
        {"a number", REG_DWORD, &number, sizeof(number), L""},
        {"a 64-bit number", REG_QWORD, &wide, sizeof(wide), L""},
        {"bytes", REG_BINARY, binary, sizeof(binary), L""},
        {"several texts", REG_MULTI_SZ, multi, sizeof(multi), L""},
        {"empty text", REG_SZ, L"", 2, L"\\TovraExplorer.exe"},
        {"odd byte count", REG_SZ, odd.c_str(), DWORD(odd.size() * 2 + 1), L"C:\\Tovra\\TovraExplorer.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is in place before the module is built, and the key is deleted at the end of
        // the round so that no row sees the value of the one before.
        SetBrowserPath(c.type, c.data, c.bytes);
        CGlobalModule app(L"NimboPortico.exe");
        EXPECT_EQ(app.GetBrowserPath(), c.path);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
    }
}

// The processes started since a snapshot, leaving out Wine's own services.
std::set<DWORD> ProcessIds()
{
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // The size must be filled in before the first call, or Process32FirstW fails and the list
    // stays empty.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        ids.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// Lists the programs that are running now but were not in the snapshot, and also terminates each
// one it can open. A second call with the same snapshot therefore normally no longer reports them.
// It looks at the whole system, not only at children of the test.
std::vector<std::wstring> StartedSince(const std::set<DWORD>& before)
{
    static const wchar_t* const kServices[] = {L"services.exe", L"rpcss.exe", L"plugplay.exe", L"winedevice.exe",
                                               L"svchost.exe", L"conhost.exe", L"tabtip.exe"};
    std::vector<std::wstring> started;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (before.count(entry.th32ProcessID)) continue;
        bool service = false;
        // Names are compared without regard to case, and a match with one entry of the list is
        // enough to skip the process.
        for (const wchar_t* name : kServices) service = service || _wcsicmp(entry.szExeFile, name) == 0;
        if (service) continue;
        started.push_back(entry.szExeFile);
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return started;
}

// Comparing the joined names with an empty text, instead of counting them, makes a failure show
// which programs were started.
std::string Names(const std::vector<std::wstring>& names)
{
    std::string joined;
    for (const std::wstring& name : names) joined += Narrow(name) + " ";
    return joined;
}

// The shell opens a folder in a file window; a folder under a program's name is
// no program, and nothing is started for it.
TEST_F(HostileLocal, AFolderWhereAProgramShouldBeStartsNothing)
{
    // The hosts are written before the module is built, so that requests made by the code under
    // test go to the simulator.
    settings_file::Write("[Hosts]\r\nStatHost=" + Narrow(sim::Host()) + "\r\nPresenceHost=" + Narrow(sim::Host()) +
                         "\r\n");
    const std::wstring companion = GetDataDir() + L"deskIconFx.exe";
    ASSERT_TRUE(CreateDirectoryW(companion.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    CGlobalModule app(L"NimboPortico.exe");

    const std::set<DWORD> before = ProcessIds();
    StartDeskIconFx();
    // The condition is never true, so this waits the full 1500 ms and gives a program started with
    // some delay time to appear.
    testenv::PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(Names(StartedSince(before)), "");

    // The platform browser's program turned into a folder: the link goes the
    // way of a machine without the platform browser (not through the folder).
    const std::wstring browserFolder = GetDataDir() + L"deskIconFx.exe";
    app.browserPath = browserFolder;
    OpenInBrowser(L"http://127.0.0.1:1/news.html");
    testenv::PumpUntil([] { return false; }, 1500);
    // Opening the link may start a program here, so the list need not be empty. Only a file window
    // is ruled out, because that would mean the folder itself had been opened.
    for (const std::wstring& name : StartedSince(before))
        EXPECT_EQ(_wcsicmp(name.c_str(), L"explorer.exe") == 0 || _wcsicmp(name.c_str(), L"winefile.exe") == 0, false)
            << Narrow(name);
    // The pool is stopped while the module that holds it still exists.
    app.pDownloadPool->StopAll();
}

// ---- the real client under each hostile state

struct WindowSearch {
    // The caller fills in the process id, and the enumeration collects that process's windows in
    // the two lists.
    DWORD processId;
    std::vector<HWND> client, dialogs;
};

BOOL CALLBACK CollectWindows(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // EnumWindows goes through the top-level windows of the whole desktop, so those of other
    // processes are passed over. TRUE is returned in each case, because FALSE would end the
    // enumeration early.
    if (owner != search->processId) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"NimboPortico") == 0) search->client.push_back(window);
    // #32770 is the window class of standard dialogs, message boxes included. Only visible ones
    // count, whereas client windows are collected even while hidden.
    if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) search->dialogs.push_back(window);
    return TRUE;
}

WindowSearch WindowsOf(DWORD processId)
{
    WindowSearch search = {processId, {}, {}};
    // EnumWindows returns only after the last callback, so passing the address of a local variable
    // is fine.
    EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&search));
    return search;
}

// The order matters: StateName uses the value as an index into its list of names. A new state also
// needs a case in the test's switch and an entry in the instantiation.
enum class StartState { JunkIni, Utf16Ini, FolderIni, NoDataFolder, LongBrowserPath, CompanionFolder };

class HostileStart : public ::testing::TestWithParam<StartState> {
protected:
    void SetUp() override
    {
        RestoreIni();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
    }
    void TearDown() override
    {
        // The order counts. The file that may stand in place of the parent folder has to go first,
        // then the data folder can be built again, and only then do the paths inside it exist for
        // the remaining steps. DeleteFileW doesn't touch a real folder.
        DeleteFileW(PlatformDir().c_str());
        CreateDirTree(GetDataDir().c_str());
        RestoreIni();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey);
        RemoveDirectoryW((GetDataDir() + L"deskIconFx.exe").c_str());
    }
    // …\Tovra游戏, the parent of the data folder.
    static std::wstring PlatformDir()
    {
        std::wstring dir = GetDataDir();
        dir.resize(dir.size() - 1);
        return dir.substr(0, dir.find_last_of(L'\\'));
    }
};

TEST_P(HostileStart, TheClientStartsSaysNothingAndClosesOnRequest)
{
    switch (GetParam()) {
    case StartState::JunkIni:
        MakeIni(IniState::Junk);
        break;
    case StartState::Utf16Ini:
        MakeIni(IniState::Utf16);
        break;
    case StartState::FolderIni:
        MakeIni(IniState::Folder);
        break;
    case StartState::NoDataFolder:
        // A file where the data folder's parent should be: no folder can be made.
        testenv::RemoveTree(PlatformDir());
        // The folder tree is removed first, because a file can't take a name that a folder still
        // holds.
        WriteBytes(PlatformDir(), "not a folder");
        break;
    case StartState::LongBrowserPath: {
        const std::wstring longText(10000, L'b');
        // 10000 characters and the terminator make 20002 bytes, so here the value is well formed
        // and only its length is unusual.
        SetBrowserPath(REG_SZ, longText.c_str(), DWORD((longText.size() + 1) * 2));
        break;
    }
    case StartState::CompanionFolder:
        CreateDirectoryW((GetDataDir() + L"deskIconFx.exe").c_str(), nullptr);
        break;
    }

    // Taken before the launch, so whatever the client starts is missing from the snapshot and
    // shows up as new.
    const std::set<DWORD> before = ProcessIds();
    PROCESS_INFORMATION process;
    // The quotes keep a path with spaces together as one argument.
    ASSERT_TRUE(testenv::StartProcess(L"\"" + testenv::ClientExePath() + L"\"", &process));

    // Up and placed: under Wine the page's load fails, which puts the screen in view.
    HWND login = nullptr;
    EXPECT_TRUE(testenv::PumpUntil(
        [&] {
            for (HWND window : WindowsOf(process.dwProcessId).client) {
                RECT r = {};
                GetWindowRect(window, &r);
                // The window looked for has an owner, is visible and isn't parked far to the left.
                // Visibility alone doesn't settle it, since a window at -1000 or beyond is also
                // marked visible while nobody can see it.
                if (GetWindow(window, GW_OWNER) && IsWindowVisible(window) && r.left > -1000) login = window;
            }
            return login != nullptr;
        },
        25000));
    // Waits one more second after the window has appeared, so that a message box coming up
    // slightly later is still counted.
    testenv::PumpUntil([] { return false; }, 1000);
    const WindowSearch seen = WindowsOf(process.dwProcessId);
    EXPECT_EQ(seen.dialogs.size(), 0u) << "a message box is up";
    std::vector<std::wstring> started = StartedSince(before);
    // The client is itself newer than the snapshot, so its own name is taken out before the list
    // is required to be empty.
    started.erase(std::remove_if(started.begin(), started.end(),
                                 [](const std::wstring& name) { return _wcsicmp(name.c_str(), L"NimboPortico.exe") == 0; }),
                  started.end());
    EXPECT_EQ(Names(started), "") << "the client started other programs";

    for (HWND window : seen.client) PostMessageW(window, WM_CLOSE_CLIENT, 0, 0);
    DWORD exitCode = 1;
    const bool ended = testenv::WaitForEnd(process.hProcess, 15000, &exitCode);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);

    if (GetParam() == StartState::NoDataFolder) {
        // The file put in the folder's place must still hold its text, which shows that it was
        // neither replaced nor written to.
        EXPECT_EQ(testenv::ReadFileBytes(PlatformDir()), "not a folder");
    }
    if (GetParam() == StartState::FolderIni) {
        EXPECT_NE(GetFileAttributesW(GetIniPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
}

std::string StateName(const ::testing::TestParamInfo<StartState>& info)
{
    // These become the last part of the test names, where GoogleTest accepts only letters, digits
    // and underscores and requires each name to be unique.
    static const char* const kNames[] = {"JunkIni", "Utf16Ini", "FolderIni", "NoDataFolder", "LongBrowserPath",
                                         "CompanionFolder"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, HostileStart,
                         ::testing::Values(StartState::JunkIni, StartState::Utf16Ini, StartState::FolderIni,
                                           StartState::NoDataFolder, StartState::LongBrowserPath,
                                           StartState::CompanionFolder),
                         StateName);

}  // namespace
