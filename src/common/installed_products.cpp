// Installed-product detection over the maker's registry keys and the uninstall entries.
#include "common/installed_products.h"

#include <algorithm>
#include <mutex>

#include "common/client_identity.h"
#include "common/simple_log.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace {

// Only the first 255 characters of InstallInfo are looked at, so the test below passes exactly
// when InstallInfo is non-empty.
constexpr std::size_t kMaxInstallInfoLength = 255;
const wchar_t kAtelierKey[] = L"Software\\Quillmark\\Quillmark Atelier";
const wchar_t kUninstallKey64[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kUninstallKey32[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The lock guards only g_provider; RelatedProductIds copies it under the lock and calls the copy
// outside it, so a provider swapped meanwhile is not destroyed mid-call and a slow provider does
// not block SetRelatedProductIdsProvider.
std::mutex g_providerLock;
RelatedProductIdsProvider g_provider;

std::vector<int> RelatedProductIds(int productId, const std::wstring& clientSign) {
    RelatedProductIdsProvider provider;
    {
        std::lock_guard<std::mutex> guard(g_providerLock);
        provider = g_provider;
    }
    return provider ? provider(productId, clientSign) : std::vector<int>();
}

const char* ViewName(RegistryView view) {
    return view == RegistryView::Native64 ? "64bit" : "32bit";
}

// Empty both when no product matches and when the matching subkey has no non-empty valueName,
// since value starts empty and is only written when a text is found.
std::wstring ReadMachineValue(int productId, const std::wstring& maker, const wchar_t* valueName) {
    std::wstring value;
    return GetProductInstalledWithKey(RegistryRoot::LocalMachine, productId, maker, valueName, value) ? value
                                                                                                      : std::wstring();
}

// False for an empty path and for a directory; the wide path is turned into UTF-8 for the
// file-system calls.
bool IsExistingFile(const std::wstring& path) {
    const std::string narrow = WideToUtf8(path);
    return !path.empty() && PathExists(narrow) && !IsDirectory(narrow);
}

} // namespace

void SetRelatedProductIdsProvider(RelatedProductIdsProvider provider) {
    std::lock_guard<std::mutex> guard(g_providerLock);
    g_provider = std::move(provider);
}

bool GetProductInstalledWithKeyEx(const std::wstring& makerKey, const std::wstring& valueName, std::wstring& value,
                                  RegistryView view, const std::vector<int>& productIds, RegistryRoot root) {
    if (!CRegistry::KeyExists(root, makerKey, view)) {
        return false;
    }
    // Subkey names are joined under makerKey with a backslash, e.g. "Software\Quillmark" and
    // "Editor" give "Software\Quillmark\Editor".
    for (const std::wstring& name : CRegistry::EnumSubKeys(root, makerKey, view)) {
        const std::wstring subkey = makerKey + L"\\" + name;
        std::uint32_t pid = 0;
        // A subkey without a DWORD PID cannot belong to any product and is passed over.
        if (!CRegistry::ReadDword(root, subkey, L"PID", view, pid)) {
            continue;
        }
        const int id = static_cast<int>(pid);
        if (std::find(productIds.begin(), productIds.end(), id) == productIds.end()) {
            continue;
        }
        Log(3, "[INFO] GetProductInstalledWithKeyEx, found matched pid=[%d], subkey=[%s], view=[%s].", id,
            WideToUtf8(name).c_str(), ViewName(view));
        std::wstring installInfo;
        if (!CRegistry::ReadString(root, subkey, L"InstallInfo", view, installInfo) ||
            installInfo.substr(0, kMaxInstallInfoLength).empty()) {
            continue; // an unfinished install does not count
        }
        std::wstring text;
        // True is returned even when valueName is missing, so a found product can leave value
        // untouched.
        if (CRegistry::ReadString(root, subkey, valueName, view, text) && !text.empty()) {
            value = text;
        }
        return true;
    }
    return false;
}

bool GetProductInstalledWithKey(RegistryRoot root, int productId, const std::wstring& maker,
                                const std::wstring& valueName, std::wstring& value) {
    const std::wstring clientSign = GetOrCreateClientSign(maker);
    std::vector<int> ids = RelatedProductIds(productId, clientSign);
    // Without related ids the product's own id is the only one searched.
    if (ids.empty()) {
        ids.push_back(productId);
    }
    const std::wstring makerKey = L"Software\\" + maker;
    Log(3, "[INFO] GetProductInstalledWithKey, try 64-bit registry view first, product_id=[%d]", productId);
    // A match in the 64-bit view ends the search, so a 32-bit entry of the same product is never
    // read, even when the 64-bit one lacks valueName.
    if (GetProductInstalledWithKeyEx(makerKey, valueName, value, RegistryView::Native64, ids, root)) {
        Log(3, "[INFO] GetProductInstalledWithKey, found in 64-bit view, product_id=[%d]", productId);
        return true;
    }
    Log(3, "[INFO] GetProductInstalledWithKey, try 32-bit registry view, product_id=[%d]", productId);
    if (GetProductInstalledWithKeyEx(makerKey, valueName, value, RegistryView::Wow32, ids, root)) {
        Log(3, "[INFO] GetProductInstalledWithKey, found in 32-bit view, product_id=[%d]", productId);
        return true;
    }
    Log(2, "[WARN] GetProductInstalledWithKey, not found in both views, product_id=[%d]", productId);
    return false;
}

bool IsProductInstalled(const std::wstring& maker, int productId) {
    std::wstring ignored;
    // valueName does not matter here; only whether a matching subkey exists is used.
    return GetProductInstalledWithKey(RegistryRoot::LocalMachine, productId, maker, L"Version", ignored);
}

std::wstring GetInstalledVersion(const std::wstring& maker, int productId) {
    return ReadMachineValue(productId, maker, L"Version");
}

std::wstring GetInstallName(const std::wstring& maker, int productId) {
    return ReadMachineValue(productId, maker, L"InstallName");
}

std::wstring GetInstallPath(const std::wstring& maker, int productId) {
    return ReadMachineValue(productId, maker, L"InstallPath");
}

std::wstring GetUninstallVersion(const std::wstring& pid) {
    const struct {
        const wchar_t* key;
        RegistryView view;
    } places[] = {{kUninstallKey64, RegistryView::Native64}, {kUninstallKey32, RegistryView::Wow32}};
    for (const auto& place : places) {
        for (const std::wstring& name : CRegistry::EnumSubKeys(RegistryRoot::LocalMachine, place.key, place.view)) {
            const std::wstring subkey = std::wstring(place.key) + L"\\" + name;
            std::wstring entryPid;
            std::wstring version;
            // Unlike the maker keys, PID here is a string compared exactly; a matching entry
            // without Version does not end the search.
            if (CRegistry::ReadString(RegistryRoot::LocalMachine, subkey, L"PID", place.view, entryPid) &&
                entryPid == pid &&
                CRegistry::ReadString(RegistryRoot::LocalMachine, subkey, L"Version", place.view, version)) {
                return version;
            }
        }
    }
    return {};
}

std::wstring GetAtelierInstallName() {
    std::wstring name;
    for (RegistryView view : {RegistryView::Native64, RegistryView::Wow32}) {
        // For each view the key is created before it is read; a view without InstallName keeps the
        // name found so far.
        CRegistry::CreateKey(RegistryRoot::LocalMachine, kAtelierKey, view);
        std::wstring text;
        if (!CRegistry::ReadString(RegistryRoot::LocalMachine, kAtelierKey, L"InstallName", view, text)) {
            continue;
        }
        name = text;
        // Example: the 64-bit view names a missing file and the 32-bit view names another, so the
        // 32-bit name is returned whether or not its file exists.
        if (IsExistingFile(name)) {
            break;
        }
    }
    return name;
}

bool IsAtelierInstalled() {
    // Needed because GetAtelierInstallName can return a name whose file does not exist.
    return IsExistingFile(GetAtelierInstallName());
}
