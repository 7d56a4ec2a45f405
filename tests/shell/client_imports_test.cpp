// The client's own executable, read as a file: the DLLs that the login screen's
// first picture does not need are loaded on first use, and every function the
// client takes from them is one that DLL has.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tests/support/test_env.h"

namespace {

// The DLLs imported to be loaded on first use, and what they serve.
const char* const kLoadedOnFirstUse[] = {
    "wininet.dll",   // the platform's hosts
    "iphlpapi.dll",  // the network adapters of the machine's identity
    "oleaut32.dll",  // the page's automation types
    "shlwapi.dll",   // the shell's light helpers
};
// The updater's signature and its certificates, which its code loads when it first judges an updater.
const char* const kLoadedByTheirCode[] = {"wintrust.dll", "crypt32.dll"};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The executable's bytes, with its RVAs turned into offsets through its sections.
class CImageFile {
public:
    explicit CImageFile(const std::wstring& path) : bytes_(testenv::ReadFileBytes(path))
    {
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        nt_ = At<IMAGE_NT_HEADERS32>(size_t(dos->e_lfanew));
        if (!nt_ || nt_->Signature != IMAGE_NT_SIGNATURE) nt_ = nullptr;
    }

    bool Valid() const { return nt_ != nullptr; }

    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }

    template <typename T>
    const T* AtRva(DWORD rva) const
    {
        const auto* section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData)
                return At<T>(section->PointerToRawData + (rva - section->VirtualAddress));
        }
        return nullptr;
    }

    std::string StringAtRva(DWORD rva) const
    {
        const char* text = AtRva<char>(rva);
        if (!text) return std::string();
        const size_t room = bytes_.size() - size_t(text - bytes_.data());
        return std::string(text, strnlen(text, room));
    }

private:
    template <typename T>
    const T* At(size_t offset) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    std::string bytes_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST(ClientImports, TheDllsTheFirstPictureDoesNotNeedLoadOnFirstUse)
{
    const CImageFile image(testenv::ClientExePath());
    ASSERT_TRUE(image.Valid());

    std::set<std::string> atStart;
    const IMAGE_DATA_DIRECTORY& imports = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* entry = image.AtRva<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); entry && entry->Name; ++entry)
        atStart.insert(Lower(image.StringAtRva(entry->Name)));
    ASSERT_TRUE(atStart.count("user32.dll"));

    // Each delay-import record: the DLL's name, and the names of what is taken from it.
    std::set<std::string> onFirstUse;
    const IMAGE_DATA_DIRECTORY& delayed = image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    for (auto* entry = image.AtRva<IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress); entry && entry->DllNameRVA;
         ++entry) {
        const std::string dll = Lower(image.StringAtRva(entry->DllNameRVA));
        onFirstUse.insert(dll);
        HMODULE module = LoadLibraryA(dll.c_str());
        ASSERT_TRUE(module) << dll;
        int functions = 0;
        for (auto* thunk = image.AtRva<IMAGE_THUNK_DATA32>(entry->ImportNameTableRVA); thunk && thunk->u1.AddressOfData;
             ++thunk, ++functions) {
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) continue;
            const std::string name = image.StringAtRva(thunk->u1.AddressOfData + sizeof(WORD));
            EXPECT_TRUE(GetProcAddress(module, name.c_str())) << dll << " has no " << name;
        }
        EXPECT_GT(functions, 0) << dll;
    }
    for (const char* dll : kLoadedOnFirstUse) {
        EXPECT_TRUE(onFirstUse.count(dll)) << dll << " is not loaded on first use (was the client linked by ld.lld?)";
        EXPECT_FALSE(atStart.count(dll)) << dll << " is loaded before the client starts";
    }
    for (const char* dll : kLoadedByTheirCode) EXPECT_FALSE(atStart.count(dll) || onFirstUse.count(dll)) << dll;
}

}  // namespace
