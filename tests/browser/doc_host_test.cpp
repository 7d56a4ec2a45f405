// The document-host answers as the control asks them: through the host's site
// before a document has its own handler (the view's automation form answers
// there), and through the view's plain handler as each loaded document asks it.

#include <gtest/gtest.h>
#include <windows.h>
#include <mshtmhst.h>

#include <wrl/client.h>

#include <memory>

#include "browser/browser_view.h"
#include "tests/browser/browser_fixture.h"

using Microsoft::WRL::ComPtr;

namespace browsertest {
namespace {

// Tested both on its own, for the host's form, and as part of the full flag set that the view's
// plain handler gives.
constexpr DWORD kDpiAware = 0x40000000;  // the page laid out in device pixels, not stretched
// The four bits make 0x40200006. The tests compare the plain handler's flags for equality, so an
// extra bit fails them just as a missing one does.
constexpr DWORD kPlainFlags = 0x2 | 0x4 | 0x200000 | kDpiAware;  // and no help menu, no 3D border, no outer one
constexpr DWORD kNoScroll = 0x8;

// Gives the tests two routes to a handler: SiteHandler goes the way the control goes, through its
// client site, and Plain takes the fixture's view directly. The same call may have a different
// right answer on each route.
class BrowserDocHost : public BrowserFixture {
protected:
    // The handler the control finds on its client site.
    ComPtr<IDocHostUIHandler> SiteHandler()
    {
        // The control is asked for its IOleObject, that for the client site, and the site for the
        // handler. A step that fails leaves the result null, so each test asserts the handler
        // before using it.
        ComPtr<IOleObject> object;
        ComPtr<IOleClientSite> site;
        ComPtr<IDocHostUIHandler> handler;
        EXPECT_EQ(view_.QueryControl(object.GetAddressOf()), S_OK);
        if (object && SUCCEEDED(object->GetClientSite(&site)) && site) site.As(&handler);
        return handler;
    }
    // A borrowed pointer with no reference added; the fixture's view_ stays the owner.
    IDocHostUIHandler* Plain() { return &view_; }
};

TEST_F(BrowserDocHost, BeforeADocumentHasItsOwnHandlerTheHostShowsNoContextMenu)
{
    const ComPtr<IDocHostUIHandler> host = SiteHandler();
    ASSERT_TRUE(host);
    POINT point = {10, 20};
    EXPECT_EQ(host->ShowContextMenu(0, &point, nullptr, nullptr), S_OK);  // handled: no menu
    EXPECT_EQ(Plain()->ShowContextMenu(0, &point, nullptr, nullptr), S_FALSE);  // the browser's own menu
}

TEST_F(BrowserDocHost, TheHostsKeysAndUiAreLeftToTheBrowser)
{
    const ComPtr<IDocHostUIHandler> host = SiteHandler();
    ASSERT_TRUE(host);
    MSG key = {view_.GetHwnd(), WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
    // S_FALSE tells the browser that the host did not use the key, so F5 keeps its usual meaning
    // there.
    EXPECT_EQ(host->TranslateAccelerator(&key, nullptr, 0), S_FALSE);
    EXPECT_EQ(host->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE);
    // The five calls run in order while the list is built, before the first check, so a failure
    // here does not tell which call gave the wrong answer.
    for (const HRESULT hr : {host->HideUI(), host->UpdateUI(), host->EnableModeless(TRUE),
                             host->OnDocWindowActivate(TRUE), host->OnFrameWindowActivate(FALSE)}) {
        EXPECT_EQ(hr, S_OK);
    }
    RECT border = {0, 0, 10, 10};
    EXPECT_EQ(host->ResizeBorder(&border, nullptr, TRUE), S_OK);
    // The pointer starts as 1, which is never followed, so a null afterwards proves that the
    // handler wrote it. The drop target and the translated address below are tested the same way.
    LPOLESTR key_path = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(host->GetOptionKeyPath(&key_path, 0), S_OK);
    EXPECT_EQ(key_path, nullptr);
    IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
    EXPECT_EQ(host->GetDropTarget(nullptr, &target), S_OK);
    EXPECT_EQ(target, nullptr);
    LPWSTR translated = reinterpret_cast<LPWSTR>(1);
    wchar_t url[] = L"http://www.tovra.example/";
    EXPECT_EQ(host->TranslateUrl(0, url, &translated), S_FALSE);
    EXPECT_EQ(translated, nullptr);
}

TEST_F(BrowserDocHost, HostInfoOfTheHostAndOfTheDocuments)
{
    const ComPtr<IDocHostUIHandler> host = SiteHandler();
    ASSERT_TRUE(host);
    DOCHOSTUIINFO info = {sizeof(info), 0, 0, nullptr, nullptr};
    ASSERT_EQ(host->GetHostInfo(&info), S_OK);
    // Unlike the plain handler, the host's form keeps the help menu and does not forbid scrolling;
    // only the device-pixel flag is common to both checks.
    EXPECT_EQ(info.dwFlags & (DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_SCROLL_NO), 0u);
    EXPECT_EQ(info.dwFlags & kDpiAware, kDpiAware);

    // The handler adds its flags to those already in the structure. In the second case 0x40000
    // with 0x40200006 and 0x8 gives 0x4024000E.
    struct Case {
        bool hideScrollBars;
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        {true, 0, kPlainFlags | kNoScroll},
        {true, 0x40000, 0x40000 | kPlainFlags | kNoScroll},  // the browser's own flags stay
        {false, 0, kPlainFlags},
    };
    for (const Case& c : cases) {
        // The same view is switched between calls, so the handler has to look at the setting each
        // time it is asked; an answer kept from the first case would fail the third.
        view_.hideScrollBars = c.hideScrollBars;
        // Every field but the flags starts with a value the handler must replace: size 0,
        // double-click 3 and two pointers that lead nowhere.
        DOCHOSTUIINFO plain = {0, c.before, 3, reinterpret_cast<OLECHAR*>(1), reinterpret_cast<OLECHAR*>(1)};
        ASSERT_EQ(Plain()->GetHostInfo(&plain), S_OK);
        // Five fields of four bytes each, which holds only in a 32-bit build, where the two
        // pointers are four bytes long.
        EXPECT_EQ(plain.cbSize, 20u);
        EXPECT_EQ(plain.dwFlags, c.after);
        EXPECT_EQ(plain.dwDoubleClick, DWORD(DOCHOSTUIDBLCLK_DEFAULT));
        EXPECT_EQ(plain.pchHostCss, nullptr);
        EXPECT_EQ(plain.pchHostNS, nullptr);
    }
}

TEST_F(BrowserDocHost, ThePlainHandlerLeavesTheRestToTheBrowser)
{
    MSG key = {view_.GetHwnd(), WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
    RECT border = {0, 0, 10, 10};
    for (const HRESULT hr : {Plain()->ShowUI(0, nullptr, nullptr, nullptr, nullptr), Plain()->EnableModeless(TRUE),
                             Plain()->OnDocWindowActivate(TRUE), Plain()->OnFrameWindowActivate(TRUE),
                             Plain()->ResizeBorder(&border, nullptr, FALSE),
                             Plain()->TranslateAccelerator(&key, nullptr, 0)}) {
        // E_NOTIMPL here, where the host's form answers S_OK or S_FALSE to the same calls.
        EXPECT_EQ(hr, E_NOTIMPL);
    }
    EXPECT_EQ(Plain()->HideUI(), S_OK);
    EXPECT_EQ(Plain()->UpdateUI(), S_OK);
    IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
    // The call is refused, yet the out pointer must still be cleared, or a caller that looks at it
    // without the result would follow a stray value.
    EXPECT_EQ(Plain()->GetDropTarget(nullptr, &target), E_NOTIMPL);
    EXPECT_EQ(target, nullptr);
    IDataObject* data = reinterpret_cast<IDataObject*>(1);
    EXPECT_EQ(Plain()->FilterDataObject(nullptr, &data), E_NOTIMPL);
    EXPECT_EQ(data, nullptr);
    LPOLESTR keyPath = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(Plain()->GetOptionKeyPath(&keyPath, 0), S_OK);
    EXPECT_EQ(keyPath, nullptr);
}

TEST_F(BrowserDocHost, ThePageAsksTheOwnerForItsExternalObject)
{
    const ComPtr<IDocHostUIHandler> host = SiteHandler();
    ASSERT_TRUE(host);
    for (IDocHostUIHandler* handler : {host.Get(), Plain()}) {
        // Emptied for each handler, so the check below proves that one call sends exactly one
        // notification.
        recorder_.notes.clear();
        IDispatch* external = reinterpret_cast<IDispatch*>(1);  // whatever the caller's variable held
        EXPECT_EQ(handler->GetExternal(&external), S_OK);
        ASSERT_EQ(recorder_.Codes(), std::vector<UINT>{WEBNOTIFY_GET_EXTERNAL});
        // The notification carries the address of the caller's own variable, so the owner writes
        // its object straight into it. The cast to UINT keeps the whole address only where
        // pointers are 32 bits wide.
        EXPECT_EQ(recorder_.notes[0].wParam, UINT(reinterpret_cast<UINT_PTR>(&external)));
        EXPECT_EQ(recorder_.notes[0].lParam, AsLParam(view_));
        EXPECT_EQ(external, nullptr);  // no screen offers one
    }

    // An owner that fills it hands the page its object.
    FakeFrame object;
    // Runs while the notification is being handled, before GetExternal returns; that is the only
    // time the address in wParam is sure to be good.
    recorder_.inside = [&](UINT code, UINT wParam, LONG) {
        if (code != WEBNOTIFY_GET_EXTERNAL) return;
        *reinterpret_cast<IDispatch**>(wParam) = &object;
        // An interface handed out through an out parameter carries a reference for the caller.
        object.AddRef();
    };
    IDispatch* external = nullptr;
    EXPECT_EQ(host->GetExternal(&external), S_OK);
    EXPECT_EQ(external, &object);
    EXPECT_EQ(Plain()->GetExternal(nullptr), E_POINTER);
}

TEST_F(BrowserDocHost, TheViewAnswersOnlyForItsPlainHandler)
{
    // The count is compared with where it started, not with a fixed number, so references held
    // before the test do not matter.
    const LONG before = view_.eventRefCount;
    struct Case {
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {IID_IUnknown, S_OK},
        {IID_IDocHostUIHandler, S_OK},
        {IID_IDispatch, E_NOINTERFACE},
        {__uuidof(IDocHostUIHandler2), E_NOINTERFACE},
        {__uuidof(IDocHostUIHandlerDispatch), E_NOINTERFACE},
        {IID_IOleClientSite, E_NOINTERFACE},
        {__uuidof(ICustomDoc), E_NOINTERFACE},
    };
    // The view has a second IUnknown through this base. Both must answer alike, and COM identity
    // requires the same IUnknown pointer from either.
    IUnknown* viaDispatchForm = static_cast<IDocHostUIHandlerDispatch*>(&view_);
    for (IUnknown* asked : {static_cast<IUnknown*>(Plain()), viaDispatchForm}) {
        for (const Case& c : cases) {
            void* object = reinterpret_cast<void*>(1);
            EXPECT_EQ(asked->QueryInterface(c.iid, &object), c.expected);
            if (c.expected == S_OK) {
                EXPECT_EQ(object, Plain());
                // Gives back the reference that a successful QueryInterface added; without it the
                // count check after the loops would fail.
                static_cast<IUnknown*>(object)->Release();
            } else {
                EXPECT_EQ(object, nullptr);
            }
        }
        EXPECT_EQ(asked->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    }
    // Counted, never freed: the view belongs to its screen.
    EXPECT_EQ(view_.eventRefCount, before);
    EXPECT_EQ(Plain()->AddRef(), ULONG(before + 1));
    EXPECT_EQ(Plain()->Release(), ULONG(before));
}

// What the control and the documents keep of a view may be called after the
// view's window, and then the view itself, are gone: it answers for nobody.
TEST_F(BrowserDocHost, WhatTheControlKeepsAnswersForNobodyOnceTheViewIsGone)
{
    // A view of the test's own on the heap, because it has to be freed halfway through while the
    // fixture's view_ lives on.
    auto view = std::make_unique<CBrowserView>();
    Recorder recorder(view.get());
    const RECT rect = {0, 0, 320, 240};
    ASSERT_NE(view->Create(L"about:blank", rect, parent_), nullptr);
    view->webNotify.AddHandler(&recorder, &Recorder::OnWebNotify);
    // These two references are held past the view's end, as a control or document might hold them.
    const ComPtr<IDocHostUIHandler> handler = view->DocumentHandler();
    const ComPtr<IDispatch> sink = view->EventSink();
    ASSERT_TRUE(handler && sink);
    // The handler given to documents is an object apart from the view, which is what lets it
    // outlive the view.
    EXPECT_NE(static_cast<IUnknown*>(handler.Get()), static_cast<IUnknown*>(static_cast<IDocHostUIHandler*>(view.get())));

    DOCHOSTUIINFO info = {sizeof(info), 0, 0, nullptr, nullptr};
    EXPECT_EQ(handler->GetHostInfo(&info), S_OK);
    // Nothing here sets hideScrollBars, so a new view hides them unless told otherwise.
    EXPECT_EQ(info.dwFlags, kPlainFlags | kNoScroll);
    SendBeforeNavigate2(sink.Get(), nullptr, L"http://www.tovra.example/a.html");
    // Shows that the sink reaches the owner while the view lives; the count must then stay at 1.
    EXPECT_EQ(recorder.Count(WEBNOTIFY_BEFORE_NAVIGATE), 1u);

    // Run once after each stage of the teardown. The flags must stay 0 and the external pointer
    // must be cleared, so no answer carries anything over from the lost view.
    auto answersForNobody = [&](const char* when) {
        SCOPED_TRACE(when);
        DOCHOSTUIINFO after = {sizeof(after), 0, 0, nullptr, nullptr};
        EXPECT_EQ(handler->GetHostInfo(&after), E_NOTIMPL);
        EXPECT_EQ(after.dwFlags, 0u);
        POINT point = {1, 2};
        EXPECT_EQ(handler->ShowContextMenu(0, &point, nullptr, nullptr), S_FALSE);
        IDispatch* external = reinterpret_cast<IDispatch*>(1);
        EXPECT_EQ(handler->GetExternal(&external), S_FALSE);
        EXPECT_EQ(external, nullptr);
        EXPECT_EQ(SendBeforeNavigate2(sink.Get(), nullptr, L"http://www.tovra.example/b.exe"), VARIANT_FALSE);
    };
    // The window goes first while the view object still exists, so this stage proves that losing
    // the window is enough to cut the answers off.
    DestroyWindow(view->GetHwnd());
    answersForNobody("the window destroyed");
    EXPECT_EQ(recorder.Count(WEBNOTIFY_BEFORE_NAVIGATE), 1u);
    EXPECT_EQ(recorder.Count(WEBNOTIFY_OPEN_OUTSIDE), 0u);
    view.reset();
    answersForNobody("the view freed");
}

}  // namespace
}  // namespace browsertest
