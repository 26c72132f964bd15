// Reaching into a home owned by another user: links, foreign or shared folders,
// FIFOs and paths that climb out are refused; what is made there is the user's.
#include "platform/user_home.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/foreign_home.h"

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class UserHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a home of another user needs root";
        }
        home_ = std::make_unique<CForeignHome>();
        victim_ = home_->Outside("victim");
        std::filesystem::create_directories(victim_);
        WriteFileText(victim_ + "/file", "root's");
        home_->MakeFolder("own");
        home_->MakeLink("linked", victim_);
        home_->MakeLink("own/file-link", victim_ + "/file");
        std::filesystem::create_directories(home_->Home("rootowned"));
        home_->MakeFolder("shared", 0777);
    }

    CUserHome User() const { return CUserHome(home_->Home(), CForeignHome::kUid, CForeignHome::kGid); }

    std::unique_ptr<CForeignHome> home_;
    std::string victim_;
};

TEST_F(UserHomeTest, FoldersAreOpenedOnlyInsideTheHomeAndOnlyWhenTheUsers) {
    struct Case {
        std::string folder;
        bool create;
        bool opens;
    };
    const Case cases[] = {
        {home_->Home(), false, true},
        {home_->Home("own"), false, true},
        {home_->Home("own//"), false, true},
        {home_->Home("linked"), false, false},         // a link to a folder of root
        {home_->Home("linked/sub"), true, false},      // nor made through one
        {home_->Home("rootowned"), false, false},      // another user's folder
        {home_->Home("shared"), false, false},         // writable by everyone
        {home_->Home("own/../linked"), false, false},  // climbing
        {home_->Home("own/file-link"), false, false},  // a link to a file
        {home_->Home("missing"), false, false},
        {victim_, true, false},                        // outside the home
        {home_->Home() + "x", true, false},            // a sibling that shares the prefix
    };
    for (const Case& c : cases) {
        const int fd = User().OpenFolder(c.folder, c.create);
        EXPECT_EQ(fd >= 0, c.opens) << c.folder;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(victim_ + "/sub"));
    EXPECT_FALSE(std::filesystem::exists(home_->Home() + "x"));
}

TEST_F(UserHomeTest, FoldersItMakesBelongToTheUser) {
    const int fd = User().OpenFolder(home_->Home(".local/state/zel"), true);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const char* level : {".local", ".local/state", ".local/state/zel"}) {
        EXPECT_EQ(OwnerOf(home_->Home(level)), CForeignHome::kUid) << level;
        EXPECT_EQ(ModeOf(home_->Home(level)), 0700u) << level;
    }
}

TEST_F(UserHomeTest, WritesReplaceLinksInsteadOfFollowingThem) {
    const std::string path = home_->Home("own/file-link");
    ASSERT_TRUE(User().WriteFile(path, "entry", 0755));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFileText(path), "entry");
    EXPECT_EQ(OwnerOf(path), CForeignHome::kUid);
    EXPECT_EQ(ModeOf(path), 0755u);
    EXPECT_EQ(ReadFileText(victim_ + "/file"), "root's");
    EXPECT_FALSE(User().WriteFile(home_->Home("linked/new"), "entry", 0644));
    EXPECT_FALSE(User().WriteFile(home_->Home("missing/new"), "entry", 0644));
    EXPECT_FALSE(std::filesystem::exists(victim_ + "/new"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_->Home("own")), {}), 1); // no temporary left
}

TEST_F(UserHomeTest, ReadsOnlyRegularFilesWithinTheLimit) {
    home_->MakeFile("own/plain", "XDG");
    ASSERT_EQ(::mkfifo(home_->Home("own/fifo").c_str(), 0600), 0); // would block an ordinary open
    home_->MakeLink("own/zero", "/dev/zero");                      // would never end
    // A hard link to a file of root's; the user may not make one when hard links
    // are protected, but root can stand in for that here.
    std::filesystem::create_hard_link(victim_ + "/file", home_->Home("own/root-hardlink"));
    WriteFileText(home_->Home("own/roots"), "root's"); // a file of root's in the user's folder
    home_->MakeFile("own/twice", "XDG");               // the user's file, linked a second time
    std::filesystem::create_hard_link(home_->Home("own/twice"), home_->Home("own/twice-link"));
    std::string text;
    EXPECT_TRUE(User().ReadFile(home_->Home("own/plain"), text, 100));
    EXPECT_EQ(text, "XDG");
    EXPECT_FALSE(User().ReadFile(home_->Home("own/plain"), text, 2));
    for (const char* name : {"own/fifo", "own/zero", "own/file-link", "linked/file", "own", "own/root-hardlink",
                             "own/roots", "own/twice"}) {
        EXPECT_FALSE(User().ReadFile(home_->Home(name), text, 100)) << name;
        EXPECT_TRUE(text.empty()) << name;
    }
}

TEST_F(UserHomeTest, RemovesTheLinkNotItsTarget) {
    EXPECT_TRUE(User().RemoveFile(home_->Home("own/file-link")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home_->Home("own/file-link"))));
    EXPECT_EQ(ReadFileText(victim_ + "/file"), "root's");
    EXPECT_FALSE(User().RemoveFile(home_->Home("linked/file")));
    EXPECT_EQ(ReadFileText(victim_ + "/file"), "root's");
}

} // namespace
