// The retention offer box in a real window: the address check's messages,
// the tip coming back on focus, consent asked when it was not given, the
// address stored in the manager, and giving up.
#include "ui/dialogs/redeem_box_wnd.h"

#include "tests/ui/dialogs/dialog_test_support.h"
#include "ui/dialogs/box_presenter.h"
#include "ui/toolkit/edit.h"

namespace {

// Both class names are needed: one test watches for the consent box that the offer box opens over
// itself.
constexpr const wchar_t* kRedeemBox = L"zel_redeembox";
constexpr const wchar_t* kPrivacyBox = L"zel_privacybox";

class RedeemBoxTest : public DialogWindowTest {
protected:
    // Same setup as the consent box tests: the owner window is opened only after a base setup that
    // was neither skipped nor failed.
    void SetUp() override {
        DialogWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenOwner(owner_);
    }

    // Puts the text straight into the field without key input; the cast assumes "edit_email" is a
    // CEdit.
    static void Type(CWindowBase& box, const std::wstring& text) {
        static_cast<CEdit*>(box.PaintManager().FindControl(L"edit_email"))->SetText(text);
    }
    static bool Visible(CWindowBase& box, const wchar_t* name) {
        return box.PaintManager().FindControl(name)->IsVisible();
    }
    static std::wstring Text(CWindowBase& box, const wchar_t* name) {
        return box.PaintManager().FindControl(name)->GetText();
    }

    CTestBoxOwner owner_;
    CBoxPresenter presenter_{owner_};
};

TEST_F(RedeemBoxTest, BadAddressesShowTheirMessageAndKeepTheBox) {
    struct Step {
        std::wstring address;
        std::string error;
    };
    // 44 'a' plus "@ex.com" (7 characters) makes 51 ASCII bytes. The next test stores a 50-byte
    // address, so 51 is just past the accepted length.
    const Step steps[] = {
        {L"", "Enter an address"},
        {L"ann@localhost", "Not an address"},
        {std::wstring(44, L'a') + L"@ex.com", "Too long"}, // 51 bytes
    };
    std::vector<std::string> errors;
    std::vector<bool> tipHidden;
    bool tipBack = false;
    bool placeholder = false;
    std::wstring content;
    std::wstring okText;
    CWhenShown act(kRedeemBox, L"redeembox", [&](CWindowBase& box) {
        auto* edit = static_cast<CEdit*>(box.PaintManager().FindControl(L"edit_email"));
        placeholder = edit->GetTipValue() == L"Your address";
        content = Text(box, L"lbl_content");
        okText = Text(box, L"btn_ok");
        for (const Step& step : steps) {
            Type(box, step.address);
            ClickControl(box, L"btn_ok");
            // "(hidden)" is recorded when no error label showed, so a step that passed validation
            // shows up as a mismatch with its expected message.
            errors.push_back(Visible(box, L"lbl_error_tip") ? WideToUtf8(Text(box, L"lbl_error_tip")) : "(hidden)");
            tipHidden.push_back(!Visible(box, L"lbl_tip"));
        }
        // Back in the field: the tip replaces the error.
        box.PaintManager().SendNotify(edit, kNotifySetFocus);
        // True only if the focus notification has both brought the tip back and hidden the error.
        tipBack = Visible(box, L"lbl_tip") && !Visible(box, L"lbl_error_tip");
        ClickControl(box, L"btn_cancel");
    });
    // The cancel click at the end of the callback gives this result after all three failed
    // attempts.
    EXPECT_EQ(presenter_.ShowRedeemBox(L"Free benefits wait for you"), kBoxResultCancel);
    ASSERT_EQ(errors.size(), std::size(steps));
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i], steps[i].error);
        EXPECT_TRUE(tipHidden[i]);
    }
    EXPECT_TRUE(tipBack);
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(WideToUtf8(content), "Free benefits wait for you");
    EXPECT_EQ(WideToUtf8(okText), "Continue");
    EXPECT_EQ(owner_.manager->RedeemEmail(), "") << "a box given up stores nothing";
}

TEST_F(RedeemBoxTest, ValidAddressIsStoredOnceConsentIsGiven) {
    struct Case {
        const char* name;
        bool agreeSelected;
        const wchar_t* privacyAnswer; // the consent box's button; null: not expected
        int code;
        std::string stored;
    };
    // 43 'b' plus "@ex.com" gives a 50-byte address, accepted and stored whole when consent was
    // already given.
    const std::string fifty = std::string(43, 'b') + "@ex.com";
    const Case cases[] = {
        {"consent already given", true, nullptr, kBoxResultOk, fifty},
        {"consent given in the consent box", false, L"btn_agree_install", kBoxResultOk, "ann@example.com"},
        {"consent refused", false, L"btn_not_agree", kBoxResultCancel, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the stored address so each case starts from nothing and the stored value comes
        // only from this run.
        owner_.manager->SetRedeemEmail("");
        owner_.agreeSelected = c.agreeSelected;
        // The refused case still types a valid address. So the consent refusal, not the address
        // check, is why nothing is stored.
        const std::wstring address = Utf8ToWide(c.stored.empty() ? "ann@example.com" : c.stored);
        bool redeemHidden = false;
        CWhenShown consent(kPrivacyBox, L"privacybox", [&](CWindowBase& box) {
            CWindowBase* redeem =
                CWindowBase::FromHandle(CWindowManager::Instance().FindWindow(kRedeemBox, L"redeembox"));
            redeemHidden = redeem && !redeem->IsWindowVisible();
            ClickControl(box, c.privacyAnswer);
        });
        CWhenShown act(kRedeemBox, L"redeembox", [&](CWindowBase& box) {
            Type(box, address);
            ClickControl(box, L"btn_ok");
        });
        EXPECT_EQ(presenter_.ShowRedeemBox(L"Offer"), c.code);
        EXPECT_EQ(consent.Ran(), c.privacyAnswer != nullptr);
        if (c.privacyAnswer) {
            EXPECT_TRUE(redeemHidden) << "the offer steps aside for the consent box";
        }
        EXPECT_EQ(owner_.manager->RedeemEmail(), c.stored);
        // After any outcome the owner window takes input again, including after a consent refusal.
        EXPECT_TRUE(owner_.window.IsInputEnabled());
    }
}

TEST_F(RedeemBoxTest, CloseButtonGivesEight) {
    CWhenShown act(kRedeemBox, L"redeembox", [&](CWindowBase& box) {
        // The skin hides the close button, but ClickControl still fires it, and the presenter
        // reports kBoxResultClose.
        EXPECT_FALSE(Visible(box, L"btn_close")) << "hidden by the skin";
        ClickControl(box, L"btn_close");
    });
    EXPECT_EQ(presenter_.ShowRedeemBox(L"Offer"), kBoxResultClose);
}

} // namespace
