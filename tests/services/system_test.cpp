/*
 * Checks the system helpers against the live registry, token, clock and WinINet cache. The browser
 * tests write a registry value of a chosen type and length and then ask FindPlatformBrowser what
 * it makes of it. The cache test fetches pages from the simulator, adds entries of its own and
 * compares what is left after cleaning. It needs the simulator to be running, and the registry
 * tests need the right to write under HKEY_LOCAL_MACHINE.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <regex>
#include <string>
#include <vector>

#include "services/system.h"
#include "tests/support/sim.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

const wchar_t kBrowserKey[] = L"SOFTWARE\\TovraExplorer";

// The key is deleted around each test, so a lookup can find only what that test stored.
class PlatformBrowser : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey); }
    void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBrowserKey); }

    // Takes raw bytes and their exact length, so a test can store text without its terminator or
    // data that is not text at all.
    static void SetPath(DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"Path", 0, type, static_cast<const BYTE*>(data), bytes);
        RegCloseKey(key);
    }
};

TEST(PlatformBrowserKeyFor, PicksTheKeyByTheBitnessOfWindows)
{
    const PlatformBrowserKey key32 = PlatformBrowserKeyFor(32);
    EXPECT_STREQ(key32.path, L"SOFTWARE\\TovraExplorer");
    EXPECT_EQ(key32.access, REGSAM(0x20219));
    const PlatformBrowserKey key64 = PlatformBrowserKeyFor(64);
    // On 64-bit Windows the keys of 32-bit programs lie below Wow6432Node, so the path changes
    // with the bitness.
    EXPECT_STREQ(key64.path, L"SOFTWARE\\Wow6432Node\\TovraExplorer");
    EXPECT_EQ(key64.access, REGSAM(0x20119));
}

TEST(GetOsBits, SeesThe32BitTestPrefix)
{
    // The fixture writes below plain SOFTWARE, which is the path chosen for 32 bits, so the lookup
    // tests rely on this result.
    EXPECT_EQ(GetOsBits(), 32);
}

TEST_F(PlatformBrowser, ReadsThePathValueAndAppendsTheSuffix)
{
    // With no key the result is empty, not the bare suffix, so a caller can test for a browser
    // with empty().
    EXPECT_EQ(FindPlatformBrowser(L"\\TovraExplorer.exe"), L"");

    const std::wstring folder = L"C:\\Program Files\\Tovra浏览器";
    SetPath(REG_SZ, folder.c_str(), DWORD((folder.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(FindPlatformBrowser(L"\\TovraExplorer.exe"), folder + L"\\TovraExplorer.exe");

    // Stored without its terminator: still read as exactly that text.
    SetPath(REG_SZ, folder.c_str(), DWORD(folder.size() * sizeof(wchar_t)));
    EXPECT_EQ(FindPlatformBrowser(L"\\x.exe"), folder + L"\\x.exe");

    // The value holds 260 bytes at most; a longer one, or one that is not text, is no path.
    const std::wstring longPath(10000, L'a');
    // 10000 characters and a terminator are 20002 bytes, far above the limit. The value is refused
    // as a whole; a shortened path would name a different folder.
    SetPath(REG_SZ, longPath.c_str(), DWORD((longPath.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(FindPlatformBrowser(L"\\x.exe"), L"");
    const DWORD number = 42;
    // Four bytes would fit easily, so here it is the type alone that rules the value out.
    SetPath(REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(FindPlatformBrowser(L"\\x.exe"), L"");
}

TEST(SystemHelpers, TempDirAndLocalTime)
{
    const std::wstring temp = GetTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    // A second call must give the same folder, since callers put file names together from it at
    // different times.
    EXPECT_EQ(GetTempDir(), temp);
    EXPECT_NE(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(std::regex_match(Narrow(FormatLocalTime(L"%Y-%m-%d %H:%M:%S")),
                                 std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
    // Without separators the fields must keep their leading zeros, or the text would not have 14
    // digits.
    EXPECT_TRUE(std::regex_match(Narrow(FormatLocalTime(L"%Y%m%d%H%M%S")), std::regex("[0-9]{14}")));
    EXPECT_EQ(FormatLocalTime(L""), L"");

}

// Elevated exactly when the token may act as an administrator: a split token of
// an administrator that was not elevated holds the group for denying only.
TEST(SystemHelpers, ElevationMatchesTheAdministratorsGroupOfTheToken)
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &administrators));
    BOOL member = FALSE;
    // A null token means the one the calling thread runs under, so the answer is about this very
    // process.
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    // Freed before the result is asserted, because a failed ASSERT leaves the test at once and
    // would skip it.
    FreeSid(administrators);
    ASSERT_TRUE(checked);
    EXPECT_EQ(IsElevated(), member != FALSE);
}

// The URL cache holds pages fetched through WinINet; cleaning removes them and
// leaves cookies and history.
TEST(ClearUrlCache, DeletesCachedPagesAndKeepsCookiesAndHistory)
{
    // The tick count makes the URLs new for this run, so entries from an earlier run can't be
    // mistaken for these.
    const std::wstring tag = std::to_wstring(GetTickCount());
    const std::vector<std::wstring> pages = {sim::Url(L"/kefu.html?t=" + tag), sim::Url(L"/bbs.html?t=" + tag)};
    HINTERNET root = InternetOpenW(L"PorticoTests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(root, nullptr);
    for (const std::wstring& page : pages) {
        HINTERNET request = InternetOpenUrlW(root, page.c_str(), nullptr, 0, 0, 0);
        ASSERT_NE(request, nullptr) << Narrow(page);
        char buffer[4096];
        DWORD read = 0;
        // The end is reported as success with zero bytes read, so both results are tested. The
        // page is read to the end because WinINet completes its cached copy only then.
        while (InternetReadFile(request, buffer, sizeof(buffer), &read) && read > 0) {
        }
        InternetCloseHandle(request);
    }
    InternetCloseHandle(root);

    // These are committed below as normal entries, so it is the name, and not the entry type, that
    // marks them as cookie or history.
    std::vector<std::wstring> kept = {sim::Url(L"/Cookie/" + tag), sim::Url(L"/Visited/" + tag)};
    for (const std::wstring& name : kept) {
        wchar_t file[MAX_PATH] = {};
        // WinINet picks the file name here; the file has to be written and closed before the entry
        // is committed with it.
        ASSERT_TRUE(CreateUrlCacheEntryW(name.c_str(), 0, L"txt", file, 0));
        HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(handle, "x", 1, &written, nullptr);
        CloseHandle(handle);
        const FILETIME never = {};
        ASSERT_TRUE(CommitUrlCacheEntryW(name.c_str(), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr,
                                         nullptr));
    }

    // Asking with no buffer can't succeed. An existing entry fails for lack of space and a missing
    // one with another error, so the error code tells whether the URL is cached.
    auto cached = [](const std::wstring& url) {
        DWORD size = 0;
        GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    };
    // The pages must be in the cache at this point, or their absence after cleaning would prove
    // nothing.
    for (const std::wstring& page : pages) ASSERT_TRUE(cached(page)) << Narrow(page);

    ClearUrlCache();

    for (const std::wstring& page : pages) EXPECT_FALSE(cached(page)) << Narrow(page);
    for (const std::wstring& name : kept) EXPECT_TRUE(cached(name)) << Narrow(name);
    // Cleaning leaves these two in place, so the test removes them itself.
    for (const std::wstring& name : kept) DeleteUrlCacheEntryW(name.c_str());
}

}  // namespace
