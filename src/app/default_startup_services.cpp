// Start-up services backed by the configuration, language and window code.
#include "app/default_startup_services.h"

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
