#pragma once

#include <string>

// This machine's identity texts, read by the tests without the client's code
// for the processor and the adapter, to check what the client makes of them.
namespace this_machine {

// CPUID leaf 1 on the first processor, "%08X-%08X-%08X-%08X".
std::wstring CpuIdOnTheFirstProcessor();
// The first adapter's address as 12 upper-case hex digits; empty without one.
// The test prefix has no network connection entries, so the first adapter is
// the one the client prefers.
std::wstring FirstAdapterAddress();
// Processor id, the client's disk serial (if any) and the adapter address.
std::wstring MachineText();

// The processor id is read only by a process that may run on every processor;
// a runner that restricts this one (as CI containers do) has it widened, and
// the clients it starts inherit that. False when it cannot be widened.
bool RunOnEveryProcessor();

}  // namespace this_machine
