#pragma once

#include <windows.h>

#include <string>

// The screen's DPI is read once per process, from the user's LogPixels: a test
// of how the client looks at a DPI runs in a child of this test executable,
// started with LogPixels set to it.
namespace atdpi {

// Runs the tests that filter names (disabled ones included: tests meant only to
// run at a DPI carry the DISABLED_ prefix) in a child process at LogPixels dpi,
// and puts the user's LogPixels back after; true when the child passed.
bool RunTestsAtDpi(UINT dpi, const std::string& filter, DWORD timeoutMs = 90000);

// The DPI this process was started at.
UINT ProcessDpi();

}  // namespace atdpi
