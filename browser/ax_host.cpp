/*
 * Embeds the system's WebBrowser control in a window and answers what the control asks of its
 * container. CAxHostWindow turns window messages into calls on one CAxSite: creation makes the
 * site, which creates and activates the control; size, focus and forwarded messages go on to it;
 * destruction tears it down. The control in turn calls back into the site through its COM
 * interfaces, and document-host questions pass from there to the external handler. Calls into the
 * control can re-enter this code, so references are often copied to a local or swapped out first.
 * A null site_ or host_ means there is no control to talk to.
 */
#include "browser/ax_host.h"

#include <exdisp.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>

#include "browser/com_values.h"

using Microsoft::WRL::ComPtr;

namespace {

// The host's own document-host answers, used when the external handler leaves them.
// DPI-aware: the page is laid out in device pixels rather than stretched as a bitmap.
constexpr DWORD kHostUIFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_DPI_AWARE;
constexpr DWORD kHostDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;

// A copy the caller frees with CoTaskMemFree; null for null.
LPOLESTR TaskMemCopy(BSTR text)
{
    if (!text) return nullptr;
    // SysStringLen leaves out the terminator, so one is added: a text of 3 characters takes (3 +
    // 1) * 2 = 8 bytes. The copy is needed because a BSTR comes from a different allocator than
    // the one the caller frees with.
    const size_t bytes = (SysStringLen(text) + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

VARIANT_BOOL ToVariantBool(BOOL value)
{
    // VARIANT_TRUE is -1 while TRUE is 1, so a plain cast would hand automation code a value that
    // is not its true.
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// The one COM object the control talks to. Reference-counted on the heap, so a
// reference the control keeps after the teardown never reaches a destroyed window:
// TearDown cuts the site loose from its window and its control.
class CAxSite final : public IOleClientSite,
                      public IOleInPlaceSite,
                      public IOleInPlaceFrame,
                      public IDocHostUIHandler {
public:
    explicit CAxSite(HWND host) : host_(host) {}
    CAxSite(const CAxSite&) = delete;
    CAxSite& operator=(const CAxSite&) = delete;

    HRESULT CreateControl(const wchar_t* url);
    void TearDown();
    // A borrowed pointer: the caller gets no reference of its own. Null before CreateControl and
    // after TearDown.
    IUnknown* Control() const { return control_.Get(); }
    void SetExternal(IDocHostUIHandlerDispatch* handler) { external_ = handler; }
    void Resize();
    void Focus();
    bool Forward(MSG* msg);
    HRESULT Advise(REFIID events, IUnknown* sink);
    void Unadvise();
    bool Advised() const { return eventsPoint_ != nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG refs = InterlockedDecrement(&refs_);
        // The destructor is private, so outside code can end a site only by releasing its last
        // reference.
        if (refs == 0) delete this;
        return ULONG(refs);
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return host_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
    HRESULT STDMETHODCALLTYPE OnUIActivate() override;
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override;
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no tool space, no menus.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    // The frame's overload, told apart from the document host's by its parameters. S_FALSE says
    // the frame has no use for the key.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler, answered by the external handler where there is one.
    // EnableModeless serves the frame as well: the same question from the same control.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD id, POINT* point, IUnknown* commandTarget,
                                              IDispatch* object) override;
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD id, IOleInPlaceActiveObject* activeObject,
                                     IOleCommandTarget* commandTarget, IOleInPlaceFrame* frame,
                                     IOleInPlaceUIWindow* document) override;
    HRESULT STDMETHODCALLTYPE HideUI() override;
    HRESULT STDMETHODCALLTYPE UpdateUI() override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg, const GUID* group, DWORD commandId) override;
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement) override;
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD translate, LPWSTR urlIn, LPWSTR* urlOut) override;
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* dataObject, IDataObject** replacement) override;

private:
    ~CAxSite() = default;
    RECT ClientRect() const;
    ComPtr<IOleInPlaceObject> InPlaceObject() const;

    // Starts at one for the creator: OnCreate attaches the new site to site_ without a further
    // AddRef.
    LONG refs_ = 1;
    HWND host_;
    // Follows the control's own OnUIActivate and OnUIDeactivate calls; Focus reads it so as not to
    // activate an active control again.
    bool uiActive_ = false;
    ComPtr<IUnknown> control_;
    ComPtr<IOleObject> oleObject_;
    ComPtr<IOleInPlaceObject> inPlaceObject_;
    ComPtr<IOleInPlaceActiveObject> activeObject_;
    ComPtr<IDocHostUIHandlerDispatch> external_;
    ComPtr<IConnectionPoint> eventsPoint_;
    // Has a meaning only while eventsPoint_ is set; the two are stored and dropped together.
    DWORD eventsCookie_ = 0;
};

// Creates the control, gives it this site, activates it in place and starts the first navigation.
// A failure may leave the members half filled; the caller then has to run TearDown, as OnCreate
// does.
HRESULT CAxSite::CreateControl(const wchar_t* url)
{
    HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&oleObject_));
    if (FAILED(hr)) return hr;
    oleObject_.As(&control_);

    DWORD misc = 0;
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Some controls want their site before they are initialised, others after, and the status bits
    // tell which. If GetMiscStatus fails, misc stays 0 and the site is set after InitNew.
    const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (siteFirst) oleObject_->SetClientSite(this);
    ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(oleObject_.As(&persist))) persist->InitNew();
    if (!siteFirst) oleObject_->SetClientSite(this);

    RECT rect = ClientRect();
    // The control calls back during this verb, through CanInPlaceActivate, GetWindowContext and
    // OnInPlaceActivate among others, so control_ and host_ must already be set.
    hr = oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, host_, &rect);
    if (FAILED(hr)) return hr;

    ComPtr<IWebBrowser2> browser;
    // A null or empty URL leaves the control without a page. The result of Navigate is not looked
    // at: a refused address does not make the creation of the window fail.
    if (url && *url && SUCCEEDED(oleObject_.As(&browser))) {
        CBstr target(url);
        browser->Navigate(target.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return S_OK;
}

// The order matters: events stop first, so none reaches the sink while the control closes; then
// the control is deactivated and closed while the site can still answer it; then it is told to let
// go of the site. A second call finds the members empty and does nothing.
void CAxSite::TearDown()
{
    Unadvise();
    if (ComPtr<IOleInPlaceObject> inPlace = InPlaceObject()) inPlace->InPlaceDeactivate();
    if (ComPtr<IOleObject> object = oleObject_) {
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
    }
    external_.Reset();
    activeObject_.Reset();
    inPlaceObject_.Reset();
    oleObject_.Reset();
    control_.Reset();
    // Cleared last, because the control may ask for its window while it deactivates. From here on
    // GetWindow answers E_FAIL and ClientRect is empty.
    host_ = nullptr;
}

RECT CAxSite::ClientRect() const
{
    RECT rect = {};
    if (host_) GetClientRect(host_, &rect);
    return rect;
}

// Returns a counted copy, so the object survives the call made on it even if OnInPlaceDeactivate
// empties the member meanwhile. Without a cached interface the control itself is asked; the result
// is null when there is none.
ComPtr<IOleInPlaceObject> CAxSite::InPlaceObject() const
{
    ComPtr<IOleInPlaceObject> inPlace = inPlaceObject_;
    if (!inPlace && control_) control_.As(&inPlace);
    return inPlace;
}

void CAxSite::Resize()
{
    const RECT rect = ClientRect();
    // Position and clip are the same rectangle: the control fills the whole client area and
    // nothing of it is cut off.
    if (ComPtr<IOleInPlaceObject> inPlace = InPlaceObject()) inPlace->SetObjectRects(&rect, &rect);
}

// Makes the control UI-active if it is not yet, then sees to it that the keyboard focus lies on a
// window below the host.
void CAxSite::Focus()
{
    if (!host_ || !oleObject_) return;
    if (!uiActive_) {
        RECT rect = ClientRect();
        ComPtr<IOleObject> object = oleObject_;
        object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, this, 0, host_, &rect);
    }
    const HWND focus = GetFocus();
    // If the activation has already put the focus on some inner window of the control, that choice
    // stays. It is moved only when it is on the host itself, outside it or nowhere, since IsChild
    // is false for a null window.
    if (focus == host_ || !IsChild(host_, focus)) {
        // The leading :: is needed because the member GetWindow of IOleWindow hides the Win32
        // function.
        if (HWND child = ::GetWindow(host_, GW_CHILD)) SetFocus(child);
    }
}

// Prefers the active object the control announced through SetActiveObject and otherwise asks the
// control. Only S_OK counts as consumed; S_FALSE is a success code too, so a SUCCEEDED test would
// swallow keys the control did not use.
bool CAxSite::Forward(MSG* msg)
{
    ComPtr<IOleInPlaceActiveObject> active = activeObject_;
    if (!active && control_) control_.As(&active);
    return active && active->TranslateAccelerator(msg) == S_OK;
}

// Finds the connection point for the event interface and connects the sink. A second connection is
// refused until Unadvise has run, because there is room for one cookie only.
HRESULT CAxSite::Advise(REFIID events, IUnknown* sink)
{
    if (eventsPoint_) return CONNECT_E_ADVISELIMIT;
    if (!control_ || !sink) return E_UNEXPECTED;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = control_.As(&container);
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(events, &point);
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = point->Advise(sink, &cookie);
    if (FAILED(hr)) return hr;
    // Stored only after Advise succeeded, so Advised is never true for a connection that failed.
    eventsPoint_ = point;
    eventsCookie_ = cookie;
    return S_OK;
}

void CAxSite::Unadvise()
{
    ComPtr<IConnectionPoint> point;
    // The member is emptied before the outgoing call: a nested or repeated Unadvise then finds
    // nothing and cannot disconnect the same cookie twice.
    point.Swap(eventsPoint_);
    if (point) point->Unadvise(eventsCookie_);
    eventsCookie_ = 0;
}

// Each answer is cast to one fixed base. IUnknown must give the same pointer every time, since COM
// compares objects by it, and IOleWindow is reachable through two bases, so one of them has to be
// chosen.
HRESULT CAxSite::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
        *object = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
        *object = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDocHostUIHandler) {
        *object = static_cast<IDocHostUIHandler*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CAxSite::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT CAxSite::GetContainer(IOleContainer** container)
{
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT CAxSite::GetWindow(HWND* window)
{
    if (!window) return E_POINTER;
    *window = host_;
    return host_ ? S_OK : E_FAIL;
}

// Caches the in-place interface for Resize and the other callers until the control reports its
// deactivation.
HRESULT CAxSite::OnInPlaceActivate()
{
    if (control_) control_.As(&inPlaceObject_);
    return S_OK;
}

HRESULT CAxSite::OnUIActivate()
{
    uiActive_ = true;
    return S_OK;
}

HRESULT CAxSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out is a reference of its own, which the caller releases.
    AddRef();
    *document = nullptr;
    *position = ClientRect();
    *clip = *position;
    info->fMDIApp = FALSE;
    // The frame window is the top-level window above the host, not the host: for a host inside a
    // dialog inside a main window it is the main window, if both are child windows.
    info->hwndFrame = host_ ? GetAncestor(host_, GA_ROOT) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT CAxSite::OnUIDeactivate(BOOL)
{
    uiActive_ = false;
    return S_OK;
}

// Clears uiActive_ as well, so the next Focus activates the control anew even if no OnUIDeactivate
// came before.
HRESULT CAxSite::OnInPlaceDeactivate()
{
    uiActive_ = false;
    inPlaceObject_.Reset();
    return S_OK;
}

HRESULT CAxSite::DeactivateAndUndo()
{
    if (ComPtr<IOleInPlaceObject> inPlace = InPlaceObject()) return inPlace->UIDeactivate();
    return S_OK;
}

HRESULT CAxSite::OnPosRectChange(LPCRECT position)
{
    if (!position) return E_POINTER;
    if (ComPtr<IOleInPlaceObject> inPlace = InPlaceObject()) return inPlace->SetObjectRects(position, position);
    return S_OK;
}

// The control passes null when it has no active object any more; the assignment then just releases
// the old one.
HRESULT CAxSite::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR)
{
    activeObject_ = object;
    return S_OK;
}

HRESULT CAxSite::ShowContextMenu(DWORD id, POINT* point, IUnknown* commandTarget, IDispatch* object)
{
    HRESULT result = S_FALSE;  // the browser's own menu
    if (ComPtr<IDocHostUIHandlerDispatch> handler = external_) {
        // The automation form takes unsigned numbers. A point left of the main monitor keeps its
        // bits: -5 becomes 4294967291 and turns back into -5 when cast to a signed 32-bit value.
        const DWORD x = point ? DWORD(point->x) : 0;
        const DWORD y = point ? DWORD(point->y) : 0;
        // The answer is read from result, not from the call's own status. A handler that fails
        // without writing it leaves S_FALSE in place.
        handler->ShowContextMenu(id, x, y, commandTarget, object, &result);
    }
    return result;
}

HRESULT CAxSite::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info) return E_POINTER;
    DWORD flags = kHostUIFlags;
    DWORD doubleClick = kHostDoubleClick;
    // The handler receives the host's own values and may overwrite them; what it leaves alone
    // stays the default.
    if (ComPtr<IDocHostUIHandlerDispatch> handler = external_) handler->GetHostInfo(&flags, &doubleClick);
    info->dwFlags = flags;
    info->dwDoubleClick = doubleClick;
    return S_OK;
}

HRESULT CAxSite::ShowUI(DWORD id, IOleInPlaceActiveObject* activeObject, IOleCommandTarget* commandTarget,
                        IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document)
{
    HRESULT result = S_FALSE;  // the browser shows its own UI
    if (ComPtr<IDocHostUIHandlerDispatch> handler = external_) {
        handler->ShowUI(id, activeObject, commandTarget, frame, document, &result);
    }
    return result;
}

HRESULT CAxSite::HideUI()
{
    // The local copy holds a reference for the length of the call, in case the handler is replaced
    // or the site torn down from within it. The methods below do the same.
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->HideUI() : S_OK;
}

HRESULT CAxSite::UpdateUI()
{
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->UpdateUI() : S_OK;
}

HRESULT CAxSite::EnableModeless(BOOL enable)
{
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->EnableModeless(ToVariantBool(enable)) : S_OK;
}

HRESULT CAxSite::OnDocWindowActivate(BOOL activate)
{
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->OnDocWindowActivate(ToVariantBool(activate)) : S_OK;
}

HRESULT CAxSite::OnFrameWindowActivate(BOOL activate)
{
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->OnFrameWindowActivate(ToVariantBool(activate)) : S_OK;
}

// The automation form has no rectangle, so the four edges travel as separate numbers; without a
// border there is nothing to pass on.
HRESULT CAxSite::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow)
{
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler || !border) return S_OK;
    return handler->ResizeBorder(border->left, border->top, border->right, border->bottom, window,
                                 ToVariantBool(frameWindow));
}

HRESULT CAxSite::TranslateAccelerator(LPMSG msg, const GUID* group, DWORD commandId)
{
    HRESULT result = S_FALSE;  // not handled: the browser processes the key
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler || !msg) return result;
    wchar_t groupText[64] = {};
    // A GUID in text form takes 38 characters and a terminator, which fits in 64. Without a group
    // the handler gets an empty string.
    if (group) StringFromGUID2(*group, groupText, 64);
    CBstr groupName(groupText);
    handler->TranslateAccelerator(DWORD_PTR(msg->hwnd), msg->message, msg->wParam, msg->lParam, groupName.Get(),
                                  commandId, &result);
    return result;
}

// Turns the handler's BSTR into task memory, which the browser frees. With no text from the
// handler the key stays null, and the handler's status is returned either way.
HRESULT CAxSite::GetOptionKeyPath(LPOLESTR* key, DWORD reserved)
{
    if (!key) return E_POINTER;
    *key = nullptr;
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler) return S_FALSE;
    CBstr path;
    const HRESULT hr = handler->GetOptionKeyPath(path.Receive(), reserved);
    *key = TaskMemCopy(path.Get());
    return hr;
}

HRESULT CAxSite::GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement)
{
    if (!replacement) return E_POINTER;
    *replacement = nullptr;
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler) return E_NOTIMPL;
    ComPtr<IUnknown> given;
    HRESULT hr = handler->GetDropTarget(dropTarget, &given);
    // The handler gives a plain IUnknown; the browser needs IDropTarget, so the outcome of this
    // query replaces the handler's status.
    if (given) hr = given->QueryInterface(IID_PPV_ARGS(replacement));
    return hr;
}

HRESULT CAxSite::GetExternal(IDispatch** external)
{
    if (!external) return E_POINTER;
    *external = nullptr;
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    return handler ? handler->GetExternal(external) : S_FALSE;
}

HRESULT CAxSite::TranslateUrl(DWORD translate, LPWSTR urlIn, LPWSTR* urlOut)
{
    if (!urlOut) return E_POINTER;
    *urlOut = nullptr;
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler || !urlIn) return S_FALSE;
    CBstr in(urlIn);
    CBstr out;
    // A failed call or an empty answer both mean that the URL stays as it is, which S_FALSE tells
    // the browser.
    if (FAILED(handler->TranslateUrl(translate, in.Get(), out.Receive())) || !out.Get()) return S_FALSE;
    *urlOut = TaskMemCopy(out.Get());
    return *urlOut ? S_OK : E_OUTOFMEMORY;
}

// Every way of getting no replacement ends in S_FALSE with a null pointer, so the browser goes on
// with its own data object.
HRESULT CAxSite::FilterDataObject(IDataObject* dataObject, IDataObject** replacement)
{
    if (!replacement) return E_POINTER;
    *replacement = nullptr;
    ComPtr<IDocHostUIHandlerDispatch> handler = external_;
    if (!handler) return S_FALSE;
    ComPtr<IUnknown> given;
    if (FAILED(handler->FilterDataObject(dataObject, &given)) || !given) return S_FALSE;
    return given->QueryInterface(IID_PPV_ARGS(replacement));
}

// --- the window ---

CAxHostWindow::CAxHostWindow() = default;

// At this point the derived part is already destroyed and WM_DESTROY reaches only this class's
// WindowProc. A derived class with work to do on that message must destroy the window in its own
// destructor; this call then finds hwnd_ null.
CAxHostWindow::~CAxHostWindow()
{
    DestroyHostWindow();
}

bool CAxHostWindow::RegisterHostClass()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (GetClassInfoExW(instance, kClassName, &wc)) return true;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = StaticWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    // Another thread may register the class between the lookup and this call; the class is there
    // then, so that counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The URL travels as the window text and is read back in OnCreate. An existing window is returned
// unchanged, whatever the arguments.
HWND CAxHostWindow::CreateHostWindow(HWND parent, const RECT& rect, const wchar_t* url, DWORD style, DWORD exStyle)
{
    if (hwnd_) return hwnd_;
    if (!RegisterHostClass()) return nullptr;
    // The return value is not needed: StaticWindowProc sets hwnd_ at WM_NCCREATE and clears it at
    // WM_NCDESTROY, so after a failed creation hwnd_ is null again.
    CreateWindowExW(exStyle, kClassName, url, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), this);
    return hwnd_;
}

void CAxHostWindow::DestroyHostWindow()
{
    if (hwnd_) DestroyWindow(hwnd_);
}

// Ties the window to its object. The object must outlive its window, and a WindowProc override
// must not delete it during WM_NCDESTROY, because it is still written to afterwards.
LRESULT CALLBACK CAxHostWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CAxHostWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = window;
    }
    auto* self = reinterpret_cast<CAxHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
    // known yet.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = self->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

LRESULT CAxHostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_SIZE:
        if (site_) site_->Resize();
        return 0;
    case WM_SETFOCUS:
        if (site_) site_->Focus();
        return 0;
    case WM_FORWARDMSG: {
        // Another program's lParam is a number, never a message of ours.
        const bool ours = forwarding_ && lParam == reinterpret_cast<LPARAM>(forwarding_) && !InSendMessage();
        // forwarding_ is compared before lParam is used as a pointer, and a message sent from
        // another thread is turned down, so only the MSG that ForwardMessage is handing on is ever
        // read.
        return ours && site_ && site_->Forward(reinterpret_cast<MSG*>(lParam)) ? 1 : 0;
    }
    case WM_DESTROY:
        TearDown();
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CAxHostWindow::OnCreate(const CREATESTRUCTW* create)
{
    // The site is in place before the control is created, so that messages arriving during the
    // creation can find it.
    site_.Attach(new CAxSite(hwnd_));
    if (FAILED(site_->CreateControl(create->lpszName))) {
        TearDown();
        // Makes CreateWindowExW destroy the window and fail. The WM_DESTROY that follows calls
        // TearDown again, without effect.
        return -1;
    }
    return 0;
}

// Empties site_ before the site is taken down, so a message that arrives while the control closes
// finds no site instead of one half torn down.
void CAxHostWindow::TearDown()
{
    ComPtr<CAxSite> site;
    site.Swap(site_);
    if (site) site->TearDown();
}

HRESULT CAxHostWindow::QueryControl(REFIID iid, void** object) const
{
    if (!object) return E_POINTER;
    *object = nullptr;
    IUnknown* control = site_ ? site_->Control() : nullptr;
    return control ? control->QueryInterface(iid, object) : E_NOINTERFACE;
}

HRESULT CAxHostWindow::SetExternalUIHandler(IDocHostUIHandlerDispatch* handler)
{
    if (!site_) return E_UNEXPECTED;
    site_->SetExternal(handler);
    return S_OK;
}

HRESULT CAxHostWindow::AdviseEvents(REFIID events, IUnknown* sink)
{
    return site_ ? site_->Advise(events, sink) : E_UNEXPECTED;
}

void CAxHostWindow::UnadviseEvents()
{
    if (site_) site_->Unadvise();
}

bool CAxHostWindow::ForwardMessage(MSG* msg)
{
    if (!hwnd_ || !msg) return false;
    // Calls can nest, when the control runs a message loop of its own while it handles a key. The
    // outer message is put back afterwards, so its WM_FORWARDMSG is still recognised.
    const MSG* outer = forwarding_;
    forwarding_ = msg;
    const LRESULT consumed = SendMessageW(hwnd_, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(msg));
    forwarding_ = outer;
    return consumed != 0;
}

bool CAxHostWindow::EventsConnected() const
{
    return site_ && site_->Advised();
}
