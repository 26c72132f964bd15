// The main window: controls, texts, pages, heights, messages, timers, the
// notification-area icon and the end of the run.
#include "ui/main_window/zel_wnd.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "app/installer_event_text.h"
#include "common/desktop_shortcut.h"
#include "common/folder_probes.h"
#include "common/installed_products.h"
#include "common/simple_log.h"
#include "common/window_probes.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/main_window/consent_line_layout.h"
#include "ui/main_window/language_list.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/main_window_texts.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/window_desktop.h"

namespace ev = zel_events;

namespace {

constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr LPARAM kTrayLeftUp = 0x0202;       // WM_LBUTTONUP
constexpr LPARAM kTrayLeftDouble = 0x0203;   // WM_LBUTTONDBLCLK
constexpr LPARAM kTrayRightUp = 0x0205;      // WM_RBUTTONUP
constexpr LPARAM kTrayRightDouble = 0x0206;  // WM_RBUTTONDBLCLK
constexpr LPARAM kTrayBalloonClick = 0x0405; // NIN_BALLOONUSERCLICK
constexpr int kRedeemAlreadyReceived = 366001;

// Every control the window looks for; a missing one is a null reference.
const wchar_t* const kControlNames[] = {
    L"lay_main",           L"lay_caption",       L"btn_close",        L"btn_minimal",        L"lay_before",
    L"btn_install",        L"cbx_agree",         L"lbl_agree",        L"btn_privacy",        L"lbl_and",
    L"btn_eula",           L"lbl_tail",          L"lbl_tail2",        L"btn_settings",       L"btn_downIcon",
    L"btn_upIcon",         L"lbl_install_dir",   L"lbl_folder_bk",    L"edit_install_dir",   L"btn_select_dir",
    L"lbl_language",       L"cmb_language",      L"cbx_ext_install",  L"ExtLayout",          L"lay_download",
    L"web_banner",         L"progress_download", L"lbl_progress_tip", L"lbl_progress_value", L"lbl_wait_for_time_tip",
    L"lay_after",          L"btn_run",           L"edit_package",     L"lay_failed",         L"lbl_title",
    L"lbl_install_failed", L"lbl_tip1",          L"lbl_tip2",         L"lbl_tip3",           L"lbl_tip4",
    L"btn_download_pkg",   L"lbl_contact",       L"edit_contact",     L"edit_remark",        L"btn_help",
    L"btn_send_report",    L"lay_license",       L"web_license",
};

// The controls whose press drags the window (the page backgrounds).
const wchar_t* const kDragNames[] = {L"lay_main",     L"lay_caption", L"lay_before", L"lay_downloading",
                                     L"lay_download", L"lay_after",   L"lay_failed", L"ExtLayout"};

int ToInt(const std::wstring& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

} // namespace

ZelWnd::ZelWnd(ZelMgr& manager, LanguageTable& languages, std::unique_ptr<ITrayShell> trayShell)
    : manager_(manager), languages_(languages), tray_(std::make_unique<CTrayPresence>(std::move(trayShell))),
      pages_(paintManager_, [this](int height) { ResizeClient(width_, height); }) {
    const ProductConfig& product = manager_.Product();
    productBrand_ = product.ProductBrand;
    productId_ = ToInt(product.ProductID);
    productName_ = product.ProductName;
    CreateRun();
}

ZelWnd::~ZelWnd() {
    if (flow_) {
        flow_->Stop();
    }
    if (GetHWND() != 0) {
        CWindowManager::Instance().KillTimer(GetHWND(), kTimerPreparationWatch);
    }
    tray_->Remove();
}

std::wstring ZelWnd::GetWindowClassName() const {
    return kMainWindowClass;
}

std::wstring ZelWnd::GetSkinFile() {
    return L"skin.xml";
}

std::unique_ptr<CControl> ZelWnd::CreateControl(const std::wstring&) {
    // The embedded web page is not part of this window: "WebBrowserEx" makes nothing.
    return nullptr;
}

HWND ZelWnd::CreateMain(const std::wstring& title) {
    const HWND hwnd = Create(0, title, kWindowStyle, 0, 0, 0, 500, 400);
    if (hwnd == 0) {
        return 0;
    }
    // What product installers and a second instance send; nothing else comes from outside.
    CWindowManager::Instance().AcceptFromOtherProcesses(
        hwnd, {WM_INSTALL_PROGRESS, WM_COPYDATA, WM_CLOSE, WM_EXIT_INSTALLER, WM_PLATFORM_ACTIVATE});
    SetIcon(kIconResource);
    CenterWindow();
    manager_.SetMainWindow(hwnd);
    return hwnd;
}

std::wstring ZelWnd::Text(const std::wstring& key) const {
    return languages_.GetText(key);
}

CControl* ZelWnd::Find(const std::wstring& name) {
    const auto found = controls_.find(name);
    return found != controls_.end() ? found->second : paintManager_.FindControl(name);
}

void ZelWnd::FindControls() {
    int missing = 0;
    for (const wchar_t* name : kControlNames) {
        CControl* control = paintManager_.FindControl(name);
        controls_[name] = control;
        missing += control == nullptr ? 1 : 0;
    }
    Log(3, "[INFO] ZelWnd InitWindow, controls missing=[%d].", missing);
}

void ZelWnd::InitWindow() {
    width_ = paintManager_.Window().size.cx > 0 ? paintManager_.Window().size.cx : 600;
    pages_.SetHeight(paintManager_.GetClientSize().cy);
    FindControls();
    if (CControl* install = Find(L"btn_install")) {
        install->SetEnabled(true);
    }
    if (CControl* frame = Find(L"lbl_folder_bk")) {
        frame->SetAttribute(L"bkimage", L"file='folder_bk.png' corner='5,5,5,5'");
    }
    if (CControl* edit = Find(L"edit_install_dir")) {
        edit->SetAttribute(L"pos", L"174,404,442,428");
    }

    RunConfig run = manager_.GetRunConfig();
    if (run.SelectLang.empty()) {
        run.SelectLang = languages_.GetCurrentLanguage();
        manager_.UpdateRunConfig([&](RunConfig& config) { config.SelectLang = run.SelectLang; });
    }
    languages_.SetCurrentLanguage(run.SelectLang);
    FilterLanglist(manager_.Product().Languages);
    ApplyTexts();
    SetDirection(CLanguageList::IsRightToLeft(languages_.GetCurrentLanguage(), languages_));

    const auto icon = FindResource("PNG", kIconResource);
    tray_->SetIcon(std::vector<std::uint8_t>(icon.begin(), icon.end()));
    ShowBeforePage();

    if (!run.InstallPath.empty()) {
        setEditInstallFolder(run.InstallPath);
    } else {
        const std::wstring base = manager_.Product().InstallBase;
        manager_.UpdateRunConfig([&](RunConfig& config) { config.InstallPath = base; });
        setEditInstallFolder(base);
    }
    if (auto* offer = static_cast<CCheckBox*>(Find(L"cbx_ext_install"))) {
        offer->Selected(!run.AgreeExtInstall.empty(), true);
    }
    PostMessage(WM_PREPARE_START);

    if (manager_.Product().PrivacyPost == L"1") {
        // The download-first mode has no before page: consent is assumed and the
        // download starts at once, with the checks of the preparation.
        Log(3, "[INFO] InitWindow, PRIVACYMode");
        SetWindowInitialised(true);
        PostMessage(WM_DOWNLOAD_START);
        return;
    }
    if (manager_.IsForkRun()) {
        SetWindowInitialised(true);
        SetBindMode(true);
        SetReportField("isjoinexp", "1");
        PostMessage(WM_DOWNLOAD_START);
    } else if (!manager_.IsResumedRun()) {
        SetWindowInitialised(true);
        GetEventReporter().ReportPop(ev::kPopInstallInit);
        // The licence page would load here; the window has no embedded page.
    } else {
        SetWindowInitialised(true);
        SetReportField("resumedown", "1");
        PostMessage(WM_DOWNLOAD_START);
    }
    if (manager_.Product().FoldBottom == L"0") {
        ShowExtendAera(1);
    }
    LayoutConsentLine();
}

void ZelWnd::ApplyTexts() {
    MainWindowTexts::Apply(paintManager_, languages_);
    if (auto* progress = static_cast<CProgress*>(Find(L"progress_download"))) {
        progress->SetValue(0);
    }
    if (CControl* value = Find(L"lbl_progress_value")) {
        value->SetText(std::wstring());
    }
    if (CControl* wait = Find(L"lbl_wait_for_time_tip")) {
        wait->SetText(std::wstring());
    }
    if (!companionText_.empty()) {
        companionText_ = Text(L"Lbl_Install_Atl");
        if (CControl* offer = Find(L"cbx_ext_install")) {
            offer->SetText(companionText_);
        }
    }
    tray_->SetTexts(languages_, productName_);
}

void ZelWnd::LayoutConsentLine() {
    if (!CConsentLineLayout::Apply(paintManager_)) {
        Log(2, "[WARN] LayoutConsentLine, a part of the consent line is missing.");
    }
}

void ZelWnd::FilterLanglist(const std::wstring& languages) {
    auto* combo = static_cast<CCombo*>(Find(L"cmb_language"));
    const LanguageChoice choice = CLanguageList::Filter(
        languages_.Languages(), languages, manager_.GetRunConfig().SelectLang, languages_.GetCurrentLanguage());
    if (choice.currentReplaced) {
        Log(3, "[INFO] FilterLanglist set: %d", choice.replacedIndex);
        languages_.SetCurrentLanguage(choice.choice);
    }
    manager_.UpdateRunConfig([&](RunConfig& run) { run.SelectLang = choice.choice; });
    initialLanguage_ = choice.choice;
    if (combo != nullptr) {
        CLanguageList::Fill(*combo, choice);
    }
    Log(3, "[INFO] FilterLanglist select: %d", choice.selected);
}

void ZelWnd::ChangeLanguage(const std::wstring& name) {
    if (name.empty()) {
        return;
    }
    Log(3, "[INFO] language chosen=[%s].", Utf8(name).c_str());
    manager_.UpdateRunConfig([&](RunConfig& run) { run.SelectLang = name; });
    languages_.SetCurrentLanguage(name);
    ApplyTexts();
    LayoutConsentLine();
    SetDirection(CLanguageList::IsRightToLeft(name, languages_));
}

void ZelWnd::SetDirection(bool rightToLeft) {
    rightToLeft_ = rightToLeft;
    CWindowDesktop::SetTextDirection(*this, rightToLeft);
}

void ZelWnd::setEditInstallFolder(const std::wstring& base) {
    CControl* edit = Find(L"edit_install_dir");
    if (edit == nullptr) {
        return;
    }
    const std::wstring display = flow_->Checks().DisplayInstallPath(base);
    edit->SetText(display);
    Log(3, "[INFO] setEditInstallFolder, base=[%s], brand=[%s], startup_product=[%s], display=[%s].",
        Utf8(base).c_str(), Utf8(productBrand_).c_str(), Utf8(manager_.GetStartupProductName()).c_str(),
        Utf8(display).c_str());
}

void ZelWnd::OnPreparationEnded() {
    if (preparationHandled_ || exitRequested_) {
        return;
    }
    preparationHandled_ = true;
    const RunConfig run = manager_.GetRunConfig();
    setEditInstallFolder(run.InstallPath.empty() ? manager_.Product().InstallBase : run.InstallPath);
    FilterLanglist(manager_.LanguageList());
    SetDirection(CLanguageList::IsRightToLeft(languages_.GetCurrentLanguage(), languages_));
    if (manager_.IsForkPending()) {
        Log(3, "[INFO] show ext install.");
        companionText_ =
            manager_.IsCompanionForkDependent() && !IsAtelierInstalled() ? Text(L"Lbl_Install_Atl") : std::wstring();
        if (!companionText_.empty()) {
            if (CControl* offer = Find(L"cbx_ext_install")) {
                offer->SetText(companionText_);
            }
            if (pages_.Height() == kHeightSettings) {
                ShowExtendAera(1);
            }
        }
    }
}

// ---- Pages ----

bool ZelWnd::IsPageVisible(MainPage page) const {
    return pages_.IsVisible(page);
}

void ZelWnd::ShowBeforePage() {
    pages_.Show(MainPage::Before);
    ShowMask(false);
    if (CControl* run = Find(L"btn_run")) {
        paintManager_.SetTimer(run, kTimerBlink, CTaskbarBlink::kPeriodMs);
    }
    blink_.Reset();
}

void ZelWnd::ShowDownloadPage() {
    pages_.Show(MainPage::Download);
    ShowMask(true);
    KillBlinkTimer();
    GetEventReporter().ReportPop(ev::kPopDownloading);
}

void ZelWnd::ShowFinishPage() {
    pages_.Show(MainPage::Finished);
    ShowMask(false);
    if (CControl* package = Find(L"edit_package")) {
        const std::optional<DownloadTask> task = manager_.Tasks().Find(manager_.StartupProductId());
        package->SetText(Text(L"Lbl_offlineInstaller") + L" " + (task ? task->packagePath : std::wstring()));
        package->SetVisible(true);
    }
    GetEventReporter().ReportPop(ev::kPopDownloaderFinish);
}

void ZelWnd::ShowFailedPage() {
    pages_.Show(MainPage::Failed);
    ShowMask(false);
    if (CControl* title = Find(L"lbl_title")) {
        title->SetText(manager_.GetDisplayName());
    }
    KillProgressTimer();
    GetEventReporter().ReportPop(ev::kPopErrorInstallation);
}

void ZelWnd::ShowExtendAera(int kind) {
    const bool offer = manager_.IsForkPending() && !companionText_.empty();
    pages_.Extend(kind, offer ? kHeightSettingsWithOffer : kHeightSettings);
}

// ---- Messages ----

void ZelWnd::Notify(TNotify& notify) {
    if (notify.type == kNotifyTimer) {
        OnTimer(notify);
        return;
    }
    if (notify.type == kNotifyItemSelect && notify.sender != nullptr && notify.sender->GetName() == L"cmb_language") {
        auto* combo = static_cast<CCombo*>(notify.sender);
        if (const CListLabel* item = combo->GetItemAt(combo->GetCurSel())) {
            ChangeLanguage(item->GetText());
        }
        return;
    }
    CWindowBase::Notify(notify);
}

void ZelWnd::OnClick(TNotify& notify) {
    RunAction(notify);
}

LRESULT ZelWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (message) {
    case WM_PREPARE_START:
        if (!preparationStarted_) {
            preparationStarted_ = true;
            flow_->StartPreparation();
            CWindowManager::Instance().SetTimer(GetHWND(), kTimerPreparationWatch, 100);
        }
        return 0;
    case WM_DOWNLOAD_START:
        ShowDownloadPage();
        flow_->StartDownload();
        StartProgressTimer();
        return 0;
    case WM_INSTALL_SUCCESS:
        OnInstallSuccess();
        return 0;
    case WM_HIDE_TO_TRAY:
        if (!modalOpen_) {
            HideToTray();
        }
        return 0;
    case WM_APPLY_FINISH:
        OnApplyFinish(wParam);
        return 0;
    case WM_EXIT_INSTALLER:
        OnExitInstaller();
        return 0;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(wParam, lParam);
        return 0;
    case WM_INSTALL_PROGRESS:
        Log(3, "[INFO] receive install progress = %d.", static_cast<int>(wParam));
        if (wParam <= 100) {
            installerPercent_ = static_cast<int>(wParam);
            flow_->SetInstallerPercent(installerPercent_);
        }
        return 1;
    case WM_COMMAND:
        if ((wParam & 0xFFFF) == CTrayPresence::kExitCommand) {
            OnTrayExit();
            return 0;
        }
        break;
    case WM_COPYDATA: {
        const std::optional<std::wstring> text = ReadInstallerEventText(lParam);
        if (!text) {
            return 0;
        }
        AddInstallerEvent(*text);
        return 1;
    }
    case WM_TIMER:
        if (wParam == kTimerPreparationWatch) {
            if (PreparationEnded()) {
                CWindowManager::Instance().KillTimer(GetHWND(), kTimerPreparationWatch);
                OnPreparationEnded();
            }
            return 0;
        }
        break;
    case WM_NCLBUTTONDBLCLK:
        // The window never maximises.
        return 0;
    case WM_CLOSE:
        // A termination request, or another process asking the run to end.
        Log(3, "[INFO] ZelWnd close requested.");
        if (flow_->Outcome().kind == InstallOutcomeKind::None) {
            SetReportField("closetype", 2);
        }
        OnExitInstaller();
        return 0;
    default:
        break;
    }
    handled = false;
    return 0;
}

LRESULT ZelWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    const UiPoint origin = GetClientOrigin();
    const UiPoint client{static_cast<std::int16_t>(lParam & 0xFFFF) - origin.x,
                         static_cast<std::int16_t>((lParam >> 16) & 0xFFFF) - origin.y};
    if (const CControl* control = paintManager_.FindControlAt(client)) {
        for (const wchar_t* name : kDragNames) {
            if (control->GetName() == name) {
                return HTCAPTION;
            }
        }
    }
    const UiRect caption = paintManager_.GetCaptionRect();
    return client.x >= caption.right || client.y >= caption.bottom ? HTCLIENT : HTCAPTION;
}

LRESULT ZelWnd::OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    if ((wParam & 0xFFF0) != SC_CLOSE) {
        return CWindowBase::OnSysCommand(message, wParam, lParam, handled);
    }
    handled = true;
    if (IsPageVisible(MainPage::Download)) {
        // The run goes on without a window; it ends when the work ends.
        RemoveTrayIcon();
        HideWindow();
    } else {
        SetReportField("closetype", 2);
        PostExit();
    }
    return 0;
}

void ZelWnd::OnTimer(TNotify& notify) {
    switch (notify.wParam) {
    case kTimerProgress:
        ShowProgress(flow_->Tick());
        break;
    case kTimerBlink:
        OnBlinkTick();
        break;
    case kTimerLicenseLoad:
        // Nothing to load without the embedded page.
        if (notify.sender != nullptr) {
            paintManager_.KillTimer(notify.sender, kTimerLicenseLoad);
        }
        break;
    default:
        break;
    }
}

void ZelWnd::OnBlinkTick() {
    if (const std::optional<bool> full = blink_.Tick(CWindowDesktop::IsActive(*this))) {
        SetTaskbarBlink(*full);
    }
}

void ZelWnd::StartProgressTimer() {
    if (CControl* progress = Find(L"progress_download")) {
        paintManager_.SetTimer(progress, kTimerProgress, 1000);
    }
}

void ZelWnd::KillProgressTimer() {
    if (CControl* progress = Find(L"progress_download")) {
        paintManager_.KillTimer(progress, kTimerProgress);
    }
}

void ZelWnd::KillBlinkTimer() {
    if (CControl* run = Find(L"btn_run")) {
        paintManager_.KillTimer(run, kTimerBlink);
    }
}

bool ZelWnd::PostToWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(message, wParam, lParam);
}

void ZelWnd::PostExit() {
    PostMessage(WM_EXIT_INSTALLER);
}

// ---- Notification area ----

void ZelWnd::HideToTray() {
    MainPage page = MainPage::Download;
    if (IsPageVisible(MainPage::Before)) {
        page = MainPage::Before;
    } else if (IsPageVisible(MainPage::Finished)) {
        page = MainPage::Finished;
    }
    const std::wstring text = tray_->BalloonText(page, flow_->Progress().Displayed(), manager_.CanInstall());
    if (tray_->Add(text, productName_)) {
        HideWindow();
    }
}

void ZelWnd::RemoveTrayIcon() {
    tray_->Remove();
}

void ZelWnd::ShowTrayMenu(int x, int y) {
    tray_->ShowMenu(x, y);
}

void ZelWnd::OnTrayNotify(WPARAM id, LPARAM event) {
    if (id != CTrayPresence::kIconId) {
        return;
    }
    switch (event) {
    case kTrayLeftUp:
    case kTrayLeftDouble:
    case kTrayRightDouble:
    case kTrayBalloonClick:
        RestoreFromTray();
        break;
    case kTrayRightUp: {
        const UiPoint cursor = CWindowDesktop::PointerPosition();
        ShowTrayMenu(cursor.x, cursor.y);
        break;
    }
    default:
        break;
    }
}

void ZelWnd::RestoreFromTray() {
    ShowWindow(true, true);
    BringToFront();
    RemoveTrayIcon();
    if (IsPageVisible(MainPage::Download)) {
        ShowMask(true);
    }
}

void ZelWnd::OnTrayExit() {
    Log(3, "[INFO] HandleCustomMessage exit.");
    trayExit_ = true;
    if (IsPageVisible(MainPage::Download)) {
        RemoveTrayIcon();
        HideWindow();
        const std::optional<DownloadTask> product = manager_.Tasks().Find(manager_.StartupProductId());
        const bool installing = product && product->installState != 0;
        GetEventReporter().ReportClick(installing ? ev::kPopInstalling : ev::kPopDownloading, ev::kButtonTrayExit);
        return;
    }
    if (IsPageVisible(MainPage::Before)) {
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonTrayExit);
        if (!IsProductInstalled(productBrand_, productId_)) {
            Log(2, "[WARN] HandleCustomMessage exit, get product installed failed.");
            const int answer =
                ShowMessageBox(kBoxWarning, std::wstring(), Text(L"tipmsg_close"), Text(L"ok"), Text(L"cancel"), true);
            if (answer != kBoxResultOk) {
                trayExit_ = false;
                return;
            }
        }
    } else if (IsPageVisible(MainPage::Finished)) {
        GetEventReporter().ReportClick(ev::kPopDownloaderFinish, ev::kButtonTrayExit);
        manager_.OpenFollowUpPages();
    } else {
        // The failed page: the icon only offers to leave.
        trayExit_ = false;
        return;
    }
    Log(3, "[INFO] HandleCustomMessage exit!");
    SetReportField("closetype", 1);
    PostExit();
}

// ---- The end of the run ----

void ZelWnd::OnInstallSuccess() {
    // The flow has deleted the installed packages, started the product (or the
    // companion of a fork run) and opened the follow-up pages.
    if (manager_.IsForkRun()) {
        SetReportField("closetype", 0);
        PostExit();
        return;
    }
    if (manager_.Product().PrivacyPost == L"1") {
        RemoveTrayIcon();
        SetTaskbarProgress(true, 100);
        HideWindow();
        SetReportField("closetype", 0);
        PostExit();
        return;
    }
    ShowFinishPage();
    RemoveTrayIcon();
    SetTaskbarProgress(true, 100);
    ExecuteRunProduct(false);
}

void ZelWnd::ExecuteRunProduct(bool startProduct) {
    Log(3, "[INFO] ExecuteRunProduct: starting product execution.");
    KillBlinkTimer();
    GetEventReporter().ReportClick(ev::kPopDownloaderFinish, ev::kButtonStartProduct);
    if (CControl* run = Find(L"btn_run")) {
        run->SetEnabled(false);
    }
    HideWindow();
    RemoveTrayIcon();
    if (startProduct && manager_.StartupProduct()) {
        Log(3, "[INFO] OnClick run, open product page.");
        manager_.OpenFollowUpPages();
    }
    SetReportField("closetype", 0);
    PostExit();
}

void ZelWnd::OnApplyFinish(WPARAM wParam) {
    // The apply worker posts its result code in wParam.
    const int code = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
    Log(3, "[INFO] WM_APPLY_FINISH nErr = %d", code);
    if (code == 0) {
        return;
    }
    GetEventReporter().ReportRedeemFailed("free_membership_benefits", code);
    const std::wstring tip = Text(code == kRedeemAlreadyReceived ? L"redeem_tip_not_again" : L"redeem_tip_fail");
    lastRedeemTip_ = tip;
    PopRedeemTip(tip);
    Log(3, "[INFO] WM_APPLY_FINISH tipsText = %s", Utf8(tip).c_str());
}

void ZelWnd::OnExitInstaller() {
    if (exitRequested_.exchange(true)) {
        return;
    }
    CloseZEL();
    RemoveTrayIcon();
    PostQuitMessage(0);
}

void ZelWnd::CloseZEL() {
    const bool finished = IsPageVisible(MainPage::Finished);
    Log(3, "[INFO] ZelWnd CloseZEL, page_visible=[%d][%d][%d][%d].", IsPageVisible(MainPage::Before) ? 1 : 0,
        IsPageVisible(MainPage::Download) ? 1 : 0, finished ? 1 : 0, IsPageVisible(MainPage::Failed) ? 1 : 0);
    if (finished || manager_.Product().PrivacyPost == L"1") {
        DeleteOwnDesktopShortcut();
    } else if (!manager_.IsForkRun()) {
        // The user can start the installer again from the desktop.
        const std::wstring path = GetModulePath();
        const std::size_t slash = path.find_last_of(L'/');
        if (slash != std::wstring::npos) {
            CreateDesktopShortcut(path.substr(slash + 1), path.substr(0, slash + 1));
        }
    }
    // Waits end now; the workers are joined once the loop has ended.
    flow_->RequestExit();
    KillProgressTimer();
    KillBlinkTimer();
}

void ZelWnd::Finish() {
    flow_->Stop();
    flow_->Close();
}

// ---- Window and desktop ----

void ZelWnd::HideWindow() {
    ShowWindow(false);
    ShowMask(false);
}

void ZelWnd::ShowAndCentre() {
    ShowWindow(true, true);
    CenterWindow();
}

void ZelWnd::BringToFront() {
    PostMessage(WM_PLATFORM_ACTIVATE);
}

void ZelWnd::SetTaskbarProgress(bool normal, int value) {
    Log(4, "[DEBUG] taskbar progress=[%d][%d].", normal ? 1 : 0, value);
}

void ZelWnd::SetTaskbarBlink(bool full) {
    SetTaskbarProgress(true, full ? 100 : 0);
}

// ---- The run's collaborators ----

namespace {

// Reports of the flow reach the window through its queue.
class CInterimObserver : public IInstallObserver {
public:
    explicit CInterimObserver(ZelWnd& window) : window_(window) {}
    void OnPhase(InstallPhase) override {}
    void OnProgressView(const ProgressView&) override {}
    void OnOutcome(const InstallOutcome& outcome) override {
        if (outcome.kind == InstallOutcomeKind::Installed) {
            window_.PostToWindow(WM_INSTALL_SUCCESS);
        } else if (outcome.kind != InstallOutcomeKind::Interrupted) {
            window_.PostToWindow(WM_EXIT_INSTALLER);
        }
    }
    Answer Ask(const QuestionInfo&) override { return Answer::Close; }
    std::wstring ChooseInstallFolder(const std::wstring&) override { return std::wstring(); }

private:
    ZelWnd& window_;
};

} // namespace

void ZelWnd::CreateRun() {
    observer_ = std::make_unique<CInterimObserver>(*this);
    InstallFlowOptions options;
    options.languageCode = languages_.GetLangCode(languages_.GetCurrentLanguage());
    options.reportPages = false;
    // The before page's checks run on the window's thread at the click; the
    // download-first mode has no before page and runs them in the preparation.
    options.startInstallChecks = manager_.Product().PrivacyPost == L"1";
    flow_ = std::make_unique<CInstallFlow>(manager_, *observer_, std::move(options));
}

void ZelWnd::RunAction(TNotify& notify) {
    const std::wstring name = notify.sender ? notify.sender->GetName() : std::wstring();
    if (name == L"btn_install") {
        if (flow_->Checks().StartInstallChecks()) {
            PostMessage(WM_DOWNLOAD_START);
        }
    } else if (name == L"btn_close") {
        PostExit();
    } else if (name == L"btn_minimal") {
        HideToTray();
    } else if (name == L"btn_settings" || name == L"btn_downIcon" || name == L"btn_upIcon") {
        ShowExtendAera(ClientHeight() == kHeightCollapsed ? 1 : 0);
    } else if (name == L"btn_run") {
        ExecuteRunProduct(true);
    }
}

bool ZelWnd::PreparationEnded() const {
    return !manager_.LanguageList().empty() || flow_->Phase() != InstallPhase::Preparing;
}

void ZelWnd::ShowProgress(const ProgressView& view) {
    if (auto* progress = static_cast<CProgress*>(Find(L"progress_download"))) {
        progress->SetValue(view.percent);
    }
    if (CControl* value = Find(L"lbl_progress_value")) {
        value->SetText(std::to_wstring(view.percent) + L"%");
    }
}

void ZelWnd::ShowMask(bool) {}

void ZelWnd::PopRedeemTip(const std::wstring&) {}

int ZelWnd::ShowMessageBox(int, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                           bool) {
    return kBoxResultClose;
}

int ZelWnd::ShowPrivacyBox() {
    return kBoxResultClose;
}

int ZelWnd::ShowRedeemBox(const std::wstring&) {
    return kBoxResultClose;
}
