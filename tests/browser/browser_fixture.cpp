/*
 * Builds browser events by hand, delivers them to an event sink through Invoke, and sets up the
 * window, view and recorder that the tests share. Each event function fills an EventCall in the
 * interface's argument order; the call reverses the arguments, invokes the sink and returns the
 * cancel flag the sink left. What the view then notifies comes back through the recorder, which
 * notes it before the test's own hook runs. OLE must be initialized on the thread before a view is
 * created, so a global test environment does that ahead of the tests and undoes it after them.
 */
#include "tests/browser/browser_fixture.h"

#include <exdisp.h>
#include <exdispid.h>

#include <algorithm>

#include "tests/support/test_env.h"

namespace browsertest {

namespace {

// The control lives in the single-threaded apartment of the main thread.
class OleEnvironment : public ::testing::Environment {
public:
    // S_OK only comes from the first initialization of the thread; an earlier one would give
    // S_FALSE and fail here.
    void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
    void TearDown() override { OleUninitialize(); }
};
::testing::Environment* const g_ole = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

const wchar_t kParentClass[] = L"PorticoBrowserTestParent";

ATOM RegisterParentClass()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kParentClass;
    return RegisterClassW(&wc);
}

// Owns the values the by-reference arguments point to, and calls the sink with the
// arguments in reverse order, as the control does.
class EventCall {
public:
    // Both vectors get their final size here and are not resized later, so the pointers Ref()
    // takes into values_ stay valid until the destructor.
    explicit EventCall(size_t count) : values_(count), args_(count)
    {
        for (VARIANT& v : values_) VariantInit(&v);
        for (VARIANT& v : args_) VariantInit(&v);
    }
    // Clearing args_ frees the strings and releases the browser object held directly. For a
    // by-reference argument VariantClear only resets the type and leaves the target alone, so
    // values_ has to be cleared on its own.
    ~EventCall()
    {
        for (VARIANT& v : values_) VariantClear(&v);
        for (VARIANT& v : args_) VariantClear(&v);
    }
    // A copy would free the same strings twice, and its by-reference arguments would still point
    // into the first object.
    EventCall(const EventCall&) = delete;
    EventCall& operator=(const EventCall&) = delete;

    void Dispatch(size_t i, IDispatch* object)
    {
        args_[i].vt = VT_DISPATCH;
        args_[i].pdispVal = object;
        // The destructor's VariantClear releases this reference. A null object is allowed and is
        // sent as a null VT_DISPATCH.
        if (object) object->AddRef();
    }
    void DispatchRef(size_t i)
    {
        args_[i].vt = VT_BYREF | VT_DISPATCH;
        args_[i].ppdispVal = &dispatchOut_;
    }
    void Text(size_t i, const std::wstring& text)
    {
        args_[i].vt = VT_BSTR;
        args_[i].bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    }
    void Long(size_t i, LONG value)
    {
        args_[i].vt = VT_I4;
        args_[i].lVal = value;
    }
    void TextRef(size_t i, const std::wstring& text)
    {
        values_[i].vt = VT_BSTR;
        values_[i].bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        Ref(i);
    }
    void LongRef(size_t i, LONG value)
    {
        values_[i].vt = VT_I4;
        values_[i].lVal = value;
        Ref(i);
    }
    // The value pointed to is still VT_EMPTY from the constructor, which is how an argument left
    // out by the caller looks to the sink.
    void EmptyRef(size_t i) { Ref(i); }
    void Cancel(size_t i, VARIANT_BOOL before)
    {
        cancel_ = before;
        args_[i].vt = VT_BYREF | VT_BOOL;
        args_[i].pboolVal = &cancel_;
    }

    VARIANT_BOOL Send(IDispatch* sink, DISPID id)
    {
        // Plain copies of the VARIANT structures: args_ still owns the strings and objects, so the
        // copies must not be cleared. With the seven arguments of BeforeNavigate2, the cancel flag
        // at index 6 becomes rgvarg[0] and the browser at index 0 becomes rgvarg[6].
        std::vector<VARIANT> reversed(args_.rbegin(), args_.rend());
        DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
        EXPECT_EQ(sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                               nullptr),
                  S_OK);
        // A browser object the sink put in the out argument carries a reference for the caller,
        // which is dropped here.
        if (dispatchOut_) dispatchOut_->Release();
        dispatchOut_ = nullptr;
        return cancel_;
    }

private:
    void Ref(size_t i)
    {
        args_[i].vt = VT_BYREF | VT_VARIANT;
        args_[i].pvarVal = &values_[i];
    }

    std::vector<VARIANT> values_;  // what VT_BYREF|VT_VARIANT arguments point to
    std::vector<VARIANT> args_;    // in the interface's order
    // Stays VARIANT_FALSE for events without a cancel flag, so Send() has a defined result for
    // them too.
    VARIANT_BOOL cancel_ = VARIANT_FALSE;
    IDispatch* dispatchOut_ = nullptr;
};

}  // namespace

void Recorder::OnWebNotify(UINT code, UINT wParam, LONG lParam)
{
    // Recorded before the hook runs, so a hook that navigates cannot change this note's URL, and
    // notifications it sets off come after it in the list.
    notes.push_back({code, wParam, lParam, view_ ? view_->GetUrl() : std::wstring()});
    if (inside) inside(code, wParam, lParam);
}

std::vector<UINT> Recorder::Codes() const
{
    std::vector<UINT> codes;
    for (const Note& note : notes) codes.push_back(note.code);
    return codes;
}

size_t Recorder::Count(UINT code) const
{
    return size_t(std::count_if(notes.begin(), notes.end(), [code](const Note& note) { return note.code == code; }));
}

LONG AsLParam(const CBrowserView& view)
{
    // LONG has 32 bits, so a 64-bit address would keep only its low half. The value serves for
    // comparing with a note's lParam.
    return static_cast<LONG>(reinterpret_cast<LONG_PTR>(&view));
}

HRESULT FakeFrame::QueryInterface(REFIID iid, void** object)
{
    // No reference is counted: the frame's lifetime belongs to the test that holds it, and AddRef
    // and Release return constants.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeFrame::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}

// BeforeNavigate2(browser, URL, flags, target frame, post data, headers, cancel)
VARIANT_BOOL SendBeforeNavigate2(IDispatch* sink, IDispatch* browser, const std::wstring& url)
{
    EventCall call(7);
    call.Dispatch(0, browser);
    call.TextRef(1, url);
    call.LongRef(2, 0);
    call.EmptyRef(3);
    call.EmptyRef(4);
    call.EmptyRef(5);
    call.Cancel(6, VARIANT_FALSE);
    return call.Send(sink, DISPID_BEFORENAVIGATE2);
}

// NewWindow2(browser out, cancel)
VARIANT_BOOL SendNewWindow2(IDispatch* sink)
{
    EventCall call(2);
    call.DispatchRef(0);
    call.Cancel(1, VARIANT_FALSE);
    return call.Send(sink, DISPID_NEWWINDOW2);
}

// NewWindow3(browser out, cancel, flags, context URL, URL)
VARIANT_BOOL SendNewWindow3(IDispatch* sink, const std::wstring& url, VARIANT_BOOL cancelBefore)
{
    EventCall call(5);
    call.DispatchRef(0);
    // Starting from VARIANT_TRUE lets a test tell a sink that clears the flag from one that leaves
    // it untouched.
    call.Cancel(1, cancelBefore);
    call.Long(2, 0);
    call.Text(3, L"http://www.tovra.example/");
    call.Text(4, url);
    return call.Send(sink, DISPID_NEWWINDOW3);
}

// NavigateError(browser, URL, target frame, status code, cancel)
VARIANT_BOOL SendNavigateError(IDispatch* sink, IDispatch* browser, const std::wstring& url, LONG status)
{
    EventCall call(5);
    call.Dispatch(0, browser);
    call.TextRef(1, url);
    call.EmptyRef(2);
    call.LongRef(3, status);
    call.Cancel(4, VARIANT_FALSE);
    return call.Send(sink, DISPID_NAVIGATEERROR);
}

// NavigateComplete2(browser, URL)
void SendNavigateComplete2(IDispatch* sink, IDispatch* browser, const std::wstring& url)
{
    EventCall call(2);
    call.Dispatch(0, browser);
    call.TextRef(1, url);
    call.Send(sink, DISPID_NAVIGATECOMPLETE2);
}

// DocumentComplete(browser, URL)
void SendDocumentComplete(IDispatch* sink, IDispatch* browser, const std::wstring& url)
{
    EventCall call(2);
    call.Dispatch(0, browser);
    call.TextRef(1, url);
    call.Send(sink, DISPID_DOCUMENTCOMPLETE);
}

// TitleChange(text)
void SendTitleChange(IDispatch* sink, const std::wstring& title)
{
    EventCall call(1);
    call.Text(0, title);
    call.Send(sink, DISPID_TITLECHANGE);
}

void BrowserFixture::SetUp()
{
    // SetUp runs for each test, but a window class name can be registered only once per module, so
    // the static keeps the first result for the later tests.
    static const ATOM parentClass = RegisterParentClass();
    ASSERT_NE(parentClass, 0);
    parent_ = CreateWindowExW(0, kParentClass, L"browser test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                              20, 20, 820, 620, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    // 650 - 10 by 490 - 10 gives a view of 640 by 480, the size the view tests expect.
    const RECT rect = {10, 10, 650, 490};
    ASSERT_NE(view_.Create(L"about:blank", rect, parent_), nullptr);
    // Added after Create, so notifications sent during creation are not in the recorder.
    view_.webNotify.AddHandler(&recorder_, &Recorder::OnWebNotify);
    view_.blockPopups = true;
    ASSERT_EQ(view_.QueryControl(topBrowser_.ReleaseAndGetAddressOf()), S_OK);
}

void BrowserFixture::TearDown()
{
    topBrowser_.Reset();
    // Destroying the parent destroys the view's window with it, which must leave the view without
    // a handle. TearDown also runs after a failed SetUp, when parent_ may be null.
    if (parent_) DestroyWindow(parent_);
    parent_ = nullptr;
    EXPECT_EQ(view_.GetHwnd(), nullptr);
}

IDispatch* BrowserFixture::TopBrowser()
{
    return topBrowser_.Get();
}

bool BrowserFixture::PumpUntilNote(UINT code, DWORD timeoutMs)
{
    // Counts what is already recorded, so a note from before the call satisfies the wait. Clear
    // the notes first to wait for a new one.
    return testenv::PumpUntil([&] { return recorder_.Count(code) > 0; }, timeoutMs);
}

}  // namespace browsertest
