#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "shell/global_module.h"

// The client's login state built in this test process as a normal run builds
// it, for tests that drive the screens through their views' event sinks.
namespace loginscreens {

// Writes the settings file, then creates the application object, the backdrop
// and the login window as a normal run shows them, and (unless told not to)
// lets the login page's load settle; under Wine the page never arrives.
std::unique_ptr<CGlobalModule> Open(const std::string& settings, bool settle = true);

// Destroys every screen, stops the workers, frees the application object and
// removes the settings file.
void Close(std::unique_ptr<CGlobalModule>& app);

// The control's own IDispatch: the browser object of a view's top-level page.
Microsoft::WRL::ComPtr<IDispatch> TopBrowser(CBrowserView& view);

// Answers the next message box titled caption with button, from a thread of its own
// (the box runs its own loop on the thread that asked).
class BoxAnswerer {
public:
    BoxAnswerer(const wchar_t* caption, int button);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::atomic<bool> answered{false};
    std::wstring text;

private:
    const wchar_t* caption_;
    int button_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Picks the item of the next drop-down menu by keyboard, from a thread of its own.
// onShown, when given, runs on that thread once the menu is up.
void ChooseMenuItem(int downPresses, void (*onShown)() = nullptr);

// The login screen of a normal run with every host on the platform simulator.
class ScreensFixture : public ::testing::Test {
public:
    // Every host on the simulator, as a settings file holds them.
    static std::string Settings();

protected:
    void SetUp() override;
    void TearDown() override;
    // The login host is reached by name: new windows on 127.0.0.1 are the platform's own and never open.
    static std::string LoginHost();
    static IDispatch* Sink(CBrowserView& view) { return view.EventSink(); }
    static Microsoft::WRL::ComPtr<IDispatch> Top(CBrowserView& view) { return TopBrowser(view); }
    static void Pump(DWORD ms = 300);

    std::unique_ptr<CGlobalModule> app_;
};

}  // namespace loginscreens
