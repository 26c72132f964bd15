// A home owned by another user inside a sandbox.
#include "tests/support/foreign_home.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// An empty relative path makes MakeFolder only create the home and hand it to the user.
CForeignHome::CForeignHome() { MakeFolder(""); }

std::string CForeignHome::Home(const std::string& relative) const {
    return relative.empty() ? sandbox_.Path("home") : sandbox_.Path("home/" + relative);
}

void CForeignHome::MakeFolder(const std::string& relative, unsigned mode) const {
    // The home itself keeps its default mode; only the levels named in relative are given mode.
    std::string path = Home();
    std::filesystem::create_directories(path);
    ::lchown(path.c_str(), kUid, kGid);
    std::size_t start = 0;
    // For "a/b" the path gains "/a", then "/b". mkdir fails on a level that already exists, but
    // chmod and lchown still run, so that level is reset to mode and the user.
    while (start < relative.size()) {
        // find gives npos on the last level, so end is clamped to the size and start moves past
        // it, ending the loop.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        path += "/" + relative.substr(start, end - start);
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        ::lchown(path.c_str(), kUid, kGid);
        start = end + 1;
    }
}

void CForeignHome::MakeFile(const std::string& relative, const std::string& text) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        // Parent folders get the default 0755.
        MakeFolder(relative.substr(0, slash));
    }
    WriteFileText(Home(relative), text);
    ::lchown(Home(relative).c_str(), kUid, kGid);
}

void CForeignHome::MakeLink(const std::string& relative, const std::string& target) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        MakeFolder(relative.substr(0, slash));
    }
    std::filesystem::create_symlink(target, Home(relative));
    ::lchown(Home(relative).c_str(), kUid, kGid);
}

unsigned OwnerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : 0xFFFFFFFFu;
}
