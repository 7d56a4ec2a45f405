/*
 * Runs chosen tests in a child of this executable while the user's registry holds the wanted DPI;
 * the change is tied to an object's lifetime, so leaving the function undoes it whether the child
 * passed or not.
 */
#include "tests/support/at_dpi.h"

#include "tests/support/test_env.h"

namespace atdpi {

namespace {

const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// LogPixels set for as long as this lives, then as it was (or absent again).
class CLogPixels {
public:
    explicit CLogPixels(DWORD dpi)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key_, nullptr);
        // The old value must be read before it is overwritten. If the read fails, had_ stays false
        // and the destructor deletes the value instead of writing a 0.
        DWORD size = sizeof(saved_);
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved_), &size) ==
               ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
    }
    ~CLogPixels()
    {
        if (had_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved_), sizeof(saved_));
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    // A copy would restore the value and close the key a second time.
    CLogPixels(const CLogPixels&) = delete;
    CLogPixels& operator=(const CLogPixels&) = delete;

private:
    HKEY key_ = nullptr;
    DWORD saved_ = 0;
    bool had_ = false;
};

}  // namespace

bool RunTestsAtDpi(UINT dpi, const std::string& filter, DWORD timeoutMs)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                                 std::wstring(filter.begin(), filter.end());
    // Has to exist before the child starts, as the child reads the DPI at its start, and lives
    // until the wait is over.
    CLogPixels logPixels(dpi);
    DWORD exitCode = 1;
    return testenv::RunAndWait(command, timeoutMs, &exitCode) && exitCode == 0;
}

UINT ProcessDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return UINT(dpi);
}

}  // namespace atdpi
