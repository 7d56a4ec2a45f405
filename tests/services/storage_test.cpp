/*
 * Checks where the program keeps its data and how it reads and writes its ini files, working on
 * real folders and files. The folder tests build paths, create trees and examine the result on
 * disk, while PathRootLength and DataDirFor are tested on plain text alone. The ini tests share
 * one settings file, which their fixture removes before and after each test. Folders and files
 * made elsewhere are removed by the tests that make them, apart from the data and upgrade folders,
 * which stay.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <regex>
#include <string>

#include "services/storage.h"
#include "services/system.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A failed query returns a value with all bits set, the directory bit included, so without the
// first test a missing path would pass for a folder.
bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Folders, DataFolderLiesUnderApplicationDataWithTheChineseName)
{
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE));
    const std::wstring dataDir = GetDataDir();
    EXPECT_EQ(dataDir, std::wstring(appData) + L"\\Tovra游戏\\dqv\\");
    EXPECT_TRUE(IsFolder(dataDir));
    EXPECT_EQ(GetIniPath(), dataDir + L"Portico.ini");

    // The folder is removed first, so its presence afterwards shows that GetUpgradeDir created it.
    testenv::RemoveTree(dataDir + L"Upgrade");
    EXPECT_EQ(GetUpgradeDir(), dataDir + L"Upgrade\\");
    EXPECT_TRUE(IsFolder(dataDir + L"Upgrade"));  // made again on every request
    EXPECT_EQ(GetLastUpgradeIniPath(), dataDir + L"Upgrade\\LastUpgrade.ini");
    EXPECT_EQ(GetUpdaterPath(), dataDir + L"Upgrade\\NimboPorticoUpgrade.exe");
}

TEST(Folders, AddBackslashAddsOneOnlyWhereMissing)
{
    // An empty path stays empty; a backslash added to it would name the root of the current drive.
    // A forward slash at the end is not taken as a separator, so one more character follows it.
    EXPECT_EQ(AddBackslash(L""), L"");
    EXPECT_EQ(AddBackslash(L"C:\\a"), L"C:\\a\\");
    EXPECT_EQ(AddBackslash(L"C:\\a\\"), L"C:\\a\\");
    EXPECT_EQ(AddBackslash(L"C:/a/"), L"C:/a/\\");
}

TEST(Folders, CreateDirTreeMakesEveryMissingParent)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    const std::wstring root = GetTempDir() + L"portico-tree-" + std::to_wstring(GetCurrentProcessId());
    testenv::RemoveTree(root);
    const std::wstring deep = root + L"\\a\\铁砧\\c";
    EXPECT_TRUE(CreateDirTree(deep.c_str()));
    EXPECT_TRUE(IsFolder(deep));
    EXPECT_TRUE(CreateDirTree((deep + L"\\").c_str()));  // existing, with a trailing backslash
    EXPECT_FALSE(CreateDirTree(nullptr));

    // A file standing where a folder should be fails the whole operation.
    const std::wstring blocker = root + L"\\file";
    // An ordinary file is put where the next call needs a folder, and must be closed before the
    // tree is removed.
    HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_FALSE(CreateDirTree((blocker + L"\\sub").c_str()));
    testenv::RemoveTree(root);
}

// Network paths have a server and a share before their first folder: neither
// can be created, only what lies below them. "\\\\.\\C:\\" is such a path that
// every Windows (and the test prefix) can reach.
TEST(Folders, CreateDirTreeWorksBelowTheRootOfANetworkPath)
{
    const std::wstring local = GetTempDir() + L"portico-unc-" + std::to_wstring(GetCurrentProcessId());
    testenv::RemoveTree(local);
    // Put before a drive path, the prefix gives a path whose server is a dot and whose share is
    // the drive, so the same folder can be checked through its local name.
    const std::wstring deep = L"\\\\.\\" + local + L"\\redirected\\Tovra游戏\\dqv\\";
    EXPECT_TRUE(CreateDirTree(deep.c_str())) << std::string(deep.begin(), deep.end());
    EXPECT_TRUE(IsFolder(local + L"\\redirected\\Tovra游戏\\dqv"));
    testenv::RemoveTree(local);

    struct Case {
        const wchar_t* path;
        size_t root;
    };
    const Case cases[] = {
        {L"C:\\Users\\a\\", 3},
        {L"\\\\server\\share\\AppData\\Roaming\\", 15},
        {L"\\\\server\\share", 14},
        {L"\\\\server", 8},
        {L"relative\\path\\", 0},
        {L"\\rooted\\", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PathRootLength(c.path), c.root) << std::string(c.path, c.path + wcslen(c.path));
}

// A data folder is a full path or none: never one that depends on the current
// directory, never another folder than the roaming one.
TEST(Folders, DataFolderIsUnderAFullApplicationDataPathOrNone)
{
    const std::wstring tail = L"Tovra游戏\\dqv\\";
    struct Case {
        const wchar_t* shell;
        const wchar_t* environment;
        std::wstring dataDir;
    };
    // The shell's folder wins when it is a full path, and the environment's steps in when the
    // shell gives none. C:Roaming names a drive but no root, so it depends on the current
    // directory and is refused. A backslash already at the end is not doubled.
    const Case cases[] = {
        {L"C:\\Users\\a\\AppData\\Roaming", L"D:\\other", L"C:\\Users\\a\\AppData\\Roaming\\" + tail},
        {L"\\\\srv\\home$\\a\\AppData", L"", L"\\\\srv\\home$\\a\\AppData\\" + tail},
        {L"", L"C:\\Users\\a\\AppData\\Roaming\\", L"C:\\Users\\a\\AppData\\Roaming\\" + tail},
        {L"AppData", L"Roaming", L""},
        {L"\\AppData", L"C:Roaming", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataDirFor(c.shell, c.environment), c.dataDir) << std::string(c.shell, c.shell + wcslen(c.shell));
    }
}

TEST(Guids, AreFreshUpperCaseTextsWithoutBraces)
{
    const std::wstring first = NewGuidText(), second = NewGuidText();
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(Narrow(first), form)) << Narrow(first);
    EXPECT_TRUE(std::regex_match(Narrow(second), form)) << Narrow(second);
    EXPECT_NE(first, second);
}

class Ini : public ::testing::Test {
protected:
    void SetUp() override { settings_file::Remove(); }
    void TearDown() override { settings_file::Remove(); }
};

TEST_F(Ini, ReadsDefaultsWhenAbsentAndCutsLongValues)
{
    EXPECT_EQ(IniReadString(L"Common", L"Refer", L"fallback"), L"fallback");
    EXPECT_EQ(IniReadInt(L"Common", L"RunCount", 7), 7);

    // 259 characters are what fits a buffer of 260 with its terminator; the rest of the 300 is
    // dropped without an error.
    IniWriteString(L"Common", L"Long", std::wstring(300, L'x'));
    EXPECT_EQ(IniReadString(L"Common", L"Long", L""), std::wstring(259, L'x'));

    IniWriteString(L"Error", L"ErrorUrl", L"http://h/页面?a=1");
    EXPECT_EQ(IniReadString(L"Error", L"ErrorUrl", L""), L"http://h/页面?a=1");

    settings_file::Write("[Common]\r\nA=12ab\r\nB=-3\r\nC=x\r\n");
    // Reading stops at the first character that is not part of a number, so 12ab gives 12. A value
    // with no leading number gives 0 and not the default of 5, which is kept for a missing key.
    EXPECT_EQ(IniReadInt(L"Common", L"A", 0), 12);
    EXPECT_EQ(IniReadInt(L"Common", L"B", 0), -3);
    EXPECT_EQ(IniReadInt(L"Common", L"C", 5), 0);
}

TEST_F(Ini, ReadsAndWritesAnotherFileWhenNamed)
{
    // This file lies in the upgrade folder, where the fixture doesn't reach, so the test deletes
    // it before and after. The second read leaves out the file name and must miss the key in the
    // settings file.
    const std::wstring other = GetUpgradeDir() + L"other-test.ini";
    DeleteFileW(other.c_str());
    IniWriteString(L"version", L"lastUpgradeVer", L"3.0.0.1", other);
    EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"", other), L"3.0.0.1");
    EXPECT_EQ(IniReadString(L"version", L"lastUpgradeVer", L"none"), L"none");
    DeleteFileW(other.c_str());
}

}  // namespace
