// The host information file for the companion installer.
#include "analytics/events/host_info_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/simple_log.h"
#include "common/text_probes.h"
#include "common/version_text.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/platform_paths.h"
#include "platform/random_source.h"
#include "platform/text_convert.h"

namespace {

void AppendMember(std::wstring& text, const wchar_t* name, const std::wstring& value, bool last) {
    text += L'"';
    text += name;
    text += L"\":\"";
    for (wchar_t c : value) {
        if (c == L'"' || c == L'\\') {
            text += L'\\';
        }
        text += c;
    }
    text += last ? L"\"" : L"\",";
}

// A fresh name beside path for the new file.
std::string TemporaryNameFor(const std::string& path) {
    std::uint32_t random = 0;
    FillRandomBytes(&random, sizeof(random));
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), ".%08x", static_cast<unsigned>(random));
    return path + suffix + ".tmp";
}

bool WriteNewFile(const std::string& path, const std::string& bytes) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string temp = TemporaryNameFor(path);
        CFileStream file;
        int error = 0;
        if (!file.CreateNew(temp, 0600, error)) {
            if (error == EEXIST) {
                continue;
            }
            Log(1, "[ERROR] host info, cannot create=[%s] errno=[%d]", temp.c_str(), error);
            return false;
        }
        const bool written = file.WriteAll(bytes.data(), bytes.size(), error);
        file.Close();
        if (!written || !RenameFile(temp, path)) {
            Log(1, "[ERROR] host info, cannot write=[%s] errno=[%d]", path.c_str(), written ? errno : error);
            RemoveFile(temp);
            return false;
        }
        return true;
    }
    return false;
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
    const std::string path = folder + "zel_fork_atl_" + WideToUtf8(GetTimeText()) + ".txt";
    const std::wstring text = HostInfoText(info);
    Log(3, "[INFO] host info path=[%s]", path.c_str());
    Log(3, "[INFO] host info=[%s]", WideToUtf8(text).c_str());
    if (folder.empty()) {
        Log(1, "[ERROR] host info, no temporary folder.");
    } else {
        WriteNewFile(path, WideToUtf16Le(text));
    }
    return Utf8ToWide(path);
}

std::wstring WriteHostInfoFile(const std::wstring& productId, const std::wstring& hostVersion,
                               const std::wstring& selectLang) {
    return WriteHostInfoFile(HostInfo{productId, hostVersion, GetOwnVersionText(), selectLang});
}
