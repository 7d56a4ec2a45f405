#include "forms/screens.h"

namespace {
IScreens* g_screens = nullptr;
}

IScreens& Screens()
{
    return *g_screens;
}

void SetScreens(IScreens* screens)
{
    g_screens = screens;
}
