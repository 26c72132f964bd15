// The boxes and the mask under real input: xdotool moves the pointer, clicks
// and types, as a user would, while the box runs modally.
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/environment_setting.h"
#include "tests/ui/dialogs/dialog_test_support.h"
#include "ui/dialogs/box_presenter.h"

namespace {

// The display cookie as the test started with it. As root the toolkit reads its
// own copy of the cookie and removes it once the display is open, so xdotool
// gets the original file.
const std::string& StartAuthority() {
    static const std::string authority = [] {
        std::string value;
        GetEnvironmentSetting("XAUTHORITY", value);
        return value;
    }();
    return authority;
}
const std::string& g_startAuthority = StartAuthority();

class DialogInputTest : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!Xdotool({"getmouselocation"})) {
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        }
        OpenOwner(owner_, UiPoint{200, 150});
    }

    // Runs xdotool with args; false when it could not be started.
    bool Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        // A child gets none of our variables unless given: xdotool needs the display.
        ChildEnv display{{"DISPLAY", gdk_display_get_name(gdk_display_get_default())}};
        if (!StartAuthority().empty()) {
            display["XAUTHORITY"] = StartAuthority();
        }
        options.env = ChildEnvironment(display);
        options.searchPath = true;
        options.quiet = true;
        CChildProcess child;
        if (!child.Launch(argv, options)) {
            return false;
        }
        const auto code = child.Wait();
        EXPECT_EQ(code.value_or(-1), 0) << "xdotool " << args.front();
        return true;
    }

    // The screen point at the centre of a control.
    static std::vector<std::string> CentreOf(CWindowBase& window, const wchar_t* name) {
        const UiRect rect = window.PaintManager().FindControl(name)->GetPos();
        const UiPoint origin = window.GetClientOrigin();
        return {std::to_string(origin.x + (rect.left + rect.right) / 2),
                std::to_string(origin.y + (rect.top + rect.bottom) / 2)};
    }

    // After the answering click: the box closes; one that stays fails the test
    // and is given up, so that its modal run ends.
    static void ExpectClosed(CWindowBase& box, const std::string& why) {
        if (!PumpUntil([&] { return box.GetHWND() == 0; }, 10000)) {
            ADD_FAILURE() << "the box stayed: " << why;
            ClickControl(box, L"btn_cancel");
        }
    }

    void Click(CWindowBase& window, const wchar_t* name) {
        const auto at = CentreOf(window, name);
        Xdotool({"mousemove", at[0], at[1], "click", "1"});
    }

    CTestBoxOwner owner_;
    CBoxPresenter presenter_{owner_};
};

TEST_F(DialogInputTest, MessageBoxAnswersTheButtonClicked) {
    struct Case {
        const wchar_t* button;
        bool keepMask;
        int code;
    };
    for (const Case& c : {Case{L"btn_ok", false, kBoxResultOk}, Case{L"btn_cancel", false, kBoxResultCancel},
                          Case{L"btn_close", true, kBoxResultClose}}) {
        SCOPED_TRACE(WideToUtf8(c.button));
        CWhenShown click(L"zel_messagebox", L"messagebox", [&](CWindowBase& box) {
            // Enter and Escape close nothing: only the buttons answer.
            Xdotool({"key", "Return", "Escape"});
            CWindowBase::FlushPendingDrawing();
            Click(box, c.button);
            ExpectClosed(box, "no answer from the click");
        });
        EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Stop the download?", L"Yes", L"No", c.keepMask),
                  c.code);
        EXPECT_TRUE(click.Ran());
    }
}

TEST_F(DialogInputTest, OwnerTakesNoClickWhileTheBoxRuns) {
    owner_.window.messages.clear();
    int ownerClicks = 0;
    owner_.window.BindNotify(kNotifyClick, [&](TNotify&) { ++ownerClicks; });
    CWhenShown click(L"zel_messagebox", L"messagebox", [&](CWindowBase& box) {
        // The owner's hide button lies outside the box.
        Click(owner_.window, L"btn_minimal");
        CWindowBase::FlushPendingDrawing();
        Click(box, L"btn_ok");
        ExpectClosed(box, "no answer from the click");
    });
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxInformation, L"", L"Text", L"OK", L"", false), kBoxResultOk);
    EXPECT_EQ(ownerClicks, 0);
    // Enabled again after the box.
    Click(owner_.window, L"btn_minimal");
    EXPECT_TRUE(PumpUntil([&] { return ownerClicks == 1; })) << "the owner stayed disabled";
}

TEST_F(DialogInputTest, RedeemBoxTakesATypedAddress) {
    owner_.agreeSelected = true;
    std::string shownError;
    CWhenShown act(L"zel_redeembox", L"redeembox", [&](CWindowBase& box) {
        Click(box, L"edit_email");
        Xdotool({"type", "--delay", "20", "ann@localhost"});
        Click(box, L"btn_ok");
        PumpUntil([&] { return box.PaintManager().FindControl(L"lbl_error_tip")->IsVisible(); }, 5000);
        shownError = WideToUtf8(box.PaintManager().FindControl(L"lbl_error_tip")->GetText());
        Click(box, L"edit_email");
        // Two quick presses on the field select a word: the end key leaves
        // the cursor after the text whatever the presses did.
        Xdotool({"key", "End"});
        Xdotool({"type", "--delay", "20", ".example"});
        Click(box, L"btn_ok");
        ExpectClosed(box, "the field holds \"" + WideToUtf8(box.PaintManager().FindControl(L"edit_email")->GetText()) +
                              "\"");
    });
    EXPECT_EQ(presenter_.ShowRedeemBox(L"Offer"), kBoxResultOk);
    EXPECT_EQ(shownError, "Not an address");
    EXPECT_EQ(owner_.manager->RedeemEmail(), "ann@localhost.example");
}

TEST_F(DialogInputTest, DraggingTheMaskMovesTheMainWindow) {
    CMaskWnd mask(owner_.window.GetHWND());
    ASSERT_NE(mask.CreateOverMainWindow(), 0u);
    mask.ShowWindow(true, false);
    ASSERT_TRUE(PumpUntil([&] { return IsViewable(mask) && mask.GetClientOrigin() == UiPoint{200, 150}; }));
    owner_.window.follower = &mask;

    // A press on the mask's background away from its buttons, dragged by 60, 40.
    const std::string x = std::to_string(200 + 300), y = std::to_string(150 + 150);
    const std::string x2 = std::to_string(200 + 360), y2 = std::to_string(150 + 190);
    ASSERT_TRUE(Xdotool({"mousemove", x, y, "mousedown", "1"}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mousemove", x2, y2}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    const UiPoint moved{260, 190};
    EXPECT_TRUE(PumpUntil([&] { return mask.GetClientOrigin() == moved && owner_.window.GetClientOrigin() == moved; }))
        << "mask at " << mask.GetClientOrigin().x << "," << mask.GetClientOrigin().y << ", main window at "
        << owner_.window.GetClientOrigin().x << "," << owner_.window.GetClientOrigin().y;
    // Settled: no bouncing back and forth.
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(owner_.window.GetClientOrigin(), moved);
    EXPECT_EQ(mask.GetClientOrigin(), moved);
}

} // namespace
