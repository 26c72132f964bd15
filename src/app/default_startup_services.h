// The start-up services of the real program, reading the embedded resources.
#pragma once

#include <memory>
#include <string>

#include "app/startup_services.h"
#include "app/startup_window.h"

class CDefaultStartupServices : public IStartupServices {
public:
    void InstallCrashHandler() override {}
    void SetForkMode(bool fork) override { fork_ = fork; }
    bool LoadLocalXml() override;
    std::wstring GetProductName() const override { return productName_; }
    std::wstring GetProductBrand() const override { return productBrand_; }
    void ReadRunConfig() override {}
    void SetSelectedLanguage(const std::wstring& language) override { language_ = language; }
    void SetHostVersion(const std::wstring& version) override { hostVersion_ = version; }
    void SetHostWindow(HWND hwnd) override { hostWindow_ = hwnd; }
    bool LoadLanguage(const std::wstring& brand) override;
    bool LoadSkin() override;
    HWND CreateMainWindow(const std::wstring& title, bool hidden) override;
    void ShutdownEngine() override {}
    void ShowStartupError(const std::wstring& text, const std::wstring& caption) override;
    bool InitUi() override;

private:
    bool fork_ = false;
    std::wstring productName_;
    std::wstring productBrand_;
    std::wstring language_;
    std::wstring hostVersion_;
    HWND hostWindow_ = 0;
    std::unique_ptr<CStartupWindow> window_;
};

// The text of the first <tag>…</tag> in a small trusted document, with the five
// predefined entities decoded; empty when absent. Enough for the product's name
// and brand until the full configuration reader takes over.
std::wstring ReadSimpleElement(const std::string& xml, const std::string& tag);
