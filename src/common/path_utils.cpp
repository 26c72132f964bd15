// Path helpers on "/"-separated paths.
#include "common/path_utils.h"

#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace {

// Keeps the trailing slash so a name can be appended directly: "a/b/c.txt" gives "a/b/".
template <typename String> String DirOf(const String& path) {
    const auto pos = path.rfind('/');
    return pos == String::npos ? String() : path.substr(0, pos + 1);
}

// Only the name part is searched for a dot. Without the extension, "x.tar.gz" becomes "x.tar",
// ".profile" becomes empty, and "a.d/file" stays "file".
template <typename String> String NameOf(const String& path, bool keepExtension) {
    const auto slash = path.rfind('/');
    String name = slash == String::npos ? path : path.substr(slash + 1);
    if (!keepExtension) {
        const auto dot = name.rfind('.');
        if (dot != String::npos) {
            name.resize(dot);
        }
    }
    return name;
}

// The dot is sought in the name alone, so "dir.v2/readme" has no extension and "x.tar.gz" gives
// ".gz".
template <typename String> String ExtOf(const String& path) {
    const String name = NameOf(path, true);
    const auto dot = name.rfind('.');
    return dot == String::npos ? String() : name.substr(dot);
}

} // namespace

std::string GetFileDir(const std::string& path) { return DirOf(path); }
std::wstring GetFileDir(const std::wstring& path) { return DirOf(path); }
std::string GetFileName(const std::string& path, bool keepExtension) { return NameOf(path, keepExtension); }
std::wstring GetFileName(const std::wstring& path, bool keepExtension) { return NameOf(path, keepExtension); }
std::string GetFileExt(const std::string& path) { return ExtOf(path); }
std::wstring GetFileExt(const std::wstring& path) { return ExtOf(path); }

// Stops at each "/" and at the last character, creating each prefix that is not yet a directory.
// For "/a/b" it checks "/a" and then "/a/b".
bool CreateDirPath(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool atSeparator = path[i] == '/';
        if (!atSeparator && i + 1 != path.size()) {
            continue;
        }
        // At a separator the prefix ends before it, so "a/b/" tries "a" and then "a/b".
        const std::string prefix = path.substr(0, atSeparator ? i : i + 1);
        if (prefix.empty() || IsDirectory(prefix)) {
            continue; // the root "/" itself
        }
        if (!MakeDirectory(prefix)) {
            return false;
        }
    }
    // An empty path creates nothing and reports false.
    return !path.empty();
}

// A wide path is converted to UTF-8 and handled by the narrow overload.
bool CreateDirPath(const std::wstring& path) { return CreateDirPath(WideToUtf8(path)); }

void ListDirFiles(const std::string& folder, bool recurse, bool includeFolders, std::vector<std::string>& out) {
    if (folder.empty()) {
        return;
    }
    // base always ends in "/", so names are appended directly and subfolders take the form folder
    // + name + "/".
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    for (const DirEntry& entry : ListDirectory(base)) {
        if (!entry.isDirectory) {
            out.push_back(base + entry.name);
            continue;
        }
        const std::string sub = base + entry.name + "/";
        if (includeFolders) {
            out.push_back(sub);
        }
        if (recurse) {
            // Subfolders are entered by recursion, one level of calls per level of nesting.
            ListDirFiles(sub, recurse, includeFolders, out);
        }
    }
}

// Converts to UTF-8 for the narrow WithSlash and converts its result back.
std::wstring WithSlash(const std::wstring& path) {
    return Utf8ToWide(WithSlash(WideToUtf8(path)));
}
