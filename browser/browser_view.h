#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>

#include <string>

#include <wrl/client.h>

#include "browser/ax_host.h"
#include "browser/doc_host_dispatch.h"
#include "browser/web_notify.h"

class CBrowserView;

// The view's DWebBrowserEvents2 sink: a COM identity of its own (the view's other
// IDispatch is the document-host handler) that hands each event to the view.
// Reference-counted on the heap: the control may hold it after the view is gone,
// and once cut loose it drops every event.
class CBrowserEventSink final : public IDispatch {
public:
    explicit CBrowserEventSink(CBrowserView* view) : view_(view) {}
    CBrowserEventSink(const CBrowserEventSink&) = delete;
    CBrowserEventSink& operator=(const CBrowserEventSink&) = delete;

    void Detach() { view_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

private:
    ~CBrowserEventSink() = default;

    LONG refs_ = 1;
    CBrowserView* view_;
};

// The plain document-host handler each loaded document is given: it passes every
// question to the view while the view's window lives, and afterwards answers as
// a document without a handler of its own would be answered.
class CDocumentHandlerLink final : public IDocHostUIHandler {
public:
    explicit CDocumentHandlerLink(IDocHostUIHandler* view) : view_(view) {}
    CDocumentHandlerLink(const CDocumentHandlerLink&) = delete;
    CDocumentHandlerLink& operator=(const CDocumentHandlerLink&) = delete;

    void Detach() { view_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) override;
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                                     IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) override;
    HRESULT STDMETHODCALLTYPE HideUI() override;
    HRESULT STDMETHODCALLTYPE UpdateUI() override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, const GUID* group, DWORD commandId) override;
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* target, IDropTarget** replacement) override;
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD translate, LPWSTR in, LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* data, IDataObject** replacement) override;

private:
    ~CDocumentHandlerLink() = default;

    LONG refs_ = 1;
    IDocHostUIHandler* view_;
};

// The child window in which a screen shows a web page. It hosts the browser
// control, turns the browser's events into the notifications of web_notify.h and
// answers the document's host questions. Main thread only.
//
// The view's own COM interfaces are not reference-counted objects: AddRef and
// Release only count in eventRefCount, and the view lives as long as its screen.
// Only the host's site, which lets go of them when the window is destroyed,
// holds them. The event sink and the documents' handler are small objects of
// their own, cut loose (and the handler withdrawn) when the window is destroyed.
class CBrowserView : public CAxHostWindow, public IDocHostUIHandlerDispatch, public IDocHostUIHandler {
public:
    CBrowserView();
    ~CBrowserView() override;

    // The window, child of parent at rect, opening url unless it is null (the screens
    // navigate to their page themselves, without a blank page first).
    // Null when the window or the control cannot be created.
    HWND Create(const wchar_t* url, const RECT& rect, HWND parent);
    // False when there is no control or the browser refuses; currentUrl is url in any case.
    bool Navigate(const std::wstring& url);
    std::wstring GetUrl() const { return currentUrl; }
    void Refresh();
    // Ends the page's loading where it is: what has not come by now is not waited for.
    void Stop();
    void FocusPage();

    // The range of page zoom the control takes, in percent.
    static constexpr int kMinZoomPercent = 10;
    static constexpr int kMaxZoomPercent = 1000;
    // Zooms the page to percent, brought into the range above, and keeps it for every
    // page loaded afterwards (each starts at 100 %). Zero or less is refused and changes
    // nothing. False when refused, when there is no control yet, or when the control
    // does not take the zoom (logged; the zoom is kept and tried on the next page).
    bool SetZoom(int percent);
    // The zoom the pages are given, in percent.
    int Zoom() const { return zoom_; }
    // Sets browser's optical zoom to percent and reads it back; false, with a line in
    // the log, when the browser refuses either or reads back another zoom.
    static bool ApplyZoom(IWebBrowser2* browser, int percent);
    // Keyboard and mouse messages for this window or its descendants go to the
    // control for accelerator translation; nonzero when the control consumed one.
    BOOL PreTranslateMessage(MSG* msg);
    // The sink connected to the control's events.
    IDispatch* EventSink() { return eventSink_.Get(); }
    // The handler each loaded document is given.
    IDocHostUIHandler* DocumentHandler() { return documentHandler_.Get(); }

    CWebNotify webNotify;
    LONG eventRefCount = 0;
    bool navigating = false;
    IDispatch* topFrame = nullptr;  // compared, never called: not reference-counted
    std::wstring currentUrl;
    bool hideScrollBars = true;
    bool cancelNavigation = false;
    bool blockPopups = false;
    bool popupPending = false;

    // IUnknown, shared by both handler forms.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch of the handler in automation form: called through its vtable only.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    // The answers both forms give alike (one signature serves both interfaces).
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* urlOut) override;

    // IDocHostUIHandlerDispatch: the host asks these before a document has the plain form.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* result) override;
    HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD*, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(long, long, long, long, IUnknown*, VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                                   HRESULT*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown*, IUnknown** replacement) override;
    HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown*, IUnknown** replacement) override;

    // IDocHostUIHandler: each loaded document asks these directly.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** replacement) override;
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** replacement) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CBrowserEventSink;

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void Notify(UINT code, UINT wParam = 0);
    void OnEvent(DISPID id, const DISPPARAMS& params);
    void OnTitleChange(const DISPPARAMS& params);
    void OnNewWindow2(const DISPPARAMS& params);
    void OnNewWindow3(const DISPPARAMS& params);
    void OnBeforeNavigate2(const DISPPARAMS& params);
    void OnNavigateError(const DISPPARAMS& params);
    void OnNavigateComplete2(const DISPPARAMS& params);
    void OnDocumentComplete(const DISPPARAMS& params);
    // Navigate without waiting for the page's completion anew.
    bool StartNavigation(const std::wstring& url);
    void InstallDocumentHandler();
    static void HideScrollBars(IDispatch* browser);

    void CutLinks();

    Microsoft::WRL::ComPtr<CBrowserEventSink> eventSink_;
    Microsoft::WRL::ComPtr<CDocumentHandlerLink> documentHandler_;
    Microsoft::WRL::ComPtr<ICustomDoc> handledDocument_;  // the document documentHandler_ was given to
    int zoom_ = 100;
};
