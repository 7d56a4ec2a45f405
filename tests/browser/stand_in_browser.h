/*
 * Plays the browser object in zoom tests without a real control. ExecWB notes each call first,
 * then sets or reads the zoom according to the answer fields, which a test fills in before it
 * hands the object over. A set that succeeds changes the stored zoom, and a later read returns it
 * unless the test has chosen another number or type. Afterwards the test looks at the recorded
 * calls to see what was asked and in which order. The object belongs to the test, and COM
 * reference counting has no effect on it.
 */
#pragma once

// A browser object of the page that is not the control: it takes and reads back
// the optical zoom as a test tells it to, records every ExecWB call, and refuses
// everything else.

#include <windows.h>
#include <exdisp.h>

#include <vector>

namespace browsertest {

// Every method of IWebBrowser2 has to be defined for the class to be created at all, hence the
// long run of refusals below. The fields are public so that tests can set answers and read results
// directly.
class StandInBrowser : public IWebBrowser2 {
public:
    // One ExecWB call as it arrived. Values are copied out of the variants, because those belong
    // to the caller and may be gone when the test looks.
    struct Call {
        OLECMDID command;
        OLECMDEXECOPT option;
        VARTYPE inType;  // VT_ILLEGAL: no value given
        // 0 when the input was missing or not a VT_I4, so it means something only together with
        // inType.
        LONG inValue;
        bool outGiven;
    };

    // Oldest first, with refused calls and other commands included. Tests clear it when they want
    // to count afresh.
    std::vector<Call> calls;
    // Tests put it back to 100 to play a new document in the same frame; the object never resets
    // it by itself.
    LONG zoom = 100;           // where a new document starts
    // Only a failure code has an effect; with any success code the set goes through and returns
    // S_OK.
    HRESULT setAnswer = S_OK;  // a failure: the zoom is not taken
    HRESULT readAnswer = S_OK;
    VARTYPE readType = VT_I4;  // VT_EMPTY: no number read back
    // Any number from 0 up is returned in place of the stored zoom. With 150 taken and 149 here,
    // the caller reads 149, as if the browser had rounded.
    LONG readBack = -1;        // -1: the zoom taken last

    HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT* out) override
    {
        // Recorded before any check, so a refused set still counts as one call. That is how a test
        // can tell that no read followed the refusal.
        calls.push_back({command, option, in ? in->vt : VARTYPE(VT_ILLEGAL), in && in->vt == VT_I4 ? in->lVal : 0,
                         out != nullptr});
        if (command != OLECMDID_OPTICAL_ZOOM) return OLECMDERR_E_NOTSUPPORTED;
        // An input makes the call a set, even if an output is given too; the output is then left
        // untouched.
        if (in) {
            // The refusal comes before the type check and before the store, so the zoom keeps its
            // earlier value.
            if (FAILED(setAnswer)) return setAnswer;
            if (in->vt != VT_I4) return E_INVALIDARG;
            zoom = in->lVal;
            return S_OK;
        }
        // With neither input nor output there is nothing to set and nowhere to put an answer.
        if (!out) return E_INVALIDARG;
        if (FAILED(readAnswer)) return readAnswer;
        // Marks the variant empty without freeing what it held, so a caller must not pass one that
        // still owns a string or an object.
        VariantInit(out);
        out->vt = readType;
        // For any type but VT_I4 no value is filled in; the type alone tells the caller that no
        // number came back.
        if (readType == VT_I4) out->lVal = readBack >= 0 ? readBack : zoom;
        return S_OK;
    }
    // The last zoom asked for; 0 when none was.
    LONG LastZoomAsked() const
    {
        // Searches from the newest call back and passes over reads, whose type is VT_ILLEGAL.
        // After a set to 150 and its read it returns 150, and it would do so even if the set was
        // refused.
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (call->inType == VT_I4) return call->inValue;
        return 0;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // These interfaces form a single line of inheritance, so one pointer serves for all five.
        // No reference is added, as the object does not count them.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser || iid == IID_IWebBrowserApp ||
            iid == IID_IWebBrowser2) {
            *object = static_cast<IWebBrowser2*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed numbers, never 0: the object lives on the stack or inside a fixture and must not
    // delete itself. It therefore has to outlive whoever keeps a pointer to it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        // No type information is offered, in keeping with GetTypeInfo below.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Calls by name or number are refused, so the zoom can be reached only through ExecWB itself.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // From here on each method returns E_NOTIMPL and leaves its out parameters as they were, so a
    // caller must go by the result and not by the variable.
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh2(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Container(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Type(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocationName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClientToWindow(int*, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ToolBar(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ToolBar(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    // Refused for the zoom command as well: code that asks first whether the command is available
    // gets no yes from this object.
    HRESULT STDMETHODCALLTYPE QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    // Gives no loading state; the tests announce a finished page by sending the event themselves.
    HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Offline(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }
};

}  // namespace browsertest
