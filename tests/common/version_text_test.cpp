// Version parsing and ordering, version markers in files, the own version and the system version.
#include "common/version_text.h"

#include <gtest/gtest.h>
#include <regex>

#include "platform/resource_table.h"
#include "platform/system_info.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

// A version block for 4.5.11.1: the signature and file version 40 bytes in.
std::vector<unsigned char> MakeVersionBlock(unsigned major, unsigned minor, unsigned build, unsigned revision,
                                            std::uint32_t signature = 0xFEEF04BD) {
    // 92 zero bytes, then little-endian 32-bit words: the signature at offset 40, major<<16|minor
    // at 48 and build<<16|revision at 52. For example, 4.5 is stored as 0x00040005.
    std::vector<unsigned char> block(92, 0);
    auto put32 = [&block](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            block[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        }
    };
    put32(40, signature);
    put32(48, (major << 16) | minor);
    put32(52, (build << 16) | revision);
    return block;
}

// Objects at namespace scope in one file are built in definition order, so kOwnBlock exists before
// kOwnEntries points into its bytes.
const std::vector<unsigned char> kOwnBlock = MakeVersionBlock(4, 5, 11, 1);
const ResourceEntry kOwnEntries[] = {{"VERSION", 1, kOwnBlock.data(), kOwnBlock.data() + kOwnBlock.size()}};
const CResourceRegistration kOwnRegistration(kOwnEntries, 1);

TEST(VersionText, ParseVersion) {
    struct Case {
        const wchar_t* text;
        std::vector<int> parts;
    };
    // The result always has four parts. Missing parts are 0 and extra parts are dropped. A part
    // that is not a number ends parsing, leaving the rest 0, and a leading space is accepted.
    const Case cases[] = {
        {L"1.2.3.4", {1, 2, 3, 4}}, {L"4.5.11", {4, 5, 11, 0}}, {L"7", {7, 0, 0, 0}},
        {L"", {0, 0, 0, 0}},        {L"1.x.3", {1, 0, 0, 0}},   {L"10.20.30.40.50", {10, 20, 30, 40}},
        {L" 2.1", {2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseVersion(c.text), c.parts) << WideToUtf8(c.text);
    }
}

TEST(VersionText, VersionLessIsNumeric) {
    struct Case {
        std::vector<int> a;
        std::vector<int> b;
        bool less;
    };
    // Parts compare as numbers, so 3 < 10 and 2 < 10. When one list is a prefix of the other, the
    // shorter one is smaller, so even {} is less than {0}.
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 10, 0}, true}, {{1, 2, 10, 0}, {1, 2, 3, 4}, false},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, false}, {{2}, {10}, true},
        {{1, 2}, {1, 2, 0}, true}, // a prefix is smaller
        {{1, 2, 0}, {1, 2}, false},          {{}, {0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionLess(c.a, c.b), c.less);
    }
    EXPECT_TRUE(VersionLess(std::wstring(L"1.2.3.4"), std::wstring(L"1.2.10.0")));
    EXPECT_FALSE(VersionLess(std::wstring(L"1.2.10.0"), std::wstring(L"1.2.3.4")));
}

TEST(VersionText, FileVersionMarker) {
    CSandbox sandbox;
    // The literal is split because "\x7fELF" would read E and F as more hex digits of the escape;
    // the explicit length 7 keeps the bytes exact.
    std::string elf("\x7f"
                    "ELF\x02\x01\x01",
                    7);
    elf.append(300, '\0');
    // The explicit length 34 keeps the NUL and the text after it, so the version must stop at the
    // NUL.
    elf += std::string("ZEL_FILE_VERSION=2.7.1.15\0trailing", 34);
    std::string farAway(70 * 1024, 'x');
    farAway += "ZEL_FILE_VERSION=9.9";
    // The 28-character marker starts at byte 65516 and ends 8 bytes past 64 KiB, yet it must be
    // read whole.
    std::string atEdge(64 * 1024 - 20, 'x');
    atEdge += "ZEL_FILE_VERSION=12.34.56.78";
    struct Case {
        const char* name;
        std::string content;
        bool found;
        const wchar_t* version;
    };
    const Case cases[] = {
        {"program constant", elf, true, L"2.7.1.15"},
        {"script comment", "#!/bin/sh\n# ZEL_FILE_VERSION=1.0.3\nexit 0\n", true, L"1.0.3"},
        {"junk after the digits", "ZEL_FILE_VERSION=3.4.5-beta2", true, L"3.4.5"},
        {"sentence end", "# built as ZEL_FILE_VERSION=6.0.2.\n", true, L"6.0.2"},
        {"bare marker first", std::string("ZEL_FILE_VERSION=\0 ZEL_FILE_VERSION=8.1", 39), true, L"8.1"},
        {"no marker", "#!/bin/sh\nexit 0\n", false, L""},
        {"marker without digits", "ZEL_FILE_VERSION=beta", false, L""},
        {"beyond the first 64 KiB", farAway, false, L""},
        {"read whole at the edge", atEdge, true, L"12.34.56.78"},
        {"empty file", "", false, L""},
    };
    for (const Case& c : cases) {
        const std::string path = sandbox.Path("package.bin");
        WriteFileText(path, c.content);
        // Preset to a non-empty text to show that a miss leaves the output empty.
        std::wstring version = L"stale";
        EXPECT_EQ(GetFileVersionText(Utf8ToWide(path), version), c.found) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        // The one-argument overload returns the same text, or an empty one on a miss.
        EXPECT_EQ(GetFileVersionText(Utf8ToWide(path)), c.version) << c.name;
    }
    std::wstring version;
    EXPECT_FALSE(GetFileVersionText(Utf8ToWide(sandbox.Path("missing.bin")), version));
    EXPECT_FALSE(GetFileVersionText(L"", version));
}

TEST(VersionText, VersionBlocks) {
    const auto block = MakeVersionBlock(1, 2, 65535, 7);
    // A build of 65535 checks that all 16 bits of each half are used.
    EXPECT_EQ(VersionTextFromBlock(block), L"1.2.65535.7");
    // 55 bytes is one short of the 56 needed for the word at offset 52, so nothing is returned.
    EXPECT_EQ(VersionTextFromBlock(std::span<const std::uint8_t>(block.data(), 55)), L"");
    // The same block with a different signature word is rejected.
    EXPECT_EQ(VersionTextFromBlock(MakeVersionBlock(1, 2, 3, 4, 0x12345678)), L"");
    // The test program carries its own version resource, as the installer does.
    EXPECT_EQ(GetOwnVersionText(), L"4.5.11.1");
}

TEST(VersionText, OsVersionText) {
    KernelVersion kernel;
    ASSERT_TRUE(GetKernelVersion(kernel));
    const std::wstring expected = L"Linux " + std::to_wstring(kernel.major) + L"." + std::to_wstring(kernel.minor) +
                                  L"." + std::to_wstring(kernel.build);
    // GetOsVersionText puts its argument before the running kernel's major.minor.build, so an
    // empty prefix leaves just the three numbers.
    EXPECT_EQ(GetOsVersionText(L"Linux "), expected);
    EXPECT_TRUE(std::regex_match(WideToUtf8(GetOsVersionText(L"")), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

} // namespace
