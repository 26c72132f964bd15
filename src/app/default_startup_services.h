// The start-up services of the real program: the embedded product document,
// the run configuration beside the packages, the language table and texts, and
// the main window.
#pragma once

#include <memory>
#include <string>

#include "analytics/events/analytics_startup.h"
#include "app/startup_services.h"
#include "config/product_config.h"
#include "config/run_config.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"

class CUnattendedWindow;
class ZelWnd;

// The install manager of the run is made by SetForkMode, once the log is open
// and the rights are checked (the entry point calls nothing that needs it
// before); it owns the product and run configurations, and g_zelMgr names it
// until ShutdownEngine ends the engine and destroys it.
class CDefaultStartupServices : public IStartupServices {
public:
    CDefaultStartupServices();
    ~CDefaultStartupServices() override;

    void InstallCrashHandler() override;
    void SetForkMode(bool fork) override;
    bool LoadLocalXml() override;
    std::wstring GetProductName() const override { return manager_ ? manager_->Product().ProductName : L""; }
    std::wstring GetProductBrand() const override { return manager_ ? manager_->Product().ProductBrand : L""; }
    void ReadRunConfig() override;
    void SetSelectedLanguage(const std::wstring& language) override;
    void SetHostVersion(const std::wstring& version) override { manager_->SetHostVersion(version); }
    void SetHostWindow(HWND hwnd) override { manager_->SetHostWindow(hwnd); }
    bool LoadLanguage(const std::wstring& brand) override;
    bool LoadSkin() override;
    HWND CreateMainWindow(const std::wstring& title, bool hidden) override;
    // Ends the flow and the engine, then destroys the manager.
    void ShutdownEngine() override;
    void ShowStartupError(const std::wstring& text, const std::wstring& caption) override;
    bool InitUi() override;
    void StartAnalytics() override;
    void ReportStartup() override;
    void StopAnalytics() override;
    HWND CreateHeadlessWindow(const std::wstring& title, bool printProgress) override;
    void StartInstallFlow() override;
    int FinishInstallFlow() override;
    void PrintStartupError(const std::wstring& text) override;

    const LanguageTable* Languages() const { return languages_.get(); }
    ZelMgr* Manager() const { return manager_.get(); }

private:
    std::wstring LanguageCode() const;

    std::unique_ptr<ZelMgr> manager_;
    std::unique_ptr<LanguageTable> languages_;
    std::wstring selectedLanguage_;
    std::unique_ptr<ZelWnd> window_;
    std::unique_ptr<CUnattendedWindow> headless_;
    std::unique_ptr<CAnalyticsStartup> analytics_;
};
