#pragma once

#include <windows.h>

#include <memory>
#include <vector>

// How a browser view tells the screen that owns it what its page is doing, without
// knowing which screen that is: the view fires numbered notifications, and every
// registered handler calls its screen's member function with the same three values.

// The notification codes: the contract between the view and the screens (3 to 6 are unused).
enum : UINT {
    WEBNOTIFY_DOCUMENT_COMPLETE = 0,  // lParam: the view
    WEBNOTIFY_NAVIGATE_ERROR = 1,     // lParam: the view
    WEBNOTIFY_GET_EXTERNAL = 2,       // wParam: address of an IDispatch* to fill; lParam: the view
    WEBNOTIFY_BEFORE_NAVIGATE = 7,    // lParam: the view; its GetUrl() is the URL
    WEBNOTIFY_NAVIGATE_COMPLETE = 8,  // lParam: the view
    WEBNOTIFY_TITLE_CHANGE = 9,       // lParam: the title text, valid during the call only
    WEBNOTIFY_OPEN_OUTSIDE = 10,      // lParam: the view; its GetUrl() is the URL to open elsewhere
};

// Addresses travel in the 32-bit wParam and lParam: the client is a 32-bit program.
static_assert(sizeof(void*) == sizeof(LONG), "notification arguments carry addresses");

class ICWebNotifyEventHandler {
public:
    virtual void OnNotify(UINT code, UINT wParam, LONG lParam) = 0;
    virtual ~ICWebNotifyEventHandler() = default;
};

// The handler interface for target class T; delivering is left to the derived handler.
template <class T, class Function, class Interface>
class CEventHandler : public Interface {
public:
    void OnNotify(UINT, UINT, LONG) override {}
};

// Binds one object to one of its member functions. The object is not owned.
template <class T, class Function>
class CCWebNotifyEventHandler : public CEventHandler<T, Function, ICWebNotifyEventHandler> {
public:
    CCWebNotifyEventHandler(T* target, Function member) : object(target), function(member) {}

    void OnNotify(UINT code, UINT wParam, LONG lParam) override { (object->*function)(code, wParam, lParam); }

    T* object;
    Function function;
};

// An event source over a handler template and its interface. Owns its handlers;
// there is no removal: a handler lives as long as the source.
template <template <class, class> class Handler, class Interface>
class CFEvent {
public:
    CFEvent() = default;
    virtual ~CFEvent() = default;
    CFEvent(const CFEvent&) = delete;
    CFEvent& operator=(const CFEvent&) = delete;

    template <class T>
    Interface* AddHandler(T* object, void (T::*function)(UINT, UINT, LONG))
    {
        handlers.emplace_back(new Handler<T, void (T::*)(UINT, UINT, LONG)>(object, function));
        return handlers.back().get();
    }

    // Every handler, in registration order. By index: a handler may re-enter the
    // view (navigate it, fire again) while the list is being walked.
    void Fire(UINT code, UINT wParam, LONG lParam)
    {
        for (size_t i = 0; i < handlers.size(); ++i) {
            if (handlers[i]) handlers[i]->OnNotify(code, wParam, lParam);
        }
    }

    std::vector<std::unique_ptr<Interface>> handlers;  // a null entry is skipped
};

class CWebNotify : public CFEvent<CCWebNotifyEventHandler, ICWebNotifyEventHandler> {
public:
    CWebNotify() = default;
    ~CWebNotify() override;
};
