// The fingerprint parsers with tables of device data; the adapter rules against
// real registry entries; the processor id and the device reads on this machine.

#include <gtest/gtest.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "stats/machine_identity.h"
#include "tests/support/test_env.h"
#include "tests/stats/this_machine.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? char(c) : '?';
    return narrow;
}

// A drive's IDENTIFY text: two characters per word, the first in the high byte.
std::vector<WORD> IdentifyWords(const std::string& text)
{
    std::string padded = text;
    // Pads with spaces or cuts to exactly the size of the field, so the length is even and
    // padded[i + 1] stays in range. "AB" becomes 0x4142 followed by words of 0x2020.
    padded.resize(kIdentifySerialWords * 2, ' ');
    std::vector<WORD> words;
    for (size_t i = 0; i < padded.size(); i += 2)
        words.push_back(WORD(BYTE(padded[i]) << 8 | BYTE(padded[i + 1])));
    return words;
}

TEST(SwapIdentifyString, ReadsHighByteFirstAndDropsEverySpace)
{
    struct Case {
        std::string field;
        std::wstring serial;
    };
    // A byte from 0x80 up arrives sign-extended, so 0xB2 becomes 0xFFB2 rather than 0x00B2. Spaces
    // go wherever they stand, not just at the ends. The split literals keep a following C from
    // being read as another hex digit of the escape.
    const Case cases[] = {
        {"  WD-WCAV1234 5678  ", L"WD-WCAV12345678"},
        {"S1ZNNEAD123456", L"S1ZNNEAD123456"},
        {"12345678901234567890", L"12345678901234567890"},
        {"", L""},
        {"AB\xB2\xFF" "C", L"AB\xFFB2\xFFFF" L"C"},
        {"\x80\x7F", L"\xFF80\x7F"},
        // A zero byte ends the text as a terminator would.
        {std::string("ABC\0DEF", 7), L"ABC"},
        {std::string("\0ABC", 4), L""},
    };
    for (const Case& c : cases) {
        const std::vector<WORD> words = IdentifyWords(c.field);
        EXPECT_EQ(SwapIdentifyString(words.data()), c.serial) << c.field;
    }
}

TEST(SwapIdentifyString, TakesWordsTenToNineteenOfTheDeviceData)
{
    // As the drive returns it: little-endian words, so each pair of bytes reads swapped.
    unsigned char identify[512];
    // The filling is a letter that would survive the decoding, so reading one word too early or
    // too late puts an x into the serial.
    std::memset(identify, 'x', sizeof(identify));
    const char field[] = "  9VMQ6LT2ABCDEFGH  ";
    // Word 10 begins at byte 20. The first character of a pair goes to the higher address, which
    // is the high byte of a little-endian word: identify[21] is field[0] and identify[20] is
    // field[1].
    for (int i = 0; i < 20; i += 2) {
        identify[20 + i] = BYTE(field[i + 1]);
        identify[20 + i + 1] = BYTE(field[i]);
    }
    EXPECT_EQ(SerialFromIdentifyData(identify), L"9VMQ6LT2ABCDEFGH");
}

TEST(DecodeHexSerial, SwapsThePairsOfEachGroupOfFour)
{
    struct Case {
        std::string hex;
        std::wstring serial;
    };
    // In each group the second pair of digits gives the first character. "4G41" holds 0x40, as G
    // counts as 0, and 0x41, and so reads A@. In "20410030" the groups give 0x41, 0x20 and 0x30,
    // 0x00; the space and the zero drop out, leaving A0.
    const Case cases[] = {
        // The pairs 34 and 57: byte 0x57 first, then 0x34.
        {"3457", L"W4"},
        {"34573457", L"W4W4"},
        {"6a4B", L"Kj"},
        {"2020574420205733", L"DW3W"},
        // Bytes 0 and 0x20 are dropped wherever they are.
        {"20410030", L"A0"},
        {"00000000", L""},
        // A character that is no hex digit counts as 0.
        {"4G41", L"A@"},
        {"zz41", L"A"},
        {"C1B2", L"\xFFB2\xFFC1"},
        // A last group of fewer than four characters is not read.
        {"414243", L"BA"},
        {"414", L""},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeHexSerial(c.hex), c.serial) << c.hex;

    // At most 63 characters: the 64th would be the "A" of the 32nd group.
    std::string longHex;
    std::wstring expected;
    for (int i = 0; i < 50; ++i) longHex += "4142";
    for (int i = 0; i < 31; ++i) expected += L"BA";
    EXPECT_EQ(DecodeHexSerial(longHex), expected + L"B");
}

TEST(DecodeMediaSerial, TakesEveryFourthByteAndDropsSpaces)
{
    struct Case {
        std::string text;
        std::wstring serial;
    };
    // Positions 0, 4, 8 and so on count, whatever lies between. In the third case these are A, B,
    // a space and C, at 0, 4, 8 and 12; the space takes up its position but leaves no character,
    // hence ABC.
    const Case cases[] = {
        {"A...B...C...", L"ABC"},
        {"A...B...C", L"ABC"},
        {"A.. B...  ..C", L"ABC"},
        {" ...Z", L"Z"},
        {"\xE9...1", L"\xFFE9" L"1"},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeMediaSerial(c.text), c.serial) << c.text;

    EXPECT_EQ(DecodeMediaSerial(std::string(400, 'M')), std::wstring(kMaxDiskSerialLength, L'M'));
}

// A storage device descriptor as a driver returns it, the serial at offset.
std::vector<unsigned char> Descriptor(DWORD offset, const std::string& serial, size_t size = 256)
{
    std::vector<unsigned char> data(size, 0);
    std::memcpy(data.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), &offset, sizeof(offset));
    // An offset at or past the end copies nothing, so the table can claim offsets such as
    // 0x7FFFFFF0 without this helper writing outside its own buffer.
    if (offset < size) std::memcpy(data.data() + offset, serial.data(), std::min<size_t>(serial.size(), size - offset));
    return data;
}

TEST(SerialFromDeviceDescriptor, ReadsOnlyInsideWhatTheDeviceReturned)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        DWORD returned;
        // Whether the answer contained a place for a serial. An empty or unusable serial still
        // counts as found; IsAcceptedSerial is a separate check.
        bool found;
        std::wstring serial;
    };
    // SerialNumberOffset lies at byte 24, so an answer of 24 bytes ends just before it. With 68
    // bytes returned and the serial at 64, one group, 4142, is left and gives BA. The plain-text
    // serial shows the hex decoding at work: its group "1234" is 0x12 and 0x34 and comes out as
    // the character 4 followed by 0x12, while spaces and letters beyond F count as 0 and drop out
    // where they fill a whole byte.
    const Case cases[] = {
        {"serial after the header", Descriptor(64, "3457"), 256, true, L"W4"},
        {"no serial", Descriptor(0, ""), 256, false, L""},
        {"offset at the end", Descriptor(256, ""), 256, false, L""},
        {"offset far outside", Descriptor(0x7FFFFFF0, ""), 256, false, L""},
        {"offset past a short answer", Descriptor(64, "3457"), 64, false, L""},
        {"answer without the offset field", Descriptor(64, "3457"), 24, false, L""},
        {"unterminated at the end of the answer", Descriptor(248, "41424344", 256), 256, true, L"BADC"},
        {"cut by the returned count", Descriptor(64, "414243444546"), 68, true, L"BA"},
        // Whatever the driver reports goes through the hex decoding, as the
        // platform computes it: a serial reported as plain text gives no
        // accepted entry (the media serial is asked for then).
        {"the serial hex-encoded", Descriptor(64, "4457572d414331563332353437362038"), 256, true,
         L"WD-WCAV12345678"},
        {"the serial as plain text", Descriptor(64, "     WD-WCAV12345678"), 256, true,
         L"\xFFD0\xFFA0\x0C" L"4\x12" L"xV"},
        {"plain text of hex digits", Descriptor(64, "12AB"), 256, true, L"\xFFAB\x12"},
        {"text, then hex", Descriptor(64, "WD-W4457"), 256, true, L"\rWD"},
        {"a leading space", Descriptor(64, " 4457572d4143"), 256, true, L"E\x04" L"ru\x14\xFFD4"},
        {"empty", Descriptor(64, ""), 256, true, L""},
    };
    for (const Case& c : cases) {
        std::wstring serial;
        EXPECT_EQ(SerialFromDeviceDescriptor(c.data.data(), c.returned, serial), c.found) << c.what;
        EXPECT_EQ(serial, c.serial) << c.what;
    }
}

TEST(SerialFromMediaSerialData, ReadsTheTextAfterItsHeaderInsideTheAnswer)
{
    std::vector<unsigned char> data(64, 0);
    std::memcpy(data.data() + 16, "W...D...1...", 12);
    std::wstring serial;
    EXPECT_TRUE(SerialFromMediaSerialData(data.data(), 64, serial));
    EXPECT_EQ(serial, L"WD1");
    // 21 bytes reach just past the D at position 4 of the text, which begins at byte 16: W and D
    // are inside, the 1 is not.
    EXPECT_TRUE(SerialFromMediaSerialData(data.data(), 21, serial));
    EXPECT_EQ(serial, L"WD");

    std::wstring untouched = L"keep";
    // 16 bytes are the header alone. Without any text the function returns false and leaves the
    // caller's string as it was, so an earlier result is not lost.
    EXPECT_FALSE(SerialFromMediaSerialData(data.data(), 16, untouched));
    EXPECT_FALSE(SerialFromMediaSerialData(data.data(), 0, untouched));
    EXPECT_EQ(untouched, L"keep");

    // No terminator anywhere: the text ends with the answer.
    std::vector<unsigned char> full(32, 'Q');
    EXPECT_TRUE(SerialFromMediaSerialData(full.data(), 32, serial));
    EXPECT_EQ(serial, L"QQQQ");
}

TEST(IsAcceptedSerial, NeedsAnAsciiLetterOrDigitFirst)
{
    struct Case {
        std::wstring serial;
        bool accepted;
    };
    // The first character decides; a hyphen may follow, as in WD-1, but not lead. Letters outside
    // ASCII are refused, among them the full-width A, U+FF21. So is 0xFFB2, which is what the
    // decoding makes of a byte 0xB2.
    const Case cases[] = {
        {L"WD-1", true}, {L"z", true}, {L"0", true},     {L"9x", true},        {L"-WD", false},
        {L"", false},    {L" A", false}, {L"\xFFB2", false}, {L"\x00E9t", false}, {L"\xFF21", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptedSerial(c.serial), c.accepted) << Narrow(c.serial);
}

void SetVxdSerial(VxdIdeInfo& info, int disk, const std::string& text)
{
    const std::vector<WORD> words = IdentifyWords(text);
    std::memcpy(&info.identify[disk][10], words.data(), words.size() * sizeof(WORD));
}

TEST(AddVxdSerials, TakesDisksThatArePresentOnAPresentController)
{
    VxdIdeInfo info = {};
    info.controllers[0] = 1;
    info.controllers[2] = 1;
    const char* serials[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    for (int disk = 0; disk < 8; ++disk) SetVxdSerial(info, disk, serials[disk]);
    // Controller n carries disks 2n and 2n + 1. Disk 5 is on controller 2 and is taken; disk 2 is
    // marked present, but its controller 1 is not. Disks 3, 4, 6 and 7 have serials but no mark,
    // so a serial alone adds nothing.
    info.disks[1] = info.disks[2] = info.disks[5] = info.disks[0] = 1;  // disk 2 sits on controller 1

    std::vector<std::wstring> list;
    AddVxdSerials(info, list);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"D0", L"D1", L"D5"}));

    // The list ends at 32 entries.
    std::vector<std::wstring> full(kMaxDiskSerials - 1, L"x");
    AddVxdSerials(info, full);
    EXPECT_EQ(full.size(), kMaxDiskSerials);
    EXPECT_EQ(full.back(), L"D0");
}

TEST(ComposeMachineIdText, JoinsThePiecesThatWereFound)
{
    const IdPiece cpu = {true, L"000306C3-00100800-7FFAFBFF-BFEBFBFF"};
    const IdPiece disk = {true, L"WD-WCAV12345678"};
    const IdPiece adapter = {true, L"001A2BC3D4EF"};
    const IdPiece none;
    const IdPiece blankDisk = {true, L""};
    const IdPiece staleCpu = {false, L"stale"};

    const std::wstring all = ComposeMachineIdText(cpu, disk, adapter);
    EXPECT_EQ(all, cpu.text + disk.text + adapter.text);
    // The processor id has four groups of 8 digits with 3 hyphens, which is 35, and the adapter
    // address has two digits for each of its 6 bytes. Nothing is put between the pieces.
    EXPECT_EQ(all.size(), 35 + disk.text.size() + 12);

    struct Case {
        IdPiece cpu, disk, adapter;
        std::wstring text;
    };
    const Case cases[] = {
        {none, disk, adapter, disk.text + adapter.text},
        {cpu, none, adapter, cpu.text + adapter.text},
        {cpu, disk, none, cpu.text + disk.text},
        {none, none, adapter, adapter.text},
        {none, none, none, L""},
        // A disk that answered with a blank serial still counts as found.
        {cpu, blankDisk, adapter, cpu.text + adapter.text},
        // A piece not found contributes nothing even if it holds text.
        {staleCpu, disk, adapter, disk.text + adapter.text},
    };
    for (const Case& c : cases) EXPECT_EQ(ComposeMachineIdText(c.cpu, c.disk, c.adapter), c.text);
}

TEST(FormatIdText, GivesUpperCaseHexWithLeadingZeros)
{
    EXPECT_EQ(FormatCpuIdText(0x000306C3, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF), L"000306C3-00100800-7FFAFBFF-BFEBFBFF");
    EXPECT_EQ(FormatCpuIdText(0, 1, 0xA, 0xFFFFFFFF), L"00000000-00000001-0000000A-FFFFFFFF");
    const BYTE address[6] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xEF};
    EXPECT_EQ(FormatAdapterAddress(address), L"001A2BC3D4EF");
}

TEST(Md5Hex, MatchesTheRfc1321TestSuite)
{
    struct Case {
        std::wstring text;
        std::wstring digest;
    };
    // These texts are ASCII, so their bytes are the same in the Windows ANSI code pages and the
    // published digests apply. What the conversion does to other characters is left to the next
    // test.
    const Case cases[] = {
        {L"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {L"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {L"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {L"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {L"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {L"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.text), c.digest) << Narrow(c.text);
}

TEST(Md5Hex, DigestsTheAnsiBytesOfChineseText)
{
    // The digest depends on the system's ANSI code page, so under another one the expected values
    // would be wrong; the test stops here instead of reporting false mismatches.
    ASSERT_EQ(GetACP(), 936u);
    // "中文" is D6 D0 CE C4 in code page 936; its UTF-16 or UTF-8 bytes would give other digests.
    EXPECT_EQ(Md5Hex(L"中文"), L"bcce109775e8e1972e9f5fcda3e12895");
    EXPECT_EQ(Md5Hex(L"机器标识"), L"ec721b2eaeea16c7b49f2b60e538ec2b");
}

// ---- Adapters against real connection entries ----

const wchar_t kConnections[] =
    L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// Describes one connection entry for AdapterRegistry::AddEntry. The guid is a narrow string
// because AdapterName in IP_ADAPTER_INFO is one, and the two have to match for the entry to be
// found.
struct AdapterEntry {
    const char* guid;
    const wchar_t* pnpInstanceId;  // null: no value
    const DWORD* mediaSubType;     // null: no value
};

// These tests write to the machine's real list of connections, because the functions under test
// take no registry path and look there themselves. AddEntry therefore notes its keys for TearDown,
// which runs after a failed ASSERT too.
class AdapterRegistry : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::wstring& key : created_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }

    void AddEntry(const AdapterEntry& entry)
    {
        const std::wstring guid(entry.guid, entry.guid + std::strlen(entry.guid));
        const std::wstring adapterKey = kConnections + guid;
        // Noted before the key is created, so that a partly created entry is removed as well. The
        // adapter's own key is noted, not its Connection subkey, so both go.
        created_.push_back(adapterKey);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (adapterKey + L"\\Connection").c_str(), 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (entry.pnpInstanceId) {
            RegSetValueExW(key, L"PnpInstanceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.pnpInstanceId),
                           DWORD((wcslen(entry.pnpInstanceId) + 1) * sizeof(wchar_t)));
        }
        if (entry.mediaSubType) {
            RegSetValueExW(key, L"MediaSubType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(entry.mediaSubType),
                           sizeof(DWORD));
        }
        RegCloseKey(key);
    }

    static IP_ADAPTER_INFO Adapter(const char* guid, UINT type, BYTE lastAddressByte = 0)
    {
        // Zeroing leaves Next null, so the adapter ends a list until a test links it, and it
        // supplies the terminator that strncpy omits when a name fills the room given.
        IP_ADAPTER_INFO adapter = {};
        std::strncpy(adapter.AdapterName, guid, sizeof(adapter.AdapterName) - 1);
        adapter.Type = type;
        adapter.AddressLength = 6;
        const BYTE address[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, lastAddressByte};
        std::memcpy(adapter.Address, address, sizeof(address));
        return adapter;
    }

private:
    std::vector<std::wstring> created_;
};

const DWORD kWiredSubType = 1;
const DWORD kWirelessSubType = 2;
const UINT kWirelessType = 71;

TEST_F(AdapterRegistry, WiredPciRuleBeforeAndSinceVista)
{
    struct Case {
        const char* what;
        AdapterEntry entry;
        UINT type;
        bool vistaOrLater;
        bool wired;
    };
    // Two rules share the demand for an instance id beginning with PCI in any letter case. Since
    // Vista the adapter type must also be Ethernet; before Vista MediaSubType must be 1 and the
    // type is not asked, as the entry ending in A008 shows with a wireless type that passes. Each
    // case has its own guid, so no value of an earlier entry remains to affect it.
    const Case cases[] = {
        {"Ethernet on PCI", {"{0D1E0001-0000-4000-8000-00000000A001}", L"PCI\\VEN_8086&DEV_100E\\3&1", nullptr},
         MIB_IF_TYPE_ETHERNET, true, true},
        {"any letter case of pci", {"{0D1E0001-0000-4000-8000-00000000A002}", L"pCi\\VEN_10EC", nullptr},
         MIB_IF_TYPE_ETHERNET, true, true},
        {"wireless on PCI", {"{0D1E0001-0000-4000-8000-00000000A003}", L"PCI\\VEN_168C", nullptr}, kWirelessType,
         true, false},
        {"Ethernet on USB", {"{0D1E0001-0000-4000-8000-00000000A004}", L"USB\\VID_0B95", nullptr},
         MIB_IF_TYPE_ETHERNET, true, false},
        {"no instance id", {"{0D1E0001-0000-4000-8000-00000000A005}", nullptr, &kWiredSubType},
         MIB_IF_TYPE_ETHERNET, true, false},
        {"instance id too short", {"{0D1E0001-0000-4000-8000-00000000A006}", L"PC", nullptr}, MIB_IF_TYPE_ETHERNET,
         true, false},
        {"since Vista the subtype is not asked",
         {"{0D1E0001-0000-4000-8000-00000000A007}", L"PCI\\VEN_8086", &kWirelessSubType}, MIB_IF_TYPE_ETHERNET,
         true, true},
        {"before Vista subtype 1 decides",
         {"{0D1E0001-0000-4000-8000-00000000A008}", L"PCI\\VEN_8086", &kWiredSubType}, kWirelessType, false, true},
        {"before Vista another subtype",
         {"{0D1E0001-0000-4000-8000-00000000A009}", L"PCI\\VEN_8086", &kWirelessSubType}, MIB_IF_TYPE_ETHERNET,
         false, false},
        {"before Vista no subtype", {"{0D1E0001-0000-4000-8000-00000000A00A}", L"PCI\\VEN_8086", nullptr},
         MIB_IF_TYPE_ETHERNET, false, false},
        {"before Vista not on PCI", {"{0D1E0001-0000-4000-8000-00000000A00B}", L"USB\\VID_0B95", &kWiredSubType},
         MIB_IF_TYPE_ETHERNET, false, false},
    };
    for (const Case& c : cases) {
        AddEntry(c.entry);
        EXPECT_EQ(IsWiredPciAdapter(Adapter(c.entry.guid, c.type), c.vistaOrLater), c.wired) << c.what;
    }

    // An adapter without a connection entry is not wired PCI, whatever its type.
    const IP_ADAPTER_INFO unknown = Adapter("{0D1E0001-0000-4000-8000-00000000AFFF}", MIB_IF_TYPE_ETHERNET);
    EXPECT_FALSE(IsWiredPciAdapter(unknown, true));
    EXPECT_FALSE(IsWiredPciAdapter(unknown, false));
}

TEST_F(AdapterRegistry, PrefersTheFirstWiredPciAdapterElseTheFirstOne)
{
    // Entries that read the same under both rules, so the test holds on any version.
    const AdapterEntry usb = {"{0D1E0002-0000-4000-8000-00000000B001}", L"USB\\VID_0B95", &kWiredSubType};
    const AdapterEntry wireless = {"{0D1E0002-0000-4000-8000-00000000B002}", L"PCI\\VEN_168C", &kWirelessSubType};
    const AdapterEntry wiredA = {"{0D1E0002-0000-4000-8000-00000000B003}", L"PCI\\VEN_8086", &kWiredSubType};
    const AdapterEntry wiredB = {"{0D1E0002-0000-4000-8000-00000000B004}", L"PCI\\VEN_10EC", &kWiredSubType};
    for (const AdapterEntry& entry : {usb, wireless, wiredA, wiredB}) AddEntry(entry);

    IP_ADAPTER_INFO list[4] = {Adapter(usb.guid, MIB_IF_TYPE_ETHERNET, 1), Adapter(wireless.guid, kWirelessType, 2),
                               Adapter(wiredA.guid, MIB_IF_TYPE_ETHERNET, 3),
                               Adapter(wiredB.guid, MIB_IF_TYPE_ETHERNET, 4)};
    for (int i = 0; i < 3; ++i) list[i].Next = &list[i + 1];
    // wiredB qualifies too, so this also fixes that the earliest match wins. The result points
    // into the caller's list and is not a copy, so it lives as long as the list.
    EXPECT_EQ(ChooseAdapter(&list[0]), &list[2]);
    EXPECT_EQ(FormatAdapterAddress(ChooseAdapter(&list[0])->Address), L"02005E102003");

    // Only a wireless and a USB adapter: the first of the list.
    list[1].Next = nullptr;
    EXPECT_EQ(ChooseAdapter(&list[1]), &list[1]);
    EXPECT_EQ(ChooseAdapter(&list[0]), &list[0]);
    EXPECT_EQ(ChooseAdapter(nullptr), nullptr);
}

// ---- The processor id on this machine ----

TEST(ReadCpuIdText, ReadsLeafOneOnTheFirstProcessorAndRestoresTheAffinity)
{
    if (!this_machine::RunOnEveryProcessor()) GTEST_SKIP() << "this process may not run on every processor";
    DWORD_PTR processBefore = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processBefore, &system));

    // Start on the last processor: the id must still be the first one's.
    DWORD_PTR last = system;
    while (last & (last - 1)) last &= last - 1;
    // The loop cleared the lowest set bit until one was left: 1011 becomes 1010, then 1000, the
    // highest processor.
    SetThreadAffinityMask(GetCurrentThread(), last);
    Sleep(0);

    std::wstring text;
    ASSERT_TRUE(ReadCpuIdText(text));
    EXPECT_TRUE(std::regex_match(Narrow(text), std::regex("[0-9A-F]{8}(-[0-9A-F]{8}){3}"))) << Narrow(text);
    EXPECT_EQ(text, this_machine::CpuIdOnTheFirstProcessor());

    DWORD_PTR processAfter = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processAfter, &system));
    EXPECT_EQ(processAfter, processBefore);

    std::wstring again;
    ASSERT_TRUE(ReadCpuIdText(again));
    EXPECT_EQ(again, text);
}

// Runs only as the child that the next test starts with a narrowed affinity mask.
TEST(RestrictedAffinity, DISABLED_ChildHasNoProcessorId)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    // With a full mask the id would be found and the test would fail for the wrong reason, so it
    // stops here if started by hand.
    ASSERT_NE(process, system);

    std::wstring text = L"untouched";
    EXPECT_FALSE(ReadCpuIdText(text));
    EXPECT_EQ(text, L"untouched");

    IdPiece disk, adapter;
    disk.found = ReadDiskSerialText(disk.text);
    adapter.found = ReadAdapterAddressText(adapter.text);
    // The default IdPiece is not found, so the text must consist of disk and adapter alone: a
    // missing processor id shortens the machine text but does not prevent it.
    EXPECT_EQ(BuildMachineIdText(), ComposeMachineIdText(IdPiece(), disk, adapter));

    DWORD_PTR after = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &after, &system));
    EXPECT_EQ(after, process);
}

TEST(RestrictedAffinity, ProcessOnFewerProcessorsHasNoProcessorId)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    // When the system mask has no bit beyond the lowest, processor 0 is the sole one. The mask 1
    // set below would then equal the system's, and the child's check for a narrower mask would
    // fail.
    if ((system & ~DWORD_PTR(1)) == 0) GTEST_SKIP() << "one processor: no narrower mask exists";

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // CreateProcessW may write to its command line, so it needs a string of its own, not a
    // literal. The filter picks the child test alone, and the DISABLED_ prefix makes the extra
    // switch necessary.
    std::wstring commandLine = std::wstring(L"\"") + self +
                               L"\" --gtest_also_run_disabled_tests"
                               L" --gtest_filter=RestrictedAffinity.DISABLED_ChildHasNoProcessorId";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    // Suspended until its mask is set, so no code of the child runs on the full mask.
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &child));
    // Kept for later: an ASSERT here would return and leave the child suspended for good.
    const bool narrowed = SetProcessAffinityMask(child.hProcess, 1) != FALSE;
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    DWORD exitCode = 1;
    const bool ended = testenv::WaitForEnd(child.hProcess, 30000, &exitCode);

    ASSERT_TRUE(narrowed);
    ASSERT_TRUE(ended);
    // A gtest program ends with 0 when its tests passed, so this carries the child's checks over
    // to the parent.
    EXPECT_EQ(exitCode, 0u);
}

// ---- The device reads on this machine ----

TEST(MachineIdentity, ReadsThisMachineAndBuildsBothTexts)
{
    EXPECT_TRUE(IsVistaOrLater()) << "the test prefix reports Windows 7 or later";
    if (!this_machine::RunOnEveryProcessor()) GTEST_SKIP() << "this process may not run on every processor";

    std::wstring cpu, disk, adapter;
    ASSERT_TRUE(ReadCpuIdText(cpu));
    // A machine may have no readable disk serial, so diskFound is printed but not asserted. The
    // printed values tell which pieces went into a failing comparison.
    const bool diskFound = ReadDiskSerialText(disk);
    const bool adapterFound = ReadAdapterAddressText(adapter);
    std::cout << "cpu id: " << Narrow(cpu) << "\n"
              << "disk serial: " << (diskFound ? "\"" + Narrow(disk) + "\"" : "(none)") << "\n"
              << "adapter address: " << (adapterFound ? Narrow(adapter) : "(none)") << "\n";

    EXPECT_EQ(cpu, this_machine::CpuIdOnTheFirstProcessor());
    EXPECT_LE(disk.size(), kMaxDiskSerialLength);
    EXPECT_EQ(adapterFound, !this_machine::FirstAdapterAddress().empty());
    EXPECT_EQ(adapter, this_machine::FirstAdapterAddress());
    EXPECT_EQ(BuildMachineIdText(), this_machine::MachineText());
    EXPECT_EQ(BuildAdapterIdText(), this_machine::FirstAdapterAddress());
}

}  // namespace
