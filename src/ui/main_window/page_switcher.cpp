// Page containers and the lower area's states.
#include "ui/main_window/page_switcher.h"

#include "common/simple_log.h"
#include "ui/toolkit/paint_manager.h"

namespace {

const wchar_t* const kPathControls[] = {L"lbl_install_dir", L"lbl_folder_bk", L"edit_install_dir", L"btn_select_dir"};

// Maps a page to the skin name of its container, which IsVisible looks up; the empty name after
// the switch is reached only by a value outside the enum.
const wchar_t* PageName(MainPage page) {
    switch (page) {
    case MainPage::Before:
        return L"lay_before";
    case MainPage::Download:
        return L"lay_download";
    case MainPage::Finished:
        return L"lay_after";
    case MainPage::Failed:
        return L"lay_failed";
    }
    return L"";
}

} // namespace

CPageSwitcher::CPageSwitcher(CPaintManager& manager, std::function<void(int)> resize)
    : manager_(manager), resize_(std::move(resize)) {}

// A control the skin lacks is skipped, so a missing container leaves the other names' visibility
// unaffected.
void CPageSwitcher::SetVisible(const wchar_t* name, bool visible) {
    if (CControl* control = manager_.FindControl(name)) {
        control->SetVisible(visible);
    }
}

// height_ is recorded before the callback runs, so Show and Extend compare against the last height
// asked for, not a height measured from the window.
void CPageSwitcher::Resize(int height) {
    height_ = height;
    resize_(height);
}

bool CPageSwitcher::IsVisible(MainPage page) const {
    const CControl* control = manager_.FindControl(PageName(page));
    return control != nullptr && control->IsVisible();
}

void CPageSwitcher::Show(MainPage page) {
    // lay_after is touched only for the finished and failed pages, and lay_failed only for the
    // failed page; for the before and download pages both keep their current visibility.
    SetVisible(L"lay_before", page == MainPage::Before);
    SetVisible(L"lay_caption", page != MainPage::Download);
    SetVisible(L"lay_download", page == MainPage::Download);
    if (page == MainPage::Finished || page == MainPage::Failed) {
        SetVisible(L"lay_after", page == MainPage::Finished);
    }
    // The failed page returns before any resize, so the client keeps whatever height the lower
    // area had.
    if (page == MainPage::Failed) {
        SetVisible(L"lay_failed", true);
        return;
    }
    // An open lower area is folded first through Extend(0), which resets the arrow icons, hides
    // the path controls and licence and sets kind_ to 0; Resize then always calls the callback,
    // even when the height is already 400.
    if (height_ != kHeightCollapsed) {
        Extend(0, kHeightSettings);
    }
    Resize(kHeightCollapsed);
}

void CPageSwitcher::Extend(int kind, int settingsHeight) {
    Log(3, "[INFO] ShowExtendAera, flag=[%d].", kind);
    const auto showPath = [this](bool visible) {
        for (const wchar_t* name : kPathControls) {
            SetVisible(name, visible);
        }
    };
    // Each state compares height_ with its own target, so kind 1 re-applies when the settings
    // height changes: height_ 440 with settingsHeight 472 resizes to 472. kind_ is updated even
    // when the height already matched; an unknown kind leaves kind_ as it was.
    switch (kind) {
    case 0:
        if (height_ != kHeightCollapsed) {
            SetVisible(L"btn_downIcon", true);
            SetVisible(L"btn_upIcon", false);
            showPath(false);
            SetVisible(L"lay_license", false);
            Resize(kHeightCollapsed);
        }
        kind_ = 0;
        break;
    case 1:
        if (height_ != settingsHeight) {
            SetVisible(L"btn_downIcon", false);
            SetVisible(L"btn_upIcon", true);
            showPath(true);
            SetVisible(L"lay_license", false);
            Resize(settingsHeight);
        }
        kind_ = 1;
        break;
    case 2:
    case 3:
        // Without the embedded page the panel shows nothing of the texts; the
        // links open them in the browser when they have an address.
        if (height_ != kHeightLicence) {
            SetVisible(L"btn_downIcon", true);
            SetVisible(L"btn_upIcon", false);
            showPath(false);
            SetVisible(L"lay_license", true);
            Resize(kHeightLicence);
        }
        kind_ = kind;
        break;
    default:
        break;
    }
}
