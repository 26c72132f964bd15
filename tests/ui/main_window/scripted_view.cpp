// The screenless main window of the actions' tests.
#include "tests/ui/main_window/scripted_view.h"

#include <algorithm>

#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/list_label.h"
#include "ui/toolkit/progress.h"

// Builds a main window without a screen for tests. The constructor fills the manager's product
// settings and run folder, adds named real controls (including a language combo filled from the
// language table), then builds the progress display, actions, observer and install flow in order.
// Each later object is handed the objects built before it. Page, box, tray and timer methods write
// to public record fields and answer from script fields, so a test sets answers first, drives the
// actions and then reads the records. Controls live in a map keyed by insertion count and are
// found by name with a linear scan.
CScriptedView::CScriptedView(const std::wstring& installBase, MainWindowActionsOptions options, int productId) {
    ProductConfig& product = manager_.MutableProduct();
    product.ProductBrand = L"Quillmark";
    product.ProductID = std::to_wstring(productId);
    product.ProductName = L"Flow Writer";
    product.PrivacyPost = L"0";
    product.InstallBase = installBase;
    // The run config's install path starts at the same folder as the product's base, so both name
    // one folder from the start.
    manager_.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = installBase; });

    // Add hands back the raw pointer so the name can be set after the map owns the control. Find
    // only knows the names given in this block, so a lookup of any other name returns null.
    Add(std::make_unique<CCheckBox>(L"CheckBox"))->SetName(L"cbx_agree");
    Add(std::make_unique<CEdit>(L"Edit"))->SetName(L"edit_contact");
    Add(std::make_unique<CEdit>(L"RichEdit"))->SetName(L"edit_remark");
    Add(std::make_unique<CButton>(L"Button"))->SetName(L"btn_send_report");
    Add(std::make_unique<CButton>(L"Button"))->SetName(L"btn_run");
    Add(std::make_unique<CEdit>(L"Edit"))->SetName(L"edit_install_dir");
    Add(std::make_unique<CProgress>(L"Progress"))->SetName(L"progress_download");
    Add(std::make_unique<CControl>(L"Label"))->SetName(L"lbl_progress_value");
    Add(std::make_unique<CControl>(L"Label"))->SetName(L"lbl_progress_tip");
    Add(std::make_unique<CControl>(L"Label"))->SetName(L"lbl_wait_for_time_tip");
    // Items are added in the order Languages() yields them, so a combo index matches a position in
    // that list.
    auto combo = std::make_unique<CCombo>(L"Combo");
    for (const LanguagePair& language : languages_.Languages()) {
        auto item = std::make_unique<CListLabel>();
        item->SetText(language.name);
        combo->Add(std::move(item));
    }
    Add(std::move(combo))->SetName(L"cmb_language");

    // The order is required: the observer dereferences progress_ and actions_, and the flow
    // dereferences observer_, so building either earlier would dereference an empty pointer.
    progress_ = std::make_unique<CProgressDisplay>(*this);
    actions_ = std::make_unique<CMainWindowActions>(*this, std::move(options));
    observer_ = std::make_unique<CWindowObserver>(*this, ui_, *progress_, *actions_);
    InstallFlowOptions flowOptions;
    flowOptions.startInstallChecks = false;
    flowOptions.reportPages = false;
    flowOptions.resumeRefusalEndsRun = false;
    flow_ = std::make_unique<CInstallFlow>(manager_, *observer_, flowOptions);
}

CScriptedView::~CScriptedView() {
    // The flow is stopped in the body, before any member is destroyed. Members then go in reverse
    // declaration order, flow_ first and manager_ last.
    flow_->Stop();
}

CControl* CScriptedView::Add(std::unique_ptr<CControl> control) {
    CControl* raw = control.get();
    // The key is the map's size before insertion, as text ("0", "1", ... "10"), so each key is
    // unique. The map sorts these keys as strings, so "10" comes before "2" in Find's scan.
    controls_[std::to_wstring(controls_.size())] = std::move(control);
    return raw;
}

std::wstring CScriptedView::Text(const std::wstring& key) const {
    const auto it = texts.find(key);
    // With texts left empty, Text(L"ok") returns L"ok", which is why the tests' recorded box
    // contents read as bare keys.
    return it == texts.end() ? key : it->second;
}

CControl* CScriptedView::Find(const std::wstring& name) {
    // Returns the first control in key order whose name matches. SetAgreed and
    // setEditInstallFolder use the result without a null check, so they rely on the constructor
    // having added those names.
    for (auto& [key, control] : controls_) {
        if (control->GetName() == name) {
            return control.get();
        }
    }
    return nullptr;
}

void CScriptedView::SetAgreed(bool agreed) {
    // The cast holds because the constructor adds a CCheckBox under this name.
    static_cast<CCheckBox*>(Find(L"cbx_agree"))->Selected(agreed, false);
}

bool CScriptedView::Called(const std::wstring& name) const {
    // Only whole entries match, so parametrised entries such as "redeem:..." or "ChooseFolder:..."
    // must be given with their full suffix.
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

std::vector<std::wstring> CScriptedView::BoxContents() const {
    std::vector<std::wstring> contents;
    // Boxes are kept in the order they were shown, and only their content text is returned.
    for (const RecordedBox& box : boxes) {
        contents.push_back(box.content);
    }
    return contents;
}

void CScriptedView::ShowBeforePage() {
    calls.push_back(L"ShowBeforePage");
    page = MainPage::Before;
}

void CScriptedView::ShowDownloadPage() {
    calls.push_back(L"ShowDownloadPage");
    page = MainPage::Download;
}

void CScriptedView::ShowFinishPage() {
    calls.push_back(L"ShowFinishPage");
    page = MainPage::Finished;
}

void CScriptedView::ShowFailedPage() {
    calls.push_back(L"ShowFailedPage");
    page = MainPage::Failed;
}

void CScriptedView::ShowExtendAera(int kind) {
    extendCalls.push_back(kind);
    // Kind 1 is stored as extendKind 0; any other kind is stored as given. For height, 0 gives
    // collapsed, 1 gives the settings height (the offer variant when companionText is non-empty),
    // and anything else gives the licence height. For example, 1 with empty companionText gives
    // extendKind 0 and kHeightSettings; 2 gives extendKind 2 and kHeightLicence.
    extendKind = kind == 1 ? 0 : kind;
    height = kind == 0
                 ? kHeightCollapsed
                 : (kind == 1 ? (companionText.empty() ? kHeightSettings : kHeightSettingsWithOffer) : kHeightLicence);
}

void CScriptedView::setEditInstallFolder(const std::wstring& base) {
    // The folder goes into the real edit control, so a test reads it back with
    // Find(...)->GetText().
    Find(L"edit_install_dir")->SetText(base);
}

std::wstring CScriptedView::ChooseFolder(const std::wstring& title, const std::wstring&) {
    // The initial folder is ignored. The title is kept in the recorded call, and the result is
    // chosenFolder, which is empty unless a test sets it.
    calls.push_back(L"ChooseFolder:" + title);
    return chosenFolder;
}

int CScriptedView::ShowMessageBox(int type, const std::wstring& title, const std::wstring& content,
                                  const std::wstring& okText, const std::wstring& cancelText, bool keepMask) {
    // The box is recorded before it is answered, so a box answered from outside still shows in
    // boxes.
    boxes.push_back({type, title, content, okText, cancelText, keepMask});
    // When the script has run out, every further box gets kBoxResultOutside, which the observer's
    // answer table turns into Answer::Stop.
    if (boxAnswers.empty()) {
        return kBoxResultOutside;
    }
    // Answers are used first in, first out: the first box shown takes the first scripted answer.
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

int CScriptedView::ShowPrivacyBox() {
    calls.push_back(L"privacy");
    return privacyAnswer;
}

int CScriptedView::ShowRedeemBox(const std::wstring& content) {
    calls.push_back(L"redeem:" + content);
    // Only an OK answer stores a redeem email on the manager; any other answer leaves the manager
    // untouched.
    if (redeemAnswer == kBoxResultOk) {
        manager_.SetRedeemEmail("reader@example.org");
    }
    return redeemAnswer;
}

void CScriptedView::SetTaskbarProgress(bool normal, int value) {
    taskbarNormal = normal;
    taskbarValue = value;
}

bool CScriptedView::PostToWindow(UINT message, WPARAM, LPARAM) {
    // Only the message id is recorded; nothing is dispatched. The result is always true, so
    // callers treat every post as delivered.
    posted.push_back(message);
    return true;
}
