// The start-up services of the real program: the embedded product document,
// the run configuration beside the packages, the language table and texts, and
// the main window.
#pragma once

#include <memory>
#include <string>

#include "app/startup_services.h"
#include "analytics/events/analytics_startup.h"
#include "app/startup_window.h"
#include "config/product_config.h"
#include "config/run_config.h"
#include "i18n/language_table.h"

class CDefaultStartupServices : public IStartupServices {
public:
    void InstallCrashHandler() override;
    void SetForkMode(bool fork) override { fork_ = fork; }
    bool LoadLocalXml() override;
    std::wstring GetProductName() const override { return product_.ProductName; }
    std::wstring GetProductBrand() const override { return product_.ProductBrand; }
    void ReadRunConfig() override;
    void SetSelectedLanguage(const std::wstring& language) override;
    void SetHostVersion(const std::wstring& version) override { hostVersion_ = version; }
    void SetHostWindow(HWND hwnd) override { hostWindow_ = hwnd; }
    bool LoadLanguage(const std::wstring& brand) override;
    bool LoadSkin() override;
    HWND CreateMainWindow(const std::wstring& title, bool hidden) override;
    void ShutdownEngine() override {}
    void ShowStartupError(const std::wstring& text, const std::wstring& caption) override;
    bool InitUi() override;
    void StartAnalytics() override;
    void ReportStartup() override;
    void StopAnalytics() override;

    const ProductConfig& Product() const { return product_; }
    const RunConfig& Run() const { return run_; }
    const LanguageTable* Languages() const { return languages_.get(); }

private:
    bool fork_ = false;
    ProductConfig product_;
    RunConfig run_;
    std::unique_ptr<LanguageTable> languages_;
    std::wstring selectedLanguage_;
    std::wstring hostVersion_;
    HWND hostWindow_ = 0;
    std::unique_ptr<CStartupWindow> window_;
    std::unique_ptr<CAnalyticsStartup> analytics_;
};
