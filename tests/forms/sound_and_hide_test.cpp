// Sound off and the key that hides the client, with real windows: the settings
// menu's items picked by keyboard, WM_HOTKEY as the system posts it, the
// setting read from a real Portico.ini. The system's audio is a recording
// stand-in, except in the one test that asks the real session.

#include <gtest/gtest.h>
#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "res/resource.h"
#include "services/audio_session.h"
#include "services/messages.h"
#include "shell/global_module.h"
#include "shell/hide_key.h"
#include "tests/browser/browser_fixture.h"
#include "tests/forms/login_screens.h"
#include "tests/support/settings_file.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"
#include "tests/support/test_log.h"

namespace {

using browsertest::SendBeforeNavigate2;

// WM_HOTKEY carries the modifiers in the low word of its LPARAM and the virtual key in the high
// word, so this is 0x00480003: MOD_CONTROL | MOD_ALT is 3 and 'H' is 0x48.
const LPARAM kHideKeys = MAKELPARAM(MOD_CONTROL | MOD_ALT, 'H');

// Keeps the requests in the order they came and answers with whatever result the test has set, so
// a test can check both what was asked for and how the client takes a failure.
class CRecordedAudio : public IAudioMute {
public:
    HRESULT SetMute(bool mute) override
    {
        // Recorded before answering, so a request that fails is counted too.
        calls.push_back(mute);
        return result;
    }
    std::vector<bool> calls;
    HRESULT result = S_OK;
};

// What the settings menu showed while it was up.
std::atomic<bool> g_muteTicked{false}, g_muteHiddenTicked{false};
wchar_t g_hideText[64];

// Runs on the helper thread while the menu is open on the test's thread. The menu's own message
// loop answers MN_GETHMENU, which is how the handle crosses from one thread to the other.
void RecordMenu()
{
    const HWND menuWindow = FindWindowW(L"#32768", nullptr);
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    g_muteTicked = (GetMenuState(menu, ID_SETTINGS_MUTE, MF_BYCOMMAND) & MF_CHECKED) != 0;
    g_muteHiddenTicked = (GetMenuState(menu, ID_SETTINGS_MUTE_HIDDEN, MF_BYCOMMAND) & MF_CHECKED) != 0;
    // Emptied first, so that text from an earlier menu cannot pass for this one's if the item is
    // not found.
    g_hideText[0] = 0;
    GetMenuStringW(menu, ID_SETTINGS_HIDE, g_hideText, 64, MF_BYCOMMAND);
}

// The sound and hiding items close the menu: counted from its end, so that
// items added above them change nothing here.
enum FromEnd { kHide = 0, kMuteHidden = 1, kMute = 2 };

// Has to be called before the menu opens, because the open menu keeps the test's thread busy. The
// helper looks for a popup menu every 50 ms, up to 200 times or about ten seconds, then plays the
// keys into it.
void ChooseFromEnd(int upPresses)
{
    // The count is captured by value because this function returns while the detached thread is
    // still waiting for the menu.
    std::thread([upPresses] {
        for (int i = 0; i < 200; ++i, Sleep(50)) {
            const HWND menu = FindWindowW(L"#32768", nullptr);
            if (!menu || !IsWindowVisible(menu)) continue;
            // Comes before the keys because Return closes the menu. What is recorded is therefore
            // the state before the choice takes effect.
            RecordMenu();
            // End highlights the last item and each Up moves one item higher: kMute is 2, so the
            // keys are End, Up, Up, Return.
            PostMessageW(menu, WM_KEYDOWN, VK_END, 0);
            for (int k = 0; k < upPresses; ++k) PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
            return;
        }
    }).detach();
}

RECT WindowRect(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Counts lines that contain the text anywhere, not occurrences. A shorter text matches more kinds
// of line, which the tests use to rule out a whole group of messages.
int CountLines(const CTestLog& log, const std::string& text)
{
    const std::vector<std::string> lines = log.Lines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// The client is not opened in SetUp: each test calls Start itself, since the settings have to be
// in place before the client reads them.
class SoundAndHide : public loginscreens::ScreensFixture {
protected:
    // The recorder is installed before any client exists, because a client started with Muted=1
    // asks for silence while it is still starting.
    void SetUp() override { UseAudioForTests(&audio_); }
    void TearDown() override
    {
        if (app_) loginscreens::ScreensFixture::TearDown();
        // Taken out after the client is down but before the fixture is destroyed, since audio_ is
        // a member and the pointer would outlive it.
        UseAudioForTests(nullptr);
    }
    // The extra text is appended to the common settings, so callers pass whole sections with their
    // own header and CRLF line ends.
    void Start(const std::string& settings = std::string())
    {
        sim::Reset();
        app_ = loginscreens::Open(Settings() + settings);
    }
    void Restart(const std::string& settings)
    {
        loginscreens::Close(app_);
        // Cleared between closing and starting, so that the list afterwards holds just what the
        // new run asked for.
        audio_.calls.clear();
        Start(settings);
    }
    // Enters the game by raising the login browser's BeforeNavigate2 event with an address that
    // has wd_entergame=1, then pumping messages until the client has reacted.
    CFormGame& EnterGame()
    {
        CFormLogin& login = app_->formLogin;
        SendBeforeNavigate2(Sink(login.view), Top(login.view).Get(), sim::Url(L"/play?wd_entergame=1&wd_server=9"));
        Pump();
        EXPECT_NE(app_->pFormGame, nullptr);
        return *app_->pFormGame;
    }
    // The helper thread is started first because ShowSettingsMenu does not return until the menu
    // is closed. Afterwards the g_ values describe the menu as it opened, not as the choice left
    // it.
    void Choose(CFormGame& game, FromEnd item)
    {
        ChooseFromEnd(item);
        EXPECT_TRUE(game.ShowSettingsMenu());
        Pump(100);
    }
    // Posted to the login window even when the game is open, as that window receives the hot key
    // for the whole client. The defaults are a valid press; tests pass another id or other keys to
    // check what is ignored.
    void PressHideKey(WPARAM id = kHideHotKeyId, LPARAM keys = kHideKeys)
    {
        PostMessageW(app_->GetLoginHwnd(), WM_HOTKEY, id, keys);
        Pump(200);
    }

    CRecordedAudio audio_;
};

TEST_F(SoundAndHide, TheMuteItemMutesTicksAndIsKeptForTheNextRun)
{
    Start();
    EXPECT_TRUE(audio_.calls.empty()) << "a player who never mutes leaves the session alone";
    CFormGame& game = EnterGame();

    // The tick is read before the choice acts, so this first opening shows none although the
    // choice mutes. The second opening shows the tick and its choice removes it again.
    Choose(game, kMute);
    EXPECT_FALSE(g_muteTicked.load());
    EXPECT_EQ(audio_.calls, std::vector<bool>({true}));
    EXPECT_EQ(settings_file::Read(L"Sound", L"Muted"), L"1");

    Choose(game, kMute);
    EXPECT_TRUE(g_muteTicked.load());
    EXPECT_EQ(audio_.calls, std::vector<bool>({true, false}));
    EXPECT_EQ(settings_file::Read(L"Sound", L"Muted"), L"0");

    Restart("[Sound]\r\nMuted=1\r\n");
    EXPECT_EQ(audio_.calls, std::vector<bool>({true})) << "muted from the start of the next run";
    // This menu shows the mute restored from the file, and the other item still without a tick;
    // choosing that one then writes it as 1.
    Choose(EnterGame(), kMuteHidden);
    EXPECT_TRUE(g_muteTicked.load());
    EXPECT_FALSE(g_muteHiddenTicked.load());
    EXPECT_EQ(settings_file::Read(L"Sound", L"MuteWhenHidden"), L"1");
    EXPECT_EQ(settings_file::Read(L"Hosts", L"WebHost"), sim::Host()) << "the other settings stay";
}

TEST_F(SoundAndHide, WithoutASessionTheSettingIsKeptAndTheFailureLoggedOnce)
{
    CTestLog log;
    audio_.result = E_NOTFOUND;
    Start();
    CFormGame& game = EnterGame();
    // The choices go on, off, on. The first asks for a mute and fails, the second asks for
    // nothing, the third asks and fails again: two requests of true, but a single line in the log.
    Choose(game, kMute);
    Choose(game, kMute);
    Choose(game, kMute);
    // A mute that never took has nothing to undo; the next one tries again.
    EXPECT_EQ(audio_.calls, std::vector<bool>({true, true}));
    // The setting follows what the player chose, not what the audio system managed to do.
    EXPECT_TRUE(app_->sound.Muted());
    EXPECT_EQ(settings_file::Read(L"Sound", L"Muted"), L"1");
    EXPECT_EQ(CountLines(log, "the sound could not be muted"), 1);
}

// The real session of this process; Wine without a playback device has none.
TEST_F(SoundAndHide, TheRealSessionIsMutedWhereThereIsOne)
{
    // Undoes what SetUp installed, and has to come before Start so that the client uses the real
    // session from its first request.
    UseAudioForTests(nullptr);
    CTestLog log;
    Start();
    Choose(EnterGame(), kMute);
    EXPECT_TRUE(app_->sound.Muted());
    // Asked directly to learn whether this machine has a session. The answer decides what is
    // expected of the client: one logged failure, or a mute that can be read back below.
    const HRESULT hr = CProcessAudioSession().SetMute(true);
    std::printf("real audio session: SetMute answered 0x%08lX\n", static_cast<unsigned long>(hr));
    using Microsoft::WRL::ComPtr;
    ComPtr<IMMDeviceEnumerator> devices;
    ComPtr<IMMDevice> speakers;
    ComPtr<IAudioSessionManager> sessions;
    ComPtr<ISimpleAudioVolume> volume;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(devices.GetAddressOf())));
    // Printed but not asserted yet, since a machine without a playback device fails here. It has
    // to succeed once SetMute has.
    const HRESULT endpoint = devices->GetDefaultAudioEndpoint(eRender, eConsole, speakers.GetAddressOf());
    std::printf("real audio session: the default playback device answered 0x%08lX\n",
                static_cast<unsigned long>(endpoint));
    if (FAILED(hr)) {
        EXPECT_EQ(CountLines(log, "the sound could not be muted"), 1);
        return;
    }
    ASSERT_HRESULT_SUCCEEDED(endpoint);
    ASSERT_HRESULT_SUCCEEDED(speakers->Activate(__uuidof(IAudioSessionManager), CLSCTX_INPROC_SERVER, nullptr,
                                                reinterpret_cast<void**>(sessions.GetAddressOf())));
    // A null session id with FALSE names this process's default session. Reading its volume
    // directly checks the effect without relying on CProcessAudioSession.
    ASSERT_HRESULT_SUCCEEDED(sessions->GetSimpleAudioVolume(nullptr, FALSE, volume.GetAddressOf()));
    // Unmutes without the client knowing, so the mute from the direct request above cannot be
    // mistaken for the client's. The client still counts as muted: the next choice turns that off,
    // the one after mutes for real, and the last unmutes.
    CProcessAudioSession().SetMute(false);
    Choose(*app_->pFormGame, kMute);
    Choose(*app_->pFormGame, kMute);
    BOOL muted = FALSE;
    volume->GetMute(&muted);
    EXPECT_TRUE(muted);
    Choose(*app_->pFormGame, kMute);
    volume->GetMute(&muted);
    EXPECT_FALSE(muted);
    EXPECT_EQ(CountLines(log, "the sound could not be"), 0);
}

TEST_F(SoundAndHide, MutedWhileTheGameIsMinimisedOrInTheTray)
{
    struct Case {
        const char* name;
        bool option, playerMuted;
        std::vector<bool> calls;  // over minimise, restore, to tray, back from the tray
    };
    // With the option on, each way of hiding asks for silence and each return undoes it. A player
    // who has muted is silent already, so hiding and returning ask for nothing.
    const Case cases[] = {
        {"option on", true, false, {true, false, true, false}},
        {"option off", false, false, {}},
        {"option on, player muted", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(std::string("[Sound]\r\nMuted=") + (c.playerMuted ? "1" : "0") +
              "\r\nMuteWhenHidden=" + (c.option ? "1" : "0") + "\r\n");
        CFormGame& game = EnterGame();
        // Drops the request made at start by the case with Muted=1, leaving those caused by the
        // window changes.
        audio_.calls.clear();
        ShowWindow(game.GetHwnd(), SW_MINIMIZE);
        Pump(100);
        ShowWindow(game.GetHwnd(), SW_RESTORE);
        Pump(100);
        game.MinimizeToTray();
        Pump(100);
        // Plays the tray icon's notification; the release of the left button brings the window
        // back.
        SendMessageW(game.GetHwnd(), WM_TRAY_NOTIFY, 156, WM_LBUTTONUP);
        Pump(100);
        EXPECT_EQ(audio_.calls, c.calls);
        EXPECT_EQ(app_->sound.Silent(), c.playerMuted);
        loginscreens::Close(app_);
        audio_.calls.clear();
    }
}

TEST_F(SoundAndHide, TheKeyHidesEveryWindowAndBringsBackWhatWasShown)
{
    struct Case {
        const char* name;
        bool game, tray, minimised, muted;
    };
    const Case cases[] = {
        {"login screen", false, false, false, false},
        {"game window", true, false, false, false},
        {"game window minimised", true, false, true, false},
        {"game in the tray", true, true, false, false},
        {"game window, player muted", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.muted ? "[Sound]\r\nMuted=1\r\n" : "");
        if (c.game) {
            CFormGame& game = EnterGame();
            if (c.tray) game.MinimizeToTray();
            if (c.minimised) ShowWindow(game.GetHwnd(), SW_MINIMIZE);
            Pump(100);
        }
        // The game window goes last, so that windows.back() is the game whenever c.game is set.
        std::vector<HWND> windows = {app_->GetBackdropHwnd(), app_->GetLoginHwnd()};
        if (c.game) windows.push_back(app_->pFormGame->GetHwnd());
        std::vector<bool> shown;
        std::vector<RECT> places;
        for (HWND w : windows) {
            // The state before hiding is the measure for afterwards: a window that was not visible
            // has to stay hidden when the others return.
            shown.push_back(IsWindowVisible(w) != FALSE);
            places.push_back(WindowRect(w));
        }
        const bool iconic = c.game && IsIconic(windows.back());
        const HWND front = GetForegroundWindow();
        audio_.calls.clear();

        PressHideKey(kHideHotKeyId + 1, kHideKeys);  // another program's id
        PressHideKey(kHideHotKeyId, MAKELPARAM(MOD_CONTROL, 'H'));  // ours, but not our keys
        // Each of the two presses was wrong in one part only, so id and keys must both match
        // before anything is hidden.
        for (size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(IsWindowVisible(windows[i]) != FALSE, shown[i]);
        EXPECT_FALSE(ClientHidden());

        PressHideKey();
        EXPECT_TRUE(ClientHidden());
        for (HWND w : windows) EXPECT_FALSE(IsWindowVisible(w));
        if (c.game) {
            EXPECT_FALSE(app_->pFormGame->trayIconAdded);
        }
        // No case sets MuteWhenHidden, so hiding by the key silences the client without that
        // option.
        EXPECT_TRUE(app_->sound.Silent());

        PressHideKey();
        EXPECT_FALSE(ClientHidden());
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(IsWindowVisible(windows[i]) != FALSE, shown[i]) << i;
            const RECT r = WindowRect(windows[i]);
            EXPECT_TRUE(EqualRect(&r, &places[i])) << i;
        }
        if (c.game) {
            EXPECT_EQ(app_->pFormGame->trayIconAdded, c.tray);
            EXPECT_EQ(IsIconic(windows.back()) != FALSE, iconic);
        }
        // Checked only if one of the client's windows was in front before and is visible now; if
        // another program had the foreground there is nothing to compare.
        if (std::find(windows.begin(), windows.end(), front) != windows.end() && IsWindowVisible(front)) {
            EXPECT_EQ(GetForegroundWindow(), front) << "the window in front comes back in front";
        }
        EXPECT_EQ(app_->sound.Silent(), c.muted);
        // Hiding asks for true and returning for false, unless the player had muted: then the
        // sound was silent throughout and stays so.
        EXPECT_EQ(audio_.calls, c.muted ? std::vector<bool>() : std::vector<bool>({true, false}));
        loginscreens::Close(app_);
    }
}

// A message box of the game window goes and comes back with it.
TEST_F(SoundAndHide, TheKeyHidesTheBoxesOfTheClientsWindowsToo)
{
    Start();
    CFormGame& game = EnterGame();
    const HWND login = app_->GetLoginHwnd();
    std::atomic<int> seen{0};  // 1: box hidden with the game; 2: both back
    // A second thread plays the user because MessageBoxW holds the test's thread. The box's
    // message loop is what delivers the posted WM_HOTKEY to the login window.
    std::thread player([&] {
        HWND box = nullptr;
        // Waits up to about five seconds for the box, since a press before it exists would hide
        // the game alone and prove nothing about boxes.
        for (int i = 0; i < 100 && !box; ++i, Sleep(50)) box = FindWindowW(L"#32770", L"hide-test");
        if (!box) return;
        PostMessageW(login, WM_HOTKEY, kHideHotKeyId, kHideKeys);
        for (int i = 0; i < 40 && IsWindowVisible(box); ++i) Sleep(50);
        if (!IsWindowVisible(box) && !IsWindowVisible(game.GetHwnd())) seen = 1;
        PostMessageW(login, WM_HOTKEY, kHideHotKeyId, kHideKeys);
        for (int i = 0; i < 40 && !IsWindowVisible(box); ++i) Sleep(50);
        // Requires step 1 first, so a box that was visible all along cannot count as brought back.
        if (seen == 1 && IsWindowVisible(box) && IsWindowVisible(game.GetHwnd())) seen = 2;
        // Sent whatever the checks found, because MessageBoxW returns only when the box is closed.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    MessageBoxW(game.GetHwnd(), L"a question", L"hide-test", MB_OK);
    // Joined before seen is read and before the locals go, as the lambda holds them by reference.
    player.join();
    EXPECT_EQ(seen.load(), 2);
    EXPECT_FALSE(ClientHidden());
}

TEST_F(SoundAndHide, TheMenuItemNamesTheKeyAndAnotherStartBringsTheClientBack)
{
    Start();
    CFormGame& game = EnterGame();
    const HWND window = game.GetHwnd();
    Choose(game, kHide);
    EXPECT_STREQ(g_hideText, L"隐藏游戏\tCtrl+Alt+H");
    EXPECT_TRUE(ClientHidden());
    EXPECT_FALSE(IsWindowVisible(window));

    // Posted to the login window although it is hidden. The game returns and the login window does
    // not, since it was not showing when the client was hidden.
    PostMessageW(app_->GetLoginHwnd(), WM_BRING_FORWARD, 0, 0);
    Pump();
    EXPECT_FALSE(ClientHidden());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsWindowVisible(app_->GetLoginHwnd()));
    EXPECT_TRUE(audio_.calls == std::vector<bool>({true, false}));
}

TEST_F(SoundAndHide, AKeyAnotherProgramHoldsIsReportedOnceAndNotTaken)
{
    CTestLog log;
    const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
    // A combination can be registered once in the system, so holding it here makes the client's
    // own registration fail. Without it the rest would test nothing, hence the assertion.
    ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'H'));
    // Compared as a difference, because notices from earlier tests in the same process may already
    // be counted.
    const int noticesBefore = HideKeyNoticesShown();
    Start();
    EXPECT_EQ(CountLines(log, "the hiding key Ctrl+Alt+H is held by another program"), 1);
    EXPECT_EQ(HideKeyNoticesShown(), noticesBefore + 1);
    CFormGame& game = EnterGame();
    Choose(game, kMute);
    EXPECT_STREQ(g_hideText, L"隐藏游戏") << "no key named that the client does not have";
    // Even a message with the right id and keys is ignored when the client did not get the key.
    PressHideKey();
    EXPECT_FALSE(ClientHidden());
    EXPECT_TRUE(IsWindowVisible(game.GetHwnd()));
    EXPECT_EQ(HideKeyNoticesShown(), noticesBefore + 1);
    // Gives the combination back, so that clients started by later tests can take it.
    UnregisterHotKey(other, 7);
    DestroyWindow(other);
}

// Case and surrounding spaces do not matter, and Control equals Ctrl. The key comes last, after
// modifiers that do not repeat; Shift alone is not enough. Function keys run from F1 to F24
// without a leading zero. "none" is a valid answer of its own, while an empty text is invalid.
TEST(HideKeySetting, TextsParseToKeysOrNoneOrNothing)
{
    struct Case {
        const wchar_t* text;
        HotKeySetting result;
        UINT modifiers, key;
    };
    const Case cases[] = {
        {L"Ctrl+Alt+H", HotKeySetting::Key, MOD_CONTROL | MOD_ALT, 'H'},
        {L" alt + shift + z ", HotKeySetting::Key, MOD_ALT | MOD_SHIFT, 'Z'},
        {L"Control+F12", HotKeySetting::Key, MOD_CONTROL, VK_F12},
        {L"Win+Alt+0", HotKeySetting::Key, MOD_WIN | MOD_ALT, '0'},
        {L"Ctrl+F24", HotKeySetting::Key, MOD_CONTROL, VK_F24},
        {L"none", HotKeySetting::None, 0, 0},
        {L" NONE ", HotKeySetting::None, 0, 0},
        {L"", HotKeySetting::Invalid, 0, 0},
        {L"H", HotKeySetting::Invalid, 0, 0},
        {L"Shift+H", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Ctrl+H", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+H+", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+HH", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+F0", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+F01", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+F25", HotKeySetting::Invalid, 0, 0},
        {L"Alt+H+Ctrl", HotKeySetting::Invalid, 0, 0},
        {L"Meta+H", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+中", HotKeySetting::Invalid, 0, 0},
        {L"Ctrl+Alt+Shift+Win+Ctrl+Alt+Shift+Win+Ctrl+H", HotKeySetting::Invalid, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Utf8(c.text));
        CHotKey key;
        // A marker that no case expects as a result, so the check below shows that the output is
        // written for a real key and otherwise left as it was.
        key.modifiers = 99;
        EXPECT_EQ(ParseHotKey(c.text, &key), c.result);
        if (c.result != HotKeySetting::Key) {
            EXPECT_EQ(key.modifiers, 99u) << "left alone";
            continue;
        }
        EXPECT_EQ(key.modifiers, c.modifiers);
        EXPECT_EQ(key.key, c.key);
    }
    // The text has a fixed order, Ctrl, Alt, Shift, Win, which is not that of the flag values:
    // MOD_ALT is 1 and MOD_CONTROL 2.
    EXPECT_EQ(HotKeyText({MOD_CONTROL | MOD_ALT, 'H'}), L"Ctrl+Alt+H");
    EXPECT_EQ(HotKeyText({MOD_ALT | MOD_SHIFT | MOD_WIN, VK_F7}), L"Alt+Shift+Win+F7");
}

TEST_F(SoundAndHide, TheSettingChoosesTheKeyTakenFromTheSystem)
{
    struct Case {
        const char* setting;
        UINT modifiers, key;  // 0: no key taken
        bool logged;
    };
    // A text that cannot be parsed is logged and the default Ctrl+Alt+H is taken instead; "none"
    // takes no key and logs nothing.
    const Case cases[] = {
        {"Alt+Shift+Z", MOD_ALT | MOD_SHIFT, 'Z', false},
        {"Ctrl+Alt+Del+H", MOD_CONTROL | MOD_ALT, 'H', true},
        {"none", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        CTestLog log;
        Start(std::string("[HideKey]\r\nKey=") + c.setting + "\r\n");
        EXPECT_EQ(CountLines(log, "is not a key"), c.logged ? 1 : 0);
        // Taken by the client, a combination is not free for this window.
        const HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                           nullptr, nullptr);
        const UINT defaultModifiers = MOD_CONTROL | MOD_ALT;
        if (c.key) {
            EXPECT_FALSE(RegisterHotKey(probe, 1, c.modifiers, c.key));
        }
        // A chosen key replaces the default rather than adding to it, so Ctrl+Alt+H must be free
        // here. The one case with 'H' is the fallback, where the client holds it.
        if (c.key != 'H') {
            EXPECT_TRUE(RegisterHotKey(probe, 2, defaultModifiers, 'H')) << "the default stays free";
        }
        // Released before the next round, whose client may need the default. An id that was not
        // registered simply makes the call fail.
        UnregisterHotKey(probe, 1);
        UnregisterHotKey(probe, 2);
        DestroyWindow(probe);
        audio_.calls.clear();
        // For "none" this posts the right id with zero modifiers and key zero, which must not pass
        // as a match with having no key.
        PressHideKey(kHideHotKeyId, MAKELPARAM(c.modifiers, c.key));
        EXPECT_EQ(ClientHidden(), c.key != 0);
        if (ClientHidden()) PressHideKey(kHideHotKeyId, MAKELPARAM(c.modifiers, c.key));
        loginscreens::Close(app_);
    }
}

}  // namespace
