#pragma once

#include <windows.h>

// The skin is laid out in pixels of a 96-DPI screen and shown at each window's
// DPI: every length goes through ScaleForDpi.
const UINT kBaseDpi = 96;

// A DPI the skin can be drawn at: 0 (unknown) counts as 96, and anything past
// 1000 % as 1000 %, which keeps the largest picture within what a 32-bit
// process can hold.
UINT SaneDpi(UINT dpi);

// A length of the 96-DPI layout at dpi, rounded half up.
int ScaleForDpi(int length, UINT dpi);
// A 96-DPI rectangle at dpi: its corner and its size each scaled, so that it
// holds exactly the picture drawn for it at that DPI.
RECT ScaleForDpi(const RECT& r, UINT dpi);

// The DPI a window is shown at: its own, else its monitor's, else the screen's.
// The newer functions are looked up, so the program still starts on Windows 7.
UINT WindowDpi(HWND window);
// The screen's DPI as the whole system has it (the tray's icons follow it).
UINT SystemDpi();

// The zoom, in percent, at which a page shows at a window's DPI: the browser
// control, told its host is DPI-aware, already draws pages for the system's.
int PageZoomFor(UINT windowDpi);

// The largest DPI, no larger than dpi, at which a window of the 96-DPI size
// fits within area; 96 when even that does not fit.
UINT DpiThatFits(UINT dpi, SIZE size, const RECT& area);
