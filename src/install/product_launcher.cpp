// Product launch and follow-up pages: the product, the companion product and the
// browser are started as the desktop user; every page gets the follow-up query.
#include "install/product_launcher.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "common/installed_products.h"
#include "common/simple_log.h"
#include "common/text_probes.h"
#include "common/version_text.h"
#include "install/zel_mgr.h"
#include "net/wide_base64.h"
#include "platform/command_line.h"
#include "platform/desktop_launch.h"
#include "platform/local_clock.h"
#include "platform/text_convert.h"

namespace {

// The pause between the last jump page and the thank-you page, so that the
// browser opens them in that order.
constexpr int kThankYouPauseMs = 280;

// The search resumes after each inserted replacement, so the inserted text is never searched
// again: "a_cbs_down" with "cbs_down" replaced by "retry" gives "a_retry".
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

std::wstring WithQuery(const std::wstring& address, const std::wstring& query) {
    return address + (address.find(L'?') == std::wstring::npos ? L"?" : L"&") + query;
}

// Empty entries are kept, so "a;;b;" gives "a", "", "b" and ""; an empty list gives one empty
// entry, and the caller skips them all.
std::vector<std::wstring> SplitJumpList(const std::wstring& list) {
    std::vector<std::wstring> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The trimmed address of a page the browser is asked to open; empty when the
// text is no http(s) address, which is never handed to the browser handler.
std::wstring PageAddress(const std::wstring& text) {
    if (!IsValidHttpUrl(text)) {
        Log(2, "[WARN] page url=[%s] is invalid.", WideToUtf8(text).c_str());
        return {};
    }
    // The blanks around the address are cut only after the validity check has passed.
    const std::size_t begin = text.find_first_not_of(L" \t\r\n");
    const std::size_t end = text.find_last_not_of(L" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Both launch paths call this, so the report holds the time and result code of the latest start.
void SetStartFields(int result) {
    SetReportField("prodstarttime", static_cast<std::uint64_t>(UnixTimeNow()));
    SetReportField("prodstartcode", result);
}

} // namespace

bool CProductLauncher::StartupProduct() {
    // No task with the startup product id means no launch and a false result.
    const std::optional<DownloadTask> task = manager_.Tasks().Find(manager_.StartupProductId());
    if (!task) {
        return false;
    }
    std::wstring params = task->arg;
    if (manager_.Product().PrivacyPost == L"1") {
        const std::wstring privacy = GetPrivacyModeParams();
        // The privacy-mode argument follows the task's own arguments after one space, or stands
        // alone when the task has none.
        if (!privacy.empty()) {
            params = params.empty() ? privacy : params + L" " + privacy;
        }
        Log(3, "[INFO] StartupProduct, privacymode, params=[%s]", WideToUtf8(params).c_str());
    }
    // Without parameters the product starts in its own folder; with them, the
    // parameters are split into its arguments (never through a shell).
    std::vector<std::string> argv = {WideToUtf8(task->exePath)};
    // workingFolder stays empty when parameters are given, so only a launch without parameters
    // gets the install folder.
    std::string workingFolder;
    if (params.empty()) {
        workingFolder = WideToUtf8(task->installDir);
    } else {
        for (const std::wstring& argument : SplitCommandLine(params)) {
            argv.push_back(WideToUtf8(argument));
        }
    }
    const int result = LaunchAsDesktopUser(argv, workingFolder);
    Log(3, "[INFO] startup ret=[%d]:\n product=[%s] \n arg=[%s] \n dir=[%s]", result, argv[0].c_str(),
        WideToUtf8(params).c_str(), WideToUtf8(task->installDir).c_str());
    // Status becomes "0" after every launch attempt, whatever result the launch gave.
    manager_.UpdateRunConfig([](RunConfig& config) { config.Status = L"0"; });
    SetStartFields(result);
    GetEventReporter().ReportStartProduct(result);
    // Only a result above 32 counts as started; the report fields and the event carry the raw
    // result either way.
    return result > 32;
}

std::wstring CProductLauncher::GetStartupProductName() {
    // The first startup task in list order decides; a startup task of any other kind is passed
    // over and the search goes on.
    for (const DownloadTask& task : manager_.Tasks().Snapshot()) {
        if (!task.isStartup) {
            continue;
        }
        if (task.kind == PT_PRODUCT) {
            const std::wstring name = manager_.Product().ProductName;
            Log(3, "[INFO] GetStartupProductName, found startup PT_PRODUCT, use main product=[%s].",
                WideToUtf8(name).c_str());
            return name;
        }
        if (task.kind == PT_DEPENDENT) {
            Log(3, "[INFO] GetStartupProductName, found startup PT_DEPENDENT, use dependent product=[%s].",
                WideToUtf8(task.name).c_str());
            return task.name;
        }
    }
    const std::wstring name = manager_.Product().ProductName;
    Log(3, "[INFO] GetStartupProductName, no startup product found, use default=[%s].", WideToUtf8(name).c_str());
    return name;
}

std::wstring CProductLauncher::GetPrivacyModeParams() {
    const std::wstring trackId = GetOrCreateClientSign(manager_.Product().ProductBrand);
    const std::wstring pid = manager_.Product().ProductID;
    const std::wstring raw = L"{\"client_actions\":[{\"action\":\"goto\",\"data\":{\"trackId\":\"" + trackId +
                             L"\",\"pid\":\"" + pid +
                             L"\"},\"id\":\"\",\"module\":\"global\",\"StartUpArgs\":\"pop_privacy\"}]}";
    // The JSON carrying the track id and product id is Base64-encoded; the result has no blanks,
    // so SplitCommandLine in StartupProduct keeps the whole launch address as one argument.
    const std::wstring encoded = Base64EncodeWide(raw);
    Log(3, "[INFO] GetPrivacyModeParams, trackId=[%s], pid=[%s], raw params=[%s], encoded params=[%s]",
        WideToUtf8(trackId).c_str(), WideToUtf8(pid).c_str(), WideToUtf8(raw).c_str(), WideToUtf8(encoded).c_str());
    return L"qmapplaunch://" + encoded;
}

bool CProductLauncher::OpenFollowUpPages() {
    const ProductConfig& product = manager_.Product();
    const ServerRuntimeConfig& server = manager_.Server();
    std::wstring productVersion;
    // A later matching task overwrites an earlier one, so the last product task in list order
    // gives the version, and in a fork run a later dependent task can too; with none, the server
    // version is used.
    for (const DownloadTask& task : manager_.Tasks().Snapshot()) {
        if (task.kind == PT_PRODUCT || (manager_.IsForkRun() && task.kind == PT_DEPENDENT)) {
            productVersion = task.packageVersion;
        }
    }
    if (productVersion.empty()) {
        productVersion = server.version;
    }
    const std::wstring query =
        L"client_sign=" + GetOrCreateClientSign(product.ProductBrand) + L"&m_nProductID=" + product.ProductID +
        L"&installtime=" + Utf8ToWide(UIntToText(static_cast<std::uint64_t>(UnixTimeNow()))) + L"&product_version=" +
        productVersion + L"&zel_version=" + GetOwnVersionText() + L"&scene_code=" + product.SceneCode;

    bool jumpOpened = false;
    // A non-empty server jump list replaces the product's whole list; invalid entries are logged
    // and skipped, and each valid one opens with the query appended.
    for (const std::wstring& entry : SplitJumpList(server.Url_Jump.empty() ? product.Url_Jump : server.Url_Jump)) {
        if (entry.empty()) {
            continue;
        }
        if (!IsValidHttpUrl(entry)) {
            Log(2, "[WARN] jump url=[%s] is invalid.", WideToUtf8(entry).c_str());
            continue;
        }
        OpenUrlInBrowser(WithQuery(entry, query), false);
        jumpOpened = true;
    }

    // The return value reflects only the thank-you page: with none configured, or an invalid one,
    // the result is false even when jump pages were opened.
    const std::wstring thanks = manager_.ThankYouPage();
    if (thanks.empty()) {
        return false;
    }
    if (!IsValidHttpUrl(thanks)) {
        Log(2, "[WARN] thanks url=[%s] is invalid.", WideToUtf8(thanks).c_str());
        return false;
    }
    // The pause is taken only when at least one jump page was handed to the browser.
    if (jumpOpened) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kThankYouPauseMs));
    }
    GetEventReporter().ReportEvent(zel_events::kEventWeb, "page", zel_events::kPageThankYou);
    return OpenUrlInBrowser(WithQuery(thanks, query), true);
}

bool CProductLauncher::OpenPackagePage() {
    const std::optional<DownloadTask> task = manager_.Tasks().Find(manager_.StartupProductId());
    // Without a startup task there is nothing to open, and that counts as success.
    if (!task) {
        return true;
    }
    // The browser gets the task's download address with every "cbs_down" turned into "retry".
    const std::wstring address = PageAddress(ReplaceAll(task->url, L"cbs_down", L"retry"));
    if (address.empty()) {
        return false;
    }
    SetReportField("browserdown", "1");
    GetEventReporter().ReportEvent(zel_events::kEventWeb, "page", zel_events::kPagePackage);
    return OpenUrlInBrowser(address, false);
}

bool CProductLauncher::OpenInstallErrorPage() {
    const std::wstring& server = manager_.Server().install_error_url;
    // A non-empty server address takes precedence over the product configuration, as in the two
    // agreement getters below.
    const std::wstring configured = server.empty() ? manager_.Product().InstallErrorUrl : server;
    if (configured.empty()) {
        return false;
    }
    const std::wstring address = PageAddress(configured);
    return !address.empty() && OpenUrlInBrowser(address, false);
}

void CProductLauncher::StartCompanionProduct() {
    const std::string path = WideToUtf8(GetAtelierInstallName());
    const std::string argument = "-startmodel:floatmode";
    // The companion starts with the float-mode argument and no working folder; its result fills
    // the same start fields as the product launch, but no start event is reported.
    const int result = LaunchAsDesktopUser({path, argument}, {});
    Log(3, "[INFO] startup atl ret=[%d]:\n product=[%s] \n arg=[%s]", result, path.c_str(), argument.c_str());
    SetStartFields(result);
}

std::wstring CProductLauncher::GetUserAgreementUrl() {
    // An empty server value falls back to the product configuration.
    const std::wstring& server = manager_.Server().user_agreement_url;
    return server.empty() ? manager_.Product().UserAgreementUrl : server;
}

std::wstring CProductLauncher::GetPrivacyAgreementUrl() {
    const std::wstring& server = manager_.Server().privacy_agreement_url;
    return server.empty() ? manager_.Product().PrivacyAgreementUrl : server;
}

bool CProductLauncher::OpenUrlInBrowser(const std::wstring& address, bool thankYou) {
    // The desktop's default handler is the browser the user chose.
    const int result = OpenAddressAsDesktopUser(WideToUtf8(address));
    Log(3, "[INFO] browser open url=[%s], ret=[%d].", WideToUtf8(address).c_str(), result);
    // Only the thank-you page records its open time and result code; the return value counts a
    // result above 32 as success, as StartupProduct does.
    if (thankYou) {
        SetReportField("installpageopentime", static_cast<std::uint64_t>(UnixTimeNow()));
        SetReportField("installpageopencode", result);
    }
    return result > 32;
}
