// The window base on GTK: shadow, modal runs and their codes, the key filter,
// the control factory, hit testing, and the widgets that show the controls.
#include "ui/toolkit/window_base.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/window_manager.h"
#include "tests/ui/toolkit/widget_test_support.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/widget_host.h"

namespace {

// Tests for the GTK window base: each test builds a CTestWindow from a layout file, either on
// screen or offscreen, and drives it through its custom message hook, its notification bindings or
// synthesized GDK events. It then checks the model, the GTK widgets or the rendered pixels. Modal
// tests post WM_TEST_ACTION before calling ShowModal, so the hook's action runs from inside the
// modal loop once the run has begun. The helpers pack screen points into message parameters, find
// a control's widget, and inject key and motion events straight into GTK's dispatcher.
constexpr UINT WM_TEST_ACTION = WM_APP + 1;

// Packs x into the low 16 bits and y into the high 16, as WM_NCHITTEST expects; x=340, y=55 gives
// 0x00370154. The masks keep only the low word of each, so -1 becomes 0xFFFF.
LPARAM ScreenPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                               ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}

// Null when the layout has no control of that name, so callers can ASSERT on it instead of
// dereferencing a missing control.
GtkWidget* WidgetOf(CTestWindow& window, const wchar_t* name) {
    CControl* control = window.PaintManager().FindControl(name);
    return control ? window.WidgetHost()->WidgetOf(*control) : nullptr;
}

// A key press and release delivered to the window as the display would.
void SendKey(GtkWidget* toplevel, guint keyval) {
    // The event is dispatched directly, never through the X server, so it reaches only this
    // process's handlers.
    GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The first keymap entry supplies a real hardware keycode and group, so the event looks like
    // one the keyboard produced. If the keyval is on no key, the ASSERT returns from the helper
    // before any event is sent.
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event gets its own reference because gdk_event_free drops the window reference it
        // holds.
        event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // Handles the event at once, as the main loop would, before the release is built.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// Shares WidgetTest's setup, which provides the helpers used below.
class WindowBaseTest : public WidgetTest {};

TEST_F(WindowBaseTest, ShadowSurroundsTheClientAreaAndFades) {
    CTestWindow window(L"shadow.xml");
    ASSERT_NE(window.CreateOffscreen(L"shadow"), 0u);
    const Pixels client = Pixels::FromPng(window.RenderPng(false));
    EXPECT_EQ(client.width, 100);
    EXPECT_EQ(client.height, 60);
    EXPECT_EQ(client.Alpha(0, 0), 255);

    // Size 6 and offset 0,2: the render reaches 8 pixels beyond the client.
    const Pixels shadowed = Pixels::FromPng(window.RenderPng(true));
    // Shadow size 6 plus offset 2 makes an 8-pixel margin on every side: 100 + 2*8 = 116 and 60 +
    // 2*8 = 76.
    ASSERT_EQ(shadowed.width, 116);
    ASSERT_EQ(shadowed.height, 76);
    // Client pixel (0,0) lands at (8,8) and (99,59) at (107,67), the last client pixel.
    EXPECT_TRUE(shadowed.Near(8, 8, 0xFFFFFF)) << "the client area is where the margin ends";
    EXPECT_TRUE(shadowed.Near(107, 67, 0xFFFFFF));
    const int column = 58;
    int previous = 256;
    // Rows 68 to 75 are the margin below the client; alpha may only fall going down them.
    for (int y = 68; y < 76; ++y) {
        const int alpha = shadowed.Alpha(column, y);
        EXPECT_LE(alpha, previous) << "the shadow darkens away from the window at y=" << y;
        previous = alpha;
    }
    EXPECT_GT(shadowed.Alpha(column, 68), 100) << "darkness 200 right under the window";
    EXPECT_GT(shadowed.Alpha(column, 68), shadowed.Alpha(column, 7)) << "the shadow is offset downwards";
    EXPECT_GT(shadowed.Alpha(column, 7), 0);
    EXPECT_GT(shadowed.Alpha(3, 38), 0);
    // The bottom edge reaches 59 + 2 + 6 = 67 in client rows, which is row 75 of the render, the
    // last one.
    EXPECT_GT(shadowed.Alpha(column, 75), 0) << "offset 2 plus size 6 reach the margin's edge";
    EXPECT_EQ(shadowed.Alpha(0, 0), 0) << "beyond the shadow's reach";
    // The top edge is at 2 - 6 = -4 in client rows, which is row 4 of the render, so row 3 stays
    // clear.
    EXPECT_EQ(shadowed.Alpha(column, 3), 0) << "the offset shadow reaches 4 pixels above the client only";
}

TEST_F(WindowBaseTest, ModalRunReturnsTheClosingCode) {
    struct Case {
        const char* trigger;
        UINT code;
    } cases[] = {{"posted message", 7}, {"timer of a hidden control", 9}, {"desktop close request", IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        CTestWindow window(L"controls.xml");
        ASSERT_NE(window.Create(0, L"modal", 0x80B, 0), 0u);
        CControl* ticker = window.PaintManager().FindControl(L"lbl_ticker");
        ASSERT_NE(ticker, nullptr);
        // The ticker is hidden, so the timer case shows that a hidden control's timer still fires.
        ASSERT_FALSE(ticker->IsVisible());
        const std::string trigger = c.trigger;
        if (trigger == "posted message") {
            window.custom = [&](UINT message, WPARAM, LPARAM) {
                if (message == WM_TEST_ACTION) {
                    window.Close(c.code);
                    return true;
                }
                return false;
            };
            // Posted before ShowModal, the message waits in the queue until the modal loop
            // dispatches it.
            ASSERT_TRUE(window.PostMessage(WM_TEST_ACTION));
        } else if (trigger == "timer of a hidden control") {
            window.BindNotify(kNotifyTimer, [&](TNotify& notify) {
                if (notify.sender == ticker && notify.wParam == 5) {
                    window.PaintManager().KillTimer(ticker, 5);
                    window.Close(c.code);
                }
            });
            ASSERT_TRUE(window.PaintManager().SetTimer(ticker, 5, 10));
        } else {
            window.custom = [&](UINT message, WPARAM, LPARAM) {
                if (message == WM_TEST_ACTION) {
                    // Closing from the desktop gives no code of its own, so the run ends as
                    // IDCANCEL.
                    gtk_window_close(GTK_WINDOW(Toplevel(window))); // what the desktop's close button does
                    return true;
                }
                return false;
            };
            ASSERT_TRUE(window.PostMessage(WM_TEST_ACTION));
        }
        // After the run the handle and the widget host are gone, but the control tree from the
        // layout remains.
        EXPECT_EQ(window.ShowModal(), c.code);
        EXPECT_EQ(window.GetHWND(), 0u);
        EXPECT_EQ(window.WidgetHost(), nullptr);
        EXPECT_NE(window.PaintManager().FindControl(L"edit_name"), nullptr) << "the model outlives the window";
    }
}

TEST_F(WindowBaseTest, WindowTimersReachTheWindowAndControlTimersTheirControl) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"timers", 0, 0), 0u);
    CControl* ticker = window.PaintManager().FindControl(L"lbl_ticker");
    ASSERT_NE(ticker, nullptr);
    // The same id for the window's own timer and the hidden control's.
    int controlTicks = 0;
    std::vector<WPARAM> windowTimers;
    window.BindNotify(kNotifyTimer, [&](TNotify& notify) {
        EXPECT_EQ(notify.sender, ticker);
        EXPECT_EQ(notify.wParam, 1u);
        ++controlTicks;
    });
    window.custom = [&](UINT message, WPARAM wParam, LPARAM) {
        if (message != WM_TIMER) {
            return false;
        }
        windowTimers.push_back(wParam);
        // The window timer keeps ticking until the control timer has fired twice. It is killed
        // before Close so no tick arrives after the run.
        if (controlTicks >= 2) {
            CWindowManager::Instance().KillTimer(window.GetHWND(), 1);
            window.Close(21);
        }
        return true;
    };
    ASSERT_TRUE(window.PaintManager().SetTimer(ticker, 1, 5));
    // SetTimer returns nonzero when the window timer was started.
    ASSERT_NE(CWindowManager::Instance().SetTimer(window.GetHWND(), 1, 5), 0u);
    EXPECT_EQ(window.ShowModal(), 21u);
    EXPECT_GE(controlTicks, 2);
    ASSERT_FALSE(windowTimers.empty());
    for (WPARAM id : windowTimers) {
        EXPECT_EQ(id, 1u) << "a control's timer reached the window's own timer hook";
    }
}

// A dialog that deletes itself when its window is gone, as owned dialogs do.
class SelfDeletingWindow : public CTestWindow {
public:
    // deleted_ refers to the test's flag, which outlives the object.
    SelfDeletingWindow(bool& deleted) : CTestWindow(L"controls.xml"), deleted_(deleted) {}
    void OnFinalMessage(HWND) override {
        deleted_ = true;
        // The flag is set first because no member can be touched once the object is deleted.
        delete this;
    }

private:
    bool& deleted_;
};

TEST_F(WindowBaseTest, ModalRunSurvivesAWindowThatDeletesItselfOnClosing) {
    bool deleted = false;
    auto* window = new SelfDeletingWindow(deleted);
    ASSERT_NE(window->Create(0, L"self-deleting", 0, 0), 0u);
    window->BindNotify(kNotifyClick, [window](TNotify& notify) {
        if (notify.sender && notify.sender->GetName() == L"btn_go") {
            // Close runs inside the button's clicked signal, and the object is deleted before that
            // signal returns.
            window->Close(11); // from inside the button's own signal
        }
    });
    window->custom = [window](UINT message, WPARAM, LPARAM) {
        if (message == WM_TEST_ACTION) {
            gtk_button_clicked(GTK_BUTTON(WidgetOf(*window, L"btn_go")));
            return true;
        }
        return false;
    };
    ASSERT_TRUE(window->PostMessage(WM_TEST_ACTION));
    // ShowModal is still on the stack when its object is deleted, yet it returns the code given to
    // Close.
    EXPECT_EQ(window->ShowModal(), 11u);
    EXPECT_TRUE(deleted);
}

TEST_F(WindowBaseTest, ModalRunEndsAsCancelWhenItsWindowIsDeleted) {
    auto* window = new CTestWindow(L"controls.xml");
    ASSERT_NE(window->Create(0, L"deleted while modal", 0, 0), 0u);
    bool deleted = false;
    window->custom = [&deleted, window](UINT message, WPARAM, LPARAM) {
        if (message == WM_TEST_ACTION) {
            deleted = true;
            // Only the object is deleted here; no Close is called, so the run gets no code and
            // ends as IDCANCEL.
            delete window; // the owner deletes the object, not the window
            return true;
        }
        return false;
    };
    ASSERT_TRUE(window->PostMessage(WM_TEST_ACTION));
    EXPECT_EQ(window->ShowModal(), static_cast<UINT>(IDCANCEL));
    EXPECT_TRUE(deleted);
}

TEST_F(WindowBaseTest, NestedModalRunOfTheSameWindowIsRefused) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"nested modal", 0, 0), 0u);
    UINT nested = 0;
    window.custom = [&](UINT message, WPARAM, LPARAM) {
        if (message == WM_TEST_ACTION) {
            // The inner call returns IDCANCEL at once, and the outer run's code is not
            // overwritten.
            nested = window.ShowModal(); // returns at once, the first run goes on
            window.Close(13);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(window.PostMessage(WM_TEST_ACTION));
    EXPECT_EQ(window.ShowModal(), 13u) << "the first run keeps its own state";
    EXPECT_EQ(nested, static_cast<UINT>(IDCANCEL));
}

TEST_F(WindowBaseTest, EnterAndEscapeNeverActivateAFocusedButton) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"keys", 0, 0), 0u);
    ShowAndSettle(window);
    GtkWidget* button = WidgetOf(window, L"btn_go");
    ASSERT_NE(button, nullptr);
    gtk_widget_grab_focus(button);
    // gtk_widget_has_focus needs the toplevel to hold the input focus, which a test window may not
    // have, so the window's own focus widget is also accepted.
    ASSERT_TRUE(gtk_widget_has_focus(button) || gtk_window_get_focus(GTK_WINDOW(Toplevel(window))) == button);

    SendKey(Toplevel(window), GDK_KEY_Return);
    SendKey(Toplevel(window), GDK_KEY_KP_Enter);
    SendKey(Toplevel(window), GDK_KEY_Escape);
    // Space is not filtered: it activates the button, and any click the
    // filtered keys caused would have arrived before its own.
    SendKey(Toplevel(window), GDK_KEY_space);
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_go") > 0; }))
        << "the focused button never reacted to Space";
    CWindowBase::FlushPendingDrawing();
    // Exactly one click, from Space, shows that Return, KP_Enter and Escape caused none.
    EXPECT_EQ(window.CountNotifications(L"click:btn_go"), 1);
    EXPECT_TRUE(window.IsWindowVisible()) << "Escape closed the window";

    // A multi-line edit that wants Return gets it; without wantreturn it does not.
    auto* notes = static_cast<CEdit*>(window.PaintManager().FindControl(L"rich_notes"));
    ASSERT_NE(notes, nullptr);
    // Return inserts a newline only when wantreturn is true, giving "\nx"; otherwise only the x
    // arrives.
    for (const bool wantReturn : {true, false}) {
        SCOPED_TRACE(wantReturn ? "wantreturn" : "no wantreturn");
        notes->SetAttribute(L"wantreturn", wantReturn ? L"true" : L"false");
        notes->SetText(L"");
        gtk_widget_grab_focus(WidgetOf(window, L"rich_notes"));
        SendKey(Toplevel(window), GDK_KEY_Return);
        SendKey(Toplevel(window), GDK_KEY_x);
        CWindowBase::FlushPendingDrawing();
        EXPECT_EQ(notes->GetText(), wantReturn ? L"\nx" : L"x");
    }
}

// Pointer motion over a client point, as the display would report it.
void SendMotion(CTestWindow& window, int clientX, int clientY) {
    // Root coordinates are the client origin plus the client point. The event's own coordinates
    // are relative to the GDK window, which can start before the client area. For example, client
    // origin 100,80, GDK origin 92,72 and client point 70,35 give root 170,115 and window 78,43.
    GtkWidget* toplevel = Toplevel(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
    const UiPoint origin = window.GetClientOrigin();
    int windowX = 0, windowY = 0;
    gdk_window_get_origin(gdkWindow, &windowX, &windowY);
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gdkWindow));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x_root = origin.x + clientX;
    event->motion.y_root = origin.y + clientY;
    event->motion.x = event->motion.x_root - windowX;
    event->motion.y = event->motion.y_root - windowY;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

TEST_F(WindowBaseTest, HandCursorOverControlsThatAskForIt) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"cursor", 0, 0), 0u);
    ShowAndSettle(window);
    GdkWindow* gdk = gtk_widget_get_window(Toplevel(window));
    struct Case {
        int x, y;
        bool hand;
        const char* what;
    } cases[] = {
        {70, 35, true, "btn_go has cursor=\"hand\""},
        {190, 35, false, "btn_help has no cursor attribute"},
        {30, 25, true, "back on btn_go"},
        {250, 140, false, "the background"},
    };
    // Cases run in order, so returning to btn_go checks that the hand is set again after the
    // background cleared it.
    for (const Case& c : cases) {
        SendMotion(window, c.x, c.y);
        EXPECT_EQ(gdk_window_get_cursor(gdk) != nullptr, c.hand) << c.what;
    }
}

// Stands for the WebBrowserEx element. Its Custom kind makes the host give it a container slot
// instead of a stock widget.
class BrowserStandIn : public CControl {
public:
    BrowserStandIn() : CControl(L"WebBrowserEx") {}
    ControlKind Kind() const override { return ControlKind::Custom; }
};

TEST_F(WindowBaseTest, ControlFactoryMakesTheElementsTheToolkitDoesNotKnow) {
    CTestWindow without(L"controls.xml");
    ASSERT_NE(without.CreateOffscreen(L"no factory"), 0u);
    // With no factory, the unknown element yields no control at all.
    EXPECT_EQ(without.PaintManager().FindControl(L"web_banner"), nullptr);

    CTestWindow with(L"controls.xml");
    std::vector<std::wstring> asked;
    with.factory = [&](const std::wstring& element) -> std::unique_ptr<CControl> {
        asked.push_back(element);
        return element == L"WebBrowserEx" ? std::make_unique<BrowserStandIn>() : nullptr;
    };
    ASSERT_NE(with.CreateOffscreen(L"factory"), 0u);
    // The factory is asked once, and only for WebBrowserEx; elements the toolkit knows never reach
    // it.
    EXPECT_EQ(asked, std::vector<std::wstring>{L"WebBrowserEx"}) << "only unknown elements reach the factory";
    CControl* browser = with.PaintManager().FindControl(L"web_banner");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Kind(), ControlKind::Custom);
    // Position 20,160 to 280,210 means a slot 280 - 20 = 260 wide and 210 - 160 = 50 high, checked
    // after a flush.
    EXPECT_EQ(browser->GetPos(), (UiRect{20, 160, 280, 210}));
    GtkWidget* slot = with.WidgetHost()->WidgetOf(*browser);
    ASSERT_NE(slot, nullptr) << "a custom control gets a slot for its widget";
    EXPECT_TRUE(GTK_IS_CONTAINER(slot));
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(gtk_widget_get_allocated_width(slot), 260);
    EXPECT_EQ(gtk_widget_get_allocated_height(slot), 50);
}

TEST_F(WindowBaseTest, CaptionBandAnswersTheHitTest) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"hit test", 0, 0, 40, 40), 0u);
    ShowAndSettle(window);
    const UiPoint origin = window.GetClientOrigin();
    struct Case {
        int x, y;
        LRESULT expected;
    } cases[] = {{5, 5, HTCAPTION}, {295, 15, HTCAPTION}, {5, 16, HTCLIENT}, {150, 150, HTCLIENT}};
    for (const Case& c : cases) {
        EXPECT_EQ(window.HandleMessage(window.GetHWND(), WM_NCHITTEST, 0, ScreenPoint(origin.x + c.x, origin.y + c.y)),
                  c.expected)
            << c.x << "," << c.y;
    }
}

TEST_F(WindowBaseTest, WidgetsFollowTheModelAndReportTheUsersActions) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.CreateOffscreen(L"widgets"), 0u);
    CPaintManager& pm = window.PaintManager();

    // Buttons and check boxes are named by their text, markup stripped.
    for (const auto& [name, text] : {std::pair{L"btn_go", "Go"}, {L"btn_help", "Help"}, {L"chk_agree", "Agree"}}) {
        GtkWidget* widget = WidgetOf(window, name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(widget)), text);
    }
    pm.FindControl(L"btn_go")->SetText(L"{b}Start{/b}");
    // Without showhtml the markup is not stripped, so the braces stay in the accessible name.
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(WidgetOf(window, L"btn_go"))), "{b}Start{/b}")
        << "without showhtml the braces are the text";

    // The edit: placeholder, model text without a notification, user text with one.
    auto* edit = static_cast<CEdit*>(pm.FindControl(L"edit_name"));
    GtkEntry* entry = GTK_ENTRY(WidgetOf(window, L"edit_name"));
    EXPECT_STREQ(atk_object_get_description(gtk_widget_get_accessible(GTK_WIDGET(entry))), "type here");
    const UiRect editRect = edit->GetPos();
    // Counts the red ink pixels inside the edit's rectangle in a fresh render, which shows whether
    // the placeholder is drawn.
    const auto placeholderPixels = [&] { return Pixels::FromPng(window.RenderPng()).Count(editRect, IsRedInk); };
    EXPECT_GT(placeholderPixels(), 20) << "the placeholder is drawn in its tipvaluecolor";
    edit->SetText(L"from the model");
    EXPECT_STREQ(gtk_entry_get_text(entry), "from the model");
    EXPECT_EQ(placeholderPixels(), 0) << "no placeholder over a text";
    // A text set from the model reaches the entry but sends no textchanged.
    EXPECT_EQ(window.CountNotifications(L"textchanged:edit_name"), 0);
    // A change made on the GTK side counts as the user's, so it updates the model and sends one
    // notification.
    gtk_entry_set_text(entry, "typed");
    EXPECT_EQ(edit->GetText(), L"typed");
    EXPECT_EQ(window.CountNotifications(L"textchanged:edit_name"), 1);

    // The check box: a click toggles the model and sends "click".
    auto* check = static_cast<CCheckBox*>(pm.FindControl(L"chk_agree"));
    gtk_button_clicked(GTK_BUTTON(WidgetOf(window, L"chk_agree")));
    EXPECT_TRUE(check->IsSelected());
    EXPECT_EQ(window.CountNotifications(L"click:chk_agree"), 1);
    // The model change reaches the toggle widget but sends no click, so the count stays 1.
    check->Selected(false, false);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(WidgetOf(window, L"chk_agree"))));
    EXPECT_EQ(window.CountNotifications(L"click:chk_agree"), 1);

    // The combo: items from the model, the user's choice as "itemselect".
    auto* combo = static_cast<CCombo*>(pm.FindControl(L"combo_lang"));
    for (const wchar_t* text : {L"English", L"Deutsch", L"中文"}) {
        auto item = std::make_unique<CListLabel>();
        item->SetText(text);
        combo->Add(std::move(item));
    }
    // Selecting from the model sends no itemselect; only the widget change at index 2 sends one.
    combo->SelectItem(0);
    GtkComboBox* box = GTK_COMBO_BOX(WidgetOf(window, L"combo_lang"));
    EXPECT_EQ(gtk_combo_box_get_active(box), 0);
    EXPECT_EQ(window.CountNotifications(L"itemselect:combo_lang"), 0);
    gtk_combo_box_set_active(box, 2);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(window.CountNotifications(L"itemselect:combo_lang"), 1);

    // Visibility, enabled state, tool tip and geometry.
    CControl* button = pm.FindControl(L"btn_go");
    GtkWidget* buttonWidget = WidgetOf(window, L"btn_go");
    button->SetVisible(false);
    EXPECT_FALSE(gtk_widget_get_visible(buttonWidget));
    button->SetVisible(true);
    EXPECT_TRUE(gtk_widget_get_visible(buttonWidget));
    button->SetEnabled(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(buttonWidget));
    button->SetToolTip(L"Starts it");
    gchar* tip = gtk_widget_get_tooltip_text(buttonWidget);
    EXPECT_STREQ(tip, "Starts it");
    g_free(tip);
    // The widget's allocation changes only after a flush. The size stays 100 by 30 while only the
    // position moves.
    button->SetFixedXY(UiPoint{30, 25});
    CWindowBase::FlushPendingDrawing();
    GtkAllocation allocation;
    gtk_widget_get_allocation(buttonWidget, &allocation);
    EXPECT_EQ(allocation.x, 30);
    EXPECT_EQ(allocation.y, 25);
    EXPECT_EQ(allocation.width, 100);
    EXPECT_EQ(allocation.height, 30);

    // A hidden control's widget stays hidden; it appears with the control.
    GtkWidget* ticker = WidgetOf(window, L"lbl_ticker");
    ASSERT_NE(ticker, nullptr);
    // Showing the window did not show the widget of a control that is hidden in the layout.
    EXPECT_FALSE(gtk_widget_get_visible(ticker));
}

TEST_F(WindowBaseTest, IconFromAResourceOrALogLineWhenThereIsNone) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"icon", 0, 0), 0u);
    GtkWindow* toplevel = GTK_WINDOW(Toplevel(window));
    window.SetIcon(9140);
    EXPECT_NE(gtk_window_get_icon(toplevel), nullptr);
    // The log count is taken first, so the check needs exactly one new line for the missing icon.
    const int before = CountInLog("no icon resource 9198");
    window.SetIcon(9198);
    EXPECT_EQ(CountInLog("no icon resource 9198"), before + 1);
    // A resource that is not an image is logged and leaves the icon set earlier in place.
    window.SetIcon(9141); // not an image: logged, the window goes on
    EXPECT_NE(gtk_window_get_icon(toplevel), nullptr);
}

TEST_F(WindowBaseTest, CentresOnTheScreenAndResizesItsClient) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"centre", 0, 0), 0u);
    window.CenterWindow();
    ShowAndSettle(window);
    GdkRectangle area;
    // The primary monitor can be null, so the first monitor's work area is used instead.
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default())
                                 ? gdk_display_get_primary_monitor(gdk_display_get_default())
                                 : gdk_display_get_monitor(gdk_display_get_default(), 0),
                             &area);
    const UiPoint origin = window.GetClientOrigin();
    // 150 and 110 are half of the client's 300 by 220, so the client centre must lie within 2
    // pixels of the work area's centre, which allows for rounding.
    EXPECT_NEAR(origin.x + 150, area.x + area.width / 2, 2);
    EXPECT_NEAR(origin.y + 110, area.y + area.height / 2, 2);

    window.ResizeClient(400, 300);
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(window.PaintManager().GetClientSize(), (UiSize{400, 300}));
    const Pixels pixels = Pixels::FromPng(window.RenderPng(false));
    EXPECT_EQ(pixels.width, 400);
    EXPECT_EQ(pixels.height, 300);

    // Hidden, or closed while the render flushes the loop: nothing to render.
    window.ShowWindow(false);
    // A hidden window renders to an empty result.
    EXPECT_TRUE(window.RenderPng().empty());
    window.ShowWindow(true);
    window.Close(3);
    // Close runs before the render, so the render finds no window, returns empty, and the handle
    // is 0.
    EXPECT_TRUE(window.RenderPng().empty());
    EXPECT_EQ(window.GetHWND(), 0u);
}

} // namespace
