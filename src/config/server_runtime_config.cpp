// The rules that pick, per value, between the server's runtime configuration
// and the embedded product document.
#include "config/server_runtime_config.h"

#include <algorithm>
#include <initializer_list>

#include "common/simple_log.h"

namespace {

// Joins the non-empty strings with commas: L"a", L"", L"b" gives L"a,b", and all empty gives an
// empty string.
std::wstring JoinNonEmpty(std::initializer_list<const std::wstring*> values) {
    std::wstring joined;
    for (const std::wstring* value : values) {
        if (value->empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += L',';
        }
        joined += *value;
    }
    return joined;
}

// Returns a reference to one of the arguments; callers copy it into their own return value.
const std::wstring& ServerOrLocal(const std::wstring& server, const std::wstring& local) {
    return server.empty() ? local : server;
}

} // namespace

// Order: 32-bit current and history, then 64-bit current and history, then arm64 current and
// history.
std::wstring ServerDigestList(const ServerRuntimeConfig& server) {
    return JoinNonEmpty({&server.md5, &server.history_md5_32, &server.md5_64, &server.history_md5_64, &server.md5_arm64,
                         &server.history_md5_arm64});
}

// The same set for a dependent, but with the 64-bit history digest before the current one.
std::wstring BindItemDigestList(const DependentItem& item) {
    return JoinNonEmpty({&item.md5, &item.history_md5_32, &item.history_md5_64, &item.md5_64, &item.md5_arm64,
                         &item.history_md5_arm64});
}

// Each architecture starts from the server's address and digests. The local address replaces the
// server's when the server sent none or the matching local group has OnlyUseLocalUrl L"1"; the
// digests stay the server's either way.
ProductPackageChoice ChooseProductPackage(const ProductConfig& local, const ServerRuntimeConfig& server,
                                          PackageBits bits) {
    ProductPackageChoice choice;
    switch (bits) {
    case PackageBits::X86:
        choice = {server.download_url, server.md5, server.history_md5_32};
        if (choice.url.empty() || local.Downurl.OnlyUseLocalUrl == L"1") {
            Log(3, "[INFO] BuildProductAndDepentTask, use local x86 down url.");
            choice.url = local.Downurl.Url_Down;
        }
        break;
    case PackageBits::Arm64:
        choice = {server.download_url_arm64, server.md5_arm64, server.history_md5_arm64};
        if (choice.url.empty() || local.Downurl_arm64.OnlyUseLocalUrl == L"1") {
            Log(3, "[INFO] BuildProductAndDepentTask, use local arm64 down url.");
            choice.url = local.Downurl_arm64.Url_Down;
        }
        break;
    case PackageBits::X64:
        choice = {server.download_url_x64, server.md5_64, server.history_md5_64};
        if (choice.url.empty() || local.Downurl_x64.OnlyUseLocalUrl == L"1") {
            Log(3, "[INFO] BuildProductAndDepentTask, use local x64 down url.");
            choice.url = local.Downurl_x64.Url_Down;
        }
        // x64 falls back to x86 only when neither the server nor the document gives an x64
        // address; the server's x86 address is tried first, then the local one.
        if (choice.url.empty()) {
            Log(2, "[WARN] BuildProductAndDepentTask, x64 url empty, back to x86.");
            choice.url = server.download_url;
            if (choice.url.empty()) {
                choice.url = local.Downurl.Url_Down;
                Log(2, "[WARN] BuildProductAndDepentTask, use local x86 down url.");
            }
            // The digests switch to the x86 pair only when the server sent at least one of them;
            // otherwise choice keeps the x64 values set above.
            if (!server.md5.empty() || !server.history_md5_32.empty()) {
                choice.md5List = server.md5 + L"," + server.history_md5_32;
            }
        }
        break;
    }
    return choice;
}

// With no server page, the local page is returned. With Installurl_OnlyUseLocalUrl L"0", the
// server page is returned unchanged. Otherwise the server page is kept up to the first back_url=
// and the local page is appended, so L"x?back_url=y" with local L"z" gives L"x?back_url=z";
// without back_url= the local page alone is returned.
std::wstring ChooseThankYouPage(const ProductConfig& local, const ServerRuntimeConfig& server) {
    if (server.install_url.empty()) {
        return local.Url_Install;
    }
    if (local.Installurl_OnlyUseLocalUrl == L"0") {
        return server.install_url;
    }
    static const std::wstring kBackUrl = L"back_url=";
    const std::size_t at = server.install_url.find(kBackUrl);
    if (at != std::wstring::npos) {
        return server.install_url.substr(0, at + kBackUrl.size()) + local.Url_Install;
    }
    return local.Url_Install;
}

DotNetRequirement ChooseDotNetRequirement(const ProductConfig& local, const ServerRuntimeConfig& server) {
    // Version and address are taken as a pair. The server pair wins only when both parts are
    // present, a half pair is never mixed with the other side, and when neither side is complete
    // the result is empty.
    if (!server.netfx_minver.empty() && !server.netfxlite_url.empty()) {
        return {server.netfx_minver, server.netfxlite_url};
    }
    if (!local.Dotnetminver.empty() && !local.Dotneturl.empty()) {
        return {local.Dotnetminver, local.Dotneturl};
    }
    return {};
}

// Like the choosers below, this prefers a non-empty server value and otherwise returns the
// document's value, even when that is empty.
std::wstring ChooseBanner(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.banner_url, local.BannerImg);
}
std::wstring ChooseLicensePage(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.oiap_url, local.Url_License);
}
std::wstring ChooseLanguages(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.languages, local.Languages);
}
std::wstring ChooseJumpPages(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.Url_Jump, local.Url_Jump);
}
std::wstring ChooseInstallErrorPage(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.install_error_url, local.InstallErrorUrl);
}
std::wstring ChooseUserAgreement(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.user_agreement_url, local.UserAgreementUrl);
}
std::wstring ChoosePrivacyAgreement(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.privacy_agreement_url, local.PrivacyAgreementUrl);
}
std::wstring ChooseCustomInstallPath(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.custom_install_path, local.CustomInstallPath);
}
std::wstring ChooseNotSupport32Bit(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.not_support_win32, local.NotSupportWin32);
}
std::wstring ChooseAllowAdminInstallPath(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.is_allow_install_admin_path, local.IsAllowInstallAdminPath);
}
std::wstring ChooseDisplayName(const ProductConfig& local, const ServerRuntimeConfig& server) {
    return ServerOrLocal(server.name, local.ProductName);
}

// Removes the first dependent with the same ProductID and appends the new item at the end, so a
// replaced item moves to the back. An item with a new id is simply added.
void MergeServerDependent(ProductConfig& local, const DependentItem& item) {
    auto& dependents = local.Dependents;
    const auto same = std::find_if(dependents.begin(), dependents.end(),
                                   [&](const DependentItem& existing) { return existing.ProductID == item.ProductID; });
    if (same != dependents.end()) {
        dependents.erase(same);
    }
    dependents.push_back(item);
}

// L"5" gives 10, L"55" gives 55 and L"95" gives 80. Empty, signed, non-digit or longer-than-nine
// texts give 40. The nine-digit cap keeps stoi within int range.
int GetDownloadProcessShare(const ServerRuntimeConfig& server) {
    constexpr int kDefaultShare = 40;
    const std::wstring& text = server.download_process_config;
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return kDefaultShare;
    }
    return std::clamp(std::stoi(text), 10, 80);
}
