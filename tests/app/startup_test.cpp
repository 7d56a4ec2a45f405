// Starts the real client executable and watches what it leaves behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/storage.h"
#include "tests/support/settings_file.h"
#include "tests/support/test_env.h"

namespace {

TEST(ClientStartup, FirstStartCreatesTheSettingsFileAndEndsCleanly)
{
    // GetDataDir() is …\Tovra游戏\dqv\; start with neither folder there.
    std::wstring platformDir = GetDataDir();
    platformDir.resize(platformDir.size() - 1);
    platformDir.resize(platformDir.find_last_of(L'\\'));
    testenv::RemoveTree(platformDir);

    DWORD exitCode = 1;
    ASSERT_TRUE(testenv::RunAndWait(L"\"" + testenv::ClientExePath() + L"\"", 20000, &exitCode));
    EXPECT_EQ(exitCode, 0u);

    EXPECT_NE(GetFileAttributesW(GetIniPath().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(settings_file::Read(L"Common", L"RunCount"), L"1");
    EXPECT_EQ(settings_file::Read(L"Install", L"InstallTime").size(), 19u);
    settings_file::Remove();
}

}  // namespace
