// The page's zoom: the optical-zoom calls as a browser object gets them, the zoom
// kept for each new page, and what is logged when the browser does not take it.

#include <gtest/gtest.h>
#include <windows.h>
#include <exdisp.h>

#include <climits>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "tests/browser/browser_fixture.h"
#include "tests/browser/stand_in_browser.h"
#include "tests/support/test_log.h"

namespace browsertest {
namespace {

const wchar_t kPage[] = L"http://www.tovra.example/login";
const wchar_t kNextPage[] = L"http://www.tovra.example/server/wan/";
const wchar_t kFramePage[] = L"http://www.tovra.example/frame.html";

// The zoom's lines in the log, none when nothing was logged.
std::vector<std::string> ZoomLines(const CTestLog& log)
{
    const std::string text = log.Text();
    std::vector<std::string> lines;
    if (text == "<missing>") return lines;
    for (const std::string& line : LogLineTexts(text))
        if (line.rfind("page zoom ", 0) == 0) lines.push_back(line);
    return lines;
}

void ExpectZoomSetThenRead(const std::vector<StandInBrowser::Call>& calls, size_t at, LONG percent)
{
    ASSERT_GE(calls.size(), at + 2);
    const StandInBrowser::Call& set = calls[at];
    EXPECT_EQ(set.command, OLECMDID_OPTICAL_ZOOM);
    EXPECT_EQ(set.option, OLECMDEXECOPT_DONTPROMPTUSER);
    EXPECT_EQ(set.inType, VT_I4);
    EXPECT_EQ(set.inValue, percent);
    const StandInBrowser::Call& read = calls[at + 1];
    EXPECT_EQ(read.command, OLECMDID_OPTICAL_ZOOM);
    EXPECT_EQ(read.option, OLECMDEXECOPT_DONTPROMPTUSER);
    EXPECT_EQ(read.inType, VT_ILLEGAL);
    EXPECT_TRUE(read.outGiven);
}

TEST(PageZoom, SetsTheOpticalZoomAndReadsItBack)
{
    CTestLog log;
    StandInBrowser browser;
    EXPECT_TRUE(CBrowserView::ApplyZoom(&browser, 150));
    ASSERT_EQ(browser.calls.size(), 2u);
    ExpectZoomSetThenRead(browser.calls, 0, 150);
    EXPECT_EQ(browser.zoom, 150);
    EXPECT_TRUE(ZoomLines(log).empty());
    EXPECT_FALSE(CBrowserView::ApplyZoom(nullptr, 150));
    EXPECT_TRUE(ZoomLines(log).empty());
}

TEST(PageZoom, AZoomTheBrowserDoesNotTakeIsLogged)
{
    CTestLog log;
    struct Case {
        HRESULT setAnswer;
        HRESULT readAnswer;
        VARTYPE readType;
        LONG readBack;
        size_t calls;
        const char* line;
    };
    const Case cases[] = {
        {OLECMDERR_E_NOTSUPPORTED, S_OK, VT_I4, -1, 1, "page zoom 150 % not taken (status 0x80040100)"},
        {E_UNEXPECTED, S_OK, VT_I4, -1, 1, "page zoom 150 % not taken (status 0x8000FFFF)"},
        {S_OK, E_INVALIDARG, VT_I4, -1, 2, "page zoom 150 % not read back (status 0x80070057)"},
        {S_OK, S_OK, VT_I4, 100, 2, "page zoom 150 % read back as 100 %"},
        {S_OK, S_OK, VT_I4, 149, 2, "page zoom 150 % read back as 149 %"},
        {S_OK, S_OK, VT_EMPTY, -1, 2, "page zoom 150 % read back as no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        StandInBrowser browser;
        browser.setAnswer = c.setAnswer;
        browser.readAnswer = c.readAnswer;
        browser.readType = c.readType;
        browser.readBack = c.readBack;
        EXPECT_FALSE(CBrowserView::ApplyZoom(&browser, 150));
        EXPECT_EQ(browser.calls.size(), c.calls);
        EXPECT_EQ(ZoomLines(log), std::vector<std::string>{c.line});
    }
}

class PageZoomView : public BrowserFixture {
protected:
    IDispatch* Sink() { return view_.EventSink(); }
    // A completed navigation: top_ becomes the top frame, as the control's own object would.
    void NavigateTop(const wchar_t* url)
    {
        view_.navigating = true;
        SendNavigateComplete2(Sink(), &top_, url);
        ASSERT_EQ(view_.topFrame, &top_);
        top_.zoom = 100;  // the new document's
    }

    StandInBrowser top_;
    StandInBrowser frame_;
};

TEST_F(PageZoomView, EachNewPageIsZoomedWhenItsDocumentIsComplete)
{
    CTestLog log;
    view_.SetZoom(150);
    log.Clear();  // what the real control made of it (see below)
    NavigateTop(kPage);
    SendDocumentComplete(Sink(), &frame_, kFramePage);  // a frame follows its page's zoom
    EXPECT_TRUE(top_.calls.empty());
    EXPECT_TRUE(frame_.calls.empty());
    SendDocumentComplete(Sink(), &top_, kPage);
    ASSERT_EQ(top_.calls.size(), 2u);
    ExpectZoomSetThenRead(top_.calls, 0, 150);
    EXPECT_EQ(top_.zoom, 150);

    // A link in the page: the same top frame, a new document.
    top_.zoom = 100;
    SendNavigateComplete2(Sink(), &top_, kNextPage);
    EXPECT_EQ(top_.calls.size(), 2u);
    SendDocumentComplete(Sink(), &top_, kNextPage);
    ASSERT_EQ(top_.calls.size(), 4u);
    ExpectZoomSetThenRead(top_.calls, 2, 150);
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_DOCUMENT_COMPLETE), 2u);
    EXPECT_TRUE(frame_.calls.empty());
    EXPECT_TRUE(ZoomLines(log).empty());

    // A page that does not take it is logged, and the page is still reported.
    top_.setAnswer = E_UNEXPECTED;
    SendDocumentComplete(Sink(), &top_, kNextPage);
    EXPECT_EQ(ZoomLines(log), std::vector<std::string>{"page zoom 150 % not taken (status 0x8000FFFF)"});
    EXPECT_EQ(recorder_.Count(WEBNOTIFY_DOCUMENT_COMPLETE), 3u);
}

TEST_F(PageZoomView, PagesAtThePlainZoomAreLeftAsTheyStart)
{
    NavigateTop(kPage);
    SendDocumentComplete(Sink(), &top_, kPage);
    EXPECT_TRUE(top_.calls.empty());
    EXPECT_EQ(view_.Zoom(), 100);

    view_.SetZoom(150);
    view_.SetZoom(100);
    NavigateTop(kNextPage);
    SendDocumentComplete(Sink(), &top_, kNextPage);
    EXPECT_TRUE(top_.calls.empty());
}

TEST_F(PageZoomView, TheZoomIsKeptWithinTheControlsRangeAndNonsenseIsRefused)
{
    struct Case {
        int asked;
        int kept;  // 200: the earlier zoom, the asked one refused
    };
    const Case cases[] = {
        {150, 150},   {10, 10},        {9, 10},  {1, 10},   {1000, 1000},
        {1001, 1000}, {INT_MAX, 1000}, {0, 200}, {-1, 200}, {INT_MIN, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        view_.SetZoom(200);
        const bool taken = view_.SetZoom(c.asked);
        if (c.asked <= 0) {
            EXPECT_FALSE(taken);
        }
        EXPECT_EQ(view_.Zoom(), c.kept);
        NavigateTop(kPage);
        top_.calls.clear();
        SendDocumentComplete(Sink(), &top_, kPage);
        EXPECT_EQ(top_.LastZoomAsked(), c.kept);
    }
}

// The control under Wine has no document to zoom: it answers E_UNEXPECTED.
TEST_F(PageZoomView, WhatTheControlMakesOfTheZoomIsTheAnswerAndIsLoggedWhenRefused)
{
    CTestLog log;
    const bool taken = view_.SetZoom(150);
    EXPECT_EQ(view_.Zoom(), 150);
    if (taken) {
        EXPECT_TRUE(ZoomLines(log).empty());
    } else {
        const std::vector<std::string> lines = ZoomLines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("page zoom 150 % ", 0), 0u) << lines[0];
    }

    // Without a control there is nothing to zoom yet; the zoom waits for the pages.
    log.Clear();
    CBrowserView lone;
    EXPECT_FALSE(lone.SetZoom(150));
    EXPECT_EQ(lone.Zoom(), 150);
    EXPECT_TRUE(ZoomLines(log).empty());
}

}  // namespace
}  // namespace browsertest
