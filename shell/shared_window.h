#pragma once

#include <windows.h>

// Every top-level window of the client (backdrop, login window, game window,
// account popup) is created from this one class.
ATOM RegisterSharedWindowClass(HINSTANCE instance, const wchar_t* className);

LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
