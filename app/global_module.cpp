#include "app/global_module.h"

namespace {
CGlobalModule* g_app = nullptr;
}

CGlobalModule& App()
{
    return *g_app;
}

CGlobalModule* AppIfAny()
{
    return g_app;
}

CGlobalModule::CGlobalModule(const wchar_t* commandLine)
    : commandLine_(commandLine ? commandLine : ::GetCommandLineW())
{
    g_app = this;
    szTitle[0] = L'\0';
    szWindowClass[0] = L'\0';
    InitSettings();
    pDownloadPool = std::make_unique<CDownloadPool>();
}

CGlobalModule::~CGlobalModule()
{
    // Workers may still call into this object until they are gone.
    if (pDownloadPool) pDownloadPool->StopAll();
    pDownloadPool.reset();
    if (g_app == this) g_app = nullptr;
}

BOOL CGlobalModule::PreTranslateMessage(MSG*)
{
    // No screen exists yet to hand messages to.
    return FALSE;
}
