// Start-up services backed by the install manager, the language table and the windows.
#include "app/default_startup_services.h"

#include <cstdio>

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "app/crash/crash_handler.h"
#include "app/embedded_resources.h"
#include "app/unattended_window.h"
#include "common/simple_log.h"
#include "config/local_product_xml.h"
#include "download/downloader_manager.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "ui/main_window/zel_wnd.h"

CDefaultStartupServices::CDefaultStartupServices() = default;

// Destruction runs ShutdownEngine again, so the flow and engine end even when the entry point
// returns early; a second call finds empty members and does nothing more.
CDefaultStartupServices::~CDefaultStartupServices() {
    ShutdownEngine();
}

void CDefaultStartupServices::InstallCrashHandler() {
    ::InstallCrashHandler();
}

void CDefaultStartupServices::SetForkMode(bool fork) {
    // Every later method dereferences manager_, so this must run before any of them; a second call
    // replaces the manager and repoints g_zelMgr.
    manager_ = std::make_unique<ZelMgr>(std::make_unique<ns_ZOR::DownloaderManager>());
    manager_->SetForkRun(fork);
    g_zelMgr = manager_.get();
}

bool CDefaultStartupServices::LoadLocalXml() {
    return ::LoadLocalXml(manager_->MutableProduct());
}

void CDefaultStartupServices::ReadRunConfig() {
    manager_->ReadRunConfig();
}

void CDefaultStartupServices::SetSelectedLanguage(const std::wstring& language) {
    // An empty language keeps the run configuration's SelectLang; the stored copy is applied by
    // LoadLanguage, which runs after this.
    if (!language.empty()) {
        selectedLanguage_ = language;
        manager_->UpdateRunConfig([&](RunConfig& run) { run.SelectLang = language; });
    }
}

bool CDefaultStartupServices::LoadLanguage(const std::wstring& brand) {
    // Each call builds a new table, and the selected language is set before loadLangXML reads the
    // brand's texts.
    languages_ = std::make_unique<LanguageTable>();
    if (!selectedLanguage_.empty()) {
        languages_->SetCurrentLanguage(selectedLanguage_);
    }
    return languages_->loadLangXML(brand);
}

std::wstring CDefaultStartupServices::LanguageCode() const {
    // "ENG" until LoadLanguage has built the table.
    return languages_ ? languages_->GetLangCode(languages_->GetCurrentLanguage()) : L"ENG";
}

bool CDefaultStartupServices::LoadSkin() {
    return ::LoadSkin();
}

HWND CDefaultStartupServices::CreateMainWindow(const std::wstring& title, bool hidden) {
    // LoadLanguage must have run first: the table is dereferenced here. A fork run passes hidden
    // as true, so its window is created but not shown.
    window_ = std::make_unique<ZelWnd>(*manager_, *languages_);
    const HWND hwnd = window_->CreateMain(title);
    if (hwnd != 0 && !hidden) {
        window_->ShowWindow(true, true);
    }
    return hwnd;
}

HWND CDefaultStartupServices::CreateHeadlessWindow(const std::wstring& title, bool printProgress) {
    InstallFlowOptions options;
    options.languageCode = LanguageCode();
    // Without a table the language code is "ENG" and the run configuration's SelectLang is left
    // unchanged.
    if (languages_) {
        const std::wstring current = languages_->GetCurrentLanguage();
        manager_->UpdateRunConfig([&](RunConfig& run) { run.SelectLang = current; });
    }
    headless_ = std::make_unique<CUnattendedWindow>(*manager_, std::move(options),
                                                    printProgress ? CUnattendedObserver::Printer(&PrintToStandardOutput)
                                                                  : CUnattendedObserver::Printer());
    const HWND hwnd = headless_->Create(title);
    // The manager gets the invisible window's handle, as it does not for the visible window here.
    manager_->SetMainWindow(hwnd);
    return hwnd;
}

void CDefaultStartupServices::StartInstallFlow() {
    if (headless_) {
        headless_->Start();
    }
}

int CDefaultStartupServices::FinishInstallFlow() {
    // A windowed run always ends with 0; only the headless flow supplies its outcome's exit code,
    // and with neither object the result is 0.
    if (window_) {
        window_->Finish();
        return 0;
    }
    return headless_ ? headless_->Finish() : 0;
}

void CDefaultStartupServices::ShutdownEngine() {
    // The flow's workers first: they call the manager and the engine.
    headless_.reset();
    window_.reset();
    // The engine is shut down only after the window and flow are destroyed, and while the manager
    // still exists to reach it.
    if (manager_ && manager_->Engine() != nullptr) {
        manager_->Engine()->Shutdown();
    }
    // The global is cleared only when it still names this manager, and before the reset, so it
    // never points at a destroyed one.
    if (g_zelMgr == manager_.get()) {
        g_zelMgr = nullptr;
    }
    manager_.reset();
}

void CDefaultStartupServices::ShowStartupError(const std::wstring& text, const std::wstring& caption) {
    ShowStartupErrorBox(text, caption);
}

void CDefaultStartupServices::PrintStartupError(const std::wstring& text) {
    // Prefixed with "zel: " in UTF-8 and flushed at once, so the line is out even when the process
    // ends right after.
    std::fprintf(stderr, "zel: %s\n", WideToUtf8(text).c_str());
    std::fflush(stderr);
}

bool CDefaultStartupServices::InitUi() {
    return InitUiToolkit();
}

void CDefaultStartupServices::StartAnalytics() {
    const ProductConfig& product = manager_->Product();
    TrackInitParams params;
    params.ProductBrand = product.ProductBrand;
    params.SceneCode = product.SceneCode;
    params.ClipboardParam = product.ClipboardParam;
    params.PrivacyPost = product.PrivacyPost;
    params.ProductID = product.ProductID;
    params.Channel = product.Channel;
    params.ProductName = product.ProductName;
    params.languageCode = LanguageCode();
    params.downloaderVersion = GetOwnVersion(true);
    analytics_ = std::make_unique<CAnalyticsStartup>(std::move(params));
    analytics_->TrackInit("UA_Zel_Web", "UA-Zel-Web");
}

void CDefaultStartupServices::ReportStartup() {
    GetEventReporter().ReportEvent(zel_events::kEventStartup);
}

void CDefaultStartupServices::StopAnalytics() {
    // Sending stops before shutdown, so nothing new goes out while the reporter winds down.
    GetEventReporter().StopSending();
    GetEventReporter().Shutdown();
}
