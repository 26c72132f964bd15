// Client identity and channel registration in the registry store.
#include "common/client_identity.h"

#include "common/uuid_generator.h"
#include "platform/registry.h"
#include "platform/text_convert.h"

namespace {

constexpr auto kMachine = RegistryRoot::LocalMachine;
constexpr auto kUser = RegistryRoot::CurrentUser;
// Every read and write in this file uses the 32-bit registry view.
constexpr auto kView = RegistryView::Wow32;
constexpr std::size_t kMaxSignLength = 50;
constexpr std::size_t kMaxChannelLength = 50;
const wchar_t kChannelKey[] = L"Software\\ZumCX\\";

std::wstring VireoKey(const std::wstring& maker) {
    return L"Software\\" + maker + L"\\" + maker + L" Vireo\\";
}
std::wstring ZumKey(const std::wstring& maker) {
    return L"Software\\" + maker + L"\\ZUM\\";
}

bool ReadSign(RegistryRoot root, const std::wstring& key, std::wstring& sign) {
    std::wstring text;
    // A missing or empty value counts as absent, and a found value is cut to its first 50
    // characters.
    if (!CRegistry::ReadString(root, key, L"ClientSign", kView, text) || text.empty()) {
        return false;
    }
    sign = text.substr(0, kMaxSignLength);
    return true;
}

} // namespace

std::wstring GetClientSign(const std::wstring& maker) {
    std::wstring sign;
    // The current user's key is created before the reads, and its result is not checked; the
    // lookup stops at the first of the three keys that holds a value.
    CRegistry::CreateKey(kUser, VireoKey(maker), kView);
    if (ReadSign(kUser, VireoKey(maker), sign) || ReadSign(kMachine, VireoKey(maker), sign) ||
        ReadSign(kMachine, ZumKey(maker), sign)) {
        return sign;
    }
    return {};
}

std::wstring GetOrCreateClientSign(const std::wstring& maker) {
    std::wstring sign = GetClientSign(maker);
    if (!sign.empty()) {
        return sign;
    }
    sign = L"{" + Utf8ToWide(MakeUuidText()) + L"G}";
    // The identity is written to both local-machine keys so that a later GetClientSign finds it
    // whichever of the two it reaches; the write results are not checked.
    CRegistry::WriteString(kMachine, VireoKey(maker), L"ClientSign", sign, kView);
    CRegistry::WriteString(kMachine, ZumKey(maker), L"ClientSign", sign, kView);
    return sign;
}

void WriteChannelRegistration(const std::wstring& fallbackName, const std::wstring& valueName,
                              const std::wstring& channel) {
    if (!CRegistry::CreateKey(kMachine, kChannelKey, kView)) {
        return;
    }
    std::wstring first;
    // The unnamed default value is written only when it is absent or empty, so the first channel
    // ever recorded stays there, while the named value is overwritten on every call.
    if (!CRegistry::ReadString(kMachine, kChannelKey, L"", kView, first) || first.empty()) {
        CRegistry::WriteString(kMachine, kChannelKey, L"", channel, kView);
    }
    CRegistry::WriteString(kMachine, kChannelKey, valueName.empty() ? fallbackName : valueName, channel, kView);
}

std::wstring ReadDefaultChannel() {
    std::wstring channel;
    if (!CRegistry::ReadString(kMachine, kChannelKey, L"", kView, channel)) {
        return {};
    }
    // The same 50-character cap as the client sign.
    return channel.substr(0, kMaxChannelLength);
}
