#pragma once

#include <windows.h>
#include <ole2.h>

// The document-host questions in automation-friendly form, as the browser host
// (browser/ax_host.h) asks its external UI handler before a document has a
// handler of its own. Where a question has an HRESULT out-parameter, the host
// starts it at its own answer and returns whatever the handler leaves there.
MIDL_INTERFACE("23525fe2-d76c-470f-8812-709adf1cb7e1")
IDocHostUIHandlerDispatch : public IDispatch {
public:
    virtual HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD id, DWORD x, DWORD y, IUnknown* commandTarget,
                                                      IDispatch* object, HRESULT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHostInfo(DWORD* flags, DWORD* doubleClick) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowUI(DWORD id, IUnknown* activeObject, IUnknown* commandTarget,
                                             IUnknown* frame, IUnknown* document, HRESULT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE HideUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateUI() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableModeless(VARIANT_BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(VARIANT_BOOL activate) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(VARIANT_BOOL activate) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeBorder(long left, long top, long right, long bottom,
                                                   IUnknown* uiWindow, VARIANT_BOOL frameWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(DWORD_PTR window, DWORD message, DWORD_PTR wParam,
                                                           DWORD_PTR lParam, BSTR commandGroup, DWORD commandId,
                                                           HRESULT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOptionKeyPath(BSTR* key, DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IUnknown* dropTarget, IUnknown** replacement) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD translate, BSTR urlIn, BSTR* urlOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE FilterDataObject(IUnknown* dataObject, IUnknown** replacement) = 0;
};
__CRT_UUID_DECL(IDocHostUIHandlerDispatch, 0x23525fe2, 0xd76c, 0x470f, 0x88, 0x12, 0x70, 0x9a, 0xdf, 0x1c, 0xb7, 0xe1)
