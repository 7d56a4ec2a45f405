#pragma once

// A browser view with the real control in a window on the virtual display, a
// recorder of its notifications, and the browser's events as the control sends
// them, for the events the control under Wine never sends by itself.

#include <gtest/gtest.h>
#include <windows.h>

#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/browser_view.h"

namespace browsertest {

// One notification as a screen sees it, with the view's URL at that moment.
struct Note {
    UINT code;
    UINT wParam;
    LONG lParam;
    std::wstring url;
};

// A screen's stand-in: records every notification; inside may act during the call.
class Recorder {
public:
    explicit Recorder(const CBrowserView* view = nullptr) : view_(view) {}
    void OnWebNotify(UINT code, UINT wParam, LONG lParam);
    std::vector<UINT> Codes() const;
    size_t Count(UINT code) const;

    std::vector<Note> notes;
    std::function<void(UINT code, UINT wParam, LONG lParam)> inside;

private:
    const CBrowserView* view_;
};

LONG AsLParam(const CBrowserView& view);

// A browser object that is not the control: a frame of the page.
class FakeFrame : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// The browser's events, laid out as the control lays them out. The ones with a
// cancel flag return what the sink left in it.
VARIANT_BOOL SendBeforeNavigate2(IDispatch* sink, IDispatch* browser, const std::wstring& url);
VARIANT_BOOL SendNewWindow2(IDispatch* sink);
VARIANT_BOOL SendNewWindow3(IDispatch* sink, const std::wstring& url, VARIANT_BOOL cancelBefore = VARIANT_FALSE);
VARIANT_BOOL SendNavigateError(IDispatch* sink, IDispatch* browser, const std::wstring& url, LONG status);
void SendNavigateComplete2(IDispatch* sink, IDispatch* browser, const std::wstring& url);
void SendDocumentComplete(IDispatch* sink, IDispatch* browser, const std::wstring& url);
void SendTitleChange(IDispatch* sink, const std::wstring& title);

// A top-level window with a view in it, created for each test and destroyed after it.
class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The control's own IDispatch: the browser object of the top-level page.
    IDispatch* TopBrowser();
    bool PumpUntilNote(UINT code, DWORD timeoutMs = 15000);

    HWND parent_ = nullptr;
    CBrowserView view_;
    Recorder recorder_{&view_};

private:
    Microsoft::WRL::ComPtr<IDispatch> topBrowser_;
};

}  // namespace browsertest
