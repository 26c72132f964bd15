// The mask over the main window: its corner buttons, the messages they send,
// the tip and its timer, dragging by its background, and the moves it
// shares with the main window.
#include "ui/dialogs/mask_wnd.h"

#include "tests/ui/dialogs/dialog_test_support.h"
#include "ui/main_window/main_window_messages.h"

namespace {

class MaskTest : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenOwner(owner_, UiPoint{120, 90});
        mask_ = std::make_unique<CMaskWnd>(owner_.window.GetHWND());
        ASSERT_NE(mask_->CreateOverMainWindow(), 0u);
        mask_->ShowWindow(true, false);
        ASSERT_TRUE(PumpUntil([&] { return IsViewable(*mask_); }));
    }
    void TearDown() override {
        mask_.reset();
        DialogWindowTest::TearDown();
    }

    CControl* Control(const wchar_t* name) { return mask_->PaintManager().FindControl(name); }
    bool Over(const UiPoint& at) {
        return PumpUntil([&] { return mask_->GetClientOrigin() == at && owner_.window.GetClientOrigin() == at; }, 5000);
    }

    CTestBoxOwner owner_;
    std::unique_ptr<CMaskWnd> mask_;
};

TEST_F(MaskTest, StartsOverTheMainWindowWithTheTipHidden) {
    EXPECT_TRUE(Over(UiPoint{120, 90}));
    EXPECT_EQ(mask_->GetOwner(), owner_.window.GetHWND());
    EXPECT_EQ(mask_->PaintManager().GetClientSize(), (UiSize{600, 330}));
    EXPECT_FALSE(mask_->IsTipShown());
    for (const wchar_t* name : {L"btn_close_tip", L"lbl_tips_bkg", L"lbl_tips"}) {
        EXPECT_FALSE(Control(name)->IsVisible()) << WideToUtf8(name);
    }
}

TEST_F(MaskTest, CloseAvailabilityMovesTheHideButton) {
    for (bool available : {false, true}) {
        SCOPED_TRACE(available);
        mask_->SetCloseAvailable(available);
        CWindowBase::FlushPendingDrawing();
        EXPECT_EQ(Control(L"btn_minimal")->GetPos().left, available ? 536 : 568);
        EXPECT_EQ(Control(L"btn_minimal")->GetPos().top, 4);
        EXPECT_EQ(Control(L"btn_close")->GetPos().left, 568);
        EXPECT_EQ(Control(L"btn_close")->IsVisible(), available);
    }
}

TEST_F(MaskTest, ButtonsSendTheirMessagesToTheMainWindow) {
    owner_.window.messages.clear();
    ClickControl(*mask_, L"btn_minimal");
    ClickControl(*mask_, L"btn_close");
    EXPECT_EQ(owner_.window.messages, (std::vector<UINT>{WM_HIDE_TO_TRAY, WM_PRIVACY_CLOSE}));
}

TEST_F(MaskTest, TipShowsUntilItsTimerOrItsCloseButton) {
    mask_->PopRedeemTips(L"Your benefits are saved for seven days.");
    EXPECT_TRUE(mask_->IsTipShown());
    EXPECT_TRUE(Control(L"lbl_tips_bkg")->IsVisible());
    EXPECT_TRUE(Control(L"btn_close_tip")->IsVisible());
    EXPECT_EQ(WideToUtf8(Control(L"lbl_tips")->GetText()), "Your benefits are saved for seven days.");
    EXPECT_TRUE(Control(L"lbl_tips")->Look().wordBreak);

    // The timer's expiry, delivered now instead of after 15 seconds: the tip
    // goes and the timer stops (killing it again finds nothing).
    mask_->SendMessage(WM_TIMER, CMaskWnd::kTipTimer, 0);
    EXPECT_FALSE(mask_->IsTipShown());
    EXPECT_FALSE(Control(L"btn_close_tip")->IsVisible());
    EXPECT_FALSE(CWindowManager::Instance().KillTimer(mask_->GetHWND(), CMaskWnd::kTipTimer));

    // Shown again: its timer runs; the close button hides the tip at once.
    mask_->PopRedeemTips(L"Again");
    EXPECT_TRUE(mask_->IsTipShown());
    ClickControl(*mask_, L"btn_close_tip");
    EXPECT_FALSE(mask_->IsTipShown());
    EXPECT_TRUE(CWindowManager::Instance().KillTimer(mask_->GetHWND(), CMaskWnd::kTipTimer))
        << "PopRedeemTips started the tip's timer";
}

TEST_F(MaskTest, HitTestDragsOnTheBackgroundOnly) {
    const UiPoint origin = mask_->GetClientOrigin();
    const auto hit = [&](int x, int y) {
        const LPARAM packed = static_cast<LPARAM>(((origin.x + x) & 0xFFFF) | (((origin.y + y) & 0xFFFF) << 16));
        return mask_->HandleMessage(mask_->GetHWND(), WM_NCHITTEST, 0, packed);
    };
    EXPECT_EQ(hit(300, 150), HTCAPTION) << "the background (lay_main)";
    EXPECT_EQ(hit(550, 18), HTCLIENT) << "the hide button";
    EXPECT_EQ(hit(900, 150), HTCLIENT) << "outside every control";
}

TEST_F(MaskTest, MainWindowAndMaskFollowEachOther) {
    owner_.window.follower = mask_.get();
    ASSERT_TRUE(Over(UiPoint{120, 90}));

    // The main window moved by anything but MoveWindowTo (centring): the mask follows.
    owner_.window.CenterWindow();
    ASSERT_TRUE(PumpUntil([&] { return owner_.window.GetClientOrigin() != UiPoint{120, 90}; }, 5000));
    const UiPoint centred = owner_.window.GetClientOrigin();
    EXPECT_TRUE(Over(centred)) << "the mask did not follow the main window";

    // The mask moved by the desktop: the main window follows.
    gtk_window_move(
        GTK_WINDOW(gtk_widget_get_toplevel(mask_->WidgetHost()->WidgetOf(*mask_->PaintManager().GetRoot()))), 60, 40);
    EXPECT_TRUE(Over(UiPoint{60, 40})) << "the main window did not follow the mask";
    // A MoveWindowTo of the mask alone is not passed back to the main window.
    const UiPoint before = owner_.window.GetClientOrigin();
    mask_->MoveWindowTo(UiPoint{70, 50});
    ASSERT_TRUE(PumpUntil([&] { return mask_->GetClientOrigin() == UiPoint{70, 50}; }, 5000));
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(owner_.window.GetClientOrigin(), before);
}

} // namespace
