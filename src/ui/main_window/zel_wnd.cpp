// The main window: controls, texts, pages, heights, messages, timers, the
// notification-area icon and the end of the run.
#include "ui/main_window/zel_wnd.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "app/installer_event_text.h"
#include "common/simple_log.h"
#include "common/window_probes.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/main_window/language_list.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/window_desktop.h"

namespace ev = zel_events;

namespace {

// This message is answered in HandleCustomMessage without being passed on, so a double click on
// the frame does nothing.
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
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

// The controls whose press drags the window: the page backgrounds.
const wchar_t* const kDragNames[] = {L"lay_main",     L"lay_caption", L"lay_before", L"lay_downloading",
                                     L"lay_download", L"lay_after",   L"lay_failed", L"ExtLayout"};

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

} // namespace

// pages_ resizes the client to width_ and the height of the page it shows. width_ is set in
// InitWindow, so resizes before that use whatever width_ holds.
ZelWnd::ZelWnd(ZelMgr& manager, LanguageTable& languages, ZelWndOptions options)
    : manager_(manager), languages_(languages),
      pages_(paintManager_, [this](int height) { ResizeClient(width_, height); }),
      texts_(paintManager_, languages_, manager_), productName_(manager_.Product().ProductName),
      desktop_(*this, productName_, std::move(options.trayShell)) {
    // The order matters: the observer takes *actions_, and the flow takes *observer_, so each must
    // exist before the next.
    actions_ = std::make_unique<CMainWindowActions>(*this, std::move(options.actions));
    observer_ = std::make_unique<CWindowObserver>(*this, ui_, progress_, *actions_);
    InstallFlowOptions flow;
    flow.languageCode = languages_.GetLangCode(languages_.GetCurrentLanguage());
    flow.reportPages = false;
    // The before page's checks run on this thread at the click; the
    // download-first mode has no before page and runs them in the preparation.
    flow.startInstallChecks = IsPrivacyPostponeMode();
    // A refused resume does not end the run. The flow reports it to OnResumeRefused, which goes
    // back to the before page.
    flow.resumeRefusalEndsRun = false;
    flow_ = std::make_unique<CInstallFlow>(manager_, *observer_, std::move(flow));
}

// Refuse comes first, so a worker that calls Run or Post during Stop is turned away instead of
// reaching the window. The preparation timer is killed only when a window was created.
ZelWnd::~ZelWnd() {
    ui_.Refuse();
    flow_->Stop();
    if (GetHWND() != 0) {
        CWindowManager::Instance().KillTimer(GetHWND(), kTimerPreparationWatch);
    }
    desktop_.RemoveTrayIcon();
}

std::wstring ZelWnd::GetWindowClassName() const {
    return kMainWindowClass;
}

std::wstring ZelWnd::GetSkinFile() {
    return L"skin.xml";
}

// Every name gets null, so a skin control this window cannot make is left out.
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
    // The manager learns the handle only after Create succeeded; a failed Create returns 0 and
    // leaves it unset.
    manager_.SetMainWindow(hwnd);
    return hwnd;
}

std::wstring ZelWnd::Text(const std::wstring& key) const {
    return languages_.GetText(key);
}

// A name cached by FindControls returns its cached pointer, even when it was null then, so a
// control added later under that name is not seen. A name outside kControlNames is looked up
// afresh on each call.
CControl* ZelWnd::Find(const std::wstring& name) {
    const auto found = controls_.find(name);
    return found != controls_.end() ? found->second : paintManager_.FindControl(name);
}

// Every name is stored, null included, so Find never looks up a listed name again.
void ZelWnd::FindControls() {
    int missing = 0;
    for (const wchar_t* name : kControlNames) {
        CControl* control = paintManager_.FindControl(name);
        controls_[name] = control;
        missing += control == nullptr ? 1 : 0;
    }
    Log(3, "[INFO] ZelWnd InitWindow, controls missing=[%d].", missing);
}

bool ZelWnd::IsAgreeSelected() const {
    const auto* agree = dynamic_cast<const CCheckBox*>(paintManager_.FindControl(L"cbx_agree"));
    return agree != nullptr && agree->IsSelected();
}

bool ZelWnd::IsPrivacyPostponeMode() const {
    return manager_.Product().PrivacyPost == L"1";
}

void ZelWnd::InitWindow() {
    // Posts and calls from other threads reach the window from now on.
    ui_.SetWindow(GetHWND());
    // A skin that gives no width falls back to 600.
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
    // An empty SelectLang is filled with the current language and stored, so the filter below
    // always has a choice to keep or replace.
    if (run.SelectLang.empty()) {
        run.SelectLang = languages_.GetCurrentLanguage();
        manager_.UpdateRunConfig([&](RunConfig& config) { config.SelectLang = run.SelectLang; });
    }
    languages_.SetCurrentLanguage(run.SelectLang);
    FilterLanglist(manager_.Product().Languages);
    ApplyTexts();
    SetDirection(CLanguageList::IsRightToLeft(languages_.GetCurrentLanguage(), languages_));

    desktop_.SetIcon(FindResource("PNG", kIconResource));
    ShowBeforePage();

    // A stored install path is shown as it is. Otherwise the product's InstallBase is stored as
    // the install path and shown.
    if (!run.InstallPath.empty()) {
        setEditInstallFolder(run.InstallPath);
    } else {
        const std::wstring base = manager_.Product().InstallBase;
        manager_.UpdateRunConfig([&](RunConfig& config) { config.InstallPath = base; });
        setEditInstallFolder(base);
    }
    if (auto* offer = dynamic_cast<CCheckBox*>(Find(L"cbx_ext_install"))) {
        // The offer is selected whenever AgreeExtInstall holds any text.
        offer->Selected(!run.AgreeExtInstall.empty(), true);
    }
    course_.Begin();
    // When FoldBottom is "0", the settings area opens at start.
    if (manager_.Product().FoldBottom == L"0") {
        ShowExtendAera(1);
    }
    LayoutConsentLine();
}

void ZelWnd::ApplyTexts() {
    texts_.Apply(companionText_);
    desktop_.SetTexts(languages_);
}

void ZelWnd::LayoutConsentLine() {
    texts_.LayoutConsentLine();
}

void ZelWnd::FilterLanglist(const std::wstring& languages) {
    // The filtered choice becomes the initial language for the actions. The flow's language code
    // follows the current language, which the filter may have replaced.
    initialLanguage_ = texts_.FilterLanglist(languages).choice;
    actions_->SetInitialLanguage(initialLanguage_);
    flow_->SetLanguageCode(languages_.GetLangCode(languages_.GetCurrentLanguage()));
}

void ZelWnd::OnLanguageChanged() {
    ApplyTexts();
    LayoutConsentLine();
    SetDirection(CLanguageList::IsRightToLeft(languages_.GetCurrentLanguage(), languages_));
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
        Utf8(base).c_str(), Utf8(manager_.Product().ProductBrand).c_str(),
        Utf8(manager_.GetStartupProductName()).c_str(), Utf8(display).c_str());
}

void ZelWnd::OnPreparationEnded() {
    // This runs once. It does nothing after an exit request, because the window is being torn
    // down.
    if (preparationHandled_ || exitRequested_) {
        return;
    }
    preparationHandled_ = true;
    // The preparation may have merged new configuration, so the path, the language list and the
    // direction are applied again from it.
    const RunConfig run = manager_.GetRunConfig();
    setEditInstallFolder(run.InstallPath.empty() ? manager_.Product().InstallBase : run.InstallPath);
    FilterLanglist(manager_.LanguageList());
    SetDirection(CLanguageList::IsRightToLeft(languages_.GetCurrentLanguage(), languages_));
    Log(3, "[INFO] ZelWnd, the window took the merged configuration.");
    if (manager_.IsForkPending()) {
        Log(3, "[INFO] show ext install.");
        companionText_ = texts_.CompanionText();
        if (!companionText_.empty()) {
            texts_.Apply(companionText_);
            // The area is widened only when it is already open at the plain settings height, so
            // the offer row shows without opening a closed area.
            if (pages_.Height() == kHeightSettings) {
                ShowExtendAera(1);
            }
        }
    }
}

// ---- Pages ----

void ZelWnd::ShowCaptionClose(bool visible) {
    if (CControl* close = Find(L"btn_close")) {
        close->SetVisible(visible);
    }
}

void ZelWnd::ShowBeforePage() {
    pages_.Show(MainPage::Before);
    ShowCaptionClose(true);
    desktop_.ShowMask(false);
    if (CControl* run = Find(L"btn_run")) {
        // The blink timer runs on btn_run at CTaskbarBlink's period, and ShowDownloadPage stops
        // it.
        paintManager_.SetTimer(run, kTimerBlink, CTaskbarBlink::kPeriodMs);
    }
    desktop_.ResetBlink();
}

void ZelWnd::ShowDownloadPage() {
    pages_.Show(MainPage::Download);
    if (!IsScreenComposited()) {
        // No translucent mask on this screen: the caption band stays with its
        // hide button only, as the mask would offer it.
        if (CControl* caption = Find(L"lay_caption")) {
            caption->SetVisible(true);
        }
        ShowCaptionClose(false);
    }
    desktop_.ShowMask(true);
    KillBlinkTimer();
    GetEventReporter().ReportPop(ev::kPopDownloading);
}

void ZelWnd::ShowFinishPage() {
    pages_.Show(MainPage::Finished);
    ShowCaptionClose(true);
    desktop_.ShowMask(false);
    if (CControl* package = Find(L"edit_package")) {
        // Without a task for the startup product, the path part is empty and only the label and
        // its space show.
        const std::optional<DownloadTask> task = manager_.Tasks().Find(manager_.StartupProductId());
        package->SetText(Text(L"Lbl_offlineInstaller") + L" " + (task ? task->packagePath : std::wstring()));
        package->SetVisible(true);
    }
    GetEventReporter().ReportPop(ev::kPopDownloaderFinish);
}

void ZelWnd::ShowFailedPage() {
    pages_.Show(MainPage::Failed);
    ShowCaptionClose(true);
    desktop_.ShowMask(false);
    if (CControl* title = Find(L"lbl_title")) {
        title->SetText(manager_.GetDisplayName());
    }
    KillProgressTimer();
    GetEventReporter().ReportPop(ev::kPopErrorInstallation);
}

void ZelWnd::ShowExtendAera(int kind) {
    // The taller height is used only when the companion is still pending and its offer text is
    // non-empty.
    const bool offer = manager_.IsForkPending() && !companionText_.empty();
    pages_.Extend(kind, offer ? kHeightSettingsWithOffer : kHeightSettings);
}

void ZelWnd::OnMoved(UiPoint, bool byMoveTo) {
    desktop_.OnWindowMoved(byMoveTo);
}

// ---- Messages ----

void ZelWnd::Notify(TNotify& notify) {
    // Timer notifications never reach the actions or the base class. Clicks skip
    // actions_->OnNotify and go straight to the base class.
    if (notify.type == kNotifyTimer) {
        OnTimer(notify);
        return;
    }
    if (notify.type != kNotifyClick && actions_->OnNotify(notify)) {
        return;
    }
    CWindowBase::Notify(notify);
}

void ZelWnd::OnClick(TNotify& notify) {
    actions_->OnClick(notify);
}

LRESULT ZelWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // handled starts true, and every path that does not take the message sets it back to false
    // before returning.
    handled = true;
    LRESULT result = 0;
    // The ui_ messages are checked first, so the switch never sees them.
    if (ui_.HandleMessage(message, lParam, result)) {
        return result;
    }
    switch (message) {
    case WM_PREPARE_START:
        // preparationStarted_ keeps a repeated WM_PREPARE_START from starting a second
        // preparation. The 100 ms timer polls for its end.
        if (!preparationStarted_) {
            preparationStarted_ = true;
            flow_->StartPreparation();
            CWindowManager::Instance().SetTimer(GetHWND(), kTimerPreparationWatch, 100);
        }
        return 0;
    case WM_DOWNLOAD_START:
        actions_->OnDownloadStart();
        return 0;
    case WM_INSTALL_SUCCESS:
        course_.InstallSucceeded(*actions_);
        return 0;
    case WM_HIDE_TO_TRAY:
        if (!modalOpen_) {
            HideToTray();
        }
        return 0;
    case WM_APPLY_FINISH:
        OnApplyFinish();
        return 0;
    case WM_PRIVACY_CLOSE:
        Log(3, "[INFO] WM_PRIVACY_CLOSE: the download-first mode is not offered.");
        return 0;
    case WM_EXIT_INSTALLER:
        OnExitInstaller();
        return 0;
    case WM_TRAY_NOTIFY:
        desktop_.OnTrayNotify(wParam, lParam, IsPageVisible(MainPage::Download));
        return 0;
    case WM_INSTALL_PROGRESS:
        Log(3, "[INFO] receive install progress = %d.", static_cast<int>(wParam));
        // wParam is unsigned, so this accepts 0 to 100. A value such as 150 is logged and dropped,
        // but the message still returns 1.
        if (wParam <= 100) {
            installerPercent_ = static_cast<int>(wParam);
            flow_->SetInstallerPercent(installerPercent_);
        }
        return 1;
    case WM_COMMAND:
        // Only the low word is compared, so any notification code in the high word still matches
        // the tray menu's exit item.
        if ((wParam & 0xFFFF) == CTrayPresence::kExitCommand) {
            course_.TrayExit();
            return 0;
        }
        break;
    case WM_COPYDATA: {
        // 1 is returned only when the event text could be read from the message; otherwise it
        // returns 0.
        const std::optional<std::wstring> text = ReadInstallerEventText(lParam);
        if (!text) {
            return 0;
        }
        AddInstallerEvent(*text);
        return 1;
    }
    case WM_TIMER:
        if (wParam == kTimerPreparationWatch) {
            // WaitForPreparation(0) only polls. An exit request also stops the timer, and
            // OnPreparationEnded then returns at its own guard.
            if (flow_->WaitForPreparation(0) || flow_->ExitRequested()) {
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
        Log(3, "[INFO] ZelWnd close, message=[0x%x].", message);
        // closetype 2 is set only while the run has no outcome, so a close after the end keeps the
        // close type the run set.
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

LRESULT ZelWnd::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PLATFORM_ACTIVATE) {
        // A second start: the window comes forward, from the notification area too.
        Log(3, "[INFO] ZelWnd activate request.");
        // A hidden window is restored only while no exit is under way. Every message, this one
        // included, still goes on to the base class.
        if (!exitRequested_ && !IsWindowVisible()) {
            desktop_.RestoreFromTray(IsPageVisible(MainPage::Download));
        }
    }
    return CWindowBase::HandleMessage(hwnd, message, wParam, lParam);
}

LRESULT ZelWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    const UiPoint origin = GetClientOrigin();
    // Each word of lParam is read as a signed 16-bit value, so a screen left of or above the
    // primary one gives negative coordinates. For example, a low word of 0xFFF6 reads as -10
    // before the origin is subtracted.
    const UiPoint client{static_cast<std::int16_t>(lParam & 0xFFFF) - origin.x,
                         static_cast<std::int16_t>((lParam >> 16) & 0xFFFF) - origin.y};
    if (const CControl* control = paintManager_.FindControlAt(client)) {
        for (const wchar_t* name : kDragNames) {
            if (control->GetName() == name) {
                return HTCAPTION;
            }
        }
    }
    // The skin's caption rectangle is empty: everywhere else is the client.
    const UiRect caption = paintManager_.GetCaptionRect();
    // With an empty caption rectangle, a point at 0 or beyond on either axis is client. Only
    // points negative on both axes give HTCAPTION.
    return client.x >= caption.right || client.y >= caption.bottom ? HTCLIENT : HTCAPTION;
}

LRESULT ZelWnd::OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The low four bits of wParam are masked off before the compare, as system commands require.
    if ((wParam & 0xFFF0) != SC_CLOSE) {
        return CWindowBase::OnSysCommand(message, wParam, lParam, handled);
    }
    handled = true;
    // Closing from the download page keeps the run going without a window or tray icon. Closing
    // from any other page exits with closetype 2.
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
        // The run's observer hands the tick to the progress display.
        flow_->Tick(modalOpen_);
        break;
    case kTimerBlink:
        desktop_.BlinkTick(CWindowDesktop::IsActive(*this));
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

void ZelWnd::StartProgressTimer() {
    if (CControl* progress = Find(L"progress_download")) {
        // The progress timer ticks once a second and drives flow_->Tick.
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
    // The handle comes from ui_, so before InitWindow every post returns false.
    const HWND hwnd = ui_.Window();
    return hwnd != 0 && CWindowManager::Instance().PostMessage(hwnd, message, wParam, lParam);
}

void ZelWnd::PostExit() {
    PostToWindow(WM_EXIT_INSTALLER);
}

// ---- Notification area and taskbar ----

void ZelWnd::HideToTray() {
    // Download is also what the failed page, or no visible page, is treated as.
    MainPage page = MainPage::Download;
    if (IsPageVisible(MainPage::Before)) {
        page = MainPage::Before;
    } else if (IsPageVisible(MainPage::Finished)) {
        page = MainPage::Finished;
    }
    // Adding may wait for the tray in a nested loop: the window hides only if
    // the run is still on the same page by then.
    desktop_.HideToTray(page, flow_->Progress().Displayed(), manager_.CanInstall(),
                        [this, page] { return !exitRequested_ && IsPageVisible(page); });
}

void ZelWnd::UpdateTrayTip(const std::wstring& text) {
    desktop_.UpdateTrayTip(text);
}

void ZelWnd::RemoveTrayIcon() {
    desktop_.RemoveTrayIcon();
}

void ZelWnd::ShowTrayMenu(int x, int y) {
    desktop_.ShowTrayMenu(x, y);
}

void ZelWnd::SetTaskbarProgress(bool normal, int value) {
    desktop_.SetTaskbarProgress(normal, value);
}

void ZelWnd::SetTaskbarBlink(bool full) {
    // full gives 100 and otherwise 0, always with normal progress.
    SetTaskbarProgress(true, full ? 100 : 0);
}

// ---- Boxes, folder choice, window ----

int ZelWnd::ShowMessageBox(int type, const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                           const std::wstring& cancelText, bool keepMask) {
    return boxes_.ShowMessageBox(type, title, content, okText, cancelText, keepMask);
}

int ZelWnd::ShowPrivacyBox() {
    return boxes_.ShowPrivacyBox();
}

int ZelWnd::ShowRedeemBox(const std::wstring& content) {
    return boxes_.ShowRedeemBox(content);
}

std::wstring ZelWnd::ChooseFolder(const std::wstring& title, const std::wstring& initialFolder) {
    return folderChooser_.Choose(title, initialFolder);
}

void ZelWnd::HideWindow() {
    ShowWindow(false);
    desktop_.ShowMask(false);
}

void ZelWnd::ShowAndCentre() {
    ShowWindow(true, true);
    CenterWindow();
}

// ---- The end of the run ----

void ZelWnd::OnApplyFinish() {
    // The apply worker stored its result code with the retention client.
    const int code = manager_.Retention().ApplyResult();
    Log(3, "[INFO] WM_APPLY_FINISH nErr = %d", code);
    // A null key means this code needs no tip, so nothing is reported or shown.
    const wchar_t* key = CRunCourse::RedeemTipKey(code);
    if (key == nullptr) {
        return;
    }
    GetEventReporter().ReportRedeemFailed("free_membership_benefits", code);
    lastRedeemTip_ = Text(key);
    // Without a mask the tip is not shown, but it is still kept in lastRedeemTip_ and logged.
    if (!desktop_.PopTip(lastRedeemTip_)) {
        Log(2, "[WARN] WM_APPLY_FINISH, no mask to show the tip.");
    }
    Log(3, "[INFO] WM_APPLY_FINISH tipsText = %s", Utf8(lastRedeemTip_).c_str());
}

void ZelWnd::OnExitInstaller() {
    // exchange lets only the first of WM_CLOSE, the tray exit and WM_EXIT_INSTALLER tear down;
    // later calls return at once.
    if (exitRequested_.exchange(true)) {
        return;
    }
    CloseZEL();
    RemoveTrayIcon();
    // The quit message ends the loop, after which Finish joins the workers.
    PostQuitMessage(0);
}

void ZelWnd::CloseZEL() {
    Log(3, "[INFO] ZelWnd CloseZEL, page_visible=[%d][%d][%d][%d].", IsPageVisible(MainPage::Before) ? 1 : 0,
        IsPageVisible(MainPage::Download) ? 1 : 0, IsPageVisible(MainPage::Finished) ? 1 : 0,
        IsPageVisible(MainPage::Failed) ? 1 : 0);
    // The desktop launcher is updated before the language code and the refusal, while the run is
    // still open.
    course_.UpdateDesktopLauncher();
    // The end-of-run report names the language chosen last.
    flow_->SetLanguageCode(languages_.GetLangCode(manager_.GetRunConfig().SelectLang));
    // A worker waiting for the window is answered now; the workers are joined
    // once the loop has ended (Finish), with the end-of-run report after them.
    ui_.Refuse();
    // The exit request comes after Refuse, so a worker that reacts to it can no longer reach the
    // window.
    flow_->RequestExit();
    KillProgressTimer();
    KillBlinkTimer();
    CWindowManager::Instance().KillTimer(GetHWND(), kTimerPreparationWatch);
}

void ZelWnd::Finish() {
    // Stop comes before Close, so the workers are joined before the flow closes and sends its
    // end-of-run report.
    flow_->Stop();
    flow_->Close();
}
