// The host information file for the companion installer.
#include "analytics/events/host_info_file.h"

#include "common/simple_log.h"
#include "common/text_probes.h"
#include "common/version_text.h"
#include "platform/file_system.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"

namespace {

// Appends one "name":"value" member. The closing quote is followed by a comma unless last is true,
// so the object stays valid JSON only when the final member alone passes true.
void AppendMember(std::wstring& text, const wchar_t* name, const std::wstring& value, bool last) {
    text += L'"';
    text += name;
    text += L"\":\"";
    for (wchar_t c : value) {
        if (c == L'"' || c == L'\\') {
            text += L'\\';
            text += c;
        } else if (c < 0x20) {
            // A raw control character is not allowed inside a JSON string.
            static const wchar_t hex[] = L"0123456789abcdef";
            text += L"\\u00";
            text += hex[(c >> 4) & 15];
            text += hex[c & 15];
        } else {
            text += c;
        }
    }
    text += last ? L"\"" : L"\",";
}

} // namespace

std::wstring HostInfoText(const HostInfo& info) {
    std::wstring text = L"{";
    AppendMember(text, L"product_id", info.productId, false);
    AppendMember(text, L"prodcutver", info.hostVersion, false);
    AppendMember(text, L"zelversion", info.ownVersion, false);
    AppendMember(text, L"selectlang", info.selectLang, true);
    text += L"}";
    return text;
}

std::wstring WriteHostInfoFile(const HostInfo& info) {
    const std::string folder = CPlatformPaths::TempFolder();
    // The name changes only once per second, so two writes in the same second share one path and
    // the later file replaces the earlier one.
    const std::string path = folder + "zel_fork_atl_" + WideToUtf8(GetTimeText()) + ".txt";
    const std::wstring text = HostInfoText(info);
    Log(3, "[INFO] host info path=[%s]", path.c_str());
    Log(3, "[INFO] host info=[%s]", WideToUtf8(text).c_str());
    // With no temporary folder nothing is written, but the folder-less path is still returned.
    if (folder.empty()) {
        Log(1, "[ERROR] host info, no temporary folder.");
    } else if (!WriteFileAtomically(path, WideToUtf16Le(text), 0600)) {
        Log(1, "[ERROR] host info, cannot write=[%s]", path.c_str());
    }
    return Utf8ToWide(path);
}

std::wstring WriteHostInfoFile(const std::wstring& productId, const std::wstring& hostVersion,
                               const std::wstring& selectLang) {
    // Fields are given in the struct's order, with the own version read here.
    return WriteHostInfoFile(HostInfo{productId, hostVersion, GetOwnVersionText(), selectLang});
}
