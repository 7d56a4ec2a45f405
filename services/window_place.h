#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Where the game window goes when it opens: the place it had when it last closed,
// kept in Portico.ini, brought back onto the monitors there are now.

// One monitor as the window system has it now.
struct CMonitorArea {
    std::wstring name;  // the device name, as MONITORINFOEX gives it
    RECT monitor;
    RECT work;
    UINT dpi;
};

// The place the window had: its restored rectangle in pixels at dpi, whether it
// filled the work area, and the monitor it was on.
struct CSavedPlace {
    bool hasRect = false;
    RECT rect = {};
    UINT dpi = 0;
    bool maximized = false;
    std::wstring monitor;
};

enum class PlaceKind {
    Default,    // nothing usable: the window opens as on a first run
    Maximized,  // fills work (the restored rectangle, when known, kept for later)
    Restored,   // at restored
};

struct CPlaceChoice {
    PlaceKind kind = PlaceKind::Default;
    RECT work = {};  // the work area of the monitor chosen
    bool hasRestored = false;
    RECT restored = {};  // in pixels at the chosen monitor's DPI, its title bar reachable
    UINT dpi = 0;        // the DPI restored is in: that of the monitor it lies on
};

// The height of the title bar at 96 DPI: the strip of a window that must lie on a
// work area for the user to take hold of it.
const int kTitleBarHeight96 = 27;

// Where saved goes among monitors (the primary one first). A rectangle taken at
// another DPI is scaled to the monitor's; one whose title bar no work area shows
// is moved into the nearest work area, shrunk to it when larger.
CPlaceChoice ChooseWindowPlace(const CSavedPlace& saved, const std::vector<CMonitorArea>& monitors);

// The monitors there are now, the primary one first.
std::vector<CMonitorArea> CurrentMonitors();

// The saved place from [GameWindow] of the settings file; hasRect false and
// maximized false when the values are missing or unreadable.
CSavedPlace ReadWindowPlace(const std::wstring& file = std::wstring());
void WriteWindowPlace(const CSavedPlace& place, const std::wstring& file = std::wstring());

// The player's page zoom in percent, one of kZoomSteps; 100 when missing or not a step.
int ReadPlayerZoom(const std::wstring& file = std::wstring());
void WritePlayerZoom(int percent, const std::wstring& file = std::wstring());

// The zoom steps, smallest first.
extern const int kZoomSteps[11];
// The step after (direction > 0) or before (direction < 0) percent, or 100 for
// direction 0; at either end the end step. A value between steps goes to the
// next step in the direction.
int NextZoomStep(int percent, int direction);
