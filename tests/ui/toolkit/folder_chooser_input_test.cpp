// The folder chooser on a real display, driven from the keyboard by xdotool
// while Choose waits on its modal loop: a typed folder, the start folder
// accepted as it is, every way the dialog can end without a choice, and, as
// root, the dialog's process running as the desktop user (uid 65534 here),
// never as root.
#include "ui/toolkit/folder_chooser.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/toolkit/widget_test_support.h"
#include "tests/ui/toolkit/x_programs.h"

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace {

constexpr unsigned kDesktopUid = 65534;

// The user ids (real, effective, saved, file system) of a process.
std::vector<unsigned> UidsOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::vector<unsigned> uids;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            unsigned uid = 0;
            while (fields >> uid) {
                uids.push_back(uid);
            }
        }
    }
    return uids;
}

// The process is gone and reaped (a zombie still answers signal 0).
bool Reaped(int pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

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
        if (::geteuid() == 0) {
            // The desktop user is "nobody": the display lets it in, and it can
            // walk to the test's folders.
            desktopUser_ = std::make_unique<CScopedEnv>("PKEXEC_UID", std::to_string(kDesktopUid).c_str());
            AllowDesktopUserOnDisplay();
            ::chmod(sandbox_.Root().c_str(), 0755);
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

    // As xhost +SI:localuser:nobody does: the display accepts the desktop user's
    // connections without a cookie it could read.
    static void AllowDesktopUserOnDisplay() {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        char type[] = "localuser";
        char value[] = "nobody";
        XServerInterpretedAddress address{};
        address.type = type;
        address.typelength = sizeof(type) - 1;
        address.value = value;
        address.valuelength = sizeof(value) - 1;
        XHostAddress host{};
        host.family = FamilyServerInterpreted;
        host.length = sizeof(address);
        host.address = reinterpret_cast<char*>(&address);
        XAddHost(display, &host);
        XSync(display, False);
    }

    // The user the dialog's process must run as.
    static unsigned ExpectedUid() { return ::geteuid() == 0 ? kDesktopUid : ::geteuid(); }

    // The viewable top-level window of process pid (0: none yet), by _NET_WM_PID.
    static Window WindowOfProcess(int pid) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
            return 0;
        }
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
                continue;
            }
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &actual, &format, &items,
                                   &after, &data) == Success &&
                data != nullptr) {
                if (format == 32 && items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                    found = children[i];
                }
                XFree(data);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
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
        opened_ = false;
        dialogPid_ = -1;
        dialogUids_.clear();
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
    // A step's condition: some time has passed since the previous step, for
    // the dialog to finish what the keys started (its completion of a path).
    std::function<bool()> After(int ms) {
        return [this, ms] { return g_get_monotonic_time() - lastStepUs_ >= ms * 1000LL; };
    }
    // Focuses the dialog and runs each xdotool command in turn.
    void TypeInto(const std::string& xid, const std::vector<std::vector<std::string>>& commands) {
        ASSERT_TRUE(RunXdotool({"windowfocus", "--sync", xid}));
        for (const auto& command : commands) {
            ASSERT_TRUE(RunXdotool(command));
        }
    }

    static gboolean RunSteps(gpointer data) {
        auto* self = static_cast<FolderChooserTest*>(data);
        const int pid = self->chooser_->DialogProcessId();
        const Window xid = pid > 0 ? WindowOfProcess(pid) : 0;
        if (xid == 0) {
            return G_SOURCE_CONTINUE;
        }
        if (!self->opened_) {
            self->opened_ = true;
            self->dialogPid_ = pid;
            self->dialogUids_ = UidsOf(pid);
            self->ownerInputWhileOpen_ = self->window_ && self->window_->IsInputEnabled();
            self->lastStepUs_ = g_get_monotonic_time();
        }
        Step& step = self->steps_[self->nextStep_];
        if (step.ready && !step.ready()) {
            return G_SOURCE_CONTINUE;
        }
        ++self->nextStep_;
        self->lastStepUs_ = g_get_monotonic_time();
        const bool last = self->nextStep_ == self->steps_.size();
        if (last) {
            self->watch_ = 0;
            if (self->guard_ != 0) {
                g_source_remove(self->guard_);
                self->guard_ = 0;
            }
        }
        step.run(std::to_string(xid)); // may end the dialog
        return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    // The dialog ran in its own process, as the desktop user, and is gone now.
    void ExpectDialogProcessWasTheUsersAndIsGone() {
        ASSERT_TRUE(opened_);
        ASSERT_EQ(dialogUids_.size(), 4u);
        for (const unsigned uid : dialogUids_) {
            EXPECT_EQ(uid, ExpectedUid());
        }
        EXPECT_NE(dialogPid_, ::getpid());
        EXPECT_TRUE(Reaped(dialogPid_)) << "the dialog's process is left over";
        EXPECT_EQ(chooser_->DialogProcessId(), -1);
    }

    CSandbox sandbox_{false};
    std::unique_ptr<CScopedEnv> desktopUser_;
    std::unique_ptr<CTestWindow> window_;
    CFolderChooser* chooser_ = nullptr;
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    guint watch_ = 0;
    guint guard_ = 0;
    bool opened_ = false;
    bool ownerInputWhileOpen_ = true;
    int dialogPid_ = -1;
    std::vector<unsigned> dialogUids_;
    gint64 lastStepUs_ = 0;
};

TEST_F(FolderChooserTest, ATypedFolderIsChosen) {
    CFolderChooser chooser(window_.get());
    const std::string wanted = sandbox_.Path("chosen folder");
    // "/" opens the path entry; a folder typed there and Enter choose it, not
    // its only subfolder. The entry may complete what is typed with a selected
    // "/": Delete takes that off. Should Enter still have opened the folder,
    // a second Enter chooses the folder shown.
    Steps(chooser, {Step{nullptr,
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"type", "--delay", "15", wanted}});
                         }},
                    Step{After(700),
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"key", "Delete"}, {"key", "Return"}});
                         }},
                    Step{After(1500), [&](const std::string& xid) {
                             TypeInto(xid, {{"key", "Return"}});
                         }}});
    const std::wstring chosen = chooser.Choose(L"Select the install folder", Utf8ToWide(sandbox_.Path("start")));
    EXPECT_EQ(chosen, Utf8ToWide(wanted));
    ExpectDialogProcessWasTheUsersAndIsGone();
    // The owner took no input while the dialog was open (a click on it could
    // have acted on the folder being replaced), and takes it again afterwards.
    EXPECT_FALSE(ownerInputWhileOpen_);
    EXPECT_TRUE(window_->IsInputEnabled());
}

TEST_F(FolderChooserTest, TheStartFolderIsWhereItOpens) {
    CFolderChooser chooser(window_.get());
    WhenOpen(chooser, [&](const std::string& xid) { TypeInto(xid, {{"key", "Return"}}); });
    // A trailing "/" on the start folder changes nothing.
    const std::wstring chosen = chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start/")));
    EXPECT_EQ(chosen, Utf8ToWide(sandbox_.Path("start")));
    ExpectDialogProcessWasTheUsersAndIsGone();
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
        SCOPED_TRACE(c.name);
        if (!window_) {
            window_ = std::make_unique<CTestWindow>(L"controls.xml");
            ASSERT_NE(window_->Create(0, L"chooser owner", 0, 0, 80, 60), 0u);
            ShowAndSettle(*window_);
        }
        CFolderChooser chooser(window_.get());
        WhenOpen(chooser, [&](const std::string& xid) { c.end(chooser, xid); });
        EXPECT_EQ(chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"");
        ExpectDialogProcessWasTheUsersAndIsGone();
    }
}

TEST_F(FolderChooserTest, AQuitEndsTheDialogAndStaysPending) {
    CFolderChooser chooser(window_.get());
    WhenOpen(chooser, [&](const std::string&) { loop_->Quit(3); });
    EXPECT_EQ(chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"");
    ExpectDialogProcessWasTheUsersAndIsGone();
    EXPECT_TRUE(loop_->QuitRequested());
}

TEST_F(FolderChooserTest, AChooserDestroyedWhileOpenReturnsNothing) {
    auto chooser = std::make_unique<CFolderChooser>(window_.get());
    WhenOpen(*chooser, [&](const std::string&) { chooser.reset(); });
    CFolderChooser* raw = chooser.get();
    EXPECT_EQ(raw->Choose(L"Select", Utf8ToWide(sandbox_.Path("start"))), L"");
    EXPECT_TRUE(opened_);
    EXPECT_EQ(chooser, nullptr);
    EXPECT_TRUE(Reaped(dialogPid_));
}

// As root, a folder typed into the dialog is created (if at all) by the
// desktop user: root's own folder gets nothing.
TEST_F(FolderChooserTest, AFolderTypedUnderRootsHomeIsNotCreatedByRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs as root only";
    }
    const std::string target = "/root/zz-new";
    ASSERT_FALSE(std::filesystem::exists(target)) << "left over from an earlier run";
    CFolderChooser chooser(window_.get());
    Steps(chooser, {Step{nullptr,
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"type", "--delay", "15", target}});
                         }},
                    Step{After(700),
                         [&](const std::string& xid) {
                             TypeInto(xid, {{"key", "Return"}});
                         }},
                    Step{After(1500), [&](const std::string&) { chooser.Cancel(); }}});
    const std::wstring chosen = chooser.Choose(L"Select", Utf8ToWide(sandbox_.Path("start")));
    ExpectDialogProcessWasTheUsersAndIsGone();
    struct stat st {};
    const bool created = ::lstat(target.c_str(), &st) == 0;
    if (created) {
        std::filesystem::remove(target);
    }
    EXPECT_FALSE(created && st.st_uid == 0) << "root created the folder";
    EXPECT_FALSE(created) << "the desktop user cannot write to root's home";
    EXPECT_EQ(chosen, L"");
}

} // namespace
