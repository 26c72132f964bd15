// .NET Framework answers from the registry store, and the checker run around the shim setting.
#include "common/dotnet_probes.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto V32 = RegistryView::Wow32;
// The .NET Framework key holds the policy subkeys, InstallRoot and the NoGuiFromShim setting used
// below.
const std::wstring kFramework = L"SOFTWARE\\Microsoft\\.NETFramework\\";
const std::wstring kNdp = L"Software\\Microsoft\\NET Framework Setup\\NDP\\";

// Creates just what the cases below show IsNet2Installed needs: a v2.0 policy key and a non-empty
// InstallRoot. As a void helper, a failed ASSERT_TRUE only returns from it, not from the calling
// test.
void InstallNet2() {
    ASSERT_TRUE(CRegistry::CreateKey(LM, kFramework + L"policy\\v2.0", V32));
    ASSERT_TRUE(CRegistry::WriteString(LM, kFramework, L"InstallRoot", L"/usr/lib/mono/", V32));
}

TEST(DotnetProbes, Net2Presence) {
    struct Case {
        const char* name;
        const wchar_t* policy; // null: none
        const wchar_t* installRoot;
        bool installed;
    };
    // Either a v2.0 or a v2.0.50727 policy counts and other versions do not; InstallRoot must be
    // present and non-empty.
    const Case cases[] = {
        {"v2.0 policy", L"v2.0", L"/usr/lib/mono/", true},
        {"v2.0.50727 policy", L"v2.0.50727", L"/usr/lib/mono/", true},
        {"no policy", nullptr, L"/usr/lib/mono/", false},
        {"other policy", L"v1.1", L"/usr/lib/mono/", false},
        {"no install root", L"v2.0", nullptr, false},
        {"empty install root", L"v2.0", L"", false},
    };
    for (const Case& c : cases) {
        // A fresh sandbox per case keeps keys from earlier cases out of the probe.
        CSandbox sandbox;
        if (c.policy) {
            ASSERT_TRUE(CRegistry::CreateKey(LM, kFramework + L"policy\\" + c.policy, V32));
        }
        if (c.installRoot) {
            ASSERT_TRUE(CRegistry::WriteString(LM, kFramework, L"InstallRoot", c.installRoot, V32));
        }
        EXPECT_EQ(IsNet2Installed(), c.installed) << c.name;
    }
}

TEST(DotnetProbes, VersionRequests) {
    struct Entry {
        const wchar_t* subkey; // below NDP; version 4 entries keep their values in "Full"
        std::uint32_t install;
        const wchar_t* version;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const wchar_t* request;
        bool installed;
    };
    const Entry net35 = {L"v3.5", 1, L"3.5.30729.01"};
    const Entry net48 = {L"v4\\Full", 1, L"4.8.04084"};
    const Entry net40 = {L"v4.0\\Full", 1, L"4.0.30319"};
    const Entry net20 = {L"v2.0.50727", 1, L"2.0.50727.4927"};
    // A 3.5 entry satisfies requests 2.0, 3.0 and 3.5, and a 2.0 entry satisfies only 2.0. A v4
    // Full entry satisfies 4.x requests not above its Version. Majors 1 and 5, an empty request,
    // Install 0 and subkeys such as CDF or v4Client do not count. One satisfying entry among
    // others is enough, and a bare major matches.
    const Case cases[] = {
        {"3.5 by 3.5", {net35}, L"3.5", true},
        {"3.5 not by 4 alone", {net48}, L"3.5", false},
        {"3.0 by 3.5", {net35}, L"3.0", true},
        {"2.0 by 3.5", {net35}, L"2.0", true},
        {"3.5 not by 2.0", {net20}, L"3.5", false},
        {"2.0 by 2.0", {net20}, L"2.0", true},
        {"4.5 by 4.8", {net48}, L"4.5", true},
        {"4.8 by 4.8", {net48}, L"4.8", true},
        {"4.5 not by 4.0", {net40}, L"4.5", false},
        {"4.0 not by 3.5", {net35}, L"4.0", false},
        {"Install 0 does not count", {{L"v3.5", 0, L"3.5.30729.01"}}, L"3.5", false},
        {"first satisfying entry", {net20, net48, net35}, L"3.5", true},
        {"major 5 never", {net48}, L"5.0", false},
        {"major 1 never", {net35}, L"1.1", false},
        {"empty request", {net48}, L"", false},
        {"major alone", {net48}, L"4", true},
        {"other names skipped", {{L"CDF", 1, L"4.0.0.0"}, {L"v4Client", 1, L"4.9"}}, L"4.5", false},
    };
    for (const Case& c : cases) {
        CSandbox sandbox;
        for (const Entry& e : c.entries) {
            // Install is stored as a DWORD and Version as a string, both in the entry's own
            // subkey.
            ASSERT_TRUE(CRegistry::WriteDword(LM, kNdp + e.subkey, L"Install", e.install, V32));
            ASSERT_TRUE(CRegistry::WriteString(LM, kNdp + e.subkey, L"Version", e.version, V32));
        }
        EXPECT_EQ(IsNetVersionInstalled(c.request), c.installed) << c.name;
    }
}

TEST(DotnetProbes, CheckerRunRestoresTheShimSetting) {
    CSandbox sandbox;
    const std::string ran = sandbox.Path("ran");
    const std::string checker = sandbox.Path("checker.sh");
    // The script writes "yes" to the file named by its first argument and exits with its second,
    // so ok exits 0 and fails exits 1.
    WriteFileText(checker, "#!/bin/sh\necho yes > \"$1\"\nexit \"$2\"\n");
    std::filesystem::permissions(checker, std::filesystem::perms(0755));
    const std::wstring ok = Utf8ToWide(checker + " " + ran + " 0");
    const std::wstring fails = Utf8ToWide(checker + " " + ran + " 1");

    EXPECT_FALSE(RunNetCheck(ok)); // no .NET 2: the checker is not run
    EXPECT_FALSE(std::filesystem::exists(ran));
    InstallNet2();
    // With .NET 2 present, an empty command still answers false.
    EXPECT_FALSE(RunNetCheck(L""));

    std::uint32_t value = 0;
    // A zero exit answers true, and the marker file shows the script did run.
    EXPECT_TRUE(RunNetCheck(ok));
    EXPECT_TRUE(std::filesystem::exists(ran));
    EXPECT_FALSE(CRegistry::ReadDword(LM, kFramework, L"NoGuiFromShim", V32, value)); // removed again
    // A non-zero exit from the checker answers false.
    EXPECT_FALSE(RunNetCheck(fails));

    // When NoGuiFromShim already holds 1 before the run, it is kept afterwards rather than
    // removed.
    ASSERT_TRUE(CRegistry::WriteDword(LM, kFramework, L"NoGuiFromShim", 1, V32));
    EXPECT_TRUE(RunNetCheck(ok));
    EXPECT_TRUE(CRegistry::ReadDword(LM, kFramework, L"NoGuiFromShim", V32, value)); // left as it was
    EXPECT_EQ(value, 1u);
}

} // namespace
