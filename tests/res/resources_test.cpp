// Checks the built client executable itself: its PE header, its imports and
// every resource the screens rely on, with the exact ids, texts, sizes and
// image formats.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "res/version.h"
#include "res/resource.h"
#include "tests/support/test_env.h"

namespace {

// Opens the client executable as plain data and compares what it carries with tables written out
// in the tests. The fixture maps the module once for its whole suite, and the resource tests read
// through that shared handle, either with Bytes and String or by handing it to the Windows
// loaders. Inventory supplies the expected PNG pictures and ReadPngHeader extracts the matching
// facts from each stream. The version test asks Windows by file path instead, and the import test
// reads the raw file and walks its PE structures itself. A deliberate change to a resource
// therefore needs the same change in these tables.
const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// The module handle is static, so it is loaded before the first test of the suite and freed after
// the last one. When loading fails, the fatal assertion in SetUp stops each test before its body
// can use a null handle.
class ClientResources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loading as a data file and image resource maps the executable without running its code
        // or resolving its imports. The resource functions accept such a handle, but it can't be
        // used to call into the program.
        module_ = LoadLibraryExW(testenv::ClientExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite()
    {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot open the client executable"; }

    // Bytes of a resource in the Chinese (PRC) language, empty when absent.
    static std::vector<uint8_t> Bytes(const wchar_t* type, const wchar_t* name, WORD language = kChinesePrc)
    {
        HRSRC info = FindResourceExW(module_, type, name, language);
        if (!info) return {};
        HGLOBAL handle = LoadResource(module_, info);
        const uint8_t* data = static_cast<const uint8_t*>(LockResource(handle));
        // The bytes are copied out of the mapped module, so the vector stays valid whatever
        // happens to the mapping later. LockResource only yields a pointer into the module, and
        // nothing has to be unlocked or freed.
        return data ? std::vector<uint8_t>(data, data + SizeofResource(module_, info)) : std::vector<uint8_t>{};
    }

    static std::wstring String(UINT id)
    {
        // The buffer starts zeroed, so an id that has no string comes back as an empty text and
        // fails the comparison. A text longer than 99 characters would be cut to leave room for
        // the terminator.
        wchar_t buffer[100] = {};
        LoadStringW(module_, id, buffer, 100);
        return buffer;
    }

    static HMODULE module_;
};

HMODULE ClientResources::module_ = nullptr;

uint32_t BigEndian32(const uint8_t* p)
{
    // Each byte is widened before its shift so that the top byte can't run into the sign bit of an
    // int. The bytes 00 00 04 D9 give 4 * 256 + 217 = 1241.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Other takes in everything the inventory doesn't expect, such as true colour with an alpha
// channel or 16 bits per channel, so such a picture fails the format comparison.
enum class PngFormat { Rgb, Palette, PaletteWithAlpha, Other };

struct PngHeader {
    uint32_t width = 0, height = 0;
    PngFormat format = PngFormat::Other;
};

// Reads the size and the format class of a PNG stream; false when it is not one.
bool ReadPngHeader(const std::vector<uint8_t>& png, PngHeader* header)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the 8 of the signature plus one complete IHDR chunk: 4 for the length, 4 for
    // the type, 13 of data and 4 of checksum. This bound covers the fixed offsets read below, up
    // to 25.
    if (png.size() < 33 || std::memcmp(png.data(), kSignature, 8) != 0) return false;
    if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
    header->width = BigEndian32(png.data() + 16);
    header->height = BigEndian32(png.data() + 20);
    const uint8_t bitDepth = png[24], colourType = png[25];
    bool transparency = false;
    // Walks the chunks from just behind the signature, because transparency is declared in a chunk
    // of its own and not in IHDR. A chunk takes 12 bytes besides its data, so IHDR with 13 bytes
    // of data moves the position from 8 to 33. The loop condition keeps the 8 bytes of length and
    // type inside the stream.
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = BigEndian32(png.data() + at);
        if (std::memcmp(png.data() + at + 4, "tRNS", 4) == 0) transparency = true;
        if (std::memcmp(png.data() + at + 4, "IEND", 4) == 0) break;
        at += 12 + size_t(length);
    }
    // True colour counts as Rgb only at 8 bits per channel and without tRNS. A palette picture is
    // accepted at whatever bit depth, and tRNS decides between its two classes. Whatever matches
    // neither keeps the default Other, and the function still returns true because the stream is a
    // PNG.
    if (bitDepth == 8 && colourType == 2 && !transparency) header->format = PngFormat::Rgb;
    else if (colourType == 3) header->format = transparency ? PngFormat::PaletteWithAlpha : PngFormat::Palette;
    return true;
}

struct SkinImage {
    int id;
    uint32_t width, height;
    PngFormat format;
};

// Builds the complete list of expected pictures: 45 at 100 %, then the same 45 at each of the two
// larger scales, 135 in all. The skin test also compares the set of ids, so a picture added to the
// executable must be entered here too.
std::vector<SkinImage> Inventory()
{
    std::vector<SkinImage> images = {{IDP_BACKDROP, 1241, 680, PngFormat::PaletteWithAlpha},
                                     {IDP_KEY_TILE, 29, 30, PngFormat::Rgb}};
    // The format defaults to Rgb, so only the groups that use a palette name theirs.
    auto add = [&](std::initializer_list<int> ids, uint32_t w, uint32_t h, PngFormat format = PngFormat::Rgb) {
        for (int id : ids) images.push_back({id, w, h, format});
    };
    add({184, 185, 205, 206, 209, 210, 224, 225}, 27, 27);
    add({186, 187, 207, 208}, 28, 27);
    add({188, 189}, 32, 30, PngFormat::PaletteWithAlpha);
    add({192, 193}, 32, 30, PngFormat::Palette);
    add({190, 191, 194, 195, 198, 199, 200, 201}, 147, 51);
    add({196, 197, 226, 227}, 134, 48);
    add({202, 203, 211, 212, 213, 214, 215, 216, 217, 218}, 38, 18);
    add({204}, 25, 25);
    add({219, 221}, 1500, 27);
    add({222}, 3, 359);
    add({223}, 469, 4);
    // Each picture again as drawn for 150 % and 200 %: the same format, its
    // size scaled and rounded half up.
    const size_t drawnAt100 = images.size();
    for (int set : {IDP_SET_150, IDP_SET_200}) {
        for (size_t i = 0; i < drawnAt100; ++i) {
            // A copy is taken because push_back may move the vector's storage, which would leave a
            // reference into it dangling.
            SkinImage scaled = images[i];
            scaled.id = IDP_AT_SCALE(scaled.id, set);
            // The factor is (2 + set) / 2, so set 1 means 150 % and set 2 means 200 %. Adding 1
            // before the integer division rounds a half up: a width of 29 becomes (87 + 1) / 2 =
            // 44 at 150 % and (116 + 1) / 2 = 58 at 200 %.
            scaled.width = (scaled.width * (2 + set) + 1) / 2;
            scaled.height = (scaled.height * (2 + set) + 1) / 2;
            images.push_back(scaled);
        }
    }
    return images;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    // A resource name is either a number packed into the pointer or a real text. Only the numbers
    // go into the set, since a text has no id to compare. Returning TRUE keeps the enumeration
    // going.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::set<int>*>(param)->insert(int(LOWORD(name)));
    return TRUE;
}

// The texts are read the way a program reads them, and the language is checked separately on the
// raw blocks. Blocks are numbered from 1, hence the division plus one: ids 0 to 15 sit in block 1
// and ids 16 to 31 in block 2.
TEST_F(ClientResources, StringsCarryTheExactTexts)
{
    EXPECT_EQ(String(IDS_APP_TITLE), L"Tovra铁砧王庭");
    EXPECT_EQ(String(IDS_WINDOW_CLASS), L"NimboPortico");
    // String tables are stored in blocks of 16; both ids sit in Chinese (PRC) blocks.
    EXPECT_FALSE(Bytes(RT_STRING, MAKEINTRESOURCEW(IDS_APP_TITLE / 16 + 1)).empty());
    EXPECT_FALSE(Bytes(RT_STRING, MAKEINTRESOURCEW(IDS_WINDOW_CLASS / 16 + 1)).empty());
}

TEST_F(ClientResources, MenusHoldTheirCommands)
{
    struct Item {
        UINT id;
        const wchar_t* text;
    };
    // Items are listed in the order in which they appear in the popup. Id 0 with an empty text
    // stands for a separator, and the part of a text behind the tab is the shortcut shown at the
    // right edge.
    struct Case {
        int menu;
        const wchar_t* popupTitle;  // nullptr: not checked
        std::vector<Item> items;
    };
    const Case cases[] = {
        {IDM_GAME_SETTINGS,
         nullptr,
         {{ID_SETTINGS_REFRESH, L"刷新"},
          {ID_SETTINGS_CLEAR_CACHE, L"清理缓存"},
          {0, L""},
          {ID_SETTINGS_FULL_SCREEN, L"全屏\tF11"},
          {ID_SETTINGS_ZOOM_IN, L"放大\tCtrl++"},
          {ID_SETTINGS_ZOOM_OUT, L"缩小\tCtrl+-"},
          {ID_SETTINGS_ZOOM_RESET, L"实际大小\tCtrl+0"},
          {0, L""},
          {ID_SETTINGS_MUTE, L"静音"},
          {ID_SETTINGS_MUTE_HIDDEN, L"最小化时静音"},
          {ID_SETTINGS_HIDE, L"隐藏游戏"}}},
        {IDM_TRAY, L"铁砧王庭", {{ID_TRAY_OPEN, L"打开"}, {ID_TRAY_EXIT, L"退出"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(c.menu));
        ASSERT_NE(menu, nullptr);
        // Each menu resource is a bar with exactly one popup, and that popup holds the commands.
        // The count of its items is asserted before the loop, so a missing or extra entry ends the
        // test instead of comparing shifted rows.
        ASSERT_EQ(GetMenuItemCount(menu), 1);
        wchar_t text[64] = {};
        if (c.popupTitle) {
            GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
            EXPECT_STREQ(text, c.popupTitle);
        }
        HMENU popup = GetSubMenu(menu, 0);
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(GetMenuItemCount(popup), int(c.items.size()));
        for (int i = 0; i < int(c.items.size()); ++i) {
            EXPECT_EQ(GetMenuItemID(popup, i), c.items[i].id);
            GetMenuStringW(popup, i, text, 64, MF_BYPOSITION);
            EXPECT_STREQ(text, c.items[i].text);
        }
        // Destroying the bar destroys its popup as well, so the popup handle needs no call of its
        // own.
        DestroyMenu(menu);
    }
}

TEST_F(ClientResources, IconHasEverySize)
{
#pragma pack(push, 2)
    // One entry of an icon group as it lies in the resource. Packing to 2 bytes makes it 14 bytes
    // long; with default alignment it would grow to 16 and the entries behind the first would be
    // read from the wrong place.
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    std::vector<uint8_t> group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_GAME));
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // The group starts with three 16-bit words, of which the third, at offset 4, is the count.
    // With four entries the resource must be 6 + 4 * 14 = 62 bytes, which also shows that the loop
    // below stays within it.
    ASSERT_EQ(group.size(), 6u + count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const GroupEntry* entry = reinterpret_cast<const GroupEntry*>(group.data() + 6) + i;
        // The width is stored in one byte, so 256 doesn't fit and is written as 0.
        sizes.insert(entry->width ? entry->width : 256);
        EXPECT_EQ(entry->bitCount, 32);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
    for (int size : {16, 32, 48, 256}) {
        // Loading each size checks that the pictures behind the group can be turned into icons,
        // which the group entries alone don't show. The icons are not loaded as shared, so each
        // one has to be destroyed.
        HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_GAME), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) DestroyIcon(icon);
    }
}

TEST_F(ClientResources, EverySkinImageHasItsSizeAndFormat)
{
    std::set<int> expected;
    for (const SkinImage& image : Inventory()) {
        SCOPED_TRACE(image.id);
        // The id is noted before the assertions, and the finished set is compared with the ids
        // found in the module. That catches a picture nobody listed, while the loop catches a
        // listed one that is missing or different.
        expected.insert(image.id);
        std::vector<uint8_t> png = Bytes(L"PNG", MAKEINTRESOURCEW(image.id));
        ASSERT_FALSE(png.empty()) << "missing in Chinese (PRC)";
        PngHeader header;
        ASSERT_TRUE(ReadPngHeader(png, &header));
        EXPECT_EQ(header.width, image.width);
        EXPECT_EQ(header.height, image.height);
        // The formats are compared as integers so that a mismatch prints readable numbers.
        EXPECT_EQ(int(header.format), int(image.format));
    }
    std::set<int> present;
    EnumResourceNamesW(module_, L"PNG", CollectName, reinterpret_cast<LONG_PTR>(&present));
    EXPECT_EQ(present, expected) << "the executable holds PNG ids beyond the inventory";
}

TEST_F(ClientResources, KeyTileBitmapIs24Bit)
{
    std::vector<uint8_t> dib = Bytes(RT_BITMAP, MAKEINTRESOURCEW(IDB_KEY_TILE));
    // A bitmap resource has no file header, so the data begins directly with the BITMAPINFOHEADER.
    ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
    const BITMAPINFOHEADER* info = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    EXPECT_EQ(info->biWidth, 29);
    // The height is negative when the rows are stored from top to bottom, so only its magnitude is
    // compared.
    EXPECT_EQ(std::abs(info->biHeight), 30);
    EXPECT_EQ(info->biBitCount, 24);
}

TEST_F(ClientResources, VersionMatchesTheClientVersion)
{
    const std::wstring path = testenv::ClientExePath();
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves the block empty and stops
    // the test at the next line.
    std::vector<uint8_t> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first, so this is major 3 and minor 0. Together with the zero
    // below it the file version is 3.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 3));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(CLIENT_VERSION, 3000);
    // Ties the four parts of the version resource to the number used in the code: 3 * 1000 + 0 *
    // 100 + 0 * 10 + 0 = 3000. A new version must change both together, along with the literal
    // values above.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS) * 1000 + LOWORD(fixed->dwFileVersionMS) * 100 +
                  HIWORD(fixed->dwFileVersionLS) * 10 + LOWORD(fixed->dwFileVersionLS),
              CLIENT_VERSION);
}

// The manifest is looked up as language neutral, unlike the other resources. Its text is searched
// for exact pieces, so a change of quotes or spacing inside one of them fails the test even if the
// XML means the same. An absent manifest gives an empty text and fails each check.
TEST_F(ClientResources, ManifestRunsAsInvokerWithCommonControls6AndPerMonitorDpi)
{
    std::vector<uint8_t> manifest =
        Bytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);  // Windows 7
    EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // Windows 10 and 11
    // Per-monitor v2, then per-monitor, then (Windows 7 reads only "true") the system's DPI.
    EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(text.find("http://schemas.microsoft.com/SMI/2016/WindowsSettings"), std::string::npos);
}

// The PE header: 32-bit Intel, GUI subsystem, and only DLLs that every Windows has.
TEST(ClientExecutable, IsA32BitGuiProgramImportingSystemDllsOnly)
{
    HANDLE file = CreateFileW(testenv::ClientExePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> image(GetFileSize(file, nullptr));
    DWORD read = 0;
    ReadFile(file, image.data(), DWORD(image.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_EQ(read, image.size());

    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // The file is read as it lies on disk and not mapped by the loader, so the NT headers are
    // found through e_lfanew and addresses inside the image must be translated before use.
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // Map relative addresses to file offsets through the section table.
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    // For a section at address 0x1000 whose data starts at file offset 0x400, address 0x1234
    // becomes 0x234 + 0x400 = 0x634. The larger of the two sizes counts as the section's extent,
    // because either can exceed the other.
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0;
    };
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(imports.VirtualAddress, 0u);
    wchar_t systemDir[MAX_PATH] = {};
    GetSystemDirectoryW(systemDir, MAX_PATH);
    int count = 0;
    // The import table has no count of its own here; a descriptor whose Name is 0 ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + offsetOf(imports.VirtualAddress));
         entry->Name != 0; ++entry, ++count) {
        const std::string name = reinterpret_cast<const char*>(image.data() + offsetOf(entry->Name));
        SCOPED_TRACE(name);
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // the prefix "lib", as in the runtime DLLs of MinGW.
        EXPECT_NE(name.rfind("lib", 0), 0u) << "a runtime DLL of the compiler is imported";
        const std::wstring path = std::wstring(systemDir) + L"\\" + std::wstring(name.begin(), name.end());
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "not a system DLL";
    }
    // Without this an empty import table would pass, since the loop would have checked nothing.
    EXPECT_GT(count, 0);
}

}  // namespace
