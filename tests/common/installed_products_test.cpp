// Installed-product detection: views, unfinished installs, related product ids,
// uninstall entries and the companion product.
#include "common/installed_products.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "common/path_utils.h"
#include "common/simple_log.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"

namespace {

// Short names for the root and the two registry views that every write and lookup below uses.
constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto V32 = RegistryView::Wow32;
constexpr auto V64 = RegistryView::Native64;

// One product subkey under Software\<maker>. A null InstallInfo or Version means that value is not
// written, which lets a case model an unfinished install or a product without the value being
// read.
struct ProductEntry {
    RegistryView view;
    const wchar_t* subkey;
    int pid;                    // written as a DWORD
    const wchar_t* installInfo; // null: absent
    const wchar_t* version;     // null: absent
};

// Builds the key as Software\<maker>\<subkey> and writes PID as a DWORD, plus whichever optional
// strings are set, in the entry's view. An ASSERT failure here returns only from this helper, so
// the calling test keeps running without the missing value.
void WriteEntry(const std::wstring& maker, const ProductEntry& e) {
    const std::wstring key = L"Software\\" + maker + L"\\" + e.subkey;
    ASSERT_TRUE(CRegistry::WriteDword(LM, key, L"PID", static_cast<std::uint32_t>(e.pid), e.view));
    if (e.installInfo) {
        ASSERT_TRUE(CRegistry::WriteString(LM, key, L"InstallInfo", e.installInfo, e.view));
    }
    if (e.version) {
        ASSERT_TRUE(CRegistry::WriteString(LM, key, L"Version", e.version, e.view));
    }
}

// TearDown clears the related-ids provider, because each test installs a lambda that captures its
// own locals. A provider left set would be called with those locals already gone.
class InstalledProducts : public ::testing::Test {
protected:
    void TearDown() override { SetRelatedProductIdsProvider(nullptr); }
};

// Each case writes its entries, answers the related-ids query with the case's list, and looks up
// product 700 under Quillmark.
TEST_F(InstalledProducts, SearchCases) {
    struct Case {
        const char* name;
        std::vector<ProductEntry> entries;
        std::vector<int> related; // the provider's answer for product 700
        bool found;
        const wchar_t* version; // the out value afterwards
    };
    // The related list replaces the product's own id rather than adding to it. With an empty
    // answer, 700 itself is searched. With {701, 702}, the 702 entry is found. With {701}, even a
    // finished 700 entry is missed. A match with an empty or absent Version still returns true but
    // leaves the out value alone.
    const Case cases[] = {
        {"64-bit entry", {{V64, L"Vireo", 700, L"done", L"2.0.1"}}, {}, true, L"2.0.1"},
        {"32-bit entry only", {{V32, L"Vireo", 700, L"done", L"1.9"}}, {}, true, L"1.9"},
        {"64-bit view wins", {{V32, L"A", 700, L"done", L"32"}, {V64, L"B", 700, L"done", L"64"}}, {}, true, L"64"},
        {"unfinished install does not count", {{V64, L"Vireo", 700, nullptr, L"2.0"}}, {}, false, L"unchanged"},
        {"empty InstallInfo does not count", {{V64, L"Vireo", 700, L"", L"2.0"}}, {}, false, L"unchanged"},
        {"search goes on after an unfinished one",
         {{V64, L"A-old", 700, nullptr, L"1.0"}, {V64, L"B-new", 700, L"done", L"2.0"}},
         {},
         true,
         L"2.0"},
        {"other products do not count", {{V64, L"Other", 701, L"done", L"5"}}, {}, false, L"unchanged"},
        {"related id counts", {{V64, L"Sibling", 702, L"done", L"3.1"}}, {701, 702}, true, L"3.1"},
        {"own id alone only without related ids", {{V64, L"Vireo", 700, L"done", L"2.0"}}, {701}, false, L"unchanged"},
        {"empty value leaves the out value", {{V64, L"Vireo", 700, L"done", L""}}, {}, true, L"unchanged"},
        {"no value leaves the out value", {{V64, L"Vireo", 700, L"done", nullptr}}, {}, true, L"unchanged"},
    };
    for (const Case& c : cases) {
        // Cases reuse subkeys such as Vireo with different values, so each case needs a new
        // sandbox and only its own entries.
        CSandbox sandbox;
        for (const ProductEntry& e : c.entries) {
            WriteEntry(L"Quillmark", e);
        }
        // Records every provider call. The lookup may read both views, as in the 32-bit-only case,
        // yet the checks below require exactly one call per lookup.
        std::vector<std::pair<int, std::wstring>> asked;
        SetRelatedProductIdsProvider([&](int productId, const std::wstring& clientSign) {
            asked.emplace_back(productId, clientSign);
            return c.related;
        });
        // Seeded with a sentinel so a lookup that leaves the out value untouched can be told apart
        // from one that writes an empty string.
        std::wstring value = L"unchanged";
        EXPECT_EQ(GetProductInstalledWithKey(LM, 700, L"Quillmark", L"Version", value), c.found) << c.name;
        EXPECT_EQ(value, c.version) << c.name;
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].first, 700) << c.name;
        // Only the length of the client identity is checked, not its content.
        EXPECT_EQ(asked[0].second.size(), 39u) << c.name; // the client identity
    }
}

// A product present only in the 32-bit view must be found after the 64-bit view misses, and the
// log must show that order.
TEST_F(InstalledProducts, ThirtyTwoBitProductIsFoundOnTheSecondTry) {
    CLogTail log;
    CSandbox sandbox;
    WriteEntry(L"Quillmark", {V32, L"Quillmark Vireo", 7311, L"1", L"4.2"});
    std::wstring version;
    ASSERT_TRUE(GetProductInstalledWithKey(LM, 7311, L"Quillmark", L"Version", version));
    EXPECT_EQ(version, L"4.2");
    const std::string text = log.Text();
    const std::string lines[] = {
        "[INFO] GetProductInstalledWithKey, try 64-bit registry view first, product_id=[7311]",
        "[INFO] GetProductInstalledWithKey, try 32-bit registry view, product_id=[7311]",
        "[INFO] GetProductInstalledWithKeyEx, found matched pid=[7311], subkey=[Quillmark Vireo], view=[32bit].",
        "[INFO] GetProductInstalledWithKey, found in 32-bit view, product_id=[7311]",
    };
    // The search for each line starts after the end of the previous match, so the lines must
    // appear in this exact order. A log that reports the 32-bit try first fails here.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + line.size();
    }
    EXPECT_EQ(text.find("found in 64-bit view"), std::string::npos);

    // Product 7312 has no entry in either view, so the lookup fails and a warning is logged.
    EXPECT_FALSE(GetProductInstalledWithKey(LM, 7312, L"Quillmark", L"Version", version));
    EXPECT_NE(log.Text().find("[WARN] GetProductInstalledWithKey, not found in both views, product_id=[7312]"),
              std::string::npos);
}

// The Ex form takes the base key, one view and an explicit id list. Any id in the list matches, so
// {9, 5} finds product 5.
TEST_F(InstalledProducts, ExViewAndIdList) {
    CSandbox sandbox;
    WriteEntry(L"Quillmark", {V64, L"A", 5, L"1", L"5.0"});
    // A PID stored as text is not a product id.
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark\\B", L"PID", L"6", V64));
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark\\B", L"InstallInfo", L"1", V64));
    std::wstring value;
    EXPECT_TRUE(GetProductInstalledWithKeyEx(L"Software\\Quillmark", L"Version", value, V64, {9, 5}, LM));
    EXPECT_EQ(value, L"5.0");
    // Product 5 was written only to the 64-bit view, so searching the 32-bit view fails.
    EXPECT_FALSE(GetProductInstalledWithKeyEx(L"Software\\Quillmark", L"Version", value, V32, {5}, LM));
    // B has a finished InstallInfo, but its PID is a string, so id 6 never matches.
    EXPECT_FALSE(GetProductInstalledWithKeyEx(L"Software\\Quillmark", L"Version", value, V64, {6}, LM));
    // A base key that does not exist gives false rather than an error.
    EXPECT_FALSE(GetProductInstalledWithKeyEx(L"Software\\Nobody", L"Version", value, V64, {5}, LM));
}

// Each getter looks up a product by maker and id and reads one value. An unknown id or maker gives
// false or an empty string.
TEST_F(InstalledProducts, ValueGetters) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Quillmark\\Vireo";
    WriteEntry(L"Quillmark", {V64, L"Vireo", 42, L"1", L"3.3.0"});
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"InstallName", L"vireo", V64));
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"InstallPath", L"/opt/Quillmark/Vireo/", V64));
    EXPECT_TRUE(IsProductInstalled(L"Quillmark", 42));
    EXPECT_EQ(GetInstalledVersion(L"Quillmark", 42), L"3.3.0");
    EXPECT_EQ(GetInstallName(L"Quillmark", 42), L"vireo");
    EXPECT_EQ(GetInstallPath(L"Quillmark", 42), L"/opt/Quillmark/Vireo/");
    EXPECT_FALSE(IsProductInstalled(L"Quillmark", 43));
    EXPECT_EQ(GetInstalledVersion(L"Quillmark", 43), L"");
    EXPECT_EQ(GetInstallPath(L"Other", 42), L"");
}

// Uninstall entries sit under the standard Windows Uninstall key and store PID as a string, unlike
// the DWORD used in product keys.
TEST_F(InstalledProducts, UninstallVersion) {
    CSandbox sandbox;
    const std::wstring key64 = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::wstring key32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    struct Entry {
        std::wstring key;
        RegistryView view;
        const wchar_t* pid;
        const wchar_t* version;
    };
    const Entry entries[] = {
        {key64 + L"{A}", V64, L"123", L"6.4"},
        {key64 + L"{B}", V64, L"12", nullptr}, // matching PID without a version
        {key32 + L"{C}", V64, L"12", L"1.2"},  // the 32-bit view seen from the 64-bit one
        {key64 + L"{D}", V32, L"77", L"7.7"},  // written in the 32-bit view directly
    };
    for (const Entry& e : entries) {
        ASSERT_TRUE(CRegistry::WriteString(LM, e.key, L"PID", e.pid, e.view));
        if (e.version) {
            ASSERT_TRUE(CRegistry::WriteString(LM, e.key, L"Version", e.version, e.view));
        }
    }
    EXPECT_EQ(GetUninstallVersion(L"123"), L"6.4");
    // {B} matches "12" but has no Version, so the search goes on and returns 1.2 from {C}.
    EXPECT_EQ(GetUninstallVersion(L"12"), L"1.2");
    // PID matching is exact: "1" matches neither "12" nor "123".
    EXPECT_EQ(GetUninstallVersion(L"1"), L"");
    EXPECT_EQ(GetUninstallVersion(L"77"), L"7.7"); // found through the WOW6432Node key
}

// InstallName holds a file path. The 64-bit view's value is chosen when its file exists. Otherwise
// the 32-bit value is chosen when present. If there is no 32-bit value, the missing 64-bit path is
// still returned, but the product is not reported installed.
TEST_F(InstalledProducts, CompanionProduct) {
    const std::wstring key = L"Software\\Quillmark\\Quillmark Atelier";
    struct Case {
        const char* name;
        bool exists64; // the 64-bit view's file exists
        const wchar_t* value64;
        const wchar_t* value32;
        const char* expected; // "64", "32" or "" (empty)
        bool installed;
    };
    const Case cases[] = {
        {"64-bit file exists", true, L"a64", L"a32", "64", true},
        {"64-bit file missing", false, L"a64", L"a32", "32", true},
        {"only a missing 64-bit file", false, L"a64", nullptr, "64", false},
        {"only the 32-bit view", false, nullptr, L"a32", "32", true},
        {"nothing", false, nullptr, nullptr, "", false},
    };
    for (const Case& c : cases) {
        CSandbox sandbox;
        const std::wstring file64 = std::filesystem::path(sandbox.Path("atelier64")).wstring();
        const std::wstring file32 = std::filesystem::path(sandbox.Path("atelier32")).wstring();
        // The 32-bit file is always created, so any case that returns the 32-bit name also reports
        // the product as installed.
        WriteFileText(sandbox.Path("atelier32"), "x");
        if (c.exists64) {
            WriteFileText(sandbox.Path("atelier64"), "x");
        }
        if (c.value64) {
            ASSERT_TRUE(CRegistry::WriteString(LM, key, L"InstallName", file64, V64));
        }
        if (c.value32) {
            ASSERT_TRUE(CRegistry::WriteString(LM, key, L"InstallName", file32, V32));
        }
        // Maps the case label to the expected path. Anything other than "64" or "32" expects an
        // empty name.
        const std::wstring expected = std::string(c.expected) == "64"   ? file64
                                      : std::string(c.expected) == "32" ? file32
                                                                        : L"";
        EXPECT_EQ(GetAtelierInstallName(), expected) << c.name;
        EXPECT_EQ(IsAtelierInstalled(), c.installed) << c.name;
    }
}

} // namespace
