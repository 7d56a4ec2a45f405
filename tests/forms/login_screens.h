#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <string>

#include "app/global_module.h"

// The client's login state built in this test process as a normal run builds
// it, for tests that drive the screens through their views' event sinks.
namespace loginscreens {

// Writes the settings file, then creates the application object, the backdrop
// and the login window, parked off screen, and lets the login page's load
// (which fails under Wine) settle.
std::unique_ptr<CGlobalModule> Open(const std::string& settings);

// Destroys every screen, stops the workers, frees the application object and
// removes the settings file.
void Close(std::unique_ptr<CGlobalModule>& app);

// The control's own IDispatch: the browser object of a view's top-level page.
Microsoft::WRL::ComPtr<IDispatch> TopBrowser(CBrowserView& view);

}  // namespace loginscreens
