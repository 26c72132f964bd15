// The verified installer run: open, check, hash and execute one descriptor.
#include "install/installer_process.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/md5.h"
#include "common/simple_log.h"
#include "platform/command_line.h"
#include "platform/executable_package.h"
#include "platform/text_convert.h"

namespace {

// Only the ASCII letters a to z change; every other byte, including those of multi-byte UTF-8
// text, passes through, so "ab1é" becomes "AB1é".
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Cuts spaces, tabs, carriage returns and line feeds at both ends; text made only of these, or
// empty text, gives an empty string instead of a substr taken from npos.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> CInstallerProcess::ParseDigestList(const std::wstring& md5List) {
    std::vector<std::string> digests;
    const std::string list = WideToUtf8(md5List);
    std::size_t start = 0;
    // The loop runs once past the last comma so the final entry is read: " a1b2c3, ,x,d4e5 "
    // yields "A1B2C3" and "D4E5"; the blank and one-letter entries fall under the size test, and
    // an empty list yields no digest at all.
    while (start <= list.size()) {
        // Without a further comma, find gives npos, which min turns into the list's end so the
        // last entry is cut at the right place.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string entry = UpperAscii(Trimmed(list.substr(start, comma - start)));
        if (entry.size() > 3) {
            digests.push_back(entry);
        }
        start = comma + 1;
    }
    return digests;
}

std::vector<std::string> CInstallerProcess::BuildArguments(const std::wstring& packagePath,
                                                           const std::wstring& parameters) {
    std::vector<std::string> argv = {WideToUtf8(packagePath)};
    for (const std::wstring& argument : SplitCommandLine(parameters)) {
        argv.push_back(WideToUtf8(argument));
    }
    return argv;
}

int CInstallerProcess::Run(const std::wstring& packagePath, const std::wstring& md5List, const std::wstring& parameters,
                           bool* digestMismatch) {
    if (digestMismatch != nullptr) {
        *digestMismatch = false;
    }
    const std::string path = WideToUtf8(packagePath);
    CExecutablePackage package;
    int error = 0;
    // An empty path fails before Open is tried, so the logged error stays 0.
    if (path.empty() || !package.Open(path, error)) {
        Log(1, "[ERROR] RunExe failed! err=[%d]", error);
        return kNotStarted;
    }
    const std::vector<std::string> digests = ParseDigestList(md5List);
    if (!digests.empty()) {
        CMd5 md5;
        // Hashing streams through the same package object that runs below, so nothing opens the
        // path again between the digest check and the start.
        if (!package.ReadAll([&md5](const void* data, std::size_t size) { md5.Update(data, size); }, error)) {
            Log(1, "[ERROR] RunExe failed! package=[%s] cannot be read, err=[%d]", path.c_str(), error);
            return kNotStarted;
        }
        const std::array<std::uint8_t, 16> bytes = md5.Final();
        // Both sides are upper-case hex, so a list written in lower case still matches; the 16
        // digest bytes give 32 characters.
        const std::string digest = UpperAscii(HexOfBytes(bytes.data(), bytes.size()));
        bool matched = false;
        for (const std::string& expected : digests) {
            matched = matched || expected == digest;
        }
        if (!matched) {
            Log(1, "[ERROR] RunExe refused package=[%s]: md5=[%s] is not in the expected list=[%s]", path.c_str(),
                digest.c_str(), WideToUtf8(md5List).c_str());
            if (digestMismatch != nullptr) {
                *digestMismatch = true;
            }
            return kNotStarted;
        }
    }
    // The package path becomes argv[0] and the parameters follow as separate arguments; a started
    // installer's exit code is returned unchanged.
    const ProgramResult result = package.Run(BuildArguments(packagePath, parameters));
    if (!result.started) {
        Log(1, "[ERROR] RunExe failed! err=[%d]", result.error);
        return kNotStarted;
    }
    return result.exitCode;
}
