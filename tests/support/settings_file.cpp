/*
 * Prepares the settings file by plain file calls but reads it back through IniReadString, so that
 * a test can set up exact bytes and still look values up by section and key.
 */
#include "tests/support/settings_file.h"

#include <windows.h>


#include "services/storage.h"

namespace settings_file {

void Remove()
{
    DeleteFileW(GetIniPath().c_str());
}

void Write(const std::string& text)
{
    HANDLE file = CreateFileW(GetIniPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring Read(const wchar_t* section, const wchar_t* key)
{
    return IniReadString(section, key, L"<absent>");
}

}  // namespace settings_file
