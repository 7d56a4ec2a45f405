// Net-bar signs against the real registry and real processes: keys the test
// creates under HKEY_LOCAL_MACHINE and copies of a stand-in program of ours
// started under the names of the list.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "stats/net_bar.h"
#include "tests/support/test_env.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? char(c) : '?';
    return narrow;
}

const NetBarSign& Row(int order)
{
    return kNetBarSigns[size_t(order - 1)];
}

TEST(NetBarSignList, HoldsNineteenKeysAndElevenProcessesInTestingOrder)
{
    std::string kinds;
    for (const NetBarSign& sign : kNetBarSigns) kinds += sign.kind == NetBarSignKind::Key ? 'K' : 'P';
    EXPECT_EQ(kinds, "KKKKKKKKKKKKKKPPPPPPKPPKPKPPKK");

    EXPECT_STREQ(Row(6).name, L"SOFTWARE\\iCafe8");
    EXPECT_STREQ(Row(17).name, L"QQmenu.exe");
    for (int order : {26, 29, 30}) EXPECT_EQ(Row(order).name[0], L'\\') << order;
}

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class NetBar : public ::testing::Test {
protected:
    void TearDown() override
    {
        RemoveKeys();
        EndProcesses();
    }

    // Creates the key; cleanup removes the part of the path that did not exist before.
    void CreateKey(const std::wstring& path)
    {
        for (size_t end = path.find(L'\\');; end = path.find(L'\\', end + 1)) {
            const std::wstring level = path.substr(0, end);
            if (!KeyExists(level)) {
                created_.push_back(level);
                break;
            }
            if (end == std::wstring::npos) break;
        }
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << Narrow(path);
        RegCloseKey(key);
    }

    void RemoveKeys()
    {
        for (const std::wstring& key : created_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
        created_.clear();
    }

    // A suspended copy of the stand-in program named exeName: it shows in the
    // process list and does nothing until it is ended.
    void StartProcessNamed(const std::wstring& exeName)
    {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        const std::wstring dir = std::wstring(temp) + L"portico-netbar-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(dirs_.size());
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        dirs_.push_back(dir);
        const std::wstring exe = dir + L"\\" + exeName;
        ASSERT_TRUE(CopyFileW((testenv::StandInBrowserDir() + L"\\TovraExplorer.exe").c_str(), exe.c_str(),
                              TRUE));

        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup, &process))
            << Narrow(exeName);
        CloseHandle(process.hThread);
        processes_.push_back(process.hProcess);
    }

    void EndProcesses()
    {
        for (HANDLE process : processes_) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        processes_.clear();
        for (const std::wstring& dir : dirs_) testenv::RemoveTree(dir);
        dirs_.clear();
    }

private:
    std::vector<std::wstring> created_;
    std::vector<HANDLE> processes_;
    std::vector<std::wstring> dirs_;
};

TEST_F(NetBar, MachineWithNoneOfTheSignsIsNoNetBarMachine)
{
    for (const NetBarSign& sign : kNetBarSigns) EXPECT_FALSE(IsNetBarSignPresent(sign)) << Narrow(sign.name);
    EXPECT_FALSE(IsNetBarMachine());
}

TEST_F(NetBar, AKeyOfTheListMakesANetBarMachine)
{
    for (int order : {6, 12, 21, 24}) {
        ASSERT_FALSE(IsNetBarMachine());
        CreateKey(Row(order).name);
        EXPECT_TRUE(NetBarKeyExists(Row(order).name)) << order;
        EXPECT_TRUE(IsNetBarMachine()) << order;
        RemoveKeys();
        EXPECT_FALSE(NetBarKeyExists(Row(order).name)) << order;
    }
    EXPECT_FALSE(IsNetBarMachine());

    // Only the whole key counts, not a vendor key above it.
    CreateKey(L"SOFTWARE\\Hintsoft");
    EXPECT_FALSE(IsNetBarMachine());
}

TEST_F(NetBar, KeysWrittenWithALeadingBackslashAreNotFound)
{
    // The system refuses a name with a leading backslash, so even with the key
    // present these rows never match.
    for (int order : {29, 30}) {
        const std::wstring withoutBackslash = Row(order).name + 1;
        CreateKey(withoutBackslash);
        EXPECT_TRUE(NetBarKeyExists(withoutBackslash.c_str())) << order;
        EXPECT_FALSE(NetBarKeyExists(Row(order).name)) << order;
    }
    EXPECT_FALSE(IsNetBarMachine());
}

TEST_F(NetBar, AProcessCountsOnlyUnderItsExactName)
{
    struct Case {
        const wchar_t* running;
        bool netBar;
    };
    const Case cases[] = {
        {L"QQmenu.exe", true},  {L"qqmenu.exe", false},  {L"QQMENU.EXE", false},
        {L"xQQmenu.exe", false}, {L"QQmenu.exe.exe", false}, {L"娱乐中心.exe", true},
        {L"DeepinStatus.exe", true},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(IsNetBarMachine());
        StartProcessNamed(c.running);
        // The copy is in the process list under exactly its name.
        EXPECT_TRUE(NetBarProcessRunning(c.running)) << Narrow(c.running);
        EXPECT_EQ(IsNetBarMachine(), c.netBar) << Narrow(c.running);
        EndProcesses();
        EXPECT_FALSE(NetBarProcessRunning(c.running)) << Narrow(c.running);
    }
}

}  // namespace
