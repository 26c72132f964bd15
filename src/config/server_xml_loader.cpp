// The runtime configuration query: its address, the one request, the document
// read into the server values and dependents, and the summary for reporting.
#include "config/server_xml_loader.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "analytics/events/event_reporter.h"
#include "analytics/events/web_track_id.h"
#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "common/simple_log.h"
#include "common/text_probes.h"
#include "common/xml_document.h"
#include "net/curl_request.h"
#include "platform/text_convert.h"

namespace {

// The result when the request helper could not even make a handle (libcurl's
// "failed initialization").
constexpr int kNoHandleResult = 2;
// Digits of a dependent's product id: nine always fit the report's int.
constexpr std::size_t kMaxProductIdDigits = 9;

std::string Narrow(const std::wstring& text) {
    return WideToUtf8(text);
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Each value is turned into UTF-8 first, so every byte of a multibyte character is judged on its
// own. Any byte outside the unreserved set goes through AppendPercentEscaped. An "&", "/" or "?"
// in AppID or Channel therefore cannot start a new parameter or path step.
std::wstring Escaped(const std::wstring& value) {
    std::string out;
    for (const unsigned char c : Narrow(value)) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            AppendPercentEscaped(out, c);
        }
    }
    return Utf8ToWide(out);
}

// ReadChildText that keeps the earlier value when the element is missing or
// its text is longer than kMaxServerValueLength.
void ReadField(XmlDocument& doc, const wchar_t* name, std::wstring& field) {
    // The value is read into a local string, so a missing or rejected element leaves the field
    // exactly as it was.
    std::wstring value;
    if (!ReadChildText(doc, name, value)) {
        return;
    }
    // For example, a value of 8193 characters is dropped whole and the earlier value stays.
    if (value.size() > kMaxServerValueLength) {
        Log(2, "[WARN] LoadServerXml, %ls ignored: %zu characters.", name, value.size());
        return;
    }
    field = std::move(value);
}

// Each element is read on its own. A document that carries only some elements overrides only
// those, and the rest keep what earlier reads or defaults left.
void ReadRuntime(XmlDocument& doc, ServerRuntimeConfig& s) {
    Log(3, "[INFO] LoadServerXml downloader.runtime.");
    ReadField(doc, L"name", s.name);
    ReadField(doc, L"version", s.version);
    ReadField(doc, L"process_name", s.process_name);
    ReadField(doc, L"install_url", s.install_url);
    ReadField(doc, L"download_url_x64", s.download_url_x64);
    ReadField(doc, L"download_url_arm64", s.download_url_arm64);
    ReadField(doc, L"download_url", s.download_url);
    ReadField(doc, L"download_url_with_framework", s.download_url_with_framework);
    ReadField(doc, L"download_url_net", s.download_url_net);
    ReadField(doc, L"download_url_net_with_framework", s.download_url_net_with_framework);
    ReadField(doc, L"banner_url", s.banner_url);
    ReadField(doc, L"oiap_url", s.oiap_url);
    ReadField(doc, L"user_agreement_url", s.user_agreement_url);
    ReadField(doc, L"privacy_agreement_url", s.privacy_agreement_url);
    ReadField(doc, L"md5", s.md5);
    ReadField(doc, L"history_md5_32", s.history_md5_32);
    ReadField(doc, L"md5_64", s.md5_64);
    ReadField(doc, L"history_md5_64", s.history_md5_64);
    ReadField(doc, L"md5_arm64", s.md5_arm64);
    ReadField(doc, L"history_md5_arm64", s.history_md5_arm64);
    ReadField(doc, L"filesize", s.filesize);
    ReadField(doc, L"netfx_minver", s.netfx_minver);
    ReadField(doc, L"netfxlite_url", s.netfxlite_url);
    ReadField(doc, L"languages", s.languages);
    ReadField(doc, L"Url_Jump", s.Url_Jump);
    ReadField(doc, L"install_error_url", s.install_error_url);
    ReadField(doc, L"custom_install_path", s.custom_install_path);
    ReadField(doc, L"is_allow_install_admin_path", s.is_allow_install_admin_path);
    ReadField(doc, L"not_support_win32", s.not_support_win32);
    ReadField(doc, L"download_process_config", s.download_process_config);
    // A time parameter keeps caches from serving an old banner.
    if (!s.banner_url.empty()) {
        s.banner_url = AddTimestampParam(s.banner_url);
    }
}

DependentItem ReadItem(XmlDocument& doc) {
    DependentItem item; // ForceInstall "true", the rest empty
    ReadField(doc, L"ProductID", item.ProductID);
    ReadField(doc, L"ProductName", item.ProductName);
    ReadField(doc, L"ProductExe", item.ProductExe);
    ReadField(doc, L"Url_Down", item.Url_Down);
    ReadField(doc, L"Url_Downx64", item.Url_Downx64);
    ReadField(doc, L"Url_Down_arm64", item.Url_Down_arm64);
    ReadField(doc, L"md5", item.md5);
    ReadField(doc, L"history_md5_32", item.history_md5_32);
    ReadField(doc, L"md5_64", item.md5_64);
    ReadField(doc, L"history_md5_64", item.history_md5_64);
    ReadField(doc, L"md5_arm64", item.md5_arm64);
    ReadField(doc, L"history_md5_arm64", item.history_md5_arm64);
    ReadField(doc, L"filesize", item.filesize);
    // When ForceInstall is missing, the default "true" from the DependentItem constructor stays.
    ReadField(doc, L"ForceInstall", item.ForceInstall);
    ReadField(doc, L"ProductArg", item.ProductArg);
    ReadField(doc, L"ProductInstallArg", item.ProductInstallArg);
    ReadField(doc, L"ProductInsCmple", item.ProductInsCmple);
    ReadField(doc, L"ForkInstall", item.ForkInstall);
    return item;
}

// A dependent's id becomes a task id and a report key: only a plain decimal
// number that fits them is taken.
bool IsNumericId(const std::wstring& id) {
    // At most nine digits, all decimal: "123456789" passes, while "1234567890" and "12a" fail.
    // 999999999 is below the 32-bit int limit, so the later wcstol result always fits.
    return !id.empty() && id.size() <= kMaxProductIdDigits &&
           std::all_of(id.begin(), id.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Expects to be inside "bind"; the Leave at the end leaves "bind". Every item found is either
// merged, dropped or cut off by a failed Enter.
void ReadBind(XmlDocument& doc, ProductConfig& config, ServerXmlOutcome& outcome) {
    std::size_t seen = 0;
    doc.RewindChildren();
    while (doc.FindChildElement(L"item")) {
        // For example, with 70 items the first 64 are handled, and the other 6 are counted as
        // dropped without being entered.
        if (seen == kMaxServerBindItems) {
            Log(2, "[WARN] LoadServerXml, more than %zu bind items, the rest ignored.", kMaxServerBindItems);
            ++outcome.itemsDropped;
            while (doc.FindChildElement(L"item")) {
                ++outcome.itemsDropped;
            }
            break;
        }
        ++seen;
        // A failed Enter ends the loop, and the items after it are counted neither merged nor
        // dropped.
        if (!doc.Enter()) {
            break;
        }
        const DependentItem item = ReadItem(doc);
        const bool hasAddress = !item.Url_Down.empty() || !item.Url_Downx64.empty() || !item.Url_Down_arm64.empty();
        // A non-numeric id is logged on its own. An empty id, or a dependent with none of the
        // three addresses, is dropped without a log line.
        if (!item.ProductID.empty() && !IsNumericId(item.ProductID)) {
            Log(2, "[WARN] LoadServerXml, bind.item id is not a number, dropped.");
            ++outcome.itemsDropped;
        } else if (item.ProductID.empty() || !hasAddress) {
            ++outcome.itemsDropped;
        } else {
            MergeServerDependent(config, item);
            // IsNumericId has already ruled out signs, other characters and overflow, so this
            // conversion cannot fail.
            const int id = static_cast<int>(std::wcstol(item.ProductID.c_str(), nullptr, 10));
            // Only the exact text "true" gives 1; any other ForceInstall value gives 0.
            GetTrackReport().SetBindForkFlag(id, item.ForceInstall == L"true" ? 1 : 0);
            GetTrackReport().SetBindServerXmlMd5(id, Narrow(BindItemDigestList(item)));
            ++outcome.itemsMerged;
        }
        // Only the first 64 characters of the id are logged, and dropped items are logged too.
        Log(3, "[INFO] LoadServerXml bind.item pid=[%s].", Narrow(item.ProductID.substr(0, 64)).c_str());
        // Returns to the level of "bind" so that the next FindChildElement searches the following
        // sibling items.
        doc.Leave();
    }
    doc.Leave();
}

// Only 1 to 18 decimal digits are accepted. Eighteen digits stay below the int64 maximum, so
// wcstoll cannot overflow. Empty, signed or non-digit text gives 0.
std::int64_t ParseSize(const std::wstring& text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return 0;
    }
    return std::wcstoll(text.c_str(), nullptr, 10);
}

} // namespace

std::wstring ServerPlatformName(const MachineArch& arch) {
    // Arm64 is tested first, so an arm64 machine is named "linux_arm64" even when is64Bit is also
    // set.
    if (arch.isArm64) {
        return L"linux_arm64";
    }
    return arch.is64Bit ? L"linux_x64" : L"linux_x86";
}

std::wstring BuildServerXmlUrl(const ProductConfig& config, const std::wstring& ownVersion, const MachineArch& arch) {
    if (!config.AppID.empty() && !config.Channel.empty()) {
        const std::wstring& local = config.Downurl.Url_Down;
        const std::size_t slash = local.rfind(L'/');
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : local.substr(0, slash);
        return folder + L"/xml/" + Escaped(config.AppID) + L"_" + Escaped(config.Channel) + L".xml";
    }
    // With PrivacyPost "1", no client sign is created and an empty client_sign is sent.
    const std::wstring clientSign =
        config.PrivacyPost == L"1" ? std::wstring() : GetOrCreateClientSign(config.ProductBrand);
    // ServerHost is joined to "rest/" with no separator. The platform name is not escaped because
    // it is one of three fixed values.
    return config.ServerHost + L"rest/v2/downloader/runtime/?client_sign=" + Escaped(clientSign) + L"&product_id=" +
           Escaped(config.ProductID) + L"&zel=" + Escaped(ownVersion) + L"&scene_code=" + Escaped(config.SceneCode) +
           L"&platform=" + ServerPlatformName(arch);
}

bool ReadServerXmlText(const std::string& utf8, ProductConfig& config, ServerRuntimeConfig& server,
                       ServerXmlOutcome& outcome) {
    XmlDocument doc;
    doc.Parse(Utf8ToWide(utf8));
    // Without "qmrp", documentRead stays false and neither server nor config is touched.
    if (!doc.FindElement(L"qmrp")) {
        return false;
    }
    // Rewinding before each search lets "runtime" and "bind" be found in any order among the
    // children of "downloader".
    doc.RewindChildren();
    if (!doc.FindChildElement(L"downloader") || !doc.Enter()) {
        return false;
    }
    // This is set as soon as "downloader" is entered, even when neither "runtime" nor "bind"
    // follows.
    outcome.documentRead = true;
    doc.RewindChildren();
    if (doc.FindChildElement(L"runtime") && doc.Enter()) {
        ReadRuntime(doc, server);
        doc.Leave();
    }
    doc.RewindChildren();
    // ReadBind does its own Leave out of "bind", so only the Leave below for "downloader" remains.
    if (doc.FindChildElement(L"bind") && doc.Enter()) {
        ReadBind(doc, config, outcome);
    }
    doc.Leave();
    return true;
}

bool LoadServerXml(ProductConfig& config, ServerRuntimeConfig& server, const std::wstring& ownVersion,
                   ServerXmlOutcome* outcome) {
    ServerXmlOutcome local;
    // The outcome is optional; without one, a local outcome collects the same values and is then
    // discarded.
    ServerXmlOutcome& result = outcome != nullptr ? *outcome : local;
    // Reset so that counts and the flag from an earlier run do not carry over.
    result = ServerXmlOutcome{};
    result.url = BuildServerXmlUrl(config, ownVersion, GetMachineArch());
    Log(3, "[INFO] LoadServerXml, url=[%s].", Narrow(result.url).c_str());

    // Preset so that the report carries kNoHandleResult unless the request writes its own result.
    result.resultCode = kNoHandleResult;
    const std::string answer = CurlRequest(Get, result.url, {}, true, false, std::string(), result.resultCode);
    // The return value is not used: a failed read leaves server and config as they were, and the
    // reporting below runs either way.
    ReadServerXmlText(answer, config, server, result);

    // The values reported are whatever server holds now, whether from this answer, an earlier one
    // or the empty start. A filesize that is not a plain number is sent as 0.
    GetEventReporter().ReportConfig(server.name, server.process_name, ParseSize(server.filesize), server.download_url,
                                    server.md5, server.download_url_x64, server.md5_64, server.download_url_arm64,
                                    server.md5_arm64, result.resultCode);
    SetReportField("serverxmlmd5", ServerDigestList(server));
    SetReportField("xmlprodcutver", server.version);
    // The web track id is requested with the local ProductID, since the server document does not
    // change it.
    FetchWebTrackId(config.ProductID);
    return true;
}
