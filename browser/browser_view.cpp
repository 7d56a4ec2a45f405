/*
 * Shows web pages in a child window, reports their progress to a listener and decides which
 * navigations go ahead. The control's events run from the sink's Invoke through OnEvent to one
 * handler each, which updates shared state such as currentUrl, navigating, topFrame and
 * popupPending and then fires webNotify. Each completed navigation gives the new document a
 * handler link that passes its questions to the view. Sink and link are separate counted objects,
 * so what the browser still holds after the window is gone can be cut off from the view.
 * Disconnecting must come before the host tears the control down.
 */
#include "browser/browser_view.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <wrl/client.h>

#include "base/log.h"
#include "browser/com_values.h"

using Microsoft::WRL::ComPtr;

namespace {

// Messages that go to the control for accelerator translation.
constexpr UINT kKeyboardFirst = 0x100;  // WM_KEYFIRST
// The range reaches past the plain key messages, so characters (0x102) and system keys (0x104) are
// offered to the control as well.
constexpr UINT kKeyboardLast = 0x109;   // WM_UNICHAR
constexpr UINT kMouseFirst = 0x200;     // WM_MOUSEFIRST
constexpr UINT kMouseLast = 0x20E;      // WM_MOUSEHWHEEL

// What the loaded documents are told about their host.
constexpr ULONG kHostInfoSize = 20;
// The structure is five fields of 4 bytes, 5 * 4 = 20, when pointers have 32 bits. The build stops
// on any other layout, and the casts of pointers to LONG and UINT further down depend on the same
// pointer size.
static_assert(sizeof(DOCHOSTUIINFO) == kHostInfoSize, "the 32-bit layout of the host info");
// DPI-aware: the page is laid out in device pixels rather than stretched as a bitmap.
constexpr DWORD kDocumentFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER |
                                 DOCHOSTUIFLAG_NO3DOUTERBORDER | DOCHOSTUIFLAG_DPI_AWARE;

// Where every new page starts.
constexpr int kPlainZoom = 100;

// URLs the view leaves to the page, opens elsewhere or refuses to pop up.
const wchar_t kScriptPrefix[] = L"javascript";
const wchar_t kBlankPage[] = L"about:blank";
const wchar_t kProgramExtension[] = L".exe";
const wchar_t kLoopbackAddress[] = L"127.0.0.1";

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    // A text shorter than the prefix simply compares unequal; position 0 is valid even for an
    // empty string, so nothing is thrown.
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// The shell runs "SETUP.EXE" as it runs "setup.exe".
bool ContainsIgnoringCase(const std::wstring& text, const wchar_t* part)
{
    const size_t length = wcslen(part);
    // The length is added on the left rather than subtracted on the right: for a 3-character text
    // and a 4-character part, size() - length would wrap around to a huge number.
    for (size_t at = 0; at + length <= text.size(); ++at)
        if (_wcsnicmp(text.c_str() + at, part, length) == 0) return true;
    return false;
}

// The event's argument at index in the interface's order: the control lays them
// out last first.
const VARIANT* Arg(const DISPPARAMS& params, UINT index)
{
    // With 7 arguments, index 1 is rgvarg[7 - 1 - 1] = rgvarg[5] and index 6 is rgvarg[0]. An
    // index beyond the count gives null, which the readers below accept.
    return index < params.cArgs ? &params.rgvarg[params.cArgs - 1 - index] : nullptr;
}

// Through one VT_BYREF|VT_VARIANT, as the control passes its in/out values.
const VARIANT* Value(const VARIANT* arg)
{
    return arg && arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
}

// A missing argument, another type or a null BSTR all give an empty string. The length comes from
// the BSTR itself, so embedded zero characters are kept.
std::wstring TextOf(const VARIANT* arg)
{
    const VARIANT* value = Value(arg);
    if (!value || value->vt != VT_BSTR || !value->bstrVal) return std::wstring();
    return std::wstring(value->bstrVal, SysStringLen(value->bstrVal));
}

// The pointer is borrowed from the event's arguments, with no reference added.
IDispatch* DispatchOf(const VARIANT* arg)
{
    const VARIANT* value = Value(arg);
    return value && value->vt == VT_DISPATCH ? value->pdispVal : nullptr;
}

// On false the output is untouched, so the caller's starting value stands.
bool LongOf(const VARIANT* arg, LONG* out)
{
    const VARIANT* value = Value(arg);
    if (!value || (value->vt != VT_I4 && value->vt != VT_INT)) return false;
    *out = value->lVal;
    return true;
}

// Points into the control's own variable, so writing through it is how an event handler cancels.
// Null for any other type, which SetFlag ignores.
VARIANT_BOOL* CancelFlagOf(const VARIANT* arg)
{
    return arg && arg->vt == (VT_BYREF | VT_BOOL) ? arg->pboolVal : nullptr;
}

void SetFlag(VARIANT_BOOL* flag, bool value)
{
    if (flag) *flag = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The HTML document shown by a browser object (the control or one of its frames).
ComPtr<IHTMLDocument2> DocumentOf(IUnknown* browserObject)
{
    ComPtr<IWebBrowser2> browser;
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> html;
    // Any step that fails returns the still empty pointer, so callers have one test to make.
    // Before a page is loaded get_Document can succeed and yet give null, hence the extra check
    // below.
    if (!browserObject || FAILED(browserObject->QueryInterface(IID_PPV_ARGS(&browser)))) return html;
    if (FAILED(browser->get_Document(&document)) || !document) return html;
    document.As(&html);
    return html;
}

}  // namespace

// --- the event sink ---

HRESULT CBrowserEventSink::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *object = static_cast<IDispatch*>(this);
        // The pointer handed out carries its own reference; the view's reference is the one its
        // Attach took over from the constructor.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CBrowserEventSink::AddRef()
{
    return ULONG(InterlockedIncrement(&refs_));
}

ULONG CBrowserEventSink::Release()
{
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) delete this;
    return ULONG(refs);
}

HRESULT CBrowserEventSink::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CBrowserEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CBrowserEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT CBrowserEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    // A sink without a view drops the event. Parameters that claim a count but have no array are
    // dropped too, since Arg would index into nothing.
    if (view_ && params && (params->rgvarg || params->cArgs == 0)) view_->OnEvent(id, *params);
    // The control is told S_OK even for events that nobody handles.
    return S_OK;
}

// --- the documents' handler ---

HRESULT CDocumentHandlerLink::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IDocHostUIHandler) {
        *object = static_cast<IDocHostUIHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CDocumentHandlerLink::AddRef()
{
    return ULONG(InterlockedIncrement(&refs_));
}

ULONG CDocumentHandlerLink::Release()
{
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) delete this;
    return ULONG(refs);
}

// This and the following methods pass the question to the view. Without a view they give a neutral
// answer, so a document that outlives the window falls back on the browser's own behaviour.
HRESULT CDocumentHandlerLink::ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object)
{
    return view_ ? view_->ShowContextMenu(id, point, target, object) : S_FALSE;
}

HRESULT CDocumentHandlerLink::GetHostInfo(DOCHOSTUIINFO* info)
{
    return view_ ? view_->GetHostInfo(info) : E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                                     IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document)
{
    return view_ ? view_->ShowUI(id, active, target, frame, document) : S_FALSE;
}

HRESULT CDocumentHandlerLink::HideUI()
{
    return view_ ? view_->HideUI() : S_OK;
}

HRESULT CDocumentHandlerLink::UpdateUI()
{
    return view_ ? view_->UpdateUI() : S_OK;
}

HRESULT CDocumentHandlerLink::EnableModeless(BOOL enable)
{
    return view_ ? view_->EnableModeless(enable) : E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::OnDocWindowActivate(BOOL activate)
{
    return view_ ? view_->OnDocWindowActivate(activate) : E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::OnFrameWindowActivate(BOOL activate)
{
    return view_ ? view_->OnFrameWindowActivate(activate) : E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow)
{
    return view_ ? view_->ResizeBorder(border, window, frameWindow) : E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::TranslateAccelerator(LPMSG msg, const GUID* group, DWORD commandId)
{
    return view_ ? view_->TranslateAccelerator(msg, group, commandId) : S_FALSE;
}

HRESULT CDocumentHandlerLink::GetOptionKeyPath(LPOLESTR* key, DWORD reserved)
{
    if (view_) return view_->GetOptionKeyPath(key, reserved);
    // Output pointers are set to null when there is no view, so the caller does not go on to use
    // or free an uninitialised value.
    if (key) *key = nullptr;
    return S_FALSE;
}

HRESULT CDocumentHandlerLink::GetDropTarget(IDropTarget* target, IDropTarget** replacement)
{
    if (view_) return view_->GetDropTarget(target, replacement);
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}

HRESULT CDocumentHandlerLink::GetExternal(IDispatch** external)
{
    if (view_) return view_->GetExternal(external);
    if (!external) return E_POINTER;
    *external = nullptr;
    return S_FALSE;
}

HRESULT CDocumentHandlerLink::TranslateUrl(DWORD translate, LPWSTR in, LPWSTR* out)
{
    if (view_) return view_->TranslateUrl(translate, in, out);
    if (out) *out = nullptr;
    return S_FALSE;
}

HRESULT CDocumentHandlerLink::FilterDataObject(IDataObject* data, IDataObject** replacement)
{
    if (view_) return view_->FilterDataObject(data, replacement);
    if (replacement) *replacement = nullptr;
    return S_FALSE;
}

// --- the view ---

CBrowserView::CBrowserView()
{
    // Both pointers are still null here, so this only creates the first sink and the first
    // document link.
    CutLinks();
}

CBrowserView::~CBrowserView()
{
    // Here, while the window procedure is still this class's: the sink is disconnected first.
    DestroyHostWindow();
    // Destroying the window ran OnDestroy, which put a fresh pair in place; without a window the
    // pair from the constructor is still there. Either way the current pair points at this object
    // and has to be detached before it goes.
    eventSink_->Detach();
    documentHandler_->Detach();
}

void CBrowserView::CutLinks()
{
    // Whatever the control or a document still holds of the old ones answers for nobody.
    if (eventSink_) eventSink_->Detach();
    if (documentHandler_) documentHandler_->Detach();
    // A new pair is made at once, so the same view can create another window after this one is
    // destroyed.
    eventSink_.Attach(new CBrowserEventSink(this));
    documentHandler_.Attach(new CDocumentHandlerLink(static_cast<IDocHostUIHandler*>(this)));
}

// The page starts loading while the window is being created. A null return means that the window
// or the control could not be made.
HWND CBrowserView::Create(const wchar_t* url, const RECT& rect, HWND parent)
{
    const HWND window = CreateHostWindow(parent, rect, url, WS_CHILD | WS_VISIBLE, 0);
    ComPtr<IWebBrowser2> browser;
    // ReleaseAndGetAddressOf gives the plain Interface** from which the QueryControl template
    // deduces its type; the & of a ComPtr yields a helper object instead.
    if (window && SUCCEEDED(QueryControl(browser.ReleaseAndGetAddressOf()))) {
        browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    }
    return window;
}

// Starts a page load that OnNavigateComplete2 will recognise as the awaited one. Forgetting
// topFrame keeps completions of the old page's frames from being reported as the new page's.
bool CBrowserView::Navigate(const std::wstring& url)
{
    if (!StartNavigation(url)) return false;
    navigating = true;
    topFrame = nullptr;
    return true;
}

// Only hands the URL to the control and leaves navigating and topFrame alone, because OnNewWindow3
// uses it for a URL that is stopped again. currentUrl changes even when the call then fails.
bool CBrowserView::StartNavigation(const std::wstring& url)
{
    currentUrl = url;
    ComPtr<IWebBrowser2> browser;
    if (FAILED(QueryControl(browser.ReleaseAndGetAddressOf()))) return false;
    CVariant target(url);
    CVariant flags, frame, postData, headers;
    if (FAILED(browser->Navigate2(target.Get(), flags.Get(), frame.Get(), postData.Get(), headers.Get()))) {
        return false;
    }
    browser->put_Silent(VARIANT_TRUE);  // no script-error or other dialogs of the browser's own
    return true;
}

void CBrowserView::Refresh()
{
    ComPtr<IWebBrowser2> browser;
    if (SUCCEEDED(QueryControl(browser.ReleaseAndGetAddressOf()))) browser->Refresh();
}

void CBrowserView::Stop()
{
    ComPtr<IWebBrowser2> browser;
    if (SUCCEEDED(QueryControl(browser.ReleaseAndGetAddressOf()))) browser->Stop();
}

// Puts the focus into the document, so keys reach the page without a click. Without a document it
// does nothing.
void CBrowserView::FocusPage()
{
    ComPtr<IUnknown> control;
    if (FAILED(QueryControl(control.ReleaseAndGetAddressOf()))) return;
    const ComPtr<IHTMLDocument2> document = DocumentOf(control.Get());
    ComPtr<IHTMLWindow2> window;
    if (!document || FAILED(document->get_parentWindow(&window)) || !window) return;
    window->focus();
}

bool CBrowserView::SetZoom(int percent)
{
    if (percent <= 0) return false;
    // The clamped value is kept even if there is no control yet or the command fails;
    // OnDocumentComplete applies it to the next page. Zero and negative values are refused before
    // this and change nothing.
    zoom_ = percent < kMinZoomPercent ? kMinZoomPercent : percent > kMaxZoomPercent ? kMaxZoomPercent : percent;
    ComPtr<IWebBrowser2> browser;
    if (FAILED(QueryControl(browser.ReleaseAndGetAddressOf()))) return false;
    return ApplyZoom(browser.Get(), zoom_);
}

// Sets the zoom and then reads it back, because a successful command alone does not show that the
// value was taken. True only if the same number comes back; each failure is logged with the step
// that failed.
bool CBrowserView::ApplyZoom(IWebBrowser2* browser, int percent)
{
    if (!browser) return false;
    const std::wstring wanted = L"page zoom " + std::to_wstring(percent) + L" %";
    auto status = [](HRESULT hr) {
        wchar_t code[16] = {};
        wsprintfW(code, L"0x%08lX", static_cast<unsigned long>(hr));
        return std::wstring(L" (status ") + code + L")";
    };
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_I4;
    // A number owns no memory, so this VARIANT needs no clearing afterwards.
    in.lVal = percent;
    HRESULT hr = browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &in, nullptr);
    if (FAILED(hr)) {
        Log(wanted + L" not taken" + status(hr));
        return false;
    }
    CVariant out;
    hr = browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, out.Get());
    if (FAILED(hr)) {
        Log(wanted + L" not read back" + status(hr));
        return false;
    }
    LONG got = 0;
    if (!LongOf(out.Get(), &got)) {
        Log(wanted + L" read back as no number");
        return false;
    }
    if (got != percent) {
        Log(wanted + L" read back as " + std::to_wstring(got) + L" %");
        return false;
    }
    return true;
}

// Meant for the message loop, before a message is dispatched: TRUE says the control consumed it.
// Only keyboard and mouse messages for the view or a window below it are offered, so WM_PAINT or a
// key typed in another control of the program returns FALSE.
BOOL CBrowserView::PreTranslateMessage(MSG* msg)
{
    const HWND window = GetHwnd();
    if (!msg || !window) return FALSE;
    const bool keyboard = msg->message >= kKeyboardFirst && msg->message <= kKeyboardLast;
    const bool mouse = msg->message >= kMouseFirst && msg->message <= kMouseLast;
    if (!keyboard && !mouse) return FALSE;
    if (msg->hwnd != window && !IsChild(window, msg->hwnd)) return FALSE;
    return ForwardMessage(msg) ? TRUE : FALSE;
}

LRESULT CBrowserView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(wParam, lParam);
    case WM_DESTROY:
        // Runs before the host's own WM_DESTROY handling: the event connection and the document
        // can only be released while the control still exists.
        OnDestroy();
        break;  // the host tears the control down
    case WM_SETFOCUS: {
        // The host first activates the control and moves the window focus into it; only then is
        // the focus given to the page inside.
        const LRESULT result = CAxHostWindow::WindowProc(message, wParam, lParam);
        FocusPage();
        return result;
    }
    default:
        break;
    }
    return CAxHostWindow::WindowProc(message, wParam, lParam);
}

LRESULT CBrowserView::OnCreate(WPARAM wParam, LPARAM lParam)
{
    // The host creates the control in this call, so everything below has to follow it. If it
    // failed, the calls below find no control, and the host's -1 still goes back to end the
    // creation.
    const LRESULT result = CAxHostWindow::WindowProc(WM_CREATE, wParam, lParam);
    const HWND window = GetHwnd();
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // Keeps the host's painting out of the area that the control's window covers, which would
    // otherwise flicker.
    if (!(style & WS_CLIPCHILDREN)) SetWindowLongPtrW(window, GWL_STYLE, style | WS_CLIPCHILDREN);
    ComPtr<IWebBrowser2> browser;
    if (SUCCEEDED(QueryControl(browser.ReleaseAndGetAddressOf())) && !EventsConnected()) {
        AdviseEvents(DIID_DWebBrowserEvents2, eventSink_.Get());
    }
    SetExternalUIHandler(static_cast<IDocHostUIHandlerDispatch*>(this));
    return result;
}

void CBrowserView::OnDestroy()
{
    ComPtr<IWebBrowser2> browser;
    if (SUCCEEDED(QueryControl(browser.ReleaseAndGetAddressOf()))) UnadviseEvents();
    // The member is emptied before the call, so a nested call cannot take the handler off the same
    // document twice.
    if (ComPtr<ICustomDoc> document = std::move(handledDocument_)) document->SetUIHandler(nullptr);
    CutLinks();
}

void CBrowserView::Notify(UINT code, UINT wParam)
{
    // The view passes itself as the last argument, so a listener can tell several views apart.
    webNotify.Fire(code, wParam, static_cast<LONG>(reinterpret_cast<LONG_PTR>(this)));
}

void CBrowserView::OnEvent(DISPID id, const DISPPARAMS& params)
{
    struct SinkEntry {
        DISPID id;
        UINT argCount;  // as the control sends them; another layout is not the control's
        void (CBrowserView::*handler)(const DISPPARAMS&);
    };
    static const SinkEntry kSinkTable[] = {
        {DISPID_DOCUMENTCOMPLETE, 2, &CBrowserView::OnDocumentComplete},
        {DISPID_TITLECHANGE, 1, &CBrowserView::OnTitleChange},
        {DISPID_BEFORENAVIGATE2, 7, &CBrowserView::OnBeforeNavigate2},
        {DISPID_NEWWINDOW2, 2, &CBrowserView::OnNewWindow2},
        {DISPID_NEWWINDOW3, 5, &CBrowserView::OnNewWindow3},
        {DISPID_NAVIGATEERROR, 5, &CBrowserView::OnNavigateError},
        {DISPID_NAVIGATECOMPLETE2, 2, &CBrowserView::OnNavigateComplete2},
    };
    for (const SinkEntry& entry : kSinkTable) {
        if (entry.id == id) {
            // The handlers rely on fixed argument positions, so an event with another count is
            // dropped. BeforeNavigate2, for example, must bring 7. Events that are not in the
            // table are ignored.
            if (entry.argCount == params.cArgs) (this->*entry.handler)(params);
            return;
        }
    }
}

void CBrowserView::OnTitleChange(const DISPPARAMS& params)
{
    const std::wstring title = TextOf(Arg(params, 0));
    // The text lives only until Fire returns; a listener that wants to keep the title must copy
    // it.
    webNotify.Fire(WEBNOTIFY_TITLE_CHANGE, 0, static_cast<LONG>(reinterpret_cast<LONG_PTR>(title.c_str())));
}

void CBrowserView::OnNewWindow2(const DISPPARAMS& params)
{
    // Written in both directions: with blockPopups off the flag is explicitly set to false.
    SetFlag(CancelFlagOf(Arg(params, 1)), blockPopups);
}

void CBrowserView::OnNewWindow3(const DISPPARAMS& params)
{
    VARIANT_BOOL* cancel = CancelFlagOf(Arg(params, 1));
    const std::wstring url = TextOf(Arg(params, 4));
    SetFlag(cancel, blockPopups);
    if (Contains(url, kLoopbackAddress)) {
        SetFlag(cancel, true);
        return;
    }
    // The next BeforeNavigate2 is this URL: it is stopped there and reported to be opened outside.
    popupPending = true;
    // A refused navigation brings no BeforeNavigate2 to consume the mark; left set, it
    // would send the next ordinary link outside instead of this one. The page stays
    // as it is, so the navigation the view waits for (if any) is still the same.
    if (!StartNavigation(url)) popupPending = false;
}

void CBrowserView::OnBeforeNavigate2(const DISPPARAMS& params)
{
    const std::wstring url = TextOf(Arg(params, 1));
    VARIANT_BOOL* cancel = CancelFlagOf(Arg(params, 6));
    // Reset for each event, so a listener's earlier refusal does not carry over to the next
    // navigation.
    cancelNavigation = false;
    // Script URLs and the blank page pass without a notice and leave currentUrl and a pending
    // popup mark as they are.
    if (!StartsWith(url, kScriptPrefix) && !StartsWith(url, kBlankPage)) {
        currentUrl = url;
        if (popupPending || ContainsIgnoringCase(url, kProgramExtension)) {
            cancelNavigation = true;
            // The mark is used up here, before the listener is told, so it covers one navigation
            // only.
            popupPending = false;
            Notify(WEBNOTIFY_OPEN_OUTSIDE);
        } else {
            Notify(WEBNOTIFY_BEFORE_NAVIGATE);  // the handler may set cancelNavigation
        }
    }
    if (cancelNavigation) SetFlag(cancel, true);
}

void CBrowserView::OnNavigateError(const DISPPARAMS& params)
{
    LONG status = 0;
    // E_ABORT marks a load that was broken off, not a page that failed. It is neither logged nor
    // reported.
    if (LongOf(Arg(params, 3), &status) && status == E_ABORT) return;
    wchar_t code[16] = {};
    wsprintfW(code, L"0x%08lX", static_cast<unsigned long>(status));
    // Of the page's address only its server: the rest may be what the page made of the user.
    std::wstring where = UrlForLog(TextOf(Arg(params, 1)));
    const size_t host = where.find(L"://");
    const size_t path = where.find(L'/', host == std::wstring::npos ? 0 : host + 3);
    if (path != std::wstring::npos) where = where.substr(0, path) + L"/…";
    Log(L"page not loaded: " + where + L" (status " + code + L")");
    Notify(WEBNOTIFY_NAVIGATE_ERROR);
    SetFlag(CancelFlagOf(Arg(params, 4)), true);  // no error page of the browser's own
}

void CBrowserView::OnNavigateComplete2(const DISPPARAMS& params)
{
    IDispatch* browser = DispatchOf(Arg(params, 0));
    const std::wstring url = TextOf(Arg(params, 1));
    if (navigating && url != kBlankPage) {
        // State is updated before the listener is told: it may call Navigate from inside the
        // notification, and the values set by that call must not be overwritten afterwards.
        navigating = false;
        topFrame = browser;
        Notify(WEBNOTIFY_NAVIGATE_COMPLETE);
    }
    // Done for every completed navigation, including frames and the blank page, because a newly
    // loaded document does not have the link yet.
    InstallDocumentHandler();
}

void CBrowserView::OnDocumentComplete(const DISPPARAMS& params)
{
    IDispatch* browser = DispatchOf(Arg(params, 0));
    // Before the first completed navigation there is no top frame to match.
    if (topFrame && browser == topFrame) {
        // The new document starts at the plain zoom; a frame's document follows its page's.
        ComPtr<IWebBrowser2> page;
        if (zoom_ != kPlainZoom && SUCCEEDED(browser->QueryInterface(IID_PPV_ARGS(&page)))) {
            // Applied before the notification, so a listener that measures or shows the page finds
            // it at its final zoom.
            ApplyZoom(page.Get(), zoom_);
        }
        Notify(WEBNOTIFY_DOCUMENT_COMPLETE);
    }
    // Outside the test for the top frame, because each frame has a body and scroll bars of its
    // own.
    if (hideScrollBars) HideScrollBars(browser);
}

void CBrowserView::InstallDocumentHandler()
{
    ComPtr<IUnknown> control;
    if (FAILED(QueryControl(control.ReleaseAndGetAddressOf()))) return;
    const ComPtr<IHTMLDocument2> document = DocumentOf(control.Get());
    ComPtr<ICustomDoc> custom;
    if (!document || FAILED(document.As(&custom))) return;
    // The new document gets the link before the old one loses it; if this fails, handledDocument_
    // still names the document that has it. The same document reporting again keeps its link.
    if (SUCCEEDED(custom->SetUIHandler(documentHandler_.Get()))) {
        // The handler goes back when another document takes it or the window goes.
        if (handledDocument_ && handledDocument_ != custom) handledDocument_->SetUIHandler(nullptr);
        handledDocument_ = custom;
    }
}

void CBrowserView::HideScrollBars(IDispatch* browser)
{
    const ComPtr<IHTMLDocument2> document = DocumentOf(browser);
    ComPtr<IHTMLElement> body;
    ComPtr<IHTMLBodyElement> bodyElement;
    // On a frameset page the body is a frameset element without IHTMLBodyElement, so nothing is
    // done there.
    if (!document || FAILED(document->get_body(&body)) || !body || FAILED(body.As(&bodyElement))) return;
    CBstr no(L"no");
    bodyElement->put_scroll(no.Get());
}

// --- the document-host answers ---

HRESULT CBrowserView::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IDocHostUIHandler) {
        *object = static_cast<IDocHostUIHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CBrowserView::AddRef()
{
    return ULONG(++eventRefCount);
}

ULONG CBrowserView::Release()
{
    // Counts but never deletes: the view belongs to whoever created it, not to the COM references
    // on it.
    return ULONG(--eventRefCount);
}

HRESULT CBrowserView::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CBrowserView::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CBrowserView::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT CBrowserView::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

HRESULT CBrowserView::GetOptionKeyPath(LPOLESTR* key, DWORD)
{
    if (key) *key = nullptr;
    return S_OK;
}

HRESULT CBrowserView::GetExternal(IDispatch** external)
{
    // Starts empty: no screen fills it, and the page must not get an undefined pointer back.
    if (!external) return E_POINTER;
    *external = nullptr;
    // The listener gets the address of the browser's pointer and may store an object there, with a
    // reference for the browser to release. S_OK is returned even if it stays null.
    Notify(WEBNOTIFY_GET_EXTERNAL, static_cast<UINT>(reinterpret_cast<UINT_PTR>(external)));
    return S_OK;
}

HRESULT CBrowserView::TranslateUrl(DWORD, LPWSTR, LPWSTR* urlOut)
{
    if (urlOut) *urlOut = nullptr;
    return E_NOTIMPL;
}

HRESULT CBrowserView::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* result)
{
    // The site passes this value on to the browser, for which S_OK means that the host has dealt
    // with the menu.
    if (result) *result = S_OK;  // handled: no menu
    return S_OK;
}

HRESULT CBrowserView::GetDropTarget(IUnknown*, IUnknown** replacement)
{
    if (replacement) *replacement = nullptr;
    return S_OK;
}

HRESULT CBrowserView::FilterDataObject(IUnknown*, IUnknown** replacement)
{
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}

HRESULT CBrowserView::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info) return E_POINTER;
    info->cbSize = kHostInfoSize;
    // Added to the flags the caller already set, not put in their place. hideScrollBars is read
    // each time a document asks, so a change takes effect here only with the next question.
    info->dwFlags |= kDocumentFlags | (hideScrollBars ? DWORD(DOCHOSTUIFLAG_SCROLL_NO) : 0);
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
}

HRESULT CBrowserView::GetDropTarget(IDropTarget*, IDropTarget** replacement)
{
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}

HRESULT CBrowserView::FilterDataObject(IDataObject*, IDataObject** replacement)
{
    if (replacement) *replacement = nullptr;
    return E_NOTIMPL;
}
