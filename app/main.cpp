#include <windows.h>
#include <ole2.h>

#include "app/shared_window.h"
#include "res/resource.h"

namespace {
const int kTextCapacity = 100;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    CoInitialize(nullptr);
    OleInitialize(nullptr);

    wchar_t title[kTextCapacity] = {};
    wchar_t windowClass[kTextCapacity] = {};
    LoadStringW(instance, IDS_APP_TITLE, title, kTextCapacity);
    LoadStringW(instance, IDS_WINDOW_CLASS, windowClass, kTextCapacity);
    RegisterSharedWindowClass(instance, windowClass);

    const int exitCode = 0;

    OleUninitialize();
    CoUninitialize();
    return exitCode;
}
