// The folder chooser on a real display, driven from the keyboard by xdotool
// while its modal loop runs: a typed folder, the start folder accepted as it
// is, and every way the dialog can end without a choice.
#include "ui/toolkit/folder_chooser.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "tests/ui/toolkit/widget_test_support.h"
#include "tests/ui/toolkit/x_programs.h"

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include <gdk/gdkx.h>

namespace {

class FolderChooserTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!RunXdotool({"getmouselocation"})) {
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        }
        window_ = std::make_unique<CTestWindow>(L"controls.xml");
        ASSERT_NE(window_->Create(0, L"chooser owner", 0, 0, 80, 60), 0u);
        ShowAndSettle(*window_);
        std::filesystem::create_directories(sandbox_.Path("start"));
        std::filesystem::create_directories(sandbox_.Path("chosen folder/inner"));
    }
    void TearDown() override {
        for (guint source : {watch_, guard_}) {
            if (source != 0) {
                g_source_remove(source);
            }
        }
        window_.reset();
        WidgetTest::TearDown();
    }

    // Steps run from the loop that Choose runs, each once its condition holds:
    // the first once the dialog is on the screen, with the dialog's X window.
    struct Step {
        std::function<bool()> ready;
        std::function<void(const std::string& xid)> run;
    };
    void WhenOpen(CFolderChooser& chooser, std::function<void(const std::string& xid)> action) {
        Steps(chooser, {Step{nullptr, std::move(action)}});
    }
    void Steps(CFolderChooser& chooser, std::vector<Step> steps) {
        steps_ = std::move(steps);
        nextStep_ = 0;
        chooser_ = &chooser;
        watch_ = g_timeout_add(20, &FolderChooserTest::RunSteps, this);
        // A step that never comes must not hang the suite: the dialog is cancelled.
        guard_ = g_timeout_add_seconds(
            30,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<FolderChooserTest*>(data);
                ADD_FAILURE() << "step " << self->nextStep_ << " never came; the dialog is cancelled";
                self->guard_ = 0;
                self->chooser_->Cancel();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    // Focuses the dialog and runs each xdotool command in turn. The loop
    // stands still meanwhile; the display queues the input for it.
    void TypeInto(const std::string& xid, const std::vector<std::vector<std::string>>& commands) {
        ASSERT_TRUE(RunXdotool({"windowfocus", "--sync", xid}));
        for (const auto& command : commands) {
            ASSERT_TRUE(RunXdotool(command));
        }
    }
    // The text of the entry with the keyboard focus in the open dialog.
    std::string FocusedEntryText() const {
        GtkWidget* dialog = chooser_->DialogWidget();
        GtkWidget* focus = dialog != nullptr ? gtk_window_get_focus(GTK_WINDOW(dialog)) : nullptr;
        return focus != nullptr && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : std::string();
    }

    static gboolean RunSteps(gpointer data) {
        auto* self = static_cast<FolderChooserTest*>(data);
        GtkWidget* dialog = self->chooser_->DialogWidget();
        GdkWindow* gdk = dialog != nullptr ? gtk_widget_get_window(dialog) : nullptr;
        if (gdk == nullptr || !gdk_window_is_viewable(gdk)) {
            return G_SOURCE_CONTINUE;
        }
        self->opened_ = true;
        Step& step = self->steps_[self->nextStep_];
        if (step.ready && !step.ready()) {
            return G_SOURCE_CONTINUE;
        }
        ++self->nextStep_;
        const bool last = self->nextStep_ == self->steps_.size();
        if (last) {
            self->watch_ = 0;
            if (self->guard_ != 0) {
                g_source_remove(self->guard_);
                self->guard_ = 0;
            }
        }
        step.run(std::to_string(gdk_x11_window_get_xid(gdk))); // may end the dialog
        return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    CSandbox sandbox_{false};
    std::unique_ptr<CTestWindow> window_;
    CFolderChooser* chooser_ = nullptr;
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    guint watch_ = 0;
    guint guard_ = 0;
    bool opened_ = false;
};

TEST_F(FolderChooserTest, ATypedFolderIsChosen) {
    CFolderChooser chooser(window_.get());
    const std::string wanted = sandbox_.Path("chosen folder");
    // "/" opens the path entry; a folder typed there and Enter choose it,
    // not its only subfolder. The entry completes what is typed with a
    // selected "/": Delete takes that off before Enter.
    const auto typed = [&] { return FocusedEntryText().rfind(wanted, 0) == 0; };
    Steps(chooser, {Step{nullptr,
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"type", "--delay", "15", wanted}});
                         }},
                    Step{typed,
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"key", "Delete"}});
                         }},
                    Step{[&] { return FocusedEntryText() == wanted; },
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"key", "Return"}});
                         }}});
    const std::wstring chosen = chooser.Choose(L"Select the install folder", Utf8ToWide(sandbox_.Path("start")));
    EXPECT_TRUE(opened_);
    EXPECT_EQ(chosen, Utf8ToWide(wanted));
    EXPECT_EQ(chooser.DialogWidget(), nullptr);
}

TEST_F(FolderChooserTest, TheStartFolderIsWhereItOpens) {
    CFolderChooser chooser(window_.get());
    WhenOpen(chooser, [&](const std::string& xid) { TypeInto(xid, {{"key", "Return"}}); });
    // A trailing "/" on the start folder changes nothing.
    const std::wstring chosen = chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start/")));
    EXPECT_EQ(chosen, Utf8ToWide(sandbox_.Path("start")));
}

TEST_F(FolderChooserTest, EveryEndWithoutAChoiceGivesNothing) {
    struct Case {
        const char* name;
        std::function<void(CFolderChooser&, const std::string&)> end;
    };
    const Case cases[] = {
        {"escape",
         [&](CFolderChooser&, const std::string& xid) {
             TypeInto(xid, {{"key", "Escape"}});
         }},
        {"cancel from code", [](CFolderChooser& chooser, const std::string&) { chooser.Cancel(); }},
        {"owner window closed", [&](CFolderChooser&, const std::string&) { window_.reset(); }},
    };
    for (const Case& c : cases) {
        if (!window_) {
            window_ = std::make_unique<CTestWindow>(L"controls.xml");
            ASSERT_NE(window_->Create(0, L"chooser owner", 0, 0, 80, 60), 0u);
            ShowAndSettle(*window_);
        }
        CFolderChooser chooser(window_.get());
        opened_ = false;
        WhenOpen(chooser, [&](const std::string& xid) { c.end(chooser, xid); });
        EXPECT_EQ(chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"") << c.name;
        EXPECT_TRUE(opened_) << c.name;
        EXPECT_EQ(chooser.DialogWidget(), nullptr) << c.name;
    }
}

TEST_F(FolderChooserTest, AQuitEndsTheDialogAndStaysPending) {
    CFolderChooser chooser(window_.get());
    WhenOpen(chooser, [&](const std::string&) { loop_->Quit(3); });
    EXPECT_EQ(chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"");
    EXPECT_TRUE(opened_);
    EXPECT_TRUE(loop_->QuitRequested());
}

TEST_F(FolderChooserTest, AChooserDestroyedWhileOpenReturnsNothing) {
    auto chooser = std::make_unique<CFolderChooser>(window_.get());
    WhenOpen(*chooser, [&](const std::string&) { chooser.reset(); });
    CFolderChooser* raw = chooser.get();
    EXPECT_EQ(raw->Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"");
    EXPECT_TRUE(opened_);
    EXPECT_EQ(chooser, nullptr);
}

} // namespace
