/*
 * Builds the client's login state in the test process, tears it down again, and answers boxes and
 * menus that block the test's thread. Open writes the settings before it creates the application
 * object, and Close destroys the windows, pumps, stops the download pool and only then frees the
 * object. ScreensFixture wraps each test in that pair. BoxAnswerer and ChooseMenuItem poll from
 * their own threads, so they must be started before the call that shows the box or menu.
 */
#include "tests/forms/login_screens.h"

#include "shell/shared_window.h"
#include "services/text.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

namespace loginscreens {

std::unique_ptr<CGlobalModule> Open(const std::string& settings, bool settle)
{
    settings_file::Write(settings);
    auto app = std::make_unique<CGlobalModule>(L"NimboPortico.exe");
    app->hInstance = GetModuleHandleW(nullptr);
    wcscpy(app->szWindowClass, L"NimboPortico");
    wcscpy(app->szTitle, L"Tovra铁砧王庭");
    RegisterSharedWindowClass(app->hInstance, app->szWindowClass);

    app->OpenLoginScreen();
    // The predicate is never true, so this pumps for the whole time instead of waiting for a
    // condition.
    if (settle) testenv::PumpUntil([] { return false; }, 1500);
    return app;
}

void Close(std::unique_ptr<CGlobalModule>& app)
{
    if (app->pFormGame) DestroyWindow(app->pFormGame->GetHwnd());
    if (app->pFormQQLogin) DestroyWindow(app->pFormQQLogin->GetHwnd());
    DestroyWindow(app->GetLoginHwnd());
    DestroyWindow(app->GetBackdropHwnd());
    testenv::PumpUntil([] { return false; }, 200);
    app->pDownloadPool->StopAll();
    app.reset();
    settings_file::Remove();
}

Microsoft::WRL::ComPtr<IDispatch> TopBrowser(CBrowserView& view)
{
    Microsoft::WRL::ComPtr<IDispatch> top;
    view.QueryControl(IID_IDispatch, reinterpret_cast<void**>(top.GetAddressOf()));
    return top;
}

BoxAnswerer::BoxAnswerer(const wchar_t* caption, int button) : caption_(caption), button_(button)
{
    thread_ = std::thread([this] {
        // Gives up after 300 tries of 50 ms, about 15 seconds. done_ ends the wait early, so the
        // destructor's join does not sit out the rest.
        for (int i = 0; i < 300 && !done_; ++i, Sleep(50)) {
            HWND box = FindWindowW(L"#32770", caption_);
            if (!box) continue;
            wchar_t buffer[256] = {};
            GetDlgItemTextW(box, 0xFFFF, buffer, 256);
            // Stored before answered is set: a test that has seen answered true can read text
            // while the thread still exists.
            text = buffer;
            PostMessageW(box, WM_COMMAND, button_, 0);
            answered = true;
            return;
        }
    });
}

BoxAnswerer::~BoxAnswerer()
{
    done_ = true;
    thread_.join();
}

void ChooseMenuItem(int downPresses, void (*onShown)())
{
    std::thread([downPresses, onShown] {
        for (int i = 0; i < 200; ++i, Sleep(50)) {
            HWND menu = FindWindowW(L"#32768", nullptr);
            if (!menu || !IsWindowVisible(menu)) continue;
            if (onShown) onShown();
            // Home selects the first item whatever is selected already: the menu
            // opens at the pointer, and a busy machine may let the item under it
            // be picked by the pointer before these keys are read.
            PostMessageW(menu, WM_KEYDOWN, VK_HOME, 0);
            // Counts from 1 because Home already stands on the first item: downPresses of 3 sends
            // two Downs and picks the third.
            for (int k = 1; k < downPresses; ++k) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
            return;
        }
    }).detach();
}

void ScreensFixture::SetUp()
{
    sim::Reset();
    app_ = Open(Settings());
}

std::string ScreensFixture::Settings()
{
    std::string host;
    ToNarrow(sim::Host().c_str(), host);
    return "[Hosts]\r\nWebHost=" + host + "\r\nLoginHost=" + LoginHost() + "\r\nGameHost=" + host +
           "\r\nDownloadHost=" + host + "\r\nStatHost=" + host + "\r\nPresenceHost=" + host +
           "\r\nWeChatHost=" + host + "\r\n";
}

void ScreensFixture::TearDown()
{
    Close(app_);
}

std::string ScreensFixture::LoginHost()
{
    return "localhost:" + std::to_string(testenv::SimPort());
}

void ScreensFixture::Pump(DWORD ms)
{
    testenv::PumpUntil([] { return false; }, ms);
}

}  // namespace loginscreens
