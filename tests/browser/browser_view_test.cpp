// The view with the real browser control on the virtual display: its window,
// navigations that reach the platform simulator, what is stopped before any
// request goes out, message forwarding and the teardown.

#include <gtest/gtest.h>
#include <windows.h>
#include <exdisp.h>

#include <wrl/client.h>

#include <string>

#include "browser/browser_view.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/test_env.h"

using Microsoft::WRL::ComPtr;

namespace browsertest {
namespace {

std::wstring ClassOf(HWND window)
{
    // The zeroed buffer makes the result an empty string if the call fails.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT ClientRectOf(HWND window)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    return rect;
}

// The same URL through the simulator's other name: no "127.0.0.1" in it.
std::wstring LocalhostUrl(const std::wstring& path)
{
    return L"http://localhost:" + std::to_wstring(testenv::SimPort()) + path;
}

class BrowserView : public BrowserFixture {
protected:
    // Navigates to a page the simulator logs and waits for its failure: everything
    // the control did before has been done by then.
    void NavigateToBarrier()
    {
        // The wait looks for any failure note in the recorder, so call this before another
        // navigation has failed. A failed ASSERT here leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(view_.Navigate(sim::Url(L"/kefu.html?barrier=1")));
        ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_NAVIGATE_ERROR));
        // The barrier's own request in the log shows that the simulator was reached, so an empty
        // log for an earlier URL means it was not requested, rather than not yet.
        ASSERT_NE(sim::Log(L"/kefu.html"), "");
    }
};

TEST_F(BrowserView, IsAChildWindowOfItsOwnClassHostingTheControl)
{
    const HWND window = view_.GetHwnd();
    EXPECT_EQ(ClassOf(window), L"TabBrowser");
    EXPECT_EQ(GetParent(window), parent_);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    // Without a border the client area is as large as the window, which the size checks below rely
    // on.
    EXPECT_EQ(style & (WS_POPUP | WS_BORDER), 0);
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"about:blank");

    ComPtr<IWebBrowser2> browser;
    ASSERT_EQ(view_.QueryControl(browser.GetAddressOf()), S_OK);
    // Starts as the opposite of the expected value, so a getter that writes nothing cannot pass.
    VARIANT_BOOL dropTarget = VARIANT_TRUE;
    ASSERT_EQ(browser->get_RegisterAsDropTarget(&dropTarget), S_OK);
    EXPECT_EQ(dropTarget, VARIANT_FALSE);
    EXPECT_TRUE(view_.EventsConnected());

    // The control's window fills the view and follows its size.
    const HWND control = GetWindow(window, GW_CHILD);
    ASSERT_NE(control, nullptr);
    // The fixture's rectangle runs from 10 to 650 and from 10 to 490, hence 640 by 480.
    EXPECT_EQ(ClientRectOf(control).right, 640);
    EXPECT_EQ(ClientRectOf(control).bottom, 480);
    // SWP_NOMOVE makes the two zeros count for nothing. The size message is sent during the call,
    // so the control's new size can be read without pumping messages.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(ClientRectOf(control).right, 300);
    EXPECT_EQ(ClientRectOf(control).bottom, 200);
}

TEST_F(BrowserView, NavigationReachesTheSimulatorAndItsFailureIsReported)
{
    const std::wstring url = sim::Url(L"/kefu.html?gid=7");
    ASSERT_TRUE(view_.Navigate(url));
    EXPECT_EQ(view_.GetUrl(), url);
    // Set by Navigate itself: no messages have been pumped since the call.
    EXPECT_TRUE(view_.navigating);
    ComPtr<IWebBrowser2> browser;
    ASSERT_EQ(view_.QueryControl(browser.GetAddressOf()), S_OK);
    VARIANT_BOOL silent = VARIANT_FALSE;
    ASSERT_EQ(browser->get_Silent(&silent), S_OK);
    // A silent control shows no dialogs, which would otherwise hold up an unattended run.
    EXPECT_EQ(silent, VARIANT_TRUE);

    ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_NAVIGATE_ERROR));
    // Only the first and last notes are fixed, as others may come between them; the size check
    // keeps the indexing below valid.
    ASSERT_GE(recorder_.notes.size(), 2u);
    EXPECT_EQ(recorder_.notes[0].code, WEBNOTIFY_BEFORE_NAVIGATE);
    EXPECT_EQ(recorder_.notes[0].url, url);
    EXPECT_EQ(recorder_.notes[0].lParam, AsLParam(view_));
    EXPECT_EQ(recorder_.notes.back().code, WEBNOTIFY_NAVIGATE_ERROR);
    EXPECT_EQ(recorder_.notes.back().lParam, AsLParam(view_));
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_NAVIGATE_COMPLETE), 0u);
    EXPECT_NE(sim::Log(L"/kefu.html").find("gid"), std::string::npos);
}

TEST_F(BrowserView, AProgramLinkIsOpenedOutsideWithoutARequest)
{
    const std::wstring url = sim::Url(L"/Tovra/dqv/official/Tovradqv.exe");
    ASSERT_TRUE(view_.Navigate(url));
    ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_OPEN_OUTSIDE));
    EXPECT_EQ(recorder_.notes[0].code, WEBNOTIFY_OPEN_OUTSIDE);
    EXPECT_EQ(recorder_.notes[0].url, url);
    // The flag keeps its value after the event, so it can still be read here. The next
    // BeforeNavigate2 clears it, so this check has to come before the barrier.
    EXPECT_TRUE(view_.cancelNavigation);

    NavigateToBarrier();
    EXPECT_EQ(sim::Log(L"/Tovra/dqv/official/Tovradqv.exe"), "");
    // The barrier is an ordinary page, so its navigation must not add a second outside note.
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_OPEN_OUTSIDE), 1u);
}

TEST_F(BrowserView, ANewWindowIsCancelledAndItsUrlOpenedOutsideWithoutARequest)
{
    const std::wstring url = LocalhostUrl(L"/news.html?id=3");
    EXPECT_EQ(SendNewWindow3(view_.EventSink(), url), VARIANT_TRUE);
    EXPECT_TRUE(view_.popupPending);
    EXPECT_TRUE(recorder_.notes.empty());  // reported when the view's own navigation starts

    ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_OPEN_OUTSIDE));
    EXPECT_EQ(recorder_.notes[0].url, url);
    // The view's own navigation must have taken the mark by now; if it were still set, the barrier
    // below would be opened outside instead of loaded.
    EXPECT_FALSE(view_.popupPending);
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_BEFORE_NAVIGATE), 0u);

    NavigateToBarrier();
    EXPECT_EQ(sim::Log(L"/news.html"), "");
}

TEST_F(BrowserView, AHandlerMayCancelOrNavigateAgainFromInsideItsCall)
{
    // The second handler sees every notification the first one saw, unchanged.
    Recorder second(&view_);
    view_.webNotify.AddHandler(&second, &Recorder::OnWebNotify);
    const std::wstring refused = sim::Url(L"/pay.html?refused=1");
    const std::wstring instead = sim::Url(L"/bbs.html?instead=1");
    recorder_.inside = [&](UINT code, UINT, LONG) {
        // Acts on the refused URL alone. The navigation started below sends its own
        // BeforeNavigate, which must pass through here without being cancelled or started again.
        if (code != WEBNOTIFY_BEFORE_NAVIGATE || view_.GetUrl() != refused) return;
        view_.cancelNavigation = true;
        // Navigate replaces the view's URL at once, while the notification for the refused URL is
        // still being handed out.
        EXPECT_TRUE(view_.Navigate(instead));
    };
    ASSERT_TRUE(view_.Navigate(refused));
    ASSERT_TRUE(testenv::PumpUntil([&] { return !sim::Log(L"/bbs.html").empty(); }, 15000));
    ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_NAVIGATE_ERROR));

    // Equal sizes are asserted first because the loop indexes both lists with one counter.
    ASSERT_EQ(second.notes.size(), recorder_.notes.size());
    for (size_t i = 0; i < second.notes.size(); ++i) {
        EXPECT_EQ(second.notes[i].code, recorder_.notes[i].code);
        EXPECT_EQ(second.notes[i].wParam, recorder_.notes[i].wParam);
        EXPECT_EQ(second.notes[i].lParam, recorder_.notes[i].lParam);
    }
    // The first handler re-navigated during the call; the second still got the original one.
    ASSERT_GE(second.notes.size(), 2u);
    EXPECT_EQ(second.notes[0].code, WEBNOTIFY_BEFORE_NAVIGATE);
    // A note takes its URL from the view when its recorder is called. The first recorder ran
    // before the hook and has the refused URL, the second ran after it and has the new one, though
    // code and parameters are the same.
    EXPECT_EQ(second.notes[0].url, instead);
    EXPECT_EQ(recorder_.notes[0].url, refused);
    EXPECT_EQ(sim::Log(L"/pay.html"), "");
}

// Stands in for the host's handling of WM_FORWARDMSG: records what reaches it.
UINT g_forwarded = 0;
LRESULT g_answer = 0;
WNDPROC g_hostProc = nullptr;

LRESULT CALLBACK RecordForwardedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Other messages go on to the host's own procedure, so the window keeps working while it is
    // replaced.
    if (message != WM_FORWARDMSG) return CallWindowProcW(g_hostProc, window, message, wParam, lParam);
    g_forwarded = reinterpret_cast<MSG*>(lParam)->message;
    return g_answer;
}

TEST_F(BrowserView, ForwardsKeyboardAndMouseMessagesForItsWindowsOnly)
{
    const HWND window = view_.GetHwnd();
    // Replaces the procedure of the view's window and keeps the old one for RecordForwardedProc.
    // It is put back at the end of the test, before the fixture destroys the window.
    g_hostProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordForwardedProc)));
    const HWND control = GetWindow(window, GW_CHILD);
    ASSERT_NE(control, nullptr);
    // Follows the first child at each level down from the control. If the control has no child,
    // this stays the control itself.
    HWND deepest = control;
    while (HWND child = GetWindow(deepest, GW_CHILD)) deepest = child;

    struct Case {
        HWND target;
        UINT message;
        bool forwarded;
    };
    // The numeric messages test the edges of what is forwarded: 0xFF lies just below WM_KEYDOWN
    // (0x100) and is left out, while 0x20E is forwarded and 0x20F is not. The parent and a null
    // window show that the target counts as well as the message.
    const Case cases[] = {
        {window, WM_KEYDOWN, true},   {control, WM_KEYUP, true},       {control, 0x109, true},
        {control, WM_MOUSEMOVE, true}, {window, WM_LBUTTONDOWN, true}, {control, 0x20E, true},
        {control, WM_PAINT, false},    {control, 0x20F, false},        {control, 0xFF, false},
        {deepest, WM_CHAR, true},      {deepest, WM_RBUTTONUP, true},
        {parent_, WM_KEYDOWN, false},  {nullptr, WM_KEYDOWN, false},
    };
    // Two answers are needed to show that the result comes from the host: with 0 a forwarded
    // message returns FALSE, with 1 it returns TRUE.
    for (const LRESULT answer : {LRESULT(0), LRESULT(1)}) {
        g_answer = answer;
        for (const Case& c : cases) {
            // Zero means nothing was forwarded, as none of the cases uses message 0.
            g_forwarded = 0;
            MSG msg = {c.target, c.message, 0, 0, 0, {0, 0}};
            const BOOL result = view_.PreTranslateMessage(&msg);
            EXPECT_EQ(g_forwarded, c.forwarded ? c.message : 0u) << std::hex << c.message;
            EXPECT_EQ(result, c.forwarded ? BOOL(answer) : FALSE) << std::hex << c.message;
        }
    }
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_hostProc));
}

// An in-place active object as the control registers it with the frame.
class ActiveObject : public IOleInPlaceActiveObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceActiveObject) {
            *object = static_cast<IOleInPlaceActiveObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    // Only counts and does not delete, since the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override
    {
        translated = msg->message;
        // S_OK says the key was used up and S_FALSE that it was not, so one object gives both
        // outcomes: Tab is taken, a letter is not.
        return msg->wParam == VK_TAB ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

    // Starts at 0 rather than 1, so it counts just the references others hold and must be back at
    // 0 once they let go.
    LONG refs = 0;
    UINT translated = 0;
};

TEST_F(BrowserView, TheHostHandsForwardedMessagesToTheActiveObject)
{
    // The frame the host gives the control, as the control asks for it.
    ComPtr<IOleObject> object;
    ComPtr<IOleClientSite> site;
    ComPtr<IOleInPlaceSite> inPlaceSite;
    ASSERT_EQ(view_.QueryControl(object.GetAddressOf()), S_OK);
    ASSERT_EQ(object->GetClientSite(&site), S_OK);
    ASSERT_EQ(site.As(&inPlaceSite), S_OK);
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT position = {}, clip = {};
    OLEINPLACEFRAMEINFO info = {};
    // The structure's size has to be filled in by the caller before GetWindowContext.
    info.cb = sizeof(info);
    ASSERT_EQ(inPlaceSite->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
    EXPECT_EQ(position.right, 640);
    EXPECT_EQ(position.bottom, 480);
    HWND siteWindow = nullptr;
    ASSERT_EQ(inPlaceSite->GetWindow(&siteWindow), S_OK);
    EXPECT_EQ(siteWindow, view_.GetHwnd());

    ActiveObject active;
    ASSERT_EQ(frame->SetActiveObject(&active, nullptr), S_OK);
    const HWND control = GetWindow(view_.GetHwnd(), GW_CHILD);
    MSG tab = {control, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    MSG letter = {control, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
    // Tab goes from the view to the host and on to the active object, whose S_OK comes back as
    // TRUE. The letter takes the same path, and S_FALSE comes back as FALSE.
    EXPECT_EQ(view_.PreTranslateMessage(&tab), TRUE);
    EXPECT_EQ(active.translated, UINT(WM_KEYDOWN));
    EXPECT_EQ(view_.PreTranslateMessage(&letter), FALSE);
    // A forwarding message with no MSG behind it is answered with 0.
    EXPECT_EQ(SendMessageW(view_.GetHwnd(), WM_FORWARDMSG, 0, 0), 0);

    // The host must drop its reference before the object goes out of scope at the end of the test.
    ASSERT_EQ(frame->SetActiveObject(nullptr, nullptr), S_OK);
    EXPECT_EQ(active.refs, 0);
}

TEST_F(BrowserView, DestroyingTheWindowReleasesTheControlAndEveryReferenceToTheView)
{
    ASSERT_TRUE(view_.Navigate(sim::Url(L"/kefu.html")));
    ASSERT_TRUE(PumpUntilNote(WEBNOTIFY_NAVIGATE_ERROR));
    EXPECT_GT(view_.eventRefCount, 0);

    // This reference keeps the control's object alive past its window, so its client site can
    // still be asked for.
    ComPtr<IOleObject> object;
    ASSERT_EQ(view_.QueryControl(object.GetAddressOf()), S_OK);
    DestroyWindow(view_.GetHwnd());
    EXPECT_EQ(view_.GetHwnd(), nullptr);
    EXPECT_FALSE(view_.EventsConnected());
    ComPtr<IOleClientSite> site;
    // Either answer shows that the site is gone: the call fails, or it succeeds with a null site.
    EXPECT_TRUE(FAILED(object->GetClientSite(&site)) || !site);
    object.Reset();
    // The fixture's topBrowser_ still refers to the control here, so the count has to reach zero
    // without waiting for that last reference to go.
    EXPECT_EQ(view_.eventRefCount, 0);

    // Without its control the view refuses to navigate and still records the URL;
    // reloading asks the page's host for nothing and moving the focus changes nothing.
    EXPECT_FALSE(view_.Navigate(L"http://www.tovra.example/"));
    EXPECT_EQ(view_.GetUrl(), L"http://www.tovra.example/");
    const std::string requestsBefore = sim::Log(L"/kefu.html");
    const size_t notesBefore = recorder_.notes.size();
    SetFocus(parent_);
    // Takes the focus as it really is after SetFocus, which need not have succeeded, and compares
    // with that later.
    const HWND focus = GetFocus();
    view_.Refresh();
    view_.FocusPage();
    // The condition is never true, so messages are pumped for the whole 500 ms and a late request
    // or notification would show in the checks below.
    testenv::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(sim::Log(L"/kefu.html"), requestsBefore);
    EXPECT_EQ(recorder_.notes.size(), notesBefore);
    EXPECT_EQ(GetFocus(), focus);
}

TEST(BrowserViewWithoutWindow, NavigateFailsAndKeepsTheUrl)
{
    CBrowserView view;
    EXPECT_EQ(view.GetHwnd(), nullptr);
    EXPECT_FALSE(view.Navigate(L"http://www.tovra.example/login"));
    EXPECT_EQ(view.GetUrl(), L"http://www.tovra.example/login");
    // A refused navigation has no completion to wait for, so the view must not be left in the
    // loading state.
    EXPECT_FALSE(view.navigating);
    MSG msg = {nullptr, WM_KEYDOWN, 0, 0, 0, {0, 0}};
    EXPECT_EQ(view.PreTranslateMessage(&msg), FALSE);
}

TEST_F(BrowserView, FocusGoesOnToTheControl)
{
    // Only the foreground window's thread receives keyboard input, so the parent is brought
    // forward before the focus is set.
    SetForegroundWindow(parent_);
    SetFocus(view_.GetHwnd());
    testenv::PumpUntil([] { return false; }, 0);
    // The host hands the focus on to the control's window.
    EXPECT_TRUE(IsChild(view_.GetHwnd(), GetFocus()));
}

}  // namespace
}  // namespace browsertest
