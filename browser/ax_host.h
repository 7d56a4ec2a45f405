#pragma once

// The child window that hosts the system's WebBrowser control.
//
// A window of class "TabBrowser" creates the control from its window text (a URL)
// when it is created, embeds it through one reference-counted site object (client
// site, in-place site, in-place frame and document host behind one QueryInterface),
// in-place activates it, keeps it sized to the window and tears it down when the
// window is destroyed: unadvise, in-place deactivate, close, drop the client site.
//
// The site answers the document-host questions from an external handler in
// automation form (IDocHostUIHandlerDispatch) until a document is given a plain
// handler of its own. WM_FORWARDMSG hands a message to the control's in-place
// active object for accelerator translation; any program can post or send that
// message, so the host reads only the message it is forwarding itself.
//
// A derived window sees every message first through the virtual WindowProc and
// passes on what it does not consume to CAxHostWindow::WindowProc.

#include <windows.h>
#include <ole2.h>

#include <wrl/client.h>

#include "browser/doc_host_dispatch.h"

// lParam: the MSG to translate, as ForwardMessage passes it. Nonzero when the control consumed it.
constexpr UINT WM_FORWARDMSG = 0x037F;  // 895

class CAxSite;

class CAxHostWindow {
public:
    static constexpr const wchar_t* kClassName = L"TabBrowser";

    CAxHostWindow();
    virtual ~CAxHostWindow();
    CAxHostWindow(const CAxHostWindow&) = delete;
    CAxHostWindow& operator=(const CAxHostWindow&) = delete;

    HWND GetHwnd() const { return hwnd_; }

    // The hosted control's interfaces; E_NOINTERFACE while there is no control.
    HRESULT QueryControl(REFIID iid, void** object) const;
    template <class Interface>
    HRESULT QueryControl(Interface** object) const
    {
        return QueryControl(__uuidof(Interface), reinterpret_cast<void**>(object));
    }

    // The handler the site asks before a document has a handler of its own; null removes it.
    HRESULT SetExternalUIHandler(IDocHostUIHandlerDispatch* handler);

    // One event connection at a time to the control's connection point for events.
    HRESULT AdviseEvents(REFIID events, IUnknown* sink);
    void UnadviseEvents();
    bool EventsConnected() const;

    // Sends msg to the control for accelerator translation (WM_FORWARDMSG); true when consumed.
    bool ForwardMessage(MSG* msg);

protected:
    // The window of class "TabBrowser"; the control opens url. Null when the window or
    // the control cannot be created.
    HWND CreateHostWindow(HWND parent, const RECT& rect, const wchar_t* url, DWORD style, DWORD exStyle);
    void DestroyHostWindow();

    // The host's own handling; a derived window overrides it and calls it for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static bool RegisterHostClass();
    LRESULT OnCreate(const CREATESTRUCTW* create);
    void TearDown();

    HWND hwnd_ = nullptr;
    Microsoft::WRL::ComPtr<CAxSite> site_;
    const MSG* forwarding_ = nullptr;  // the message ForwardMessage is handing on
};
