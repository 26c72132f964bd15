// Starts the installed product and opens the follow-up pages, always as the
// desktop user the installer serves, never as root.
#pragma once

#include <string>

class ZelMgr;

class CProductLauncher {
public:
    explicit CProductLauncher(ZelMgr& manager) : manager_(manager) {}

    bool StartupProduct();
    std::wstring GetStartupProductName();
    std::wstring GetPrivacyModeParams();
    bool OpenFollowUpPages();
    bool OpenPackagePage();
    bool OpenInstallErrorPage();
    void StartCompanionProduct();
    std::wstring GetUserAgreementUrl();
    std::wstring GetPrivacyAgreementUrl();
    // Opens address in the desktop user's browser; with thankYou the report's
    // page-open fields are set. True when the browser was started.
    bool OpenUrlInBrowser(const std::wstring& address, bool thankYou);

private:
    ZelMgr& manager_;
};
