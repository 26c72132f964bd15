// Clicks, choices and typing in the installer window.
#include "ui/main_window/main_window_actions.h"

#include <cwctype>

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/installed_products.h"
#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "install/install_flow.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/main_window_view.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/list_label.h"
#include "ui/toolkit/notify.h"

namespace ev = zel_events;

namespace {

// std::stoi throws on text without leading digits or on overflow; both become 0. A value like
// "12ab" parses as 12.
int ProductIdOf(const ProductConfig& product) {
    try {
        return std::stoi(product.ProductID);
    } catch (...) {
        return 0;
    }
}

// Empty text counts as blank, so an empty contact keeps the send button disabled.
bool IsBlank(const std::wstring& text) {
    for (const wchar_t c : text) {
        if (!std::iswspace(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The options are split up here. The sender and clock go to the report sender; the retention call
// is kept for the worker created later.
CMainWindowActions::CMainWindowActions(IMainWindowView& view, MainWindowActionsOptions options)
    : view_(view), applyRetention_(std::move(options.applyRetention)),
      report_(view, std::move(options.sendTicket), std::move(options.clockMs)) {}

// The retention worker is joined before the members it may use are destroyed.
CMainWindowActions::~CMainWindowActions() {
    if (redeem_) {
        redeem_->Join();
    }
}

bool CMainWindowActions::IsPrivacyMode() {
    return view_.Manager().Product().PrivacyPost == L"1";
}

bool CMainWindowActions::IsConsentGiven() {
    // A ticked checkbox skips the privacy box. A missing or unticked one leaves the decision to
    // the box's answer.
    const auto* agree = dynamic_cast<CCheckBox*>(view_.Find(L"cbx_agree"));
    if (agree != nullptr && agree->IsSelected()) {
        return true;
    }
    return view_.ShowPrivacyBox() == kBoxResultOk;
}

std::wstring CMainWindowActions::CurrentLanguageCode() {
    LanguageTable& languages = view_.Languages();
    return languages.GetLangCode(languages.GetCurrentLanguage());
}

void CMainWindowActions::RefreshInstallFolder() {
    // An empty run-config path falls back to the product's install base.
    const std::wstring path = view_.Manager().GetRunConfig().InstallPath;
    view_.setEditInstallFolder(path.empty() ? view_.Manager().Product().InstallBase : path);
}

// ---- Clicks ----

void CMainWindowActions::OnClick(TNotify& notify) {
    if (notify.sender != nullptr) {
        OnClick(notify.sender->GetName());
    }
}

// Names are matched exactly, and any name not listed is ignored.
void CMainWindowActions::OnClick(const std::wstring& name) {
    ZelMgr& manager = view_.Manager();
    CInstallFlow& flow = view_.Flow();
    if (name == L"btn_close") {
        OnClose();
    } else if (name == L"btn_install") {
        Log(3, "[INFO] OnClick install.");
        flow.WaitForPreparation(kInstallPreparationWaitMs);
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonInstall);
        if (IsConsentGiven()) {
            StartInstall();
        } else {
            Log(3, "[INFO] OnClick install. user not agree privacy and eula");
        }
    } else if (name == L"btn_settings" || name == L"btn_downIcon" || name == L"btn_upIcon") {
        Log(3, "[INFO] OnClick ext_btn.");
        // The expanded height depends on whether a companion offer is shown. At that height the
        // area collapses (0); at any other height it expands (1).
        const int expanded = view_.CompanionText().empty() ? kHeightSettings : kHeightSettingsWithOffer;
        view_.ShowExtendAera(view_.ClientHeight() == expanded ? 0 : 1);
        flow.WaitForPreparation(kShortPreparationWaitMs);
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonSettings);
    } else if (name == L"btn_eula") {
        Log(3, "[INFO] OnClick license.");
        LinkAction(manager.GetUserAgreementUrl(), 2);
        flow.WaitForPreparation(kShortPreparationWaitMs);
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonEula);
    } else if (name == L"btn_privacy") {
        Log(3, "[INFO] OnClick privacy.");
        LinkAction(manager.GetPrivacyAgreementUrl(), 3);
        flow.WaitForPreparation(kShortPreparationWaitMs);
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonPrivacyPolicy);
    } else if (name == L"btn_select_dir") {
        Log(3, "[INFO] OnClick slect folder.");
        SelectInstallFolder();
    } else if (name == L"btn_minimal") {
        Log(3, "[INFO] OnClick minmal.");
        view_.HideToTray();
    } else if (name == L"btn_run") {
        ExecuteRunProduct();
    } else if (name == L"btn_download_pkg") {
        Log(3, "[INFO] on download pgk.");
        GetEventReporter().ReportClick(ev::kPopErrorInstallation, ev::kButtonRedownload);
        SetReportField("closetype", 8);
        manager.OpenPackagePage();
    } else if (name == L"btn_help") {
        Log(3, "[INFO] on help");
        GetEventReporter().ReportClick(ev::kPopErrorInstallation, ev::kButtonHelp);
        manager.OpenInstallErrorPage();
    } else if (name == L"btn_send_report") {
        SendErrorReport();
    } else if (name == L"btn_settingPrivacy" || name == L"btn_downIconPrivacy" || name == L"btn_upIconPrivacy" ||
               name == L"btn_change_path_download") {
        Log(3, "[INFO] OnClick [%s]: privacy-postpone controls are not available.", WideToUtf8(name).c_str());
    }
}

bool CMainWindowActions::OnNotify(TNotify& notify) {
    // True tells the caller that the notification was handled here. A null sender is never
    // handled.
    if (notify.sender == nullptr) {
        return false;
    }
    const std::wstring& name = notify.sender->GetName();
    if (notify.type == kNotifyItemSelect && name == L"cmb_language") {
        OnLanguageSelected();
        return true;
    }
    if (notify.type == kNotifyTextChanged && name == L"edit_contact") {
        OnContactChanged();
        return true;
    }
    return false;
}

// When there is no address, the panel is toggled. A second click on the same link closes it, while
// a click on the other link switches the panel to that kind.
void CMainWindowActions::LinkAction(const std::wstring& url, int kind) {
    if (!url.empty()) {
        view_.Manager().OpenUrlInBrowser(url, false);
        return;
    }
    if (view_.ClientHeight() == kHeightLicence && view_.ExtendKind() == kind) {
        view_.ShowExtendAera(0);
    } else {
        view_.ShowExtendAera(kind);
    }
}

// ---- Close ----

void CMainWindowActions::OnClose() {
    // Privacy mode on the download page only logs; the ordinary close below still runs.
    if (IsPrivacyMode() && view_.IsPageVisible(MainPage::Download)) {
        Log(2, "[WARN] OnClick close, privacy-postpone close is not available: the normal close follows.");
    }
    if (view_.IsPageVisible(MainPage::Before)) {
        Log(3, "[INFO] OnClick close, page before.");
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonClose);
        // A result of 1 means installation is continuing, so the window stays open. A result of 2
        // means the offer was refused and the close proceeds without the installed-product
        // question.
        const int redeem = ShowRedeem();
        if (redeem == 1) {
            return;
        }
        // With no offer shown, a product that is not found installed gets a confirmation box.
        // Cancel keeps the window open.
        if (redeem == -1) {
            const ProductConfig& product = view_.Manager().Product();
            if (!IsProductInstalled(product.ProductBrand, ProductIdOf(product))) {
                Log(2, "[WARN] OnClick close, get product installed failed!");
                const int answer = view_.ShowMessageBox(kBoxWarning, L"", view_.Text(L"tipmsg_close"),
                                                        view_.Text(L"ok"), view_.Text(L"cancel"), true);
                if (answer != kBoxResultOk) {
                    Log(3, "[INFO] OnClick close, tipmsg1 btn cancel.");
                    return;
                }
            }
        }
        view_.Flow().WaitForPreparation(kShortPreparationWaitMs);
        SetReportField("closetype", 3);
    } else if (view_.IsPageVisible(MainPage::Finished)) {
        Log(3, "[INFO] OnClick close, page after.");
        GetEventReporter().ReportClick(ev::kPopDownloaderFinish, ev::kButtonEndClose);
        view_.Manager().OpenFollowUpPages();
        SetReportField("closetype", 4);
    } else if (view_.IsPageVisible(MainPage::Failed)) {
        Log(3, "[INFO] OnClick close, page failed.");
        GetEventReporter().ReportClick(ev::kPopErrorInstallation, ev::kButtonCloseErrorTips);
        SetReportField("closetype", 9);
    }
    // Every path that reaches here ends the program; only the early returns above keep the window.
    view_.HideWindow();
    view_.PostExit();
}

int CMainWindowActions::ShowRedeem() {
    RetentionClient& retention = view_.Manager().Retention();
    const int type = retention.OfferType();
    // Any type other than 1 or 2 also returns -1, so the caller falls back to its
    // installed-product check.
    if (type == 0) {
        Log(3, "[INFO] ShowRedeem nRedeemType = 0 , no need show redeem");
        return -1;
    }
    Log(3, "[INFO] OnClick close, show redeem type=[%d].", type);
    if (type == 1) {
        const std::wstring title = Utf8ToWide(retention.Title());
        const std::wstring content = Utf8ToWide(retention.Content());
        // A type-1 offer lacking a title or content counts as not shown (-1), not as refused.
        if (title.empty() || content.empty()) {
            return -1;
        }
        GetEventReporter().ReportPop(ev::kPopRecoverValue);
        const int answer = view_.ShowMessageBox(kBoxPlain, title, content, view_.Text(L"continue_to_install"),
                                                view_.Text(L"give_up"), true);
        if (answer != kBoxResultOk) {
            Log(3, "[INFO] OnClick close, btn give up.");
            GetEventReporter().ReportClick(ev::kPopRecoverValue, ev::kButtonGiveUp);
            return 2;
        }
        Log(3, "[INFO] OnClick close, btn continue install.");
        GetEventReporter().ReportClick(ev::kPopRecoverValue, ev::kButtonContinue);
        // Choosing to continue and then refusing consent counts as giving up, so the window
        // closes.
        if (!IsConsentGiven()) {
            return 2;
        }
        StartInstall();
        return 1;
    }
    if (type == 2) {
        const std::wstring content = Utf8ToWide(retention.Content());
        // Empty content is only logged; the benefits box is still shown.
        if (content.empty()) {
            Log(1, "[ERROR] strContent is empty");
        }
        GetEventReporter().ReportPop(ev::kPopRecoverBenefits);
        if (view_.ShowRedeemBox(content) != kBoxResultOk) {
            Log(3, "[INFO] OnClick close, benefits, btn give up.");
            GetEventReporter().ReportClick(ev::kPopRecoverBenefits, ev::kButtonGiveUp);
            return 2;
        }
        Log(3, "[INFO] OnClick close, benefits, btn continue install.");
        GetEventReporter().ReportClick(ev::kPopRecoverBenefits, ev::kButtonContinue);
        StartInstall();
        // The worker is created once and reused for later offers; the destructor joins it.
        if (!redeem_) {
            redeem_ = std::make_unique<CRedeemApplyWorker>(retention, applyRetention_);
        }
        redeem_->Start(view_.Handle(), view_.Manager().RedeemEmail());
        return 1;
    }
    return -1;
}

// ---- Installing ----

void CMainWindowActions::StartInstall() {
    // The blink timer is stopped before the checks, which may show boxes.
    view_.KillBlinkTimer();
    CInstallFlow& flow = view_.Flow();
    // The wait is at most 5000 ms, so the checks can use whatever the preparation worker produced
    // by then.
    flow.WaitForPreparation(kInstallPreparationWaitMs);
    const bool passed = flow.Checks().StartInstallChecks();
    // A check may have moved the install folder (a new choice, a slash added).
    RefreshInstallFolder();
    if (!passed) {
        Log(3, "[INFO] start install, refused: [%s].", QuestionName(flow.Checks().LastRefusal()));
        return;
    }
    if (view_.ExitRequested()) {
        return; // a box was closed because the window is going away
    }
    // The language code is set before the message is posted, so the download start sees the
    // language chosen at this moment.
    flow.SetLanguageCode(CurrentLanguageCode());
    view_.PostToWindow(WM_DOWNLOAD_START);
}

bool CMainWindowActions::CheckInstallPath() {
    // The folder is shown again whether the check passes or fails, since a check can move it.
    const bool result = view_.Flow().Checks().CheckInstallPath();
    RefreshInstallFolder();
    return result;
}

bool CMainWindowActions::CheckAdminPath(const std::wstring& path) {
    return view_.Flow().Checks().CheckAdminPath(path);
}

void CMainWindowActions::SelectInstallFolder() {
    if (view_.Flow().Checks().SelectInstallFolder()) {
        RefreshInstallFolder();
    }
}

void CMainWindowActions::SendErrorReport() {
    report_.SendErrorReport();
}

void CMainWindowActions::OnDownloadStart() {
    CInstallFlow& flow = view_.Flow();
    view_.ShowDownloadPage();
    LanguageTable& languages = view_.Languages();
    const std::wstring language = languages.GetCurrentLanguage();
    Log(3, "[INFO] lang_name=[%s], lang_code=[%s]", WideToUtf8(language).c_str(),
        WideToUtf8(CurrentLanguageCode()).c_str());
    // The change is reported only once an initial language was set and it differs; an empty
    // initial name never reports.
    if (!initialLanguage_.empty() && language != initialLanguage_) {
        GetEventReporter().ReportEvent(ev::kEventLanguageChanged);
    }
    // The code is set again here because the language may have changed since StartInstall set it.
    flow.SetLanguageCode(CurrentLanguageCode());
    flow.StartDownload();
    view_.StartProgressTimer();
}

void CMainWindowActions::OnInstallSuccess() {
    view_.ShowFinishPage();
    view_.RemoveTrayIcon();
    // The finished page and full progress are set just before ExecuteRunProduct hides the window
    // and posts the exit.
    view_.SetTaskbarProgress(true, 100);
    ExecuteRunProduct();
}

void CMainWindowActions::ExecuteRunProduct() {
    Log(3, "[INFO] ExecuteRunProduct: starting product execution.");
    view_.KillBlinkTimer();
    GetEventReporter().ReportClick(ev::kPopDownloaderFinish, ev::kButtonStartProduct);
    // A missing run button is skipped; the exit still follows.
    if (CControl* run = view_.Find(L"btn_run")) {
        run->SetEnabled(false);
    }
    view_.HideWindow();
    view_.RemoveTrayIcon();
    // Close type 0 is recorded for starting the product, on both the run button and a successful
    // install.
    SetReportField("closetype", 0);
    view_.PostExit();
}

// ---- Language and contact ----

void CMainWindowActions::OnLanguageSelected() {
    auto* combo = dynamic_cast<CCombo*>(view_.Find(L"cmb_language"));
    if (combo == nullptr) {
        return;
    }
    // No current item, such as selection -1, ends the call without changes.
    CListLabel* item = combo->GetItemAt(combo->GetCurSel());
    if (item == nullptr) {
        return;
    }
    const std::wstring language = item->GetText();
    Log(3, "[INFO] select language=[%s].", WideToUtf8(language).c_str());
    view_.Manager().UpdateRunConfig([&](RunConfig& run) { run.SelectLang = language; });
    // The table's current language must change before SetLanguageCode, because CurrentLanguageCode
    // reads it back from the table.
    view_.Languages().SetCurrentLanguage(language);
    view_.Flow().SetLanguageCode(CurrentLanguageCode());
    view_.OnLanguageChanged();
}

void CMainWindowActions::OnContactChanged() {
    CControl* contact = view_.Find(L"edit_contact");
    CControl* send = view_.Find(L"btn_send_report");
    if (send != nullptr) {
        // A missing contact edit keeps the button disabled, as blank text does.
        send->SetEnabled(contact != nullptr && !IsBlank(contact->GetText()));
    }
}
