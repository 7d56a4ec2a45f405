/*
 * Writes a per-user registry value, named after an executable, that sets the browser control's
 * document mode, unless a value of that name exists. OptInBrowserDocumentMode looks up this
 * process's file name and passes it on; an empty name stops the write.
 */
#include "browser/document_mode.h"

#include <vector>

const wchar_t kBrowserEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

namespace {

// The file name of this process's executable; empty when it cannot be had.
std::wstring ExecutableFileName()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            const std::wstring full(path.data(), length);
            // Without a separator, npos + 1 wraps to 0 and the whole string is kept.
            return full.substr(full.find_last_of(L"\\/") + 1);
        }
        path.resize(path.size() * 2);  // truncated: try a larger buffer
    }
}

}  // namespace

bool OptInBrowserDocumentModeFor(const std::wstring& executableName)
{
    if (executableName.empty()) return false;
    // With null buffers this only tests for the value; a missing key also gives
    // ERROR_FILE_NOT_FOUND, and RegSetKeyValueW then creates it.
    const LONG present = RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, executableName.c_str(), RRF_RT_ANY,
                                      nullptr, nullptr, nullptr);
    if (present != ERROR_FILE_NOT_FOUND) return false;
    const DWORD mode = kBrowserDocumentMode;
    return RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, executableName.c_str(), REG_DWORD, &mode,
                           sizeof(mode)) == ERROR_SUCCESS;
}

void OptInBrowserDocumentMode()
{
    OptInBrowserDocumentModeFor(ExecutableFileName());
}
