// The presenter's steps around a modal box, in real windows over an owner of
// the test's own: results, titles by type, the modal flag, the mask, the
// owner disabled while the box runs, keep-above on the download page, and
// the answer 0 when something other than the box's buttons ends it.
#include "ui/dialogs/box_presenter.h"

#include <cstdlib>

#include "tests/ui/dialogs/dialog_test_support.h"
#include "ui/dialogs/mask_wnd.h"

namespace {

// Passed with the skin name "messagebox" to CWhenShown and OpenBox to pick out the box.
constexpr const wchar_t* kMessageBox = L"zel_messagebox";

class BoxPresenterTest : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        // The owner is opened only when the base setup neither skipped nor failed, so each test
        // starts with an open owner.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenOwner(owner_);
    }

    CTestBoxOwner owner_;
    // Members are built in the order declared, so the presenter gets an owner that is already
    // constructed.
    CBoxPresenter presenter_{owner_};
};

TEST_F(BoxPresenterTest, EachButtonGivesItsCode) {
    struct Case {
        const wchar_t* button;
        bool keepMask;
        int code;
    };
    // keepMask is true for btn_close because the close button shows only then, as the next test
    // checks.
    for (const Case& c : {Case{L"btn_ok", false, kBoxResultOk}, Case{L"btn_cancel", false, kBoxResultCancel},
                          Case{L"btn_close", true, kBoxResultClose}}) {
        SCOPED_TRACE(WideToUtf8(c.button));
        // The callback runs once the box is shown, inside its modal loop. The click ends the box
        // and ShowMessageBox returns.
        CWhenShown click(kMessageBox, L"messagebox", [&](CWindowBase& box) { ClickControl(box, c.button); });
        EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Stop the download?", L"Yes", L"No", c.keepMask),
                  c.code);
        // This proves the box really appeared, not that ShowMessageBox returned without showing
        // it.
        EXPECT_TRUE(click.Ran());
    }
}

TEST_F(BoxPresenterTest, TitleComesFromTheTypeAndTheCloseButtonFromKeepMask) {
    struct Case {
        int type;
        std::wstring title;
        bool keepMask;
        std::wstring shownTitle;
        bool closeVisible;
        bool iconVisible;
        std::wstring content = L"Text";
    };
    const Case cases[] = {
        {kBoxInformation, L"", false, L"Information", false, true},
        {kBoxWarning, L"", true, L"Warning", true, true},
        {kBoxError, L"", true, L"Error", true, true},
        {kBoxError, L"Disk full", false, L"Disk full", false, true},
        // The plain type keeps an empty title (not the skin's sample) and never offers close.
        {kBoxPlain, L"", true, L"", false, false},
        // No text: none of the skin's sample text shows either.
        {kBoxWarning, L"", false, L"Warning", false, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.shownTitle) + " type " + std::to_string(c.type));
        std::wstring title = L"(not seen)";
        // The starting values are the opposite of the expected ones, so checks fail if the
        // callback never runs.
        bool closeVisible = !c.closeVisible;
        bool iconVisible = !c.iconVisible;
        bool contentVisible = c.content.empty();
        std::wstring content;
        CWhenShown look(kMessageBox, L"messagebox", [&](CWindowBase& box) {
            title = box.PaintManager().FindControl(L"lbl_title")->GetText();
            contentVisible = box.PaintManager().FindControl(L"edit_content")->IsVisible();
            content = box.PaintManager().FindControl(L"edit_content")->GetText();
            closeVisible = box.PaintManager().FindControl(L"btn_close")->IsVisible();
            iconVisible = box.PaintManager().FindControl(L"lab_icon")->IsVisible();
            // Reading the box first and clicking last: the click ends the box, and with it the
            // chance to read it.
            ClickControl(box, L"btn_ok");
        });
        EXPECT_EQ(presenter_.ShowMessageBox(c.type, c.title, c.content, L"OK", L"", c.keepMask), kBoxResultOk);
        EXPECT_EQ(WideToUtf8(title), WideToUtf8(c.shownTitle));
        EXPECT_EQ(contentVisible, !c.content.empty());
        EXPECT_EQ(WideToUtf8(content), WideToUtf8(c.content));
        EXPECT_EQ(closeVisible, c.closeVisible);
        EXPECT_EQ(iconVisible, c.iconVisible);
    }
}

TEST_F(BoxPresenterTest, BoxGrowsWithItsTextAndStaysCentredOnTheOwner) {
    struct Case {
        const char* name;
        int type;
        std::wstring title;
        std::wstring content;
        bool taller; // than the skin's 248
    };
    std::wstring longText;
    // Thirty copies of the sentence make the text far taller than the box's own space for it.
    for (int i = 0; i < 30; ++i) {
        longText += L"The installer could not write to the chosen folder. ";
    }
    const Case cases[] = {
        {"short text", kBoxWarning, L"", L"Short.", false},
        {"text taller than 100 pixels", kBoxWarning, L"", longText, true},
        {"plain type with a three-line title", kBoxPlain,
         L"A title long enough to take three lines of the box in its large bold font", L"Text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiSize size;
        UiRect content;
        UiRect title;
        bool titleWraps = false;
        UiPoint boxOrigin;
        CWhenShown look(kMessageBox, L"messagebox", [&](CWindowBase& box) {
            size = box.PaintManager().GetClientSize();
            content = box.PaintManager().FindControl(L"edit_content")->GetPos();
            title = box.PaintManager().FindControl(L"lbl_title")->GetPos();
            titleWraps = box.PaintManager().FindControl(L"lbl_title")->Look().wordBreak;
            // The box may reach its final place after it is shown, so this pumps until its centre
            // is within a pixel of the owner's client centre, at 300,165 from the owner's origin.
            ASSERT_TRUE(PumpUntil([&] {
                const UiPoint ownerAt = owner_.window.GetClientOrigin();
                boxOrigin = box.GetClientOrigin();
                // Centred within a pixel (an odd difference of heights rounds down).
                return std::abs(boxOrigin.x + size.cx / 2 - (ownerAt.x + 300)) <= 1 &&
                       std::abs(boxOrigin.y + size.cy / 2 - (ownerAt.y + 165)) <= 1;
            })) << "the box is not centred on its owner";
            ClickControl(box, L"btn_ok");
        });
        EXPECT_EQ(presenter_.ShowMessageBox(c.type, c.title, c.content, L"OK", L"Cancel", false), kBoxResultOk);
        EXPECT_EQ(size.cx, 248);
        // Two buttons below the text: 248 for short texts would leave them outside.
        EXPECT_EQ(size.cy > 292, c.taller) << size.cy;
        EXPECT_GE(content.Width(), 200);
        if (c.type == kBoxPlain) {
            EXPECT_GE(title.Height(), 3 * 16) << "three lines of the title";
            EXPECT_TRUE(titleWraps) << "measured on three lines, drawn on one";
            // The text follows the title's measured height plus 60. Three 16-pixel lines put it at
            // 108 or lower.
            EXPECT_EQ(content.top, title.Height() + 60);
        } else {
            EXPECT_EQ(content.top, 72);
        }
    }
}

TEST_F(BoxPresenterTest, OwnerIsDisabledAndFlaggedWhileTheBoxRuns) {
    bool disabledDuring = false;
    bool flaggedDuring = false;
    // Starts true so that a box never shown also fails the check below.
    bool topmost = true;
    CWhenShown look(kMessageBox, L"messagebox", [&](CWindowBase& box) {
        disabledDuring = !owner_.window.IsInputEnabled();
        flaggedDuring = owner_.modalOpen;
        topmost = box.IsTopmost();
        ClickControl(box, L"btn_cancel");
    });
    EXPECT_TRUE(owner_.window.IsInputEnabled());
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"Cancel", false), kBoxResultCancel);
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(flaggedDuring);
    EXPECT_FALSE(topmost) << "kept above only on the download page";
    EXPECT_TRUE(owner_.window.IsInputEnabled());
    // The owner's flag was set once when the box opened and cleared once when it ended, in that
    // order.
    EXPECT_EQ(owner_.modalFlags, (std::vector<bool>{true, false}));
    EXPECT_TRUE(owner_.remembered.empty()) << "handles are kept in privacy-postpone mode only";
}

TEST_F(BoxPresenterTest, OnTheDownloadPageTheBoxIsAboveAndTheMaskStepsAside) {
    // Set before the mask is shown, so the presenter sees the download page from the first box on.
    owner_.downloadPage = true;
    CMaskWnd mask(owner_.window.GetHWND());
    ASSERT_NE(mask.CreateOverMainWindow(), 0u);
    mask.ShowWindow(true, false);
    // Pumping until the mask is viewable, so its state during the box is not mixed up with its own
    // showing.
    ASSERT_TRUE(PumpUntil([&] { return IsViewable(mask); }));
    // Cleared at the end of the test, because the mask is a local of this test while the owner
    // lives in the fixture.
    owner_.mask = &mask;

    struct Case {
        bool keepMask;
        bool maskDuring;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.keepMask ? "keep mask" : "mask hidden");
        bool maskDuring = !c.maskDuring;
        bool topmost = false;
        CWhenShown look(kMessageBox, L"messagebox", [&](CWindowBase& box) {
            maskDuring = mask.IsWindowVisible();
            topmost = box.IsTopmost();
            ClickControl(box, L"btn_ok");
        });
        EXPECT_EQ(presenter_.ShowMessageBox(kBoxInformation, L"", L"Text", L"OK", L"", c.keepMask), kBoxResultOk);
        EXPECT_EQ(maskDuring, c.maskDuring);
        EXPECT_TRUE(topmost);
        EXPECT_TRUE(mask.IsWindowVisible()) << "the mask is back after the box";
    }

    // A page change while the box is open (the download failed meanwhile):
    // the mask does not come back over the new page.
    CWhenShown pageChange(kMessageBox, L"messagebox", [&](CWindowBase& box) {
        // The page changes while the box is still open, before the click.
        owner_.downloadPage = false;
        ClickControl(box, L"btn_ok");
    });
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxInformation, L"", L"Text", L"OK", L"", false), kBoxResultOk);
    EXPECT_FALSE(mask.IsWindowVisible());
    owner_.mask = nullptr;
}

TEST_F(BoxPresenterTest, BoxEndedFromOutsideAnswersZero) {
    // Privacy-postpone mode: the owner keeps the handle and closes the box with it.
    owner_.privacyPostpone = true;
    // In this mode the owner has recorded the box's handle by the time the box is shown.
    CWhenShown closeByHandle(kMessageBox, L"messagebox", [&](CWindowBase& box) {
        ASSERT_EQ(owner_.remembered.size(), 1u);
        EXPECT_EQ(owner_.remembered[0], box.GetHWND());
        // The close is posted rather than sent, so it reaches the box through the modal loop after
        // this callback returns.
        CWindowManager::Instance().PostMessage(owner_.remembered[0], WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"Cancel", false), kBoxResultOutside);
    ASSERT_EQ(owner_.remembered.size(), 2u);
    // A second record, 0, follows the first one when the box ends.
    EXPECT_EQ(owner_.remembered[1], 0u) << "the handle is forgotten after the box";
    EXPECT_FALSE(owner_.modalOpen);

    // The desktop asks the box to close.
    CWhenShown desktopClose(kMessageBox, L"messagebox",
                            [&](CWindowBase& box) { box.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
    // SC_CLOSE comes in through the box's own message handling, not through one of its buttons,
    // and still answers 0.
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"Cancel", false), kBoxResultOutside);

    // The loop is told to quit while the box is open (even after a click that
    // has not closed it yet).
    CWhenShown quit(kMessageBox, L"messagebox", [&](CWindowBase& box) {
        ClickControl(box, L"btn_ok");
        // Quitting right after the click shows the quit wins even though a button was already
        // pressed.
        CMessageLoop::Current()->Quit(0);
    });
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"Cancel", false), kBoxResultOutside);
    // A box asked for while quitting is not shown at all.
    EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultOutside);
    EXPECT_EQ(owner_.modalFlags.back(), false);
}

TEST_F(BoxPresenterTest, BoxWhoseOwnerGoesAwayAnswersZero) {
    CWhenShown destroyOwner(kMessageBox, L"messagebox", [&](CWindowBase& box) {
        // After closing the owner, the test waits up to 10000 for the box's handle to go. If it
        // stays, the fallback click ends the box so the test does not hang.
        owner_.window.SendMessage(WM_CLOSE, IDCANCEL, 0);
        if (!PumpUntil([&] { return box.GetHWND() == 0; }, 10000)) {
            ADD_FAILURE() << "the box outlived its owner";
            ClickControl(box, L"btn_cancel");
        }
    });
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"Cancel", true), kBoxResultOutside);
    EXPECT_TRUE(destroyOwner.Ran());
    // No box of this kind is left open once its owner is gone.
    EXPECT_EQ(OpenBox(kMessageBox, L"messagebox"), nullptr);
    EXPECT_FALSE(owner_.modalOpen);
    // Without its owner no box is shown.
    EXPECT_EQ(presenter_.ShowMessageBox(kBoxWarning, L"", L"Text", L"OK", L"", false), kBoxResultOutside);
    EXPECT_EQ(presenter_.ShowRedeemBox(L"Offer"), kBoxResultOutside);
}

} // namespace
