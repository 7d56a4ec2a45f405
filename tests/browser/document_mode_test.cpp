// The document-mode opt-in in the test prefix's real HKEY_CURRENT_USER.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "browser/document_mode.h"

namespace {

// The registry outlasts the process, so both names are cleared before each test, in case an
// earlier run broke off, and again after it.
class DocumentMode : public ::testing::Test {
protected:
    static constexpr const wchar_t* kTestName = L"PorticoDocumentModeTest.exe";
    // The last test passes only if the test program's file has this name.
    static constexpr const wchar_t* kOwnName = L"portico_tests.exe";

    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }

    static void Clean()
    {
        // Results are ignored, since a value that is not there is the usual case.
        for (const wchar_t* name : {kTestName, kOwnName}) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name);
        }
    }
    static bool Read(const wchar_t* name, DWORD* type, DWORD* value)
    {
        // Any type is accepted but only four bytes fit, so longer data, such as the 12 bytes of
        // the text "10000", makes this return false. The text test therefore reads for itself.
        DWORD bytes = sizeof(*value);
        return RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name, RRF_RT_ANY, type, value, &bytes) ==
               ERROR_SUCCESS;
    }
    static void Write(const wchar_t* name, DWORD value)
    {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name, REG_DWORD, &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
};

TEST_F(DocumentMode, IsWrittenOnceForTheExecutableName)
{
    DWORD type = 0, value = 0;
    ASSERT_FALSE(Read(kTestName, &type, &value));
    EXPECT_TRUE(OptInBrowserDocumentModeFor(kTestName));
    ASSERT_TRUE(Read(kTestName, &type, &value));
    EXPECT_EQ(type, DWORD(REG_DWORD));
    // The number is spelled out here, while the start-up test compares with the constant, so
    // changing the constant fails this test.
    EXPECT_EQ(value, 11001u);

    // Changed by someone since: the next start leaves it as it is.
    Write(kTestName, 9000);
    EXPECT_FALSE(OptInBrowserDocumentModeFor(kTestName));
    ASSERT_TRUE(Read(kTestName, &type, &value));
    EXPECT_EQ(value, 9000u);
    // An empty name is refused.
    EXPECT_FALSE(OptInBrowserDocumentModeFor(L""));
}

TEST_F(DocumentMode, AValueAlreadyThereIsLeftAlone)
{
    const wchar_t text[] = L"10000";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, kTestName, REG_SZ, text, sizeof(text)),
              ERROR_SUCCESS);
    EXPECT_FALSE(OptInBrowserDocumentModeFor(kTestName));
    wchar_t read[16] = {};
    DWORD bytes = sizeof(read);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, kTestName, RRF_RT_REG_SZ, nullptr, read, &bytes),
              ERROR_SUCCESS);
    EXPECT_STREQ(read, text);
}

TEST_F(DocumentMode, TheStartUpCallUsesThisExecutablesFileName)
{
    // Its effect is judged only by what the registry holds afterwards.
    OptInBrowserDocumentMode();
    DWORD type = 0, value = 0;
    ASSERT_TRUE(Read(kOwnName, &type, &value));
    EXPECT_EQ(value, kBrowserDocumentMode);
}

}  // namespace
