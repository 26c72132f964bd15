// The skin archive over in-memory bytes: lookup, refusals and the current skin.
#include "ui/toolkit/skin_archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/toolkit/zip_builder.h"

namespace {

std::span<const std::uint8_t> Bytes(const std::vector<std::uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

TEST(SkinArchive, ReadsMembersByExactThenCaseInsensitiveName) {
    const auto zip = BuildZip({{"skin.xml", "<Window/>"},
                               {"Folder_BK.png", std::string("\x89PNG\0\x01", 6)},
                               {"img/ok.png", "ok", true},
                               {"empty.txt", ""}});
    CSkinArchive archive;
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_FALSE(archive.ReadFile(L"skin.xml"));
    ASSERT_TRUE(archive.Open(Bytes(zip)));
    EXPECT_TRUE(archive.IsOpen());
    EXPECT_EQ(archive.ReadFile(L"skin.xml"), std::optional<std::string>("<Window/>"));
    EXPECT_EQ(archive.ReadFile(L"folder_bk.png"), std::optional<std::string>(std::string("\x89PNG\0\x01", 6)));
    EXPECT_EQ(archive.ReadFile(L"img/ok.png"), std::optional<std::string>("ok"));
    EXPECT_EQ(archive.ReadFile(L"empty.txt"), std::optional<std::string>(""));
    EXPECT_FALSE(archive.ReadFile(L"missing.xml"));
    EXPECT_FALSE(archive.ReadFile(L""));
    EXPECT_FALSE(archive.ReadFile(std::wstring(L"skin.xml\0x", 10)));
}

TEST(SkinArchive, RefusesWhatIsNotAZipArchive) {
    const std::string notZip = "<Window size=\"600,400\"/>";
    const std::vector<std::uint8_t> bytes(notZip.begin(), notZip.end());
    CSkinArchive archive;
    EXPECT_FALSE(archive.Open(Bytes(bytes)));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_FALSE(archive.Open({}));
    // A damaged archive (cut in the middle of its directory).
    const auto zip = BuildZip({{"skin.xml", "<Window/>"}});
    const std::vector<std::uint8_t> cut(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(zip.size() - 30));
    EXPECT_FALSE(archive.Open(Bytes(cut)));
    EXPECT_FALSE(archive.ReadFile(L"skin.xml"));
}

// A member too large for a skin is refused without being read into memory,
// and one whose data runs past its declared size is refused too.
TEST(SkinArchive, RefusesOversizedAndInconsistentMembers) {
    const std::string huge(33u * 1024u * 1024u, 'a'); // deflates to a few kilobytes
    const auto zip = BuildZip({{"huge.png", huge}, {"small.xml", "<Window/>"}});
    ASSERT_LT(zip.size(), 1024u * 1024u);
    CSkinArchive archive;
    ASSERT_TRUE(archive.Open(Bytes(zip)));
    EXPECT_FALSE(archive.ReadFile(L"huge.png"));
    EXPECT_TRUE(archive.ReadFile(L"small.xml")); // the rest of the archive still reads

    // A stored member whose headers claim 10 bytes for 1000 bytes of data.
    auto lying = BuildZip({{"lie.txt", std::string(1000, 'x'), true}});
    const std::uint8_t claimed[4] = {10, 0, 0, 0};
    int patched = 0;
    for (std::size_t at = 0; at + 4 <= lying.size(); ++at) {
        if (std::memcmp(&lying[at], "PK\x03\x04", 4) == 0) {
            std::memcpy(&lying[at + 22], claimed, 4); // uncompressed size of the local header
            ++patched;
        } else if (std::memcmp(&lying[at], "PK\x01\x02", 4) == 0) {
            std::memcpy(&lying[at + 24], claimed, 4); // and of the central directory
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    CSkinArchive liar;
    ASSERT_TRUE(liar.Open(Bytes(lying)));
    EXPECT_FALSE(liar.ReadFile(L"lie.txt"));
}

TEST(SkinArchive, TheCurrentSkinIsWhatSetCurrentWasGiven) {
    static const auto zip = BuildZip({{"messagebox.xml", "<Window size=\"400,200\"/>"}});
    ASSERT_TRUE(CSkinArchive::SetCurrent(Bytes(zip)));
    EXPECT_EQ(CSkinArchive::Current().ReadFile(L"messagebox.xml"),
              std::optional<std::string>("<Window size=\"400,200\"/>"));
}

} // namespace
