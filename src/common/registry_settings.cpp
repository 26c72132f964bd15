// Registry settings on the registry store.
#include "common/registry_settings.h"

#include "platform/registry.h"

namespace {

// User DWORDs and the browser version go through the 32-bit view; SetCompatibilityLayer picks its
// views itself.
constexpr auto kView = RegistryView::Wow32;
constexpr std::size_t kMaxLayerLength = 50;
const wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers\\";
const wchar_t kBrowserKey[] = L"Software\\Microsoft\\Internet Explorer";

} // namespace

std::uint32_t ReadUserDword(const std::wstring& subkey, const std::wstring& name) {
    std::uint32_t value = 0;
    // A failed read yields 0, so a stored 0 and a missing value cannot be told apart.
    return CRegistry::ReadDword(RegistryRoot::CurrentUser, subkey, name, kView, value) ? value : 0;
}

bool WriteUserDword(const std::wstring& subkey, const std::wstring& name, std::uint32_t value) {
    return CRegistry::WriteDword(RegistryRoot::CurrentUser, subkey, name, value, kView);
}

void SetCompatibilityLayer(const std::wstring& layer, const std::wstring& executablePath) {
    // substr clamps its count, so a layer shorter than 50 characters is kept whole.
    const std::wstring text = layer.substr(0, kMaxLayerLength);
    for (RegistryView view : {RegistryView::Native64, RegistryView::Wow32}) {
        // The value name is the executable path. Write results are ignored, so a failure in one
        // view does not stop the other, and the caller is not told of it.
        CRegistry::WriteString(RegistryRoot::LocalMachine, kLayersKey, executablePath, text, view);
    }
}

std::wstring GetIeVersion() {
    std::wstring version;
    // A read failure and a stored empty string both give "-".
    if (!CRegistry::ReadString(RegistryRoot::LocalMachine, kBrowserKey, L"Version", kView, version) ||
        version.empty()) {
        return L"-";
    }
    return version;
}
