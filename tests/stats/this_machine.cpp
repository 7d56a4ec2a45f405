/*
 * Builds the machine's identity text from CPUID, the client's disk serial reader and the first
 * entry of the adapter list; a serial or address that cannot be read adds nothing to it.
 */
#include "tests/stats/this_machine.h"

#include <windows.h>
#include <iphlpapi.h>
#include <cpuid.h>

#include <cwchar>
#include <vector>

#include "stats/machine_identity.h"

namespace this_machine {

std::wstring CpuIdOnTheFirstProcessor()
{
    // CPUID leaf 1 reports the executing processor's own APIC id in EBX, so the thread is pinned
    // to processor 0 for a repeatable text. Zero means the pinning failed and leaves no mask to
    // restore.
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), 1);
    Sleep(0);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    if (previous) SetThreadAffinityMask(GetCurrentThread(), previous);
    wchar_t text[40];
    swprintf(text, 40, L"%08X-%08X-%08X-%08X", eax, ebx, ecx, edx);
    return text;
}

std::wstring FirstAdapterAddress()
{
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return std::wstring();
    // ULONGLONG elements align the buffer for the structures, and the extra one covers the
    // division's remainder: 700 bytes give 88 elements, 704 bytes.
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(adapters, &size) != NO_ERROR) return std::wstring();
    const BYTE* a = adapters->Address;
    wchar_t text[16];
    swprintf(text, 16, L"%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

std::wstring MachineText()
{
    std::wstring disk;
    if (!ReadDiskSerialText(disk)) disk.clear();
    return CpuIdOnTheFirstProcessor() + disk + FirstAdapterAddress();
}

bool RunOnEveryProcessor()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
    return process == system || SetProcessAffinityMask(GetCurrentProcess(), system);
}

}  // namespace this_machine
