/*
 * One process-wide hook set, empty until SetScreens replaces it whole.
 */
#include "forms/screens.h"

#include <utility>

namespace {
CScreenHooks g_screens;
}

const CScreenHooks& Screens()
{
    return g_screens;
}

void SetScreens(CScreenHooks hooks)
{
    g_screens = std::move(hooks);
}
