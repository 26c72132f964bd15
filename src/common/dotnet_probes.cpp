// .NET Framework registry probes over the registry store.
#include "common/dotnet_probes.h"

#include <cwchar>

#include "common/process_probes.h"
#include "platform/registry.h"

namespace {

constexpr auto kMachine = RegistryRoot::LocalMachine;
constexpr auto kView = RegistryView::Wow32;
const wchar_t kFrameworkKey[] = L"SOFTWARE\\Microsoft\\.NETFramework\\";
const wchar_t kNdpKey[] = L"Software\\Microsoft\\NET Framework Setup\\NDP";

// The number at text[at...]; 0 when there is no digit there. at moves past it.
int ReadNumber(const std::wstring& text, std::size_t& at) {
    // Digits are read from at until the first non-digit, where at stops; once the value passes
    // 100000 it returns -1, so a long digit run cannot overflow int.
    int value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        value = value * 10 + (text[at] - L'0');
        if (value > 100000) {
            return -1;
        }
        ++at;
    }
    return value;
}

// Major before the first ".", minor after it (0 when missing).
void SplitMajorMinor(const std::wstring& text, int& major, int& minor) {
    std::size_t at = 0;
    major = ReadNumber(text, at);
    minor = 0;
    // For example, "4.8.03761" gives 4 and 8, and "4" gives 4 and 0.
    const std::size_t dot = text.find(L'.');
    if (dot != std::wstring::npos) {
        at = dot + 1;
        minor = ReadNumber(text, at);
    }
}

bool Satisfies(int entryMajor, int entryMinor, int wantedMajor, int wantedMinor) {
    // For example, entry 3.5 satisfies wanted 2.0, 3.0 and 3.5, but not 3.6 or 4.0; entry 4.8
    // satisfies only wanted 4.0 through 4.8.
    if (entryMajor == 2 || entryMajor == 3) {
        return wantedMajor < entryMajor || (wantedMajor == entryMajor && entryMinor >= wantedMinor);
    }
    return entryMajor == 4 && wantedMajor == 4 && entryMinor >= wantedMinor;
}

} // namespace

bool IsNet2Installed() {
    // Either policy key name counts as version 2 being present.
    const bool policy = CRegistry::KeyExists(kMachine, std::wstring(kFrameworkKey) + L"policy\\v2.0", kView) ||
                        CRegistry::KeyExists(kMachine, std::wstring(kFrameworkKey) + L"policy\\v2.0.50727", kView);
    std::wstring installRoot;
    return policy && CRegistry::ReadString(kMachine, kFrameworkKey, L"InstallRoot", kView, installRoot) &&
           !installRoot.empty();
}

bool RunNetCheck(const std::wstring& commandLine) {
    if (commandLine.empty() || !IsNet2Installed()) {
        return false;
    }
    std::uint32_t noGui = 0;
    const bool wasOn = CRegistry::ReadDword(kMachine, kFrameworkKey, L"NoGuiFromShim", kView, noGui) && noGui != 0;
    // The value is set only when it was not already on, and only in that case removed afterwards,
    // so a value that was found on is left untouched.
    if (!wasOn) {
        CRegistry::WriteDword(kMachine, kFrameworkKey, L"NoGuiFromShim", 1, kView);
    }
    const bool result = RunHidden(commandLine);
    if (!wasOn) {
        CRegistry::DeleteValue(kMachine, kFrameworkKey, L"NoGuiFromShim", kView);
    }
    return result;
}

bool IsNetVersionInstalled(const std::wstring& version) {
    int wantedMajor = 0;
    int wantedMinor = 0;
    SplitMajorMinor(version, wantedMajor, wantedMinor);
    if (wantedMajor < 2 || wantedMajor > 4) {
        return false;
    }
    for (const std::wstring& name : CRegistry::EnumSubKeys(kMachine, kNdpKey, kView)) {
        if (name.size() < 2 || name[0] != L'v') {
            continue;
        }
        std::size_t at = 1;
        const int entryMajor = ReadNumber(name, at);
        // The key name must be "v" and a major of 2 to 4 that ends the name or is followed by ".":
        // "v4" and "v3.5" pass, while "vX", "v40" and "v4Client" are skipped.
        if (at == 1 || (at < name.size() && name[at] != L'.') || entryMajor < 2 || entryMajor > 4) {
            continue;
        }
        std::wstring key = std::wstring(kNdpKey) + L"\\" + name;
        if (entryMajor == 4) {
            key += L"\\Full";
        }
        std::uint32_t install = 0;
        std::wstring entryVersion;
        if (!CRegistry::ReadDword(kMachine, key, L"Install", kView, install) || install != 1 ||
            !CRegistry::ReadString(kMachine, key, L"Version", kView, entryVersion)) {
            continue;
        }
        int versionMajor = 0;
        int entryMinor = 0;
        // The minor is taken from the entry's Version value, not the key name; v3.5 with Version
        // "3.5.30729" gives minor 5.
        SplitMajorMinor(entryVersion, versionMajor, entryMinor);
        if (Satisfies(entryMajor, entryMinor, wantedMajor, wantedMinor)) {
            return true;
        }
    }
    return false;
}
