// The steps around each modal box: texts, owner flags, the mask, placement
// and the modal run with the owner disabled.
#include "ui/dialogs/box_presenter.h"

#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/dialogs/box_owner.h"
#include "ui/dialogs/mask_wnd.h"
#include "ui/dialogs/message_box_wnd.h"
#include "ui/dialogs/privacy_box_wnd.h"
#include "ui/dialogs/redeem_box_wnd.h"

namespace {

// The owner's window is there to own a box, and the loop is not ending.
bool CanShowBox(HWND owner) {
    // Checks the loop before the owner, and either failure makes the caller return
    // kBoxResultOutside without creating a box, so no box is built during shutdown or over a
    // window that is already gone.
    const CMessageLoop* loop = CMessageLoop::Current();
    if (!loop || loop->QuitRequested()) {
        Log(2, "[WARN] box: the loop is ending; no box is shown");
        return false;
    }
    if (!CWindowBase::FromHandle(owner)) {
        Log(2, "[WARN] box: its owner's window is gone; no box is shown");
        return false;
    }
    return true;
}

// Only the three typed boxes get a title; kBoxPlain and any other value give an empty string,
// which then stays the box's title.
std::wstring TypeTitle(const LanguageTable& languages, int type) {
    switch (type) {
    case kBoxInformation:
        return languages.GetText(L"information");
    case kBoxWarning:
        return languages.GetText(L"warning");
    case kBoxError:
        return languages.GetText(L"error");
    default:
        return std::wstring();
    }
}

} // namespace

// running_ counts nested runs so that only the outermost box touches the owner. Example: the
// redeem box opens the privacy box through its callback, so running_ goes 1, 2, 1, 0; the owner is
// disabled at 1 and enabled only at 0, which keeps closing the inner box from re-enabling the
// owner under the outer one.
int CBoxPresenter::RunBox(CDialogWnd& box) {
    box.CenterWindow();
    if (owner_.IsDownloadPageVisible()) {
        box.SetTopmost(true);
    }
    // The handle is kept instead of the window pointer, and it is looked up again after the run,
    // because the owner may be destroyed while the modal run is going.
    const HWND ownerWindow = owner_.Handle();
    if (++running_ == 1) {
        if (CWindowBase* owner = CWindowBase::FromHandle(ownerWindow)) {
            owner->EnableInput(false);
        }
    }
    const int code = box.RunModal();
    if (--running_ == 0) {
        // The owner may have gone while the box ran.
        if (CWindowBase* owner = CWindowBase::FromHandle(ownerWindow)) {
            owner->EnableInput(true);
            owner->BringToFront();
        }
    }
    return code;
}

int CBoxPresenter::ShowMessageBox(int type, const std::wstring& title, const std::wstring& content,
                                  const std::wstring& okText, const std::wstring& cancelText, bool keepMask) {
    if (!CanShowBox(owner_.Handle())) {
        return kBoxResultOutside;
    }
    const std::wstring shownTitle = title.empty() ? TypeTitle(owner_.Languages(), type) : title;
    // messageBoxes_ counts message boxes only: the owner's flag is set on the step from 0 to 1 and
    // cleared on the step back to 0, so a nested message box keeps it set. The decrement below
    // also runs when Create fails, which keeps the count balanced.
    if (messageBoxes_++ == 0) {
        owner_.SetModalBoxOpen(true);
    }
    CMessageBoxWnd box(shownTitle, content, okText, cancelText, type, keepMask);
    int code = kBoxResultOutside;
    if (box.Create(owner_.Handle(), L"messagebox", 0, 0)) {
        // The mode is read once before the run, so a handle given to the owner is always taken
        // back with 0 afterwards, when the box's handle no longer names a live window.
        const bool remembered = owner_.IsPrivacyPostponeMode();
        if (remembered) {
            owner_.RememberBox(box.GetHWND());
        }
        CMaskWnd* mask = owner_.Mask();
        // Recorded so that only a mask this call hid is shown again later; a mask that was already
        // hidden, or that keepMask left in place, is not touched afterwards.
        const bool maskHidden = !keepMask && mask && mask->IsWindowVisible();
        if (maskHidden) {
            mask->ShowWindow(false);
        }
        code = RunBox(box);
        // The mask comes back only over the page it belongs to: the page may
        // have changed while the box was open.
        if (maskHidden && owner_.IsDownloadPageVisible()) {
            // Mask() is asked again instead of reusing mask, because the owner may have dropped or
            // replaced its mask while the box ran.
            if (CMaskWnd* again = owner_.Mask()) {
                again->ShowWindow(true, false);
            }
        }
        if (remembered) {
            owner_.RememberBox(0);
        }
    } else {
        Log(1, "[ERROR] message box: not created; \"%s\" is not shown", WideToUtf8(content).c_str());
    }
    if (--messageBoxes_ == 0) {
        owner_.SetModalBoxOpen(false);
    }
    return code;
}

int CBoxPresenter::ShowPrivacyBox() {
    if (!CanShowBox(owner_.Handle())) {
        return kBoxResultOutside;
    }
    const LanguageTable& languages = owner_.Languages();
    CPrivacyBoxWnd box(owner_.Manager(), languages, languages.GetText(L"privacy_wnd_title"),
                       languages.GetText(L"privacy_wnd_tip"), languages.GetText(L"privacy_wnd_agree_install"),
                       languages.GetText(L"privacy_wnd_not_agree"));
    // Unlike the message box, the privacy box leaves the owner's modal flag, its remembered box
    // and the mask as they are.
    if (!box.Create(owner_.Handle(), L"privacybox", 0, 0)) {
        Log(1, "[ERROR] privacy box: not created");
        return kBoxResultOutside;
    }
    return RunBox(box);
}

int CBoxPresenter::ShowRedeemBox(const std::wstring& content) {
    if (!CanShowBox(owner_.Handle())) {
        return kBoxResultOutside;
    }
    const LanguageTable& languages = owner_.Languages();
    const std::wstring okText = languages.GetText(L"continue_to_install");
    const std::wstring cancelText = languages.GetText(L"give_up");
    Log(3, "[INFO] redeem box content = %s", WideToUtf8(content).c_str());
    Log(3, "[INFO] okText = %s", WideToUtf8(okText).c_str());
    Log(3, "[INFO] cancelText = %s", WideToUtf8(cancelText).c_str());
    // Both callbacks are evaluated when the box calls them: the consent state is read from the
    // owner at that moment, and the privacy box opens through this presenter, so it nests inside
    // RunBox.
    CRedeemBoxWnd box(
        owner_.Manager(), content, okText, cancelText, [this] { return owner_.IsAgreeSelected(); },
        [this] { return ShowPrivacyBox(); });
    if (!box.Create(owner_.Handle(), L"redeembox", 0, 0)) {
        Log(1, "[ERROR] redeem box: not created");
        return kBoxResultOutside;
    }
    // The texts are given after Create succeeds and before the modal run starts.
    RedeemBoxTexts texts;
    texts.inputEmail = languages.GetText(L"please_input_email");
    texts.inputCorrectEmail = languages.GetText(L"please_input_correct_email");
    texts.lessThanFifty = languages.GetText(L"email_long_than_50");
    texts.emailAddress = languages.GetText(L"email_address");
    texts.tip = languages.GetText(L"redeem_tip");
    Log(3, "[INFO] inputEmail = %s", WideToUtf8(texts.inputEmail).c_str());
    Log(3, "[INFO] inputCorrectEmail = %s", WideToUtf8(texts.inputCorrectEmail).c_str());
    Log(3, "[INFO] lessThanFifty = %s", WideToUtf8(texts.lessThanFifty).c_str());
    Log(3, "[INFO] emailAddress = %s", WideToUtf8(texts.emailAddress).c_str());
    Log(3, "[INFO] tip = %s", WideToUtf8(texts.tip).c_str());
    box.SetTexts(texts);
    return RunBox(box);
}
