// The page-driven events the control under Wine never sends by itself (its pages
// never load), sent to the view's sink as the control sends them. The view hosts
// the real control, so its own navigations are real calls of the control.

#include <gtest/gtest.h>
#include <windows.h>
#include <exdispid.h>

#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "tests/browser/browser_fixture.h"

namespace browsertest {
namespace {

const wchar_t kPage[] = L"http://www.tovra.example/login";
const wchar_t kFramePage[] = L"http://www.tovra.example/frame.html";

class BrowserEvents : public BrowserFixture {
protected:
    IDispatch* Sink() { return view_.EventSink(); }
    FakeFrame frame_;
};

TEST_F(BrowserEvents, BeforeNavigateReportsOrdinaryUrlsAndStopsProgramsAndPopups)
{
    struct Case {
        const wchar_t* url;
        bool popupPending;
        UINT note;  // ~0u: none
        bool cancelled;
        bool urlKept;  // GetUrl() is the URL afterwards
    };
    const UINT none = ~0u;
    const Case cases[] = {
        {L"http://www.tovra.example/news.html", false, WEBNOTIFY_BEFORE_NAVIGATE, false, true},
        {L"http://dl.tovra.example/setup.exe", false, WEBNOTIFY_OPEN_OUTSIDE, true, true},
        {L"http://dl.tovra.example/get?f=setup.exe&x=1", false, WEBNOTIFY_OPEN_OUTSIDE, true, true},
        {L"http://dl.tovra.example/SETUP.EXE", false, WEBNOTIFY_OPEN_OUTSIDE, true, true},
        {L"http://dl.tovra.example/get?f=Setup.Exe", false, WEBNOTIFY_OPEN_OUTSIDE, true, true},
        {L"http://dl.tovra.example/setup.ex", false, WEBNOTIFY_BEFORE_NAVIGATE, false, true},
        {L"http://www.tovra.example/popup.html", true, WEBNOTIFY_OPEN_OUTSIDE, true, true},
        {L"javascript:void(0)", false, none, false, false},
        {L"javascript:window.open('x.exe')", true, none, false, false},
        {L"about:blank", false, none, false, false},
        {L"about:blank#top", false, none, false, false},
        {L"JavaScript:void(0)", false, WEBNOTIFY_BEFORE_NAVIGATE, false, true},
        {L"http://www.tovra.example/?u=about:blank", false, WEBNOTIFY_BEFORE_NAVIGATE, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.url, c.url + wcslen(c.url)));
        recorder_.notes.clear();
        view_.currentUrl = L"earlier";
        view_.popupPending = c.popupPending;
        view_.cancelNavigation = true;  // left from an earlier call: cleared first

        const VARIANT_BOOL cancel = SendBeforeNavigate2(Sink(), TopBrowser(), c.url);

        EXPECT_EQ(cancel, c.cancelled ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(view_.cancelNavigation, c.cancelled);
        EXPECT_EQ(view_.GetUrl(), c.urlKept ? std::wstring(c.url) : L"earlier");
        if (c.note == none) {
            EXPECT_TRUE(recorder_.notes.empty());
            EXPECT_EQ(view_.popupPending, c.popupPending);  // a skipped URL leaves the mark
        } else {
            ASSERT_EQ(recorder_.notes.size(), 1u);
            EXPECT_EQ(recorder_.notes[0].code, c.note);
            EXPECT_EQ(recorder_.notes[0].url, c.url);
            EXPECT_EQ(recorder_.notes[0].lParam, AsLParam(view_));
            EXPECT_FALSE(view_.popupPending);
        }
    }
}

TEST_F(BrowserEvents, AFrameNavigationIsReportedWithTheFramesUrl)
{
    EXPECT_EQ(SendBeforeNavigate2(Sink(), &frame_, kFramePage), VARIANT_FALSE);
    ASSERT_EQ(recorder_.Codes(), std::vector<UINT>{WEBNOTIFY_BEFORE_NAVIGATE});
    EXPECT_EQ(recorder_.notes[0].url, kFramePage);
}

TEST_F(BrowserEvents, TheOwnerCancelsFromInsideItsHandler)
{
    recorder_.inside = [&](UINT code, UINT, LONG) {
        if (code == WEBNOTIFY_BEFORE_NAVIGATE) view_.cancelNavigation = view_.GetUrl() == kPage;
    };
    EXPECT_EQ(SendBeforeNavigate2(Sink(), TopBrowser(), kPage), VARIANT_TRUE);
    EXPECT_EQ(SendBeforeNavigate2(Sink(), TopBrowser(), kFramePage), VARIANT_FALSE);
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_BEFORE_NAVIGATE), 2u);
}

TEST_F(BrowserEvents, NewWindowsAreCancelledAsThePopupSettingSays)
{
    EXPECT_EQ(SendNewWindow2(Sink()), VARIANT_TRUE);
    view_.blockPopups = false;
    EXPECT_EQ(SendNewWindow2(Sink()), VARIANT_FALSE);
    EXPECT_TRUE(recorder_.notes.empty());
}

TEST_F(BrowserEvents, ALoopbackNewWindowIsCancelledAndReportedToNobody)
{
    for (const bool block : {true, false}) {
        view_.blockPopups = block;
        view_.currentUrl = L"earlier";
        EXPECT_EQ(SendNewWindow3(Sink(), L"http://127.0.0.1:8080/game.html"), VARIANT_TRUE);
        EXPECT_FALSE(view_.popupPending);
        EXPECT_FALSE(view_.navigating);
        EXPECT_EQ(view_.GetUrl(), L"earlier");
    }
    EXPECT_TRUE(recorder_.notes.empty());
}

TEST_F(BrowserEvents, AnOrdinaryNewWindowNavigatesTheViewWhichReportsItOutside)
{
    const std::wstring url = L"http://www.tovra.example/kefu.html?gid=2";
    EXPECT_EQ(SendNewWindow3(Sink(), url), VARIANT_TRUE);
    EXPECT_TRUE(view_.popupPending);
    EXPECT_FALSE(view_.navigating);  // the page stays: nothing new to wait for
    EXPECT_EQ(view_.GetUrl(), url);

    // The control's BeforeNavigate2 for the view's own navigation to it.
    EXPECT_EQ(SendBeforeNavigate2(Sink(), TopBrowser(), url), VARIANT_TRUE);
    ASSERT_EQ(recorder_.Codes(), std::vector<UINT>{WEBNOTIFY_OPEN_OUTSIDE});
    EXPECT_EQ(recorder_.notes[0].url, url);
    EXPECT_FALSE(view_.popupPending);

    // Without the popup setting the browser's own window is not cancelled either.
    view_.blockPopups = false;
    EXPECT_EQ(SendNewWindow3(Sink(), url, VARIANT_TRUE), VARIANT_FALSE);
}

TEST(BrowserEventsWithoutControl, ANewWindowThatCannotBeOpenedLeavesTheNextLinkAlone)
{
    // No control: the view's own navigation to the new window's URL is refused, so
    // no BeforeNavigate2 of it will come to take the popup mark.
    CBrowserView view;
    Recorder recorder(&view);
    view.webNotify.AddHandler(&recorder, &Recorder::OnWebNotify);
    view.blockPopups = true;
    EXPECT_EQ(SendNewWindow3(view.EventSink(), L"http://www.tovra.example/pay.html"), VARIANT_TRUE);
    EXPECT_FALSE(view.popupPending);
    EXPECT_EQ(SendBeforeNavigate2(view.EventSink(), nullptr, kPage), VARIANT_FALSE);
    EXPECT_EQ(recorder.Codes(), std::vector<UINT>{WEBNOTIFY_BEFORE_NAVIGATE});
}

TEST_F(BrowserEvents, NavigateCompleteIsReportedOncePerNavigateForTheFirstRealPage)
{
    // Before any Navigate (the host's own "about:blank" included) nothing is reported.
    SendNavigateComplete2(Sink(), TopBrowser(), L"about:blank");
    SendNavigateComplete2(Sink(), TopBrowser(), kPage);
    SendDocumentComplete(Sink(), TopBrowser(), kPage);
    EXPECT_TRUE(recorder_.notes.empty());

    ASSERT_TRUE(view_.Navigate(kPage));
    EXPECT_EQ(view_.topFrame, nullptr);
    SendNavigateComplete2(Sink(), TopBrowser(), L"about:blank");
    EXPECT_TRUE(view_.navigating);
    SendNavigateComplete2(Sink(), TopBrowser(), kPage);
    SendNavigateComplete2(Sink(), &frame_, kFramePage);
    SendNavigateComplete2(Sink(), TopBrowser(), L"http://www.tovra.example/next");
    EXPECT_EQ(recorder_.Codes(), std::vector<UINT>{WEBNOTIFY_NAVIGATE_COMPLETE});
    EXPECT_FALSE(view_.navigating);
    EXPECT_EQ(view_.topFrame, TopBrowser());

    // Only the recorded frame's document counts, each time it completes.
    SendDocumentComplete(Sink(), &frame_, kFramePage);
    SendDocumentComplete(Sink(), TopBrowser(), kPage);
    EXPECT_EQ(recorder_.Codes(),
              (std::vector<UINT>{WEBNOTIFY_NAVIGATE_COMPLETE, WEBNOTIFY_DOCUMENT_COMPLETE}));
    EXPECT_EQ(recorder_.notes[1].lParam, AsLParam(view_));
}

TEST_F(BrowserEvents, TheFirstFrameToCompleteIsTheOneWhoseDocumentIsReported)
{
    ASSERT_TRUE(view_.Navigate(kPage));
    SendNavigateComplete2(Sink(), &frame_, kFramePage);
    EXPECT_EQ(view_.topFrame, &frame_);
    SendDocumentComplete(Sink(), TopBrowser(), kPage);
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_DOCUMENT_COMPLETE), 0u);
    SendDocumentComplete(Sink(), &frame_, kFramePage);
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_DOCUMENT_COMPLETE), 1u);
}

TEST_F(BrowserEvents, ALinkOpenedOutsideLeavesTheNavigationStateAsItWas)
{
    // Completed: the page's frame is known. Still loading: the first completion is still awaited.
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed ? "after the page completed" : "while the page loads");
        recorder_.notes.clear();
        ASSERT_TRUE(view_.Navigate(kPage));
        if (completed) SendNavigateComplete2(Sink(), TopBrowser(), kPage);
        const bool navigating = view_.navigating;
        IDispatch* const top = view_.topFrame;

        // A new window re-navigates the view; its BeforeNavigate2 is cancelled.
        const std::wstring popup = L"http://www.tovra.example/pay.html";
        SendNewWindow3(Sink(), popup);
        EXPECT_EQ(SendBeforeNavigate2(Sink(), TopBrowser(), popup), VARIANT_TRUE);
        EXPECT_EQ(view_.navigating, navigating);
        EXPECT_EQ(view_.topFrame, top);

        // An advert's frame completing next is not taken for the page; the page's own document still counts.
        SendNavigateComplete2(Sink(), &frame_, kFramePage);
        SendDocumentComplete(Sink(), &frame_, kFramePage);
        SendDocumentComplete(Sink(), TopBrowser(), kPage);
        const std::vector<UINT> expected =
            completed ? std::vector<UINT>{WEBNOTIFY_NAVIGATE_COMPLETE, WEBNOTIFY_OPEN_OUTSIDE, WEBNOTIFY_DOCUMENT_COMPLETE}
                      : std::vector<UINT>{WEBNOTIFY_OPEN_OUTSIDE, WEBNOTIFY_NAVIGATE_COMPLETE, WEBNOTIFY_DOCUMENT_COMPLETE};
        EXPECT_EQ(recorder_.Codes(), expected);
    }
}

TEST_F(BrowserEvents, FailuresAreReportedAndTheErrorPageSuppressedUnlessAborted)
{
    struct Case {
        LONG status;
        bool reported;
    };
    const Case cases[] = {
        {LONG(0x800C0010), true},   // a page that did not load
        {LONG(0x800C0008), true},   // nothing listening
        {404, true},                // an HTTP status
        {LONG(E_ABORT), false},     // stopped: not a failure
    };
    for (const Case& c : cases) {
        recorder_.notes.clear();
        for (IDispatch* browser : {TopBrowser(), static_cast<IDispatch*>(&frame_)}) {
            const VARIANT_BOOL cancel = SendNavigateError(Sink(), browser, kPage, c.status);
            EXPECT_EQ(cancel, c.reported ? VARIANT_TRUE : VARIANT_FALSE) << std::hex << c.status;
        }
        EXPECT_EQ(recorder_.Count(WEBNOTIFY_NAVIGATE_ERROR), c.reported ? 2u : 0u) << std::hex << c.status;
        EXPECT_EQ(recorder_.notes.size(), recorder_.Count(WEBNOTIFY_NAVIGATE_ERROR));
    }
}

TEST_F(BrowserEvents, TitleChangesCarryTheText)
{
    std::vector<std::wstring> titles;
    recorder_.inside = [&](UINT code, UINT, LONG lParam) {
        if (code == WEBNOTIFY_TITLE_CHANGE) titles.push_back(reinterpret_cast<const wchar_t*>(lParam));
    };
    SendTitleChange(Sink(), L"潮汐行者OL - 第3服");
    SendTitleChange(Sink(), L"");
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"潮汐行者OL - 第3服", L""}));
    EXPECT_EQ(recorder_.notes[0].wParam, 0u);
}

TEST_F(BrowserEvents, EventsLaidOutOtherwiseAreIgnored)
{
    // A BeforeNavigate2 with its cancel flag missing, and one with no arguments at all.
    VARIANT url;
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(kPage);
    DISPPARAMS oneArg = {&url, nullptr, 1, 0};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    for (DISPPARAMS* params : {&oneArg, &none}) {
        EXPECT_EQ(Sink()->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, params, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Sink()->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, params, nullptr, nullptr, nullptr), S_OK);
    }
    EXPECT_EQ(Sink()->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    VariantClear(&url);
    EXPECT_TRUE(recorder_.notes.empty());
    EXPECT_NE(view_.GetUrl(), kPage);
}

}  // namespace
}  // namespace browsertest
