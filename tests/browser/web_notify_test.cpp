// The notification bridge: delivery in registration order with the arguments
// unchanged, and ownership of the handlers.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "browser/web_notify.h"

namespace {

// Checks the bridge by letting handlers append a Call to one shared vector, so a single comparison
// covers who was notified, in what order and with which values. Handlers enter a source either
// through AddHandler, which ties an object to one of its member functions, or straight into the
// handlers list, which also admits null entries. Deletions are counted through pointers to ints
// that outlive the counted objects, so the totals can be read after the owner's scope has closed.
struct Call {
    int target;
    UINT code;
    UINT wParam;
    LONG lParam;
    bool operator==(const Call& other) const
    {
        return target == other.target && code == other.code && wParam == other.wParam && lParam == other.lParam;
    }
};

// A screen's stand-in: records into a log shared with the other screens.
class Screen {
public:
    Screen(int id, std::vector<Call>* log, int* destroyed = nullptr) : id_(id), log_(log), destroyed_(destroyed) {}
    ~Screen()
    {
        // The counter is optional: screens built without one, as in the delivery tests, die
        // uncounted.
        if (destroyed_) ++*destroyed_;
    }
    void OnWebNotify(UINT code, UINT wParam, LONG lParam) { log_->push_back({id_, code, wParam, lParam}); }
    // Negates the id and drops both parameters, so its entries can't be mistaken for
    // OnWebNotify's: screen 1 fired with 5, 6 logs {-1, code, 0, 0}.
    void OnOther(UINT code, UINT, LONG) { log_->push_back({-id_, code, 0, 0}); }

private:
    int id_;
    std::vector<Call>* log_;
    int* destroyed_;
};

// Counts its own deletion.
class CountedHandler : public ICWebNotifyEventHandler {
public:
    explicit CountedHandler(int* deleted) : deleted_(deleted) {}
    // Overriding works because the interface's destructor is virtual, so deletion through an
    // interface pointer still reaches this count.
    ~CountedHandler() override { ++*deleted_; }
    void OnNotify(UINT, UINT, LONG) override {}

private:
    int* deleted_;
};

TEST(WebNotify, ASourceWithoutHandlersIgnoresFire)
{
    CWebNotify notify;
    notify.Fire(WEBNOTIFY_BEFORE_NAVIGATE, 0, 0);
    notify.handlers.emplace_back(nullptr);  // a null entry is skipped
    notify.Fire(WEBNOTIFY_NAVIGATE_ERROR, 1, 2);
    // Skipping leaves the null entry in the list; Fire doesn't prune it.
    EXPECT_EQ(notify.handlers.size(), 1u);
}

TEST(WebNotify, EveryHandlerGetsEveryNotificationInRegistrationOrder)
{
    std::vector<Call> log;
    Screen first(1, &log), second(2, &log);
    CWebNotify notify;
    ICWebNotifyEventHandler* a = notify.AddHandler(&first, &Screen::OnWebNotify);
    notify.handlers.emplace_back(nullptr);
    ICWebNotifyEventHandler* b = notify.AddHandler(&second, &Screen::OnWebNotify);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    // New handlers go to the end, after the null placed between the two.
    EXPECT_EQ(notify.handlers.back().get(), b);

    // Where pointers are 64 bits wide this keeps only the low 32, which is enough here: the value
    // is compared, never read as text.
    const LONG title = LONG(reinterpret_cast<LONG_PTR>(L"标题"));
    notify.Fire(WEBNOTIFY_TITLE_CHANGE, 0, title);
    // All bits set in both parameters would show a change of width or sign on the way.
    notify.Fire(WEBNOTIFY_GET_EXTERNAL, 0xFFFFFFFFu, -1);
    const std::vector<Call> expected = {
        {1, WEBNOTIFY_TITLE_CHANGE, 0, title},       {2, WEBNOTIFY_TITLE_CHANGE, 0, title},
        {1, WEBNOTIFY_GET_EXTERNAL, 0xFFFFFFFFu, -1}, {2, WEBNOTIFY_GET_EXTERNAL, 0xFFFFFFFFu, -1},
    };
    EXPECT_EQ(log, expected);

    // A handler calls the member function it was bound to, on its own object.
    auto* bound = static_cast<CCWebNotifyEventHandler<Screen, void (Screen::*)(UINT, UINT, LONG)>*>(b);
    // Same address, not a copy, so a bound object has to outlive any Fire that reaches it.
    EXPECT_EQ(bound->object, &second);
    // A second binding of the same object is a separate entry, called after the second screen's.
    notify.AddHandler(&first, &Screen::OnOther);
    log.clear();
    notify.Fire(WEBNOTIFY_OPEN_OUTSIDE, 5, 6);
    EXPECT_EQ(log, (std::vector<Call>{{1, WEBNOTIFY_OPEN_OUTSIDE, 5, 6},
                                      {2, WEBNOTIFY_OPEN_OUTSIDE, 5, 6},
                                      {-1, WEBNOTIFY_OPEN_OUTSIDE, 0, 0}}));
}

TEST(WebNotify, ARenotifyingHandlerDoesNotDisturbTheCurrentDelivery)
{
    // The first handler fires again from inside its call, as a handler that
    // navigates the view again would get a notification of that navigation.
    std::vector<Call> log;
    CWebNotify notify;
    struct Reentrant {
        CWebNotify* source;
        std::vector<Call>* log;
        void OnWebNotify(UINT code, UINT wParam, LONG lParam)
        {
            log->push_back({0, code, wParam, lParam});
            // Only the outer code fires again, so the nested call ends the recursion at one level.
            if (code == WEBNOTIFY_BEFORE_NAVIGATE) source->Fire(WEBNOTIFY_OPEN_OUTSIDE, 0, lParam);
        }
    } reentrant{&notify, &log};
    Screen last(9, &log);
    notify.AddHandler(&reentrant, &Reentrant::OnWebNotify);
    notify.AddHandler(&last, &Screen::OnWebNotify);
    notify.Fire(WEBNOTIFY_BEFORE_NAVIGATE, 0, 77);
    // The nested Fire runs through the whole list before the outer one moves on, so screen 9 sees
    // OPEN_OUTSIDE ahead of the BEFORE_NAVIGATE that caused it.
    EXPECT_EQ(log, (std::vector<Call>{{0, WEBNOTIFY_BEFORE_NAVIGATE, 0, 77},
                                      {0, WEBNOTIFY_OPEN_OUTSIDE, 0, 77},
                                      {9, WEBNOTIFY_OPEN_OUTSIDE, 0, 77},
                                      {9, WEBNOTIFY_BEFORE_NAVIGATE, 0, 77}}));
}

TEST(WebNotify, DestroyingTheSourceDeletesTheHandlersButNotTheirTargets)
{
    int deleted = 0;
    int screensDestroyed = 0;
    std::vector<Call> log;
    Screen* screen = new Screen(4, &log, &screensDestroyed);
    {
        CWebNotify notify;
        notify.handlers.emplace_back(new CountedHandler(&deleted));
        notify.AddHandler(screen, &Screen::OnWebNotify);
        notify.handlers.emplace_back(nullptr);
        notify.handlers.emplace_back(new CountedHandler(&deleted));
    }
    // Two of the four entries count themselves; the null and the bound handler add nothing.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(screensDestroyed, 0);
    EXPECT_TRUE(log.empty());
    delete screen;
    // Reaching 1 here proves the counter works, which gives the earlier 0 its meaning.
    EXPECT_EQ(screensDestroyed, 1);
}

TEST(WebNotify, DestroyingAViewDeletesItsHandlersButNotTheScreens)
{
    int deleted = 0;
    int screensDestroyed = 0;
    std::vector<Call> log;
    Screen* screen = new Screen(5, &log, &screensDestroyed);
    {
        CBrowserView view;
        view.webNotify.AddHandler(screen, &Screen::OnWebNotify);
        view.webNotify.handlers.emplace_back(new CountedHandler(&deleted));
        view.Navigate(L"http://www.tovra.example/");
    }
    // The view's own member holds the handlers, so they go when the view does.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(screensDestroyed, 0);
    delete screen;
    EXPECT_EQ(screensDestroyed, 1);
}

}  // namespace
