#pragma once

#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <string>
#include <vector>

// The machine fingerprint behind the statistics digests: processor id, first
// disk serial number and the preferred network adapter's hardware address.
// Every piece is optional; a piece that cannot be read is left out.

// The processor id (CPUID leaf 1 read on the first processor), "%08X-%08X-%08X-%08X".
// Read once per process; false when the process may not run on every processor
// or cannot be pinned to the first one (read elsewhere, the id would vary).
bool ReadCpuIdText(std::wstring& text);

// The serial number of the first disk that answers; false when none does. The
// storage query comes first, so elevated and ordinary runs read the same serial.
bool ReadDiskSerialText(std::wstring& text);

// The hardware address of the first wired PCI adapter, else of the first adapter,
// as 12 upper-case hex digits; false when there is no adapter.
bool ReadAdapterAddressText(std::wstring& text);

// True when the adapter's network connection entry names a PCI device that is
// wired Ethernet. The rule differs before and after Windows Vista.
bool IsWiredPciAdapter(const IP_ADAPTER_INFO& adapter);
bool IsWiredPciAdapter(const IP_ADAPTER_INFO& adapter, bool vistaOrLater);

// True on an NT system of major version 6 or later.
bool IsVistaOrLater();

// Processor id, disk serial and adapter address with no separators.
std::wstring BuildMachineIdText();
// The adapter address alone; empty when there is no adapter.
std::wstring BuildAdapterIdText();

// 32 lower-case hex digits of the MD5 of text in the ANSI code page.
std::wstring Md5Hex(const std::wstring& text);

// ---- Pure pieces of the above, for tests ----

const size_t kMaxDiskSerials = 32;
const size_t kMaxDiskSerialLength = 63;
const size_t kIdentifySerialWords = 10;

// One piece of the machine identity text; found is false when it is unavailable.
struct IdPiece {
    bool found = false;
    std::wstring text;
};
std::wstring ComposeMachineIdText(const IdPiece& cpuId, const IdPiece& diskSerial, const IdPiece& adapterAddress);

std::wstring FormatCpuIdText(DWORD eax, DWORD ebx, DWORD ecx, DWORD edx);
std::wstring FormatAdapterAddress(const BYTE address[6]);

// The first wired PCI adapter of the list, else its first entry; null for an empty list.
const IP_ADAPTER_INFO* ChooseAdapter(const IP_ADAPTER_INFO* first);

// The serial-number words of ATA IDENTIFY data (words 10 to 19): high byte, then
// low byte of each word; spaces dropped; bytes from 0x80 widened as signed (U+FF80
// to U+FFFF). A zero byte ends the text.
std::wstring SwapIdentifyString(const WORD words[kIdentifySerialWords]);
// The same, taken from 512 bytes of IDENTIFY data as the device returns them.
std::wstring SerialFromIdentifyData(const unsigned char* identify);

// A storage-query serial: groups of four hex digits, each decoded as its second
// pair and then its first. Non-hex characters count as 0; bytes 0 and 0x20 are
// dropped; at most 63 characters. An incomplete last group is ignored.
std::wstring DecodeHexSerial(const std::string& hex);


// A media serial: every fourth byte of the text, spaces dropped, signed-widened;
// at most 63 characters.
std::wstring DecodeMediaSerial(const std::string& text);

// The serial text of a storage device descriptor as returned (returned bytes of
// data); false when the descriptor names none inside what was returned.
bool SerialFromDeviceDescriptor(const unsigned char* data, DWORD returned, std::wstring& serial);
// The serial text of media serial number data as returned.
bool SerialFromMediaSerialData(const unsigned char* data, DWORD returned, std::wstring& serial);

// A storage serial counts only when it starts with an ASCII letter or digit.
bool IsAcceptedSerial(const std::wstring& serial);

// What the IDE information driver of the old consumer Windows fills in: which
// controllers and disks are present, and each disk's IDENTIFY data.
struct VxdIdeInfo {
    BYTE controllers[4];
    BYTE disks[8];
    WORD identify[8][256];
};
// The serials of the disks present on a present controller, in disk order, added
// to list while it holds fewer than 32.
void AddVxdSerials(const VxdIdeInfo& info, std::vector<std::wstring>& list);
