// Starts the real client executable and watches it end.

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/test_env.h"

namespace {

TEST(ClientStartup, EndsByItselfWithExitCodeZero)
{
    DWORD exitCode = 1;
    ASSERT_TRUE(testenv::RunAndWait(L"\"" + testenv::ClientExePath() + L"\"", 20000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

}  // namespace
