// Start-up services backed by the configuration, language and window code.
#include "app/default_startup_services.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "app/crash/crash_handler.h"
#include "app/embedded_resources.h"
#include "common/simple_log.h"
#include "config/local_product_xml.h"
#include "platform/ui_session.h"

void CDefaultStartupServices::InstallCrashHandler() { ::InstallCrashHandler(); }

bool CDefaultStartupServices::LoadLocalXml() { return ::LoadLocalXml(product_); }

void CDefaultStartupServices::ReadRunConfig() { ::ReadRunConfig(run_, product_.RunConfigPath); }

void CDefaultStartupServices::SetSelectedLanguage(const std::wstring& language) {
    if (!language.empty()) {
        selectedLanguage_ = language;
        run_.SelectLang = language;
    }
}

bool CDefaultStartupServices::LoadLanguage(const std::wstring& brand) {
    languages_ = std::make_unique<LanguageTable>();
    if (!selectedLanguage_.empty()) {
        languages_->SetCurrentLanguage(selectedLanguage_);
    }
    return languages_->loadLangXML(brand);
}

bool CDefaultStartupServices::LoadSkin() { return ::LoadSkin(); }

HWND CDefaultStartupServices::CreateMainWindow(const std::wstring& title, bool) {
    window_ = std::make_unique<CStartupWindow>();
    return window_->Create(title);
}

void CDefaultStartupServices::ShowStartupError(const std::wstring& text, const std::wstring& caption) {
    ShowStartupErrorBox(text, caption);
}

bool CDefaultStartupServices::InitUi() { return InitUiToolkit(); }

void CDefaultStartupServices::StartAnalytics() {
    TrackInitParams params;
    params.ProductBrand = product_.ProductBrand;
    params.SceneCode = product_.SceneCode;
    params.ClipboardParam = product_.ClipboardParam;
    params.PrivacyPost = product_.PrivacyPost;
    params.ProductID = product_.ProductID;
    params.Channel = product_.Channel;
    params.ProductName = product_.ProductName;
    params.languageCode = languages_ ? languages_->GetLangCode(languages_->GetCurrentLanguage()) : L"ENG";
    params.downloaderVersion = GetOwnVersion(true);
    analytics_ = std::make_unique<CAnalyticsStartup>(std::move(params));
    analytics_->TrackInit("UA_Zel_Web", "UA-Zel-Web");
}

void CDefaultStartupServices::ReportStartup() { GetEventReporter().ReportEvent(zel_events::kEventStartup); }

void CDefaultStartupServices::StopAnalytics() {
    GetEventReporter().StopSending();
    GetEventReporter().Shutdown();
}
