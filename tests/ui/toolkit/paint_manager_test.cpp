// The paint manager: layout pass, find by name, hit testing, fonts, control
// timers on a real message loop, and notification delivery.
#include "ui/toolkit/paint_manager.h"

#include <gtest/gtest.h>

#include "platform/message_loop.h"
#include "platform/window_manager.h"
#include "tests/ui/toolkit/zip_builder.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/skin_faults.h"

namespace {

const char* const kHitLayout = R"(<Window size="300,200">
  <Font id="4" name="Face A" size="15"/>
  <Font id="5" name="Face B" size="11" default="true"/>
  <Container name="root">
    <Container name="panel" float="true" pos="0,0,300,200">
      <Label name="back" float="true" pos="10,10,110,110"/>
      <Button name="front" float="true" pos="50,50,150,150"/>
      <Label name="glass" float="true" pos="40,40,160,160" mouse="false"/>
      <Button name="hidden" float="true" pos="60,60,70,70" visible="false"/>
    </Container>
    <Container name="hidden_page" float="true" pos="0,0,300,200" visible="false">
      <Button name="on_hidden_page" float="true" pos="200,150,290,190"/>
    </Container>
  </Container>
</Window>)";

TEST(PaintManager, HitTestFindsTheTopmostVisibleMouseControl) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(kHitLayout, L"hit-test.xml", nullptr));
    struct Case {
        UiPoint point;
        const wchar_t* expected; // null: none
    };
    const Case cases[] = {
        {{20, 20}, L"back"},
        {{55, 55}, L"front"},   // later in the document, on top of back; glass lets the mouse through
        {{65, 65}, L"front"},   // the hidden button is not hit
        {{155, 155}, L"panel"}, // only the transparent glass is here
        {{250, 170}, L"panel"}, // the button of the hidden page is not hit
        {{300, 100}, nullptr},  // right edge is outside
        {{-1, 0}, nullptr},
    };
    for (const Case& c : cases) {
        CControl* hit = manager.FindControlAt(c.point);
        if (c.expected == nullptr) {
            EXPECT_EQ(hit, nullptr) << c.point.x << "," << c.point.y;
        } else {
            ASSERT_NE(hit, nullptr) << c.point.x << "," << c.point.y;
            EXPECT_EQ(hit->GetName(), c.expected) << c.point.x << "," << c.point.y;
        }
    }
    // Showing the page makes its button hit-testable; hiding the front button uncovers back.
    manager.FindControl(L"hidden_page")->SetVisible(true);
    EXPECT_EQ(manager.FindControlAt({250, 170})->GetName(), L"on_hidden_page");
    manager.FindControl(L"front")->SetVisible(false);
    EXPECT_EQ(manager.FindControlAt({55, 55})->GetName(), L"hidden_page");
    manager.FindControl(L"hidden_page")->SetVisible(false);
    EXPECT_EQ(manager.FindControlAt({55, 55})->GetName(), L"back");
    // Hidden controls are still found by name.
    EXPECT_NE(manager.FindControl(L"hidden"), nullptr);
}

TEST(PaintManager, FontsFallBackToTheDefault) {
    CPaintManager manager;
    EXPECT_FALSE(manager.Font(-1).name.empty()); // a built-in font before any layout
    ASSERT_TRUE(manager.LoadLayoutText(kHitLayout, L"fonts.xml", nullptr));
    EXPECT_EQ(manager.Font(4).name, L"Face A");
    EXPECT_EQ(manager.Font(-1).name, L"Face B"); // the one marked default
    EXPECT_EQ(manager.Font(99).name, L"Face B");
    EXPECT_TRUE(manager.HasFont(4));
    EXPECT_FALSE(manager.HasFont(99));
    ASSERT_TRUE(
        manager.LoadLayoutText("<Window><Font id=\"2\" name=\"Only\"/><Container/></Window>", L"fonts2.xml", nullptr));
    EXPECT_EQ(manager.Font(-1).name, L"Only"); // no default marked: the first
}

TEST(PaintManager, MeasuresTextInTheLayoutsFonts) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(R"(<Window><Font id="1" name="DejaVu Sans" size="12" default="true"/>
        <Font id="2" name="DejaVu Sans" size="24" bold="true"/><Container/></Window>)",
                                       L"measure.xml", nullptr));
    const UiSize small = manager.MeasureText(L"Install now", 1);
    const UiSize large = manager.MeasureText(L"Install now", 2);
    EXPECT_GT(small.cx, 0);
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_EQ(manager.MeasureText(L"Install now", 77), small); // an unknown id measures in the default font
    EXPECT_GT(manager.MeasureText(L"Install now and more", 1).cx, small.cx);
}

TEST(PaintManager, LayoutPlacesControlsForTheClientSize) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(R"(<Window size="200,100"><VerticalLayout name="root">
        <Label name="top" height="20"/>
        <Label name="rest"/>
        <Label name="gone" height="10" visible="false"/>
        <Label name="bottom" height="30" width="50"/>
        <Label name="floating" float="true" pos="5,0,0,0" width="10" height="10"/>
        </VerticalLayout></Window>)",
                                       L"stack.xml", nullptr));
    EXPECT_EQ(manager.GetClientSize(), (UiSize{200, 100}));
    EXPECT_EQ(manager.GetRoot()->GetPos(), (UiRect{0, 0, 200, 100}));
    EXPECT_EQ(manager.FindControl(L"top")->GetPos(), (UiRect{0, 0, 200, 20}));
    EXPECT_EQ(manager.FindControl(L"rest")->GetPos(), (UiRect{0, 20, 200, 70}));
    EXPECT_EQ(manager.FindControl(L"bottom")->GetPos(), (UiRect{0, 70, 50, 100}));
    EXPECT_EQ(manager.FindControl(L"floating")->GetPos(), (UiRect{5, 0, 15, 10}));
    manager.DoLayout({300, 200});
    EXPECT_EQ(manager.FindControl(L"rest")->GetPos(), (UiRect{0, 20, 300, 170}));
    manager.FindControl(L"gone")->SetVisible(true); // takes its room again
    EXPECT_EQ(manager.FindControl(L"rest")->GetPos(), (UiRect{0, 20, 300, 160}));
}

TEST(PaintManager, LoadsLayoutsFromTheCurrentSkin) {
    static const auto zip = BuildZip({{"dialog.xml", "<Window size=\"320,240\"><Container name=\"c\"/></Window>"}});
    ASSERT_TRUE(CSkinArchive::SetCurrent({zip.data(), zip.size()}));
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayout(L"dialog.xml", nullptr));
    EXPECT_EQ(manager.Window().size, (UiSize{320, 240}));
    EXPECT_NE(manager.FindControl(L"c"), nullptr);
    const int before = CSkinFaults::Count();
    EXPECT_FALSE(manager.LoadLayout(L"absent-layout.xml", nullptr));
    EXPECT_EQ(manager.GetRoot(), nullptr); // an empty tree; finding returns nothing
    EXPECT_EQ(manager.FindControl(L"c"), nullptr);
    EXPECT_EQ(manager.FindControlAt({1, 1}), nullptr);
    EXPECT_EQ(CSkinFaults::Count(), before + 1);
}

// A window handle whose WM_TIMER messages go through the manager first, as the window base does.
class CTimerWindow : public IWindowHandler, public INotifyListener {
public:
    explicit CTimerWindow(CPaintManager& manager) : manager_(manager) {}
    LRESULT HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_TIMER && !manager_.OnTimerMessage(wParam)) {
            ownTimerTicks.push_back(wParam);
            if (onOwnTimer) {
                onOwnTimer();
            }
        }
        return 0;
    }
    void Notify(TNotify& notify) override {
        timerNotifications.push_back(notify);
        if (onNotify) {
            onNotify(notify);
        }
    }
    std::vector<TNotify> timerNotifications;
    std::vector<WPARAM> ownTimerTicks;
    std::function<void(TNotify&)> onNotify;
    std::function<void()> onOwnTimer;

private:
    CPaintManager& manager_;
};

TEST(PaintManager, TimersOnHiddenControlsFireUntilKilled) {
    CMessageLoop loop;
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(kHitLayout, L"timers.xml", nullptr));
    CTimerWindow window(manager);
    manager.AddNotifier(&window);
    CControl* hidden = manager.FindControl(L"on_hidden_page");
    ASSERT_NE(hidden, nullptr);
    ASSERT_FALSE(hidden->IsVisibleInTree());
    EXPECT_FALSE(manager.SetTimer(hidden, 1, 5)); // no window yet

    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ToolkitTest", L"timers", &window);
    ASSERT_NE(hwnd, 0u);
    manager.SetWindow(hwnd);
    ASSERT_TRUE(manager.SetTimer(hidden, 1, 1));
    // The window's own timer with the same id is a different timer.
    ASSERT_EQ(CWindowManager::Instance().SetTimer(hwnd, 1, 1), 1u);
    int ticks = 0;
    window.onNotify = [&](TNotify& notify) {
        if (++ticks == 3) {
            EXPECT_TRUE(manager.KillTimer(notify.sender, static_cast<UINT>(notify.wParam)));
        }
    };
    // The window's own timer ends the run once the control timer has been killed
    // and a few more of its own ticks have gone by.
    int ownAfterKill = 0;
    window.onOwnTimer = [&] {
        if (ticks >= 3 && ++ownAfterKill == 5) {
            CWindowManager::Instance().KillTimer(hwnd, 1);
            PostQuitMessage(0);
        }
    };
    loop.Run();
    ASSERT_EQ(window.timerNotifications.size(), 3u); // none after KillTimer
    for (const TNotify& notify : window.timerNotifications) {
        EXPECT_EQ(notify.type, kNotifyTimer);
        EXPECT_EQ(notify.sender, hidden);
        EXPECT_EQ(notify.wParam, 1u);
    }
    EXPECT_GE(window.ownTimerTicks.size(), 5u);
    for (const WPARAM id : window.ownTimerTicks) {
        EXPECT_EQ(id, 1u); // the control's expiries never reach the window as its own
    }
    EXPECT_FALSE(manager.KillTimer(hidden, 1)); // already gone

    // A timer dies with its control: replacing the tree stops it.
    window.timerNotifications.clear();
    window.onNotify = nullptr;
    ASSERT_TRUE(manager.SetTimer(manager.FindControl(L"back"), 7, 1));
    ASSERT_TRUE(manager.SetTimer(manager.FindControl(L"front"), 8, 1));
    manager.KillTimers(manager.FindControl(L"front"));
    window.onNotify = [&](TNotify&) {
        if (window.timerNotifications.size() == 2) {
            manager.LoadLayoutText("<Window><Container/></Window>", L"timers-2.xml", nullptr);
            ASSERT_EQ(CWindowManager::Instance().SetTimer(hwnd, 2, 1), 2u);
        }
    };
    ownAfterKill = 0;
    window.onOwnTimer = [&] {
        if (++ownAfterKill == 5) {
            CWindowManager::Instance().KillTimer(hwnd, 2);
            PostQuitMessage(0);
        }
    };
    loop.Run();
    EXPECT_EQ(window.timerNotifications.size(), 2u);
    for (const TNotify& notify : window.timerNotifications) {
        EXPECT_EQ(notify.wParam, 7u);
    }
    // Losing the window handle ends the control timers bound to it.
    ASSERT_TRUE(manager.SetTimer(manager.GetRoot(), 9, 1));
    manager.SetWindow(0);
    EXPECT_FALSE(manager.KillTimer(manager.GetRoot(), 9));
    EXPECT_FALSE(manager.SetTimer(manager.GetRoot(), 9, 1));
    manager.RemoveNotifier(&window);
    CWindowManager::Instance().DestroyWindowHandle(hwnd);
}

TEST(PaintManager, ListenersRemovedDuringANotificationAreNotCalled) {
    CPaintManager manager;
    struct CListener : INotifyListener {
        std::function<void()> action;
        int calls = 0;
        void Notify(TNotify&) override {
            ++calls;
            if (action) {
                action();
            }
        }
    };
    CListener first;
    CListener second;
    first.action = [&] { manager.RemoveNotifier(&second); };
    manager.AddNotifier(&first);
    manager.AddNotifier(&second);
    manager.AddNotifier(&first); // once only
    manager.SendNotify(nullptr, kNotifyClick, 3, 4);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

TEST(PaintManager, AListenerMayDeleteTheManagersOwner) {
    // A window that owns its manager and deletes itself on a click.
    struct COwner : INotifyListener {
        CPaintManager manager;
        void Notify(TNotify&) override { delete this; }
    };
    struct CCounter : INotifyListener {
        int calls = 0;
        void Notify(TNotify&) override { ++calls; }
    };
    auto* owner = new COwner;
    CCounter later;
    owner->manager.AddNotifier(owner);
    owner->manager.AddNotifier(&later);
    owner->manager.SendNotify(nullptr, kNotifyClick); // must not touch the deleted manager
    EXPECT_EQ(later.calls, 0) << "the manager was gone: nobody else is told";
}

} // namespace
