// Reads the three pieces of the machine fingerprint. The disk serial comes from
// whichever of three device interfaces answers first (SMART through the disk
// driver, the SCSI miniport of an IDE controller, the storage property query);
// the IDE information driver serves the old consumer Windows. Device output is
// untrusted: every offset and length it reports is checked against what it
// actually returned.

#include "stats/machine_identity.h"

#include <winioctl.h>
#include <ntdddisk.h>
#include <ntddscsi.h>
#include <cpuid.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>

#include "services/text.h"
#include "base/win_handles.h"
#include "stats/md5.h"

namespace {

// Device numbers 0 to 15 are tried. Numbering can have gaps, so the loops skip a device that does
// not open and go on to the next.
const int kDeviceCount = 16;
const int kScsiDrivesPerController = 2;
const int kVxdAttempts = 10;

const DWORD kIdentifyBytes = 512;
const BYTE kAtaIdentify = 0xEC;
const BYTE kAtapiIdentify = 0xA1;
const BYTE kDriveHeadBase = 0xA0;

// Sizes of the driver records without their one-byte data placeholders.
const DWORD kSendCmdInBytes = sizeof(SENDCMDINPARAMS) - 1;    // 32
const DWORD kSendCmdOutHeader = sizeof(SENDCMDOUTPARAMS) - 1;  // 16
const DWORD kSmartOutBytes = kSendCmdOutHeader + kIdentifyBytes;

const DWORD kMiniportIdentify = 0x1B0501;
const DWORD kMiniportTimeout = 10000;
// The request header takes 28 bytes, the result record with its placeholder byte 17 and the
// identify data 512, together 557.
const DWORD kMiniportBufferBytes = sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDOUTPARAMS) + kIdentifyBytes;  // 557
const DWORD kMiniportInBytes = sizeof(SRB_IO_CONTROL) + kSendCmdInBytes;                                   // 60
// Word 27 of the identify data is where the model number starts, hence byte 54.
const size_t kModelNumberByte = 27 * 2;

const DWORD kStorageOutBytes = 8192;
const DWORD kMediaSerialHeader = 16;

const DWORD kVxdGetIdeInfo = 1;

const ULONG kAdapterInfoBytes = 648;
const DWORD kRegistryValueBytes = 1024;
const wchar_t kNetworkConnections[] =
    L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// These sizes are handed to drivers and used as offsets into raw buffers, so a change of structure
// packing has to stop the build here.
static_assert(kSendCmdInBytes == 32 && kSendCmdOutHeader == 16, "driver record layout");
static_assert(kMiniportBufferBytes == 557 && kMiniportInBytes == 60, "miniport buffer layout");
static_assert(sizeof(VxdIdeInfo) == 4 + 8 + 8 * 512, "IDE information block layout");

// Device text is single bytes; those from 0x80 come out as U+FF80 to U+FFFF.
wchar_t Widen(BYTE byte)
{
    return static_cast<wchar_t>(static_cast<signed char>(byte));
}

// Writes exactly the given number of digits, with leading zeros: value 0x0A with 2 digits uses
// shifts 4 and 0 and appends 0A. Higher digits of a larger value are dropped.
void AppendHex(std::wstring& text, unsigned value, int digits)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0x0F];
}

// Any other character counts as 0, so decoding never fails on text that is not hex;
// IsAcceptedSerial sorts out such results later.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

BYTE HexByte(char high, char low)
{
    return BYTE(HexDigitValue(high) * 16 + HexDigitValue(low));
}

bool IsAsciiAlphanumeric(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Serials beyond kMaxDiskSerials are dropped and long ones are cut. The content is not examined
// here; a caller that wants it checked uses IsAcceptedSerial first.
void AddSerial(std::vector<std::wstring>& list, const std::wstring& serial)
{
    if (list.size() < kMaxDiskSerials) list.push_back(serial.substr(0, kMaxDiskSerialLength));
}

std::wstring DevicePath(const wchar_t* prefix, int number, const wchar_t* suffix)
{
    return std::wstring(L"\\\\.\\") + prefix + std::to_wstring(number) + suffix;
}

// The system already has these devices in use, so without both share flags the open would be
// refused.
CUniqueHandle OpenDevice(const std::wstring& path, DWORD access)
{
    return CUniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
}

// ---- Method A: SMART through the disk driver ----

bool ReadSmartVersion(HANDLE drive, GETVERSIONINPARAMS& version)
{
    DWORD returned = 0;
    // A successful call with an empty device map still counts as failure, because no drive is
    // there to answer an identify command.
    return DeviceIoControl(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned, nullptr) &&
           version.bIDEDeviceMap != 0;
}

bool ReadSmartIdentify(HANDLE drive, int number, BYTE deviceMap, std::wstring& serial)
{
    SENDCMDINPARAMS in = {};
    in.cBufferSize = kIdentifyBytes;
    in.irDriveRegs.bSectorCountReg = 1;
    // Bit 4 picks the second drive of a channel: even numbers give 0xA0, odd ones 0xB0.
    in.irDriveRegs.bDriveHeadReg = BYTE(kDriveHeadBase | ((number & 1) << 4));
    // Bits 4 to 7 of the map mark drives 0 to 3 as ATAPI. With map 0x21, drive 1 shifts to 0x10
    // and gets the ATAPI command, while drive 0 gets the ATA one. From number 4 on the tested bit
    // lies beyond the byte, so the ATA command is used.
    in.irDriveRegs.bCommandReg = ((deviceMap >> number) & 0x10) ? kAtapiIdentify : kAtaIdentify;
    in.bDriveNumber = BYTE(number);

    // Starts zeroed, so bytes the driver does not write read as zero, and a zero ends the serial
    // in SwapIdentifyString.
    unsigned char out[kSmartOutBytes] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(drive, SMART_RCV_DRIVE_DATA, &in, kSendCmdInBytes, out, sizeof(out), &returned, nullptr))
        return false;
    serial = SerialFromIdentifyData(out + kSendCmdOutHeader);
    return true;
}

void ReadSmartSerials(std::vector<std::wstring>& serials)
{
    for (int number = 0; number < kDeviceCount && serials.size() < kMaxDiskSerials; ++number) {
        CUniqueHandle drive = OpenDevice(DevicePath(L"PhysicalDrive", number, L""), GENERIC_READ | GENERIC_WRITE);
        if (!drive) continue;
        GETVERSIONINPARAMS version = {};
        std::wstring serial;
        if (ReadSmartVersion(drive.Get(), version) &&
            ReadSmartIdentify(drive.Get(), number, version.bIDEDeviceMap, serial)) {
            AddSerial(serials, serial);
        }
    }
}

// ---- Method B: the SCSI miniport of an IDE controller ----

bool ReadMiniportIdentify(HANDLE controller, int drive, std::wstring& serial)
{
    // One buffer serves as request and answer: the driver overwrites the command block with its
    // result, so everything needed from the request must be written before the call.
    alignas(DWORD) unsigned char buffer[kMiniportBufferBytes] = {};
    SRB_IO_CONTROL header = {};
    header.HeaderLength = sizeof(SRB_IO_CONTROL);
    // The signature is exactly eight characters with no terminator, so the copy is sized by the
    // field.
    std::memcpy(header.Signature, "SCSIDISK", sizeof(header.Signature));
    header.Timeout = kMiniportTimeout;
    header.ControlCode = kMiniportIdentify;
    // Counts only what follows the header: 17 + 512 = 529 bytes.
    header.Length = sizeof(SENDCMDOUTPARAMS) + kIdentifyBytes;
    std::memcpy(buffer, &header, sizeof(header));

    SENDCMDINPARAMS in = {};
    in.irDriveRegs.bCommandReg = kAtaIdentify;
    in.bDriveNumber = BYTE(drive);
    std::memcpy(buffer + sizeof(SRB_IO_CONTROL), &in, kSendCmdInBytes);

    DWORD returned = 0;
    if (!DeviceIoControl(controller, IOCTL_SCSI_MINIPORT, buffer, kMiniportInBytes, buffer, sizeof(buffer), &returned,
                         nullptr)) {
        return false;
    }
    // The result record starts right behind the request header, so the identify data begins at
    // byte 28 + 16 = 44.
    const unsigned char* identify = buffer + sizeof(SRB_IO_CONTROL) + kSendCmdOutHeader;
    // The call can succeed for a position without a drive; an empty model number tells that case
    // apart.
    if (identify[kModelNumberByte] == 0) return false;
    serial = SerialFromIdentifyData(identify);
    return true;
}

void ReadScsiMiniportSerials(std::vector<std::wstring>& serials)
{
    for (int number = 0; number < kDeviceCount && serials.size() < kMaxDiskSerials; ++number) {
        CUniqueHandle controller = OpenDevice(DevicePath(L"Scsi", number, L":"), GENERIC_READ | GENERIC_WRITE);
        if (!controller) continue;
        for (int drive = 0; drive < kScsiDrivesPerController; ++drive) {
            std::wstring serial;
            if (ReadMiniportIdentify(controller.Get(), drive, serial)) AddSerial(serials, serial);
        }
    }
}

// ---- Method C: the storage property query ----

bool QueryDescriptorSerial(HANDLE drive, std::wstring& serial)
{
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<unsigned char> out(kStorageOutBytes);
    DWORD returned = 0;
    if (!DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), out.data(), DWORD(out.size()),
                         &returned, nullptr)) {
        return false;
    }
    // The reported length is capped at the buffer size, so the parser's bounds hold whatever the
    // driver claims.
    return SerialFromDeviceDescriptor(out.data(), std::min<DWORD>(returned, DWORD(out.size())), serial);
}

bool QueryMediaSerial(HANDLE drive, std::wstring& serial)
{
    std::vector<unsigned char> out(kStorageOutBytes);
    DWORD returned = 0;
    if (!DeviceIoControl(drive, IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER, nullptr, 0, out.data(), DWORD(out.size()),
                         &returned, nullptr)) {
        return false;
    }
    return SerialFromMediaSerialData(out.data(), std::min<DWORD>(returned, DWORD(out.size())), serial);
}

void ReadStorageQuerySerials(std::vector<std::wstring>& serials)
{
    for (int number = 0; number < kDeviceCount && serials.size() < kMaxDiskSerials; ++number) {
        // No access rights: the property query needs none, so it works unelevated.
        CUniqueHandle drive = OpenDevice(DevicePath(L"PhysicalDrive", number, L""), 0);
        if (!drive) continue;
        std::wstring serial;
        // The media serial is asked for when the descriptor query fails and also when its text is
        // not accepted. The second query overwrites serial, so a rejected text is never added.
        if ((QueryDescriptorSerial(drive.Get(), serial) && IsAcceptedSerial(serial)) ||
            (QueryMediaSerial(drive.Get(), serial) && IsAcceptedSerial(serial))) {
            AddSerial(serials, serial);
        }
    }
}

// ---- Method D: the IDE information driver of the old consumer Windows ----

bool ReadVxdSerials(std::vector<std::wstring>& serials)
{
    // On the old consumer Windows, opening this name loads the driver from its file, and the
    // delete-on-close flag unloads it when the handle closes.
    CUniqueHandle device(CreateFileW(L"\\\\.\\IDE21201.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!device) return false;
    // The driver fills the whole block whatever size it is told; it gets the real one.
    std::unique_ptr<VxdIdeInfo> info(new VxdIdeInfo());
    DWORD returned = 0;
    // The result of the call is not used: true from this function means that the driver opened,
    // and that alone ends the caller's retries.
    DeviceIoControl(device.Get(), kVxdGetIdeInfo, nullptr, 0, info.get(), sizeof(VxdIdeInfo), &returned, nullptr);
    AddVxdSerials(*info, serials);
    return true;
}

void ReadVxdSerialsAtRealTime(std::vector<std::wstring>& serials)
{
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    // Attempts follow each other without a pause and stop at the first one that opens the driver;
    // the normal class is set afterwards in either case.
    for (int attempt = 0; attempt < kVxdAttempts && !ReadVxdSerials(serials); ++attempt) {
    }
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// ---- Network adapter ----

bool ReadRegistryValue(HKEY key, const wchar_t* name, wchar_t (&value)[kRegistryValueBytes / sizeof(wchar_t) + 1])
{
    // The limit is 1024 bytes, or 512 characters, while the array has 513, so the last one stays
    // the caller's zero. A longer value makes the query fail. The value type is not requested,
    // which lets the same function read both text and numbers.
    DWORD bytes = kRegistryValueBytes;
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS;
}

// The buffer is made of 8-byte words rather than bytes so that the adapter records placed in it
// are properly aligned.
IP_ADAPTER_INFO* AdapterList(std::vector<ULONGLONG>& buffer)
{
    return reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
}

size_t WordsFor(ULONG bytes)
{
    // Rounds up: 648 bytes need 81 words, 649 need 82.
    return (bytes + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG);
}

}  // namespace

// ---- Pure pieces ----

std::wstring ComposeMachineIdText(const IdPiece& cpuId, const IdPiece& diskSerial, const IdPiece& adapterAddress)
{
    std::wstring text;
    // The order is fixed and nothing separates the pieces or marks a missing one. The digest sent
    // by the beacons is taken over this text, so changing its layout would change the identity of
    // existing machines.
    for (const IdPiece* piece : {&cpuId, &diskSerial, &adapterAddress}) {
        if (piece->found) text += piece->text;
    }
    return text;
}

std::wstring FormatCpuIdText(DWORD eax, DWORD ebx, DWORD ecx, DWORD edx)
{
    std::wstring text;
    // Gives four groups of eight digits joined by hyphens, 35 characters in all; a register
    // holding 1 appears as 00000001.
    for (DWORD value : {eax, ebx, ecx, edx}) {
        if (!text.empty()) text += L'-';
        AppendHex(text, value, 8);
    }
    return text;
}

std::wstring FormatAdapterAddress(const BYTE address[6])
{
    std::wstring text;
    for (int i = 0; i < 6; ++i) AppendHex(text, address[i], 2);
    return text;
}

// Takes the first wired PCI adapter in list order and falls back to the head of the list when none
// qualifies, so the result is null only for an empty list.
const IP_ADAPTER_INFO* ChooseAdapter(const IP_ADAPTER_INFO* first)
{
    for (const IP_ADAPTER_INFO* adapter = first; adapter; adapter = adapter->Next) {
        if (IsWiredPciAdapter(*adapter)) return adapter;
    }
    return first;
}

std::wstring SwapIdentifyString(const WORD words[kIdentifySerialWords])
{
    std::wstring text;
    for (size_t i = 0; i < kIdentifySerialWords; ++i) {
        // Identify text keeps the first character of each pair in the high byte, so the word
        // 0x4142 reads as AB. A zero byte ends the whole text, while spaces are left out wherever
        // they stand.
        const BYTE bytes[2] = {BYTE(words[i] >> 8), BYTE(words[i] & 0xFF)};
        for (BYTE byte : bytes) {
            if (byte == 0) return text;
            if (byte != ' ') text += Widen(byte);
        }
    }
    return text;
}

std::wstring SerialFromIdentifyData(const unsigned char* identify)
{
    const size_t kSerialFirstWord = 10;
    WORD words[kIdentifySerialWords];
    // Copied rather than cast, because the data lies in a byte buffer that need not be aligned for
    // words. The serial starts at word 10, which is byte 20.
    std::memcpy(words, identify + kSerialFirstWord * sizeof(WORD), sizeof(words));
    return SwapIdentifyString(words);
}

std::wstring DecodeHexSerial(const std::string& hex)
{
    std::wstring text;
    for (size_t i = 0; i + 4 <= hex.size() && text.size() < kMaxDiskSerialLength; i += 4) {
        // Each four digits hold two characters in swapped order: 3231 gives the bytes 0x31 and
        // 0x32, so the text is 12. A tail of fewer than four digits is ignored.
        const BYTE pair[2] = {HexByte(hex[i + 2], hex[i + 3]), HexByte(hex[i], hex[i + 1])};
        for (BYTE byte : pair) {
            if (byte != 0 && byte != ' ' && text.size() < kMaxDiskSerialLength) text += Widen(byte);
        }
    }
    return text;
}

std::wstring DecodeMediaSerial(const std::string& text)
{
    std::wstring serial;
    // Only the first character of each group of four belongs to the serial, so AxxxBxxx gives AB.
    for (size_t i = 0; i < text.size() && serial.size() < kMaxDiskSerialLength; i += 4) {
        if (text[i] != ' ') serial += Widen(BYTE(text[i]));
    }
    return serial;
}

bool SerialFromDeviceDescriptor(const unsigned char* data, DWORD returned, std::wstring& serial)
{
    const size_t field = offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset);
    // The offset field itself must have been returned before it can be read.
    if (returned < field + sizeof(DWORD)) return false;
    DWORD offset = 0;
    std::memcpy(&offset, data + field, sizeof(offset));
    // An offset of 0 means the device reports no serial. Any other must lie inside the returned
    // bytes, which also keeps returned - offset above zero for the length search below.
    if (offset == 0 || offset >= returned) return false;
    const char* text = reinterpret_cast<const char*>(data + offset);
    // Always decoded as hex, as the platform's other clients decode it: a
    // serial the driver reports as plain text then gives no accepted entry,
    // and the media serial is asked for instead.
    serial = DecodeHexSerial(std::string(text, strnlen(text, returned - offset)));
    return true;
}

bool SerialFromMediaSerialData(const unsigned char* data, DWORD returned, std::wstring& serial)
{
    // At least one byte of text must follow the header; the text then ends at a zero or at the end
    // of the returned data.
    if (returned <= kMediaSerialHeader) return false;
    const char* text = reinterpret_cast<const char*>(data + kMediaSerialHeader);
    serial = DecodeMediaSerial(std::string(text, strnlen(text, returned - kMediaSerialHeader)));
    return true;
}

bool IsAcceptedSerial(const std::wstring& serial)
{
    // Checking the first character is enough to reject much plain text that was decoded as hex:
    // WD-X turns into the single byte 0x0D, which is neither letter nor digit.
    return !serial.empty() && IsAsciiAlphanumeric(serial[0]);
}

void AddVxdSerials(const VxdIdeInfo& info, std::vector<std::wstring>& list)
{
    const size_t kSerialFirstWord = 10;
    for (int disk = 0; disk < 8; ++disk) {
        // Two disks share a controller, so disks 0 and 1 look at entry 0 and disks 6 and 7 at
        // entry 3. Both the disk and its controller must be marked present.
        if (info.disks[disk] && info.controllers[disk / 2])
            AddSerial(list, SwapIdentifyString(&info.identify[disk][kSerialFirstWord]));
    }
}

// ---- Reads from the machine ----

bool ReadCpuIdText(std::wstring& text)
{
    // Written once, by the thread that builds the beacons.
    static std::wstring cached;
    // Only a successful read fills the cache, so a failed one is tried again at the next call.
    if (!cached.empty()) {
        text = cached;
        return true;
    }

    const HANDLE process = GetCurrentProcess();
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    // A process already confined to some of the processors gets no id, and its affinity is left
    // alone.
    if (!GetProcessAffinityMask(process, &processMask, &systemMask) || processMask != systemMask) return false;

    // EBX carries the APIC id of the processor that executes the instruction; on
    // the first processor the text is the same every time. Read anywhere else it
    // would change from run to run, so without the pinning there is no id.
    if (!(processMask & 1) || !SetProcessAffinityMask(process, 1)) return false;
    // Yields the time slice so that the thread can be moved to the first processor before the
    // instruction runs.
    Sleep(0);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool read = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    // The old mask is put back before the result is tested, so a failed read does not leave the
    // process on one processor.
    SetProcessAffinityMask(process, processMask);
    if (!read) return false;

    cached = FormatCpuIdText(eax, ebx, ecx, edx);
    text = cached;
    return true;
}

bool ReadDiskSerialText(std::wstring& text)
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) return false;

    std::vector<std::wstring> serials;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // The storage query needs no rights, so it answers the same in every run,
        // elevated or not; the others need administrator rights.
        ReadStorageQuerySerials(serials);
        // Each further method runs only while the list is still empty, so serials from different
        // methods are never mixed.
        if (serials.empty()) ReadSmartSerials(serials);
        if (serials.empty()) ReadScsiMiniportSerials(serials);
    } else {
        ReadVxdSerialsAtRealTime(serials);
    }
    if (serials.empty()) return false;
    // Only the first serial found enters the identity; the rest of the list is not used.
    text = serials.front();
    return true;
}

bool ReadAdapterAddressText(std::wstring& text)
{
    ULONG size = kAdapterInfoBytes;
    std::vector<ULONGLONG> buffer(WordsFor(size));
    DWORD result = GetAdaptersInfo(AdapterList(buffer), &size);
    // On overflow the call has stored the size it needs, so the buffer is enlarged to that and the
    // call repeated once. Any other error, including the one for no adapters, ends without an
    // address.
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(WordsFor(size), 0);
        result = GetAdaptersInfo(AdapterList(buffer), &size);
    }
    if (result != NO_ERROR) return false;
    // The chosen record points into buffer, so the address has to be formatted before this
    // function returns.
    const IP_ADAPTER_INFO* adapter = ChooseAdapter(AdapterList(buffer));
    if (!adapter) return false;
    text = FormatAdapterAddress(adapter->Address);
    return true;
}

bool IsWiredPciAdapter(const IP_ADAPTER_INFO& adapter)
{
    return IsWiredPciAdapter(adapter, IsVistaOrLater());
}

bool IsWiredPciAdapter(const IP_ADAPTER_INFO& adapter, bool vistaOrLater)
{
    const std::string name(adapter.AdapterName, strnlen(adapter.AdapterName, sizeof(adapter.AdapterName)));
    std::wstring wideName;
    if (!ToWide(name.c_str(), wideName)) return false;
    CRegKey key;
    // The adapter name is the connection's identifier in braces and serves as the key name under
    // the network class. An adapter without such a key is treated as not wired PCI.
    const std::wstring path = kNetworkConnections + wideName + L"\\Connection";
    if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) != ERROR_SUCCESS) return false;

    // The extra zeroed character ends a value stored without a terminator.
    wchar_t value[kRegistryValueBytes / sizeof(wchar_t) + 1] = {};
    if (!ReadRegistryValue(key.Get(), L"PnpInstanceID", value)) return false;
    // The instance id starts with the bus name, so an id beginning with PCI passes in any letter
    // case and one beginning with USB does not.
    if (_wcsnicmp(value, L"pci", 3) != 0) return false;
    if (vistaOrLater) return adapter.Type == MIB_IF_TYPE_ETHERNET;

    // Before Vista the adapter type does not tell wireless from wired; the media
    // subtype 1 does.
    wchar_t mediaSubType[kRegistryValueBytes / sizeof(wchar_t) + 1] = {};
    if (!ReadRegistryValue(key.Get(), L"MediaSubType", mediaSubType)) return false;
    DWORD first = 0;
    // The number was read into a character array, so its four bytes are copied out. The array
    // began zeroed, and a shorter value is filled up with zeros.
    std::memcpy(&first, mediaSubType, sizeof(first));
    return first == 1;
}

bool IsVistaOrLater()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Windows versions that report themselves as 6.2 to programs without a matching manifest still
    // pass, since only the major number is compared.
    return GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 6;
}

std::wstring BuildMachineIdText()
{
    IdPiece cpuId;
    IdPiece diskSerial;
    IdPiece adapterAddress;
    // Each piece is read on its own, so a failure of one leaves the others in the text.
    cpuId.found = ReadCpuIdText(cpuId.text);
    diskSerial.found = ReadDiskSerialText(diskSerial.text);
    adapterAddress.found = ReadAdapterAddressText(adapterAddress.text);
    return ComposeMachineIdText(cpuId, diskSerial, adapterAddress);
}

std::wstring BuildAdapterIdText()
{
    std::wstring address;
    return ReadAdapterAddressText(address) ? address : std::wstring();
}

std::wstring Md5Hex(const std::wstring& text)
{
    std::string bytes;
    // The digest covers the narrow bytes, not the wide characters; hashing the wide text directly
    // would give every machine a different digest.
    ToNarrow(text.c_str(), bytes);
    unsigned char digest[16] = {};
    Md5(bytes.data(), bytes.size(), digest);
    return BytesToHex(digest);
}
