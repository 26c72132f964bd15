// Shared pieces of the dialog tests: the shipped skin, a message loop, an
// owner window of the test's own that records what the boxes ask of it, and
// acting on a box from inside its modal run.
#pragma once

#include <chrono>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "platform/window_manager.h"
#include "ui/dialogs/box_owner.h"
#include "ui/dialogs/mask_wnd.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"

// Runs the thread's loop until done() or a generous guard (a hung test fails
// instead of blocking the suite); true when done.
inline bool PumpUntil(const std::function<bool()>& done, int guardMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// The window is mapped and viewable on the display.
inline bool IsViewable(CWindowBase& window) {
    CWidgetHost* host = window.WidgetHost();
    CControl* root = window.PaintManager().GetRoot();
    if (!host || !root || !window.IsWindowVisible()) {
        return false;
    }
    GtkWidget* top = gtk_widget_get_toplevel(host->WidgetOf(*root));
    GdkWindow* gdk = top ? gtk_widget_get_window(top) : nullptr;
    return gdk && gdk_window_is_viewable(gdk);
}

// The box of a class that is open now (built by the code under test), or null.
inline CWindowBase* OpenBox(const wchar_t* className, const wchar_t* title) {
    CWindowBase* box = CWindowBase::FromHandle(CWindowManager::Instance().FindWindow(className, title));
    return box && IsViewable(*box) ? box : nullptr;
}

// Runs action once a box of the class is on the screen, from inside whatever
// loop runs then (the box's modal run). The guard ends the wait: a box that
// never comes fails the test that waits for its answer instead.
class CWhenShown {
public:
    CWhenShown(const wchar_t* className, const wchar_t* title, std::function<void(CWindowBase&)> action)
        : className_(className), title_(title), action_(std::move(action)),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(20)) {
        source_ = g_timeout_add(10, &CWhenShown::Tick, this);
    }
    ~CWhenShown() {
        if (source_) {
            g_source_remove(source_);
        }
    }
    CWhenShown(const CWhenShown&) = delete;
    CWhenShown& operator=(const CWhenShown&) = delete;
    bool Ran() const { return ran_; }

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<CWhenShown*>(data);
        CWindowBase* box = OpenBox(self->className_.c_str(), self->title_.c_str());
        if (!box && std::chrono::steady_clock::now() < self->deadline_) {
            return G_SOURCE_CONTINUE;
        }
        self->source_ = 0;
        if (box) {
            CWindowBase::FlushPendingDrawing();
            self->ran_ = true;
            self->action_(*box);
        }
        return G_SOURCE_REMOVE;
    }

    std::wstring className_;
    std::wstring title_;
    std::function<void(CWindowBase&)> action_;
    std::chrono::steady_clock::time_point deadline_;
    guint source_ = 0;
    bool ran_ = false;
};

// A click on a box's control, as the widget layer reports one.
inline void ClickControl(CWindowBase& box, const wchar_t* name) {
    CControl* control = box.PaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << WideToUtf8(name);
    box.PaintManager().SendNotify(control, kNotifyClick);
}

// A plain window of the shipped skin standing in for the main window.
class COwnerWindow : public CWindowBase {
public:
    std::wstring GetWindowClassName() const override { return L"ZelDialogTestOwner"; }
    std::wstring GetSkinFile() override { return L"mask.xml"; }
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        messages.push_back(message);
        handled = onMessage && onMessage(message, wParam);
        return 0;
    }
    void OnMoved(UiPoint clientOrigin, bool byMoveTo) override {
        if (!byMoveTo && follower) {
            follower->FollowMainWindow();
        }
        moves.push_back(clientOrigin);
    }

    std::function<bool(UINT, WPARAM)> onMessage;
    std::vector<UINT> messages;
    std::vector<UiPoint> moves;
    CMaskWnd* follower = nullptr;
};

// The owner of the boxes under test: a real window, texts, a manager and a
// record of every flag the boxes set.
class CTestBoxOwner : public IBoxOwner {
public:
    CTestBoxOwner() : manager(std::make_unique<ZelMgr>(nullptr)) {
        languages.LoadLangText("<Lang>"
                               "<item name=\"information\">Information</item>"
                               "<item name=\"warning\">Warning</item>"
                               "<item name=\"error\">Error</item>"
                               "<item name=\"privacy_wnd_title\">Before you install</item>"
                               "<item name=\"privacy_wnd_tip\">Please read and accept the</item>"
                               "<item name=\"privacy_wnd_agree_install\">Agree and install</item>"
                               "<item name=\"privacy_wnd_not_agree\">Decline</item>"
                               "<item name=\"privacy_wnd_privacy\">Privacy Policy</item>"
                               "<item name=\"privacy_wnd_and\">and</item>"
                               "<item name=\"privacy_wnd_eula\">License</item>"
                               "<item name=\"continue_to_install\">Continue</item>"
                               "<item name=\"give_up\">Give up</item>"
                               "<item name=\"please_input_email\">Enter an address</item>"
                               "<item name=\"please_input_correct_email\">Not an address</item>"
                               "<item name=\"email_long_than_50\">Too long</item>"
                               "<item name=\"email_address\">Your address</item>"
                               "<item name=\"redeem_tip\">We send the code there</item>"
                               "</Lang>",
                               L"");
    }

    HWND Handle() const override { return window.GetHWND(); }
    LanguageTable& Languages() override { return languages; }
    ZelMgr& Manager() override { return *manager; }
    bool IsDownloadPageVisible() const override { return downloadPage; }
    void SetModalBoxOpen(bool open) override {
        modalFlags.push_back(open);
        modalOpen = open;
    }
    CMaskWnd* Mask() override { return mask; }
    bool IsAgreeSelected() const override { return agreeSelected; }
    bool IsPrivacyPostponeMode() const override { return privacyPostpone; }
    void RememberBox(HWND box) override { remembered.push_back(box); }

    COwnerWindow window;
    LanguageTable languages;
    std::unique_ptr<ZelMgr> manager;
    bool downloadPage = false;
    bool agreeSelected = true;
    bool privacyPostpone = false;
    bool modalOpen = false;
    CMaskWnd* mask = nullptr;
    std::vector<bool> modalFlags;
    std::vector<HWND> remembered;
};

// A message loop for the test's thread and the shipped skin; skips without a display.
class DialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLogFile(L"qmZEL.log");
        if (!InitUiToolkit()) {
            GTEST_SKIP() << "no display: the dialog window tests run under xvfb-run";
        }
        ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 133)));
        loop_ = std::make_unique<CMessageLoop>();
    }
    void TearDown() override {
        CWindowBase::FlushPendingDrawing();
        loop_.reset();
    }

    // Opens the owner window on the screen at a client origin.
    void OpenOwner(CTestBoxOwner& owner, UiPoint at = UiPoint{100, 100}) {
        ASSERT_NE(owner.window.Create(0, L"owner", 0, 0, at.x, at.y), 0u);
        owner.window.ShowWindow(true, true);
        ASSERT_TRUE(PumpUntil([&] { return IsViewable(owner.window); }));
    }

    std::unique_ptr<CMessageLoop> loop_;
};
