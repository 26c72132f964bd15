// The host information file: its exact bytes, where it goes, and that a link
// planted at its name is replaced rather than written through.
#include "analytics/events/host_info_file.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json_doc.h"
#include "common/text_probes.h"
#include "common/version_text.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

std::string Utf16Le(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// The names the file may get when written during the next few seconds.
std::vector<std::string> NamesOfComingSeconds(const std::string& folder) {
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (int ahead = 0; ahead < 3; ++ahead) {
        const std::time_t then = now + ahead;
        std::tm parts{};
        ::localtime_r(&then, &parts);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &parts);
        names.push_back(folder + "zel_fork_atl_" + stamp + ".txt");
    }
    return names;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(HostInfoFile, TextHasTheFourMembersInOrder) {
    EXPECT_EQ(HostInfoText({L"4711", L"9.1.0.2", L"4.5.9.0", L"Deutsch"}),
              LR"({"product_id":"4711","prodcutver":"9.1.0.2","zelversion":"4.5.9.0","selectlang":"Deutsch"})");
    EXPECT_EQ(HostInfoText({}), LR"({"product_id":"","prodcutver":"","zelversion":"","selectlang":""})");
    // A quote or backslash in a value cannot end the text early.
    EXPECT_EQ(HostInfoText({L"a\"b", L"c\\d", L"", L"\u4e2d\u6587"}),
              LR"({"product_id":"a\"b","prodcutver":"c\\d","zelversion":"","selectlang":")"
              L"\u4e2d\u6587\"}");
    // Nor can a line end or another control character (the host version comes
    // from the server's configuration through the command line).
    const std::wstring withControls = HostInfoText({L"1", L"2\r\n[3]", L"\t", std::wstring(1, L'\x1f')});
    EXPECT_EQ(withControls,
              LR"({"product_id":"1","prodcutver":"2\u000d\u000a[3]","zelversion":"\u0009","selectlang":"\u001f"})");
    CJsonDoc parsed;
    ASSERT_TRUE(parsed.Parse(WideToUtf8(withControls))) << parsed.LastError();
    std::string version;
    EXPECT_TRUE(parsed.Get("prodcutver", version));
    EXPECT_EQ(version, "2\r\n[3]");
}

TEST(HostInfoFile, FileIsUtf16LeWithoutMarkInThePrivateTemporaryFolder) {
    CSandbox sandbox;
    const std::wstring before = GetTimeText();
    const std::wstring path = WriteHostInfoFile(L"4711", L"9.1.0.2", L"Espa\u00f1ol");
    const std::wstring after = GetTimeText();
    const std::string narrow = WideToUtf8(path);
    const std::string folder = CPlatformPaths::TempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(narrow.rfind(folder + "zel_fork_atl_", 0), 0u) << narrow;
    const std::string stamp = narrow.substr(folder.size() + 13);
    ASSERT_EQ(stamp.size(), 14u + 4u) << narrow;
    EXPECT_EQ(stamp.substr(14), ".txt");
    EXPECT_GE(Utf8ToWide(stamp.substr(0, 14)), before);
    EXPECT_LE(Utf8ToWide(stamp.substr(0, 14)), after);

    const std::string own = WideToUtf8(GetOwnVersionText());
    std::string expected =
        Utf16Le(R"({"product_id":"4711","prodcutver":"9.1.0.2","zelversion":")" + own + R"(","selectlang":"Espa)");
    expected += std::string("\xf1\x00", 2) + Utf16Le("ol\"}");
    EXPECT_EQ(ReadFileText(narrow), expected);
    EXPECT_EQ(ModeOf(narrow), 0600u);
    // Nothing else is left beside it.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files += entry.path().filename().string().rfind("zel_fork_atl_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(files, 1u);
}

TEST(HostInfoFile, APlantedLinkOrOldFileIsReplacedNotFollowed) {
    CSandbox sandbox;
    const std::string folder = CPlatformPaths::TempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string victim = sandbox.Path("victim.txt");
    WriteFileText(victim, "keep me");
    // The name holds the current second: links wait under this second's name and the next ones.
    const std::vector<std::string> planted = NamesOfComingSeconds(folder);
    for (const std::string& name : planted) {
        std::filesystem::create_symlink(victim, name);
    }
    const std::string path = WideToUtf8(WriteHostInfoFile({L"1", L"2", L"3", L"4"}));
    EXPECT_NE(std::find(planted.begin(), planted.end(), path), planted.end()) << path;
    EXPECT_EQ(ReadFileText(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFileText(path), Utf16Le(R"({"product_id":"1","prodcutver":"2","zelversion":"3","selectlang":"4"})"));
    EXPECT_EQ(ModeOf(path), 0600u);

    // A longer old file of an earlier run is replaced whole.
    for (const std::string& name : NamesOfComingSeconds(folder)) {
        std::filesystem::remove(name);
        WriteFileText(name, std::string(500, 'x'));
    }
    const std::string again = WideToUtf8(WriteHostInfoFile({L"5", L"6", L"7", L"8"}));
    EXPECT_EQ(ReadFileText(again), Utf16Le(R"({"product_id":"5","prodcutver":"6","zelversion":"7","selectlang":"8"})"));
}

TEST(HostInfoFile, PathIsReturnedWhenTheFileCannotBeMade) {
    CSandbox sandbox;
    const std::string folder = CPlatformPaths::TempFolder();
    ASSERT_FALSE(folder.empty());
    for (const std::string& name : NamesOfComingSeconds(folder)) {
        // A folder at the name cannot be replaced by a file.
        std::filesystem::create_directories(name + "/inside");
    }
    const std::string path = WideToUtf8(WriteHostInfoFile({L"1", L"2", L"3", L"4"}));
    EXPECT_EQ(path.rfind(folder + "zel_fork_atl_", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // No temporary file stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

} // namespace
