// Product document reader: the fields in their fixed order, defaults, groups,
// dependents, clipboard parameter, channel registration and report identity.
#include "config/local_product_xml.h"

#include <cerrno>
#include <cwctype>
#include <mutex>

#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "common/folder_probes.h"
#include "common/installed_products.h"
#include "common/path_utils.h"
#include "common/process_probes.h"
#include "common/simple_log.h"
#include "common/xml_document.h"
#include "config/maker_placeholder.h"
#include "platform/clipboard.h"
#include "platform/file_system.h"
#include "platform/package_storage.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"

namespace {

// Resource number of the embedded product document; LoadLocalXml looks it up under the "XML" type.
constexpr int kProductXmlResource = 106;

// Guards g_notifier, because SetProductSeriesNotifier may replace it while LoadLocalXml reads it.
std::mutex g_notifierLock;
ProductSeriesNotifier g_notifier;

std::string Narrow(const std::wstring& text) {
    return WideToUtf8(text);
}

// ReadChildText that keeps the default when the element is missing.
void ReadField(XmlDocument& doc, const wchar_t* name, std::wstring& field) {
    std::wstring value;
    if (ReadChildText(doc, name, value)) {
        field = value;
    }
}

// Restarts the child search with RewindChildren before FindChildElement. A true result leaves the
// document inside the group, so the caller must call Leave before reading more fields of the
// parent.
bool EnterGroup(XmlDocument& doc, const wchar_t* name) {
    doc.RewindChildren();
    return doc.FindChildElement(name) && doc.Enter();
}

// Reads one download-address group. When the group is absent, address keeps its prior values,
// which are empty in a fresh ProductConfig.
void ReadAddress(XmlDocument& doc, const wchar_t* group, DownloadAddress& address) {
    if (EnterGroup(doc, group)) {
        ReadField(doc, L"OnlyUseLocalUrl", address.OnlyUseLocalUrl);
        ReadField(doc, L"Url_Down", address.Url_Down);
        doc.Leave();
    }
}

// Compares one wide character at a time through towlower, so L"%LocalAppData%" matches
// L"%localappdata%". Strings of different lengths never match.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) {
            return false;
        }
    }
    return true;
}

// Collects the Dependent/item elements in document order and appends them to whatever
// config.Dependents already holds.
void ReadDependents(XmlDocument& doc, ProductConfig& config) {
    if (!EnterGroup(doc, L"Dependent")) {
        return;
    }
    doc.RewindChildren();
    while (doc.FindChildElement(L"item")) {
        // If entering an item fails, the loop stops and later items are not read; the outer Leave
        // still runs.
        if (!doc.Enter()) {
            break;
        }
        // A fresh item is made for each element, so a field missing from one item falls back to
        // the DependentItem default (ForceInstall L"true"), not to the previous item's value.
        DependentItem item;
        ReadField(doc, L"ProductID", item.ProductID);
        ReadField(doc, L"ProductName", item.ProductName);
        ReadField(doc, L"ProductExe", item.ProductExe);
        ReadField(doc, L"Url_Down", item.Url_Down);
        ReadField(doc, L"Url_Downx64", item.Url_Downx64);
        ReadField(doc, L"Url_Down_arm64", item.Url_Down_arm64);
        ReadField(doc, L"ForceInstall", item.ForceInstall);
        ReadField(doc, L"ProductArg", item.ProductArg);
        ReadField(doc, L"ProductInstallArg", item.ProductInstallArg);
        ReadField(doc, L"ProductInsCmple", item.ProductInsCmple);
        ReadField(doc, L"ForkInstall", item.ForkInstall);
        // An item is kept only when it has a ProductID and at least one of the three download
        // addresses. Other items are dropped but are still logged below.
        const bool hasAddress = !item.Url_Down.empty() || !item.Url_Downx64.empty() || !item.Url_Down_arm64.empty();
        if (!item.ProductID.empty() && hasAddress) {
            // The id is parsed as decimal by wcstol, so non-numeric text gives 0. Only exactly
            // L"true" maps to 1: a missing element gives 1 through the default, while L"True"
            // gives 0.
            GetTrackReport().SetBindForkFlag(std::wcstol(item.ProductID.c_str(), nullptr, 10),
                                             item.ForceInstall == L"true" ? 1 : 0);
            config.Dependents.push_back(item);
        }
        Log(3, "[INFO] LoadLocalXml, dependent.item pid=[%s].", Narrow(item.ProductID).c_str());
        doc.Leave();
    }
    doc.Leave();
}

// The clipboard itself is read only when Access is exactly L"1" and Keyword is non-empty.
void ReadClipboard(XmlDocument& doc, ProductConfig& config) {
    if (!EnterGroup(doc, L"Clipboard")) {
        return;
    }
    ReadField(doc, L"Access", config.ClipboardAccess);
    if (config.ClipboardAccess == L"1") {
        ReadField(doc, L"Keyword", config.ClipboardKeyword);
        const std::string keyword = Narrow(config.ClipboardKeyword);
        if (!keyword.empty()) {
            const std::string text = GetClipboardText();
            // This is a prefix test on UTF-8 bytes, so case matters. With keyword "abc", clipboard
            // text "abc123" becomes ClipboardParam L"abc123", while "xabc" leaves ClipboardParam
            // unchanged.
            if (text.compare(0, keyword.size(), keyword) == 0) {
                config.ClipboardParam = Utf8ToWide(text);
            }
        }
    }
    doc.Leave();
}

} // namespace

// Replaces any earlier notifier; an empty function turns notification off.
void SetProductSeriesNotifier(ProductSeriesNotifier notifier) {
    std::lock_guard<std::mutex> guard(g_notifierLock);
    g_notifier = std::move(notifier);
}

bool LoadLocalXml(ProductConfig& config) {
    Log(3, "[INFO] LoadLocalXml");
    // A null data pointer means the resource was not found, while a non-null empty span is a
    // resource with no bytes; the two cases are logged differently.
    const auto bytes = FindResource("XML", kProductXmlResource);
    if (bytes.data() == nullptr) {
        Log(1, "[ERROR] LoadLocalXml, find failed!");
        return false;
    }
    if (bytes.empty()) {
        Log(1, "[ERROR] LoadLocalXml, size error!");
        return false;
    }
    // The placeholder is filled in the raw text before parsing, so it can appear anywhere in the
    // document.
    return LoadLocalXmlText(
        FillMakerPlaceholderFromTestSeam(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
        config);
}

// All three failure checks come before any field is assigned, so a false return leaves config as
// it was.
bool LoadLocalXmlText(const std::string& utf8, ProductConfig& config) {
    if (utf8.empty()) {
        Log(1, "[ERROR] LoadLocalXml, size error!");
        return false;
    }
    XmlDocument doc;
    if (!doc.Parse(Utf8ToWide(utf8))) {
        Log(1, "[ERROR] LoadLocalXml err 3");
        return false;
    }
    if (!doc.FindElement(L"Product")) {
        Log(1, "[ERROR] LoadLocalXml, not find product.");
        return false;
    }

    // Each top-level field is read from the children of Product, and a missing element keeps the
    // current value, so the ProductConfig defaults (FoldBottom and PrivacyPost L"1") survive.
    ReadField(doc, L"ProductSkin", config.ProductSkin);
    ReadField(doc, L"ProductBrand", config.ProductBrand);
    ReadField(doc, L"ProductName", config.ProductName);
    ReadField(doc, L"ProductExe", config.ProductExe);
    ReadField(doc, L"ProductArg", config.ProductArg);
    ReadField(doc, L"FoldBottom", config.FoldBottom);
    ReadField(doc, L"ProductInstallArg", config.ProductInstallArg);
    ReadField(doc, L"ProductInsCmple", config.ProductInsCmple);
    ReadField(doc, L"CustomInstallPath", config.CustomInstallPath);
    ReadField(doc, L"PrivacyPost", config.PrivacyPost);
    ReadField(doc, L"IsAllowInstallAdminPath", config.IsAllowInstallAdminPath);
    // ServerHost starts from kDefaultServerHost so that a document without the element still gets
    // the built-in host. The track report is told only when the result is non-empty.
    std::wstring serverHost = kDefaultServerHost;
    ReadField(doc, L"ServerHost", serverHost);
    config.ServerHost = WithSlash(serverHost);
    if (!config.ServerHost.empty()) {
        GetTrackReport().SetServerHost(config.ServerHost);
    }

    // ProductBrand must already be read here, because it names the folder. When no folder
    // qualifies, DownloadFolder is empty and RunConfigPath below is a bare file name.
    config.DownloadFolder = GetDownloadFolder(config.ProductBrand, true);
    Log(3, "[INFO] config folder=[%s].", Narrow(config.DownloadFolder).c_str());
    ReadField(doc, L"ProductID", config.ProductID);
    // ProductID is read just before this line. Example: folder L"D:/B/Download/" and id L"123"
    // give L"D:/B/Download/ZEL_DOWNTASK_123.xml".
    config.RunConfigPath = config.DownloadFolder + L"ZEL_DOWNTASK_" + config.ProductID + L".xml";
    ReadField(doc, L"AppID", config.AppID);
    ReadField(doc, L"Channel", config.Channel);

    ReadAddress(doc, L"Downurl", config.Downurl);
    // The arm64 group is read only when IsArm64Machine is true, and the x64 group only when
    // IsWow64 is true; otherwise those addresses stay empty.
    if (IsArm64Machine()) {
        ReadAddress(doc, L"Downurl_arm64", config.Downurl_arm64);
    }
    if (IsWow64()) {
        ReadAddress(doc, L"Downurl_x64", config.Downurl_x64);
    }
    ReadField(doc, L"InstallTime", config.InstallTime);
    if (EnterGroup(doc, L"Installurl")) {
        ReadField(doc, L"OnlyUseLocalUrl", config.Installurl_OnlyUseLocalUrl);
        ReadField(doc, L"Url_Install", config.Url_Install);
        doc.Leave();
    }
    ReadField(doc, L"Url_License", config.Url_License);
    // Unlike the other fields, an empty value is replaced too, so both a missing and an empty
    // Url_License give kDefaultLicenseUrl.
    if (config.Url_License.empty()) {
        config.Url_License = kDefaultLicenseUrl;
    }
    ReadField(doc, L"UserAgreementUrl", config.UserAgreementUrl);
    ReadField(doc, L"PrivacyAgreementUrl", config.PrivacyAgreementUrl);
    ReadField(doc, L"Languages", config.Languages);
    ReadField(doc, L"Dotnetminver", config.Dotnetminver);
    ReadField(doc, L"Dotneturl", config.Dotneturl);
    ReadField(doc, L"AgreeUserLicense", config.AgreeUserLicense);
    ReadField(doc, L"StartupProduct", config.StartupProduct);
    ReadField(doc, L"Url_Jump", config.Url_Jump);
    ReadField(doc, L"InstallErrorUrl", config.InstallErrorUrl);
    ReadField(doc, L"InstallSalvageTitle", config.InstallSalvageTitle);
    ReadField(doc, L"InstallSalvageContent", config.InstallSalvageContent);
    ReadField(doc, L"NotSupportWin32", config.NotSupportWin32);
    ReadField(doc, L"SceneCode", config.SceneCode);
    ReadField(doc, L"BannerImg", config.BannerImg);
    ReadField(doc, L"AllowRunTimeInstall", config.AllowRunTimeInstall);

    // The two groups are read after all top-level fields; each one enters and leaves its own
    // element.
    ReadDependents(doc, config);
    ReadClipboard(doc, config);

    WriteChannelRegistration(config.ProductID, config.AppID, config.Channel);
    const std::wstring base = GetInstallBasePath(config);
    // An InstallBase already in config is kept when no base is found.
    if (!base.empty()) {
        config.InstallBase = base;
    }
    // The client sign is fetched or created per brand; it serves both as a report field and as the
    // notifier's second argument.
    const std::wstring clientSign = GetOrCreateClientSign(config.ProductBrand);
    SetReportField("product_id", config.ProductID);
    SetReportField("client_sign", clientSign);
    SetReportField("channel", config.Channel);
    // defchannel comes from ReadDefaultChannel, not from the document.
    SetReportField("defchannel", ReadDefaultChannel());
    SetReportField("scene_code", config.SceneCode);

    // The notifier is copied under the lock and called after the lock is released. A notifier that
    // calls SetProductSeriesNotifier therefore cannot deadlock on the non-recursive mutex, and a
    // concurrent replacement cannot destroy the function while it runs.
    ProductSeriesNotifier notifier;
    {
        std::lock_guard<std::mutex> guard(g_notifierLock);
        notifier = g_notifier;
    }
    if (notifier) {
        notifier(config.ProductID, clientSign);
    }
    return true;
}

// sub example: brand L"B" gives L"B/Download/", and an empty brand gives L"Download/".
std::wstring GetDownloadFolder(const std::wstring& brand, bool searchExisting) {
    const std::wstring sub = brand.empty() ? L"Download/" : brand + L"/Download/";
    const std::vector<std::wstring> drives = ListFixedDrives();
    std::wstring folder;
    // The first drive in ListFixedDrives order that already holds sub and passes IsTrustedFolder
    // wins. Folders that fail the check are skipped, not changed.
    if (searchExisting) {
        for (const std::wstring& drive : drives) {
            const std::wstring candidate = WithSlash(drive) + sub;
            if (!IsDirectory(Narrow(candidate))) {
                continue;
            }
            // Packages are run as root from here: a folder another user can change is not used.
            if (!IsTrustedFolder(Narrow(candidate))) {
                Log(2, "[WARN] download folder=[%s] is not root's alone, not used.", Narrow(candidate).c_str());
                continue;
            }
            folder = candidate;
            break;
        }
    }
    // Otherwise the drive with the most free space is picked. The comparison is strict, so a tie
    // keeps the earlier drive: free sizes 50, 80, 80 pick the second drive.
    if (folder.empty() && !drives.empty()) {
        std::wstring best = drives.front();
        std::uint64_t bestFree = GetFreeDiskSpace(best);
        for (const std::wstring& drive : drives) {
            const std::uint64_t free = GetFreeDiskSpace(drive);
            if (free > bestFree) {
                best = drive;
                bestFree = free;
            }
        }
        // Both sides go through WithSlash so they compare in the same form. On the system drive,
        // the brand's public documents subfolder is used instead of a folder at the drive root.
        if (WithSlash(best) == WithSlash(GetSystemDrive())) {
            folder = GetPublicDocsSubDir(brand.empty() ? L"Quillmark" : brand);
        } else {
            folder = WithSlash(best) + sub;
            // A failed creation is only logged; the trust check and the usable test below decide
            // whether the folder is kept.
            if (!CreateDirPath(folder)) {
                Log(1, "[ERROR] create folder=[%s] failed!", Narrow(folder).c_str());
            }
            if (!IsTrustedFolder(Narrow(folder))) {
                Log(2, "[WARN] download folder=[%s] is not root's alone, not used.", Narrow(folder).c_str());
                folder.clear();
            }
        }
    }
    // Every fallback must be root's alone as well: the folder beside the program
    // may be in the desktop user's home (a program started from their downloads).
    const auto usable = [](const std::wstring& candidate) {
        return !candidate.empty() && IsFolderWritable(candidate) && IsTrustedFolder(Narrow(candidate));
    };
    // Candidates are tried in this order: the current choice, then the brand subfolder beside the
    // executable, then the temporary one. Each must be non-empty, writable and trusted, and errno
    // is logged as the probes left it.
    if (!usable(folder)) {
        Log(2, "[WARN] get default folder=[%s] failed, err=[%d].", Narrow(folder).c_str(), errno);
        folder = GetExeSubDir(brand.empty() ? L"Quillmark" : brand);
        if (!usable(folder)) {
            Log(2, "[WARN] get exe folder=[%s] failed, err=[%d].", Narrow(folder).c_str(), errno);
            folder = GetTempSubDir(brand.empty() ? L"Quillmark" : brand);
            if (!usable(folder)) {
                Log(1, "[ERROR] get temp folder=[%s] failed! err=[%d].", Narrow(folder).c_str(), errno);
                // When no candidate qualifies, the caller gets an empty folder.
                folder.clear();
            }
        }
    }
    return folder;
}

std::wstring GetInstallBasePath(const ProductConfig& config, const std::wstring& serverCustomInstallPath) {
    std::wstring value = serverCustomInstallPath.empty() ? config.CustomInstallPath : serverCustomInstallPath;
    if (!value.empty()) {
        // The exact token, in any letter case, becomes the desktop user's local application data
        // folder. Any other value is kept only when its drive is found and is a directory.
        if (EqualsNoCase(value, L"%localappdata%")) {
            value = GetShellUserLocalAppData();
        } else {
            const std::wstring drive = GetDriveOfPath(value);
            if (drive.empty() || !IsDirectory(Narrow(drive))) {
                value.clear();
            }
        }
    }
    // As a last resort, the recorded install path is cut just after the slash before the brand,
    // with ProductID parsed by wcstol. Brand L"B" and installed L"C:/Apps/B/bin/app.exe" give
    // L"C:/Apps/". An empty brand, or no L"/B/" in the path, leaves the value empty.
    if (value.empty()) {
        const std::wstring installed =
            GetInstallPath(config.ProductBrand, static_cast<int>(std::wcstol(config.ProductID.c_str(), nullptr, 10)));
        const std::wstring marker = L"/" + config.ProductBrand + L"/";
        const auto pos = config.ProductBrand.empty() ? std::wstring::npos : installed.find(marker);
        if (pos != std::wstring::npos) {
            value = installed.substr(0, pos + 1);
        }
    }
    return value;
}
