// The product configuration record: the embedded product document's values
// (fields named after its elements) plus the values derived while loading it.
#pragma once

#include <string>
#include <vector>

// One dependent product, filled from a Dependent/item element; MergeServerDependent may later
// replace it whole.
struct DependentItem {
    std::wstring ProductID;
    std::wstring ProductName;
    std::wstring ProductExe;
    std::wstring ProductArg;
    std::wstring ProductInstallArg;
    std::wstring ProductInsCmple;
    std::wstring Url_Down;
    std::wstring Url_Downx64;
    std::wstring Url_Down_arm64;
    // The default L"true" means an item without ForceInstall is reported with force flag 1.
    std::wstring ForceInstall = L"true";
    std::wstring ForkInstall;
    // Server values, filled by the runtime configuration.
    std::wstring md5;
    std::wstring history_md5_32;
    std::wstring md5_64;
    std::wstring history_md5_64;
    std::wstring md5_arm64;
    std::wstring history_md5_arm64;
    std::wstring filesize;
};

// OnlyUseLocalUrl L"1" makes ChooseProductPackage take Url_Down even when the server sent an
// address.
struct DownloadAddress {
    std::wstring OnlyUseLocalUrl;
    std::wstring Url_Down;
};

struct ProductConfig {
    std::wstring ProductSkin;
    std::wstring ProductBrand;
    std::wstring ProductName;
    std::wstring ProductExe;
    std::wstring ProductArg;
    // This default, and PrivacyPost's, is kept when the document omits the element.
    std::wstring FoldBottom = L"1";
    std::wstring ProductInstallArg;
    std::wstring ProductInsCmple;
    std::wstring CustomInstallPath;
    std::wstring PrivacyPost = L"1";
    std::wstring IsAllowInstallAdminPath;
    std::wstring ServerHost;
    std::wstring ProductID;
    std::wstring AppID;
    std::wstring Channel;
    DownloadAddress Downurl;
    DownloadAddress Downurl_x64;
    DownloadAddress Downurl_arm64;
    std::wstring InstallTime;
    // L"0" lets the server's install page be used as is. Any other value keeps the local page,
    // appended after the server's back_url= when that is present.
    std::wstring Installurl_OnlyUseLocalUrl;
    std::wstring Url_Install;
    std::wstring Url_License;
    std::wstring UserAgreementUrl;
    std::wstring PrivacyAgreementUrl;
    std::wstring Languages;
    std::wstring Dotnetminver;
    std::wstring Dotneturl;
    std::wstring AgreeUserLicense;
    std::wstring StartupProduct;
    std::wstring Url_Jump;
    std::wstring InstallErrorUrl;
    std::wstring InstallSalvageTitle;
    std::wstring InstallSalvageContent;
    std::wstring NotSupportWin32;
    std::wstring SceneCode;
    std::wstring BannerImg;
    std::wstring AllowRunTimeInstall;
    std::wstring ClipboardAccess;
    std::wstring ClipboardKeyword;
    // Document order; only items that have an id and an address are included.
    std::vector<DependentItem> Dependents;

    // Derived while loading.
    std::wstring DownloadFolder; // ends with "/"
    // DownloadFolder + ZEL_DOWNTASK_ + ProductID + .xml.
    std::wstring RunConfigPath;
    std::wstring InstallBase;
    // The full clipboard text, set only when ClipboardAccess is L"1" and the text starts with
    // ClipboardKeyword.
    std::wstring ClipboardParam;
};

// The maker's platform server and licence page used when the document names none.
inline constexpr wchar_t kDefaultServerHost[] = L"http://127.0.0.1:8470/";
// Replaces Url_License when the document leaves it missing or empty.
inline constexpr wchar_t kDefaultLicenseUrl[] = L"http://127.0.0.1:8470/license.html";
