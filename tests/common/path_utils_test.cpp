// Path helpers: name splitting, folder creation and listing.
#include "common/path_utils.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

// Each row gives a path and its expected directory (kept with the trailing slash), name, stem and
// extension. Only the last dot of the final component starts the extension: "archive.tar.gz" gives
// stem "archive.tar" and ".gz", and the dot in the folder "/a.b/" is ignored.
TEST(PathUtils, SplitsPaths) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* stem;
        const char* ext;
    };
    const Case cases[] = {
        {"/tmp/zel-0/Quillmark/ZEL/qmZEL.log", "/tmp/zel-0/Quillmark/ZEL/", "qmZEL.log", "qmZEL", ".log"},
        {"qmZEL.log", "", "qmZEL.log", "qmZEL", ".log"},
        {"/a.b/file", "/a.b/", "file", "file", ""},
        {"/dir/", "/dir/", "", "", ""},
        {"/x/archive.tar.gz", "/x/", "archive.tar.gz", "archive.tar", ".gz"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileDir(std::string(c.path)), c.dir) << c.path;
        EXPECT_EQ(GetFileName(std::string(c.path)), c.name) << c.path;
        EXPECT_EQ(GetFileName(std::string(c.path), false), c.stem) << c.path;
        EXPECT_EQ(GetFileExt(std::string(c.path)), c.ext) << c.path;
    }
    // The wide overload also drops the extension when its second argument is false, leaving just
    // the accented letter.
    EXPECT_EQ(GetFileName(std::wstring(L"/d/\u00e9.txt"), false), L"\u00e9");
}

TEST(PathUtils, CreatesEveryLevelAndStopsAtTheFirstFailure) {
    CSandbox sandbox;
    // Three missing levels and a trailing slash, so a, b and c are created in turn; the check
    // afterwards uses the path without the slash.
    EXPECT_TRUE(CreateDirPath(sandbox.Path("a/b/c/")));
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("a/b/c")));
    // Reuses the existing a/b and adds only d, given as a wide path with no trailing slash; the
    // empty wide prefix forces the wide overload.
    EXPECT_TRUE(CreateDirPath(std::wstring(L"") + std::filesystem::path(sandbox.Path("a/b/d")).wstring()));
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("a/b/d")));
    WriteFileText(sandbox.Path("file"), "x");
    // "file" is a regular file, so "sub" cannot be made under it and CreateDirPath must return
    // false.
    EXPECT_FALSE(CreateDirPath(sandbox.Path("file/sub/")));
    EXPECT_FALSE(CreateDirPath(std::string()));
}

TEST(PathUtils, ListsFilesAndFolders) {
    CSandbox sandbox;
    const std::string root = sandbox.Path("list");
    WriteFileText(root + "/one.txt", "1");
    WriteFileText(root + "/sub/two.txt", "2");
    std::filesystem::create_directories(root + "/empty");

    std::vector<std::string> flat;
    // Non-recursive and files only, so the subfolder, its file and the empty folder are all left
    // out.
    ListDirFiles(root, false, false, flat);
    EXPECT_EQ(flat, std::vector<std::string>{root + "/one.txt"});

    std::vector<std::string> all;
    // Recursive with folders: the trailing slash on the root does not double the separators, and
    // folders come back ending in a slash. The result is sorted because the listing order is not
    // checked.
    ListDirFiles(root + "/", true, true, all);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{root + "/empty/", root + "/one.txt", root + "/sub/",
                                             root + "/sub/two.txt"}));
    std::vector<std::string> none;
    // Neither an empty root nor a missing folder adds anything to the output.
    ListDirFiles("", true, true, none);
    ListDirFiles(root + "/missing", true, true, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
