// Desktop launcher files in the XDG desktop folder.
#include "common/desktop_shortcut.h"

#include "common/folder_probes.h"
#include "common/simple_log.h"
#include "platform/text_convert.h"
#include "platform/user_folders.h"
#include "platform/user_home.h"

namespace {

const char kEntryExtension[] = ".desktop";

// Line ends or other control characters would break the entry's one-line fields.
bool IsSingleLine(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// A string value: backslashes doubled.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

// One Exec argument in double quotes with ", `, $ and \ escaped and % doubled, then
// escaped again as a string value.
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted.push_back('"');
    return EscapeValue(quoted);
}

} // namespace

std::string BuildDesktopEntry(const std::string& name, const std::string& target, const std::string& folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeValue(name) +
           "\n"
           "Exec=pkexec " +
           QuoteExecArgument(target) +
           "\n"
           "Path=" +
           EscapeValue(folder) +
           "\n"
           "Terminal=false\n";
}

bool CreateDesktopShortcut(const std::wstring& name, const std::wstring& folder) {
    const std::string desktop = GetDesktopUserDesktopFolder();
    const std::string narrowName = WideToUtf8(name);
    std::string narrowFolder = WideToUtf8(folder);
    while (narrowFolder.size() > 1 && narrowFolder.back() == '/') {
        narrowFolder.pop_back();
    }
    if (desktop.empty() || narrowName.empty() || narrowName.find('/') != std::string::npos ||
        !IsSingleLine(narrowName) || !IsSingleLine(narrowFolder)) {
        Log(1, "[ERROR] CreateDesktopShortcut, invalid name=[%s] or folder=[%s].", narrowName.c_str(),
            narrowFolder.c_str());
        return false;
    }
    const std::string path = desktop + narrowName + kEntryExtension;
    const std::string entry = BuildDesktopEntry(narrowName, narrowFolder + "/" + narrowName, narrowFolder);
    // Written into the user's own desktop folder and given to the user, never through a link.
    if (!CUserHome::ForDesktopUser().WriteFile(path, entry, 0755)) {
        Log(1, "[ERROR] CreateDesktopShortcut, cannot write=[%s].", path.c_str());
        return false;
    }
    return true;
}

bool DeleteOwnDesktopShortcut() {
    const std::string desktop = GetDesktopUserDesktopFolder();
    const std::string title = WideToUtf8(GetModuleFileTitle());
    if (desktop.empty() || title.empty()) {
        return false;
    }
    return CUserHome::ForDesktopUser().RemoveFile(desktop + title + kEntryExtension);
}
