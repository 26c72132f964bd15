// The runtime configuration the maker's server hands out, and the rules that
// decide, value by value, whether it or the embedded product document wins.
#pragma once

#include <string>

#include "config/product_config.h"

// Every value is empty until a document has been read and keeps its value when
// a later document lacks its element; nothing here is ever cleared.
struct ServerRuntimeConfig {
    std::wstring name;
    std::wstring version;
    std::wstring process_name;
    std::wstring install_url;
    std::wstring download_url_x64;
    std::wstring download_url_arm64;
    std::wstring download_url;
    std::wstring download_url_with_framework;
    std::wstring download_url_net;
    std::wstring download_url_net_with_framework;
    std::wstring banner_url;
    std::wstring oiap_url;
    std::wstring user_agreement_url;
    std::wstring privacy_agreement_url;
    std::wstring md5;
    std::wstring history_md5_32;
    std::wstring md5_64;
    std::wstring history_md5_64;
    std::wstring md5_arm64;
    std::wstring history_md5_arm64;
    std::wstring filesize;
    std::wstring netfx_minver;
    std::wstring netfxlite_url;
    std::wstring languages;
    std::wstring Url_Jump;
    std::wstring install_error_url;
    std::wstring custom_install_path;
    std::wstring is_allow_install_admin_path;
    std::wstring not_support_win32;
    std::wstring download_process_config;
};

// The non-empty package digests (md5, history_md5_32, md5_64, history_md5_64,
// md5_arm64, history_md5_arm64) joined with ",": the report's "serverxmlmd5".
std::wstring ServerDigestList(const ServerRuntimeConfig& server);
// A bind item's digests for its report entry, in the order md5, history_md5_32,
// history_md5_64, md5_64, md5_arm64, history_md5_arm64.
std::wstring BindItemDigestList(const DependentItem& item);

// Which package family the product is downloaded in.
enum class PackageBits { X86, X64, Arm64 };

struct ProductPackageChoice {
    std::wstring url;
    std::wstring md5List;
    std::wstring historyMd5;
};

// The product's package address and digests: the server address of the family
// unless it is empty or the local group says OnlyUseLocalUrl "1", then the local
// one. An x64 choice left without an address falls back to the server x86
// address, then the local x86 address, with the x86 digests as its list.
// Digests come from the server only.
ProductPackageChoice ChooseProductPackage(const ProductConfig& local, const ServerRuntimeConfig& server,
                                          PackageBits bits);

// The thank-you page: the server install_url when the local Installurl flag is
// "0"; with any other flag, a server address holding "back_url=" up to and
// including it followed by the local Url_Install; otherwise the local page.
std::wstring ChooseThankYouPage(const ProductConfig& local, const ServerRuntimeConfig& server);

struct DotNetRequirement {
    std::wstring minVersion;
    std::wstring url;
    bool required() const { return !minVersion.empty() && !url.empty(); }
};
// The server pair when both are non-empty, else the local pair when both are, else none.
DotNetRequirement ChooseDotNetRequirement(const ProductConfig& local, const ServerRuntimeConfig& server);

// The server value when it is not empty, else the local one. Named per value so
// that each use says which rule it applies.
std::wstring ChooseBanner(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseLicensePage(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseLanguages(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseJumpPages(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseInstallErrorPage(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseUserAgreement(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChoosePrivacyAgreement(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseCustomInstallPath(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseNotSupport32Bit(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseAllowAdminInstallPath(const ProductConfig& local, const ServerRuntimeConfig& server);
std::wstring ChooseDisplayName(const ProductConfig& local, const ServerRuntimeConfig& server);

// A server dependent replaces the first local one with the same ProductID
// (which thereby moves to the end of the list), otherwise it is appended.
void MergeServerDependent(ProductConfig& local, const DependentItem& item);

// download_process_config as a percentage clamped to 10..80; 40 when empty or not a number.
int GetDownloadProcessShare(const ServerRuntimeConfig& server);
