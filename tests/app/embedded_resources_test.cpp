// Resources compiled into a program: lookup, the version block and the skin archive.
#include "app/embedded_resources.h"

#include <gtest/gtest.h>

#include "app/version_block.h"
#include "platform/resource_table.h"
#include "tests/support/sandbox.h"
#include "ui/toolkit/skin_archive.h"

namespace {

std::string AsText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(EmbeddedResources, FindsResourcesByTypeAndId) {
    EXPECT_EQ(AsText(FindResource("BIN", 7)), ReadFileText(ZEL_FIXTURE_BLOB));
    EXPECT_EQ(AsText(FindResource("bin", 7)), ReadFileText(ZEL_FIXTURE_BLOB)); // types ignore case
    EXPECT_TRUE(FindResource("BIN", 8).empty());
    EXPECT_TRUE(FindResource("XML", 7).empty());
    EXPECT_EQ(FindResource("EMPTY", 9).size(), 0u);
}

TEST(EmbeddedResources, OwnVersionComesFromTheVersionBlock) {
    EXPECT_EQ(GetOwnVersion(true), L"4.5.11.1");
    EXPECT_EQ(GetOwnVersion(false), L"4.5.11");

    struct Case {
        std::vector<std::uint8_t> block;
        const wchar_t* four;
        const wchar_t* three;
    };
    const auto full = BuildVersionBlock(65535, 0, 300, 7);
    const Case cases[] = {
        {std::vector<std::uint8_t>(full.begin(), full.end()), L"65535.0.300.7", L"65535.0.300"},
        {std::vector<std::uint8_t>(full.begin(), full.begin() + 55), L"4.5.9", L"4.5.9"}, // too short
        {{}, L"4.5.9", L"4.5.9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatOwnVersion(c.block, true), c.four);
        EXPECT_EQ(FormatOwnVersion(c.block, false), c.three);
    }
}

TEST(EmbeddedResources, SkinArchiveIsAZipHoldingTheMainLayout) {
    EXPECT_TRUE(GetSkinArchive().empty());
    ASSERT_TRUE(LoadSkin());
    const std::string archive = AsText(GetSkinArchive());
    EXPECT_EQ(archive, ReadFileText(ZEL_SKIN_ZIP_PATH));
    ASSERT_GT(archive.size(), 22u);
    EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04", 4));
    // The central directory names the member.
    const auto central = archive.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    EXPECT_NE(archive.find("skin.xml", central), std::string::npos);
    // The toolkit has it: windows read their layout files from it.
    ASSERT_TRUE(CSkinArchive::Current().IsOpen());
    const auto layout = CSkinArchive::Current().ReadFile(L"skin.xml");
    ASSERT_TRUE(layout.has_value());
    EXPECT_NE(layout->find("<Window"), std::string::npos);
}

// The zel executable carries the framework checker and its configuration file,
// byte for byte as they were built.
TEST(EmbeddedResources, ZelCarriesTheFrameworkChecker) {
    const std::string zel = ReadFileText(ZEL_PATH);
    const std::string program = ReadFileText(ZEL_NFWCHK_EXE_PATH);
    const std::string config = ReadFileText(ZEL_NFWCHK_CONFIG_PATH);
    ASSERT_FALSE(zel.empty());
    ASSERT_GT(program.size(), 512u);
    ASSERT_FALSE(config.empty());
    EXPECT_NE(zel.find(program), std::string::npos);
    EXPECT_NE(zel.find(config), std::string::npos);
}

} // namespace
