// Which value wins between the server's runtime configuration and the product
// document, value by value; the product package choice per family; the merge of
// dependents and the download share.
#include "config/server_runtime_config.h"

#include <functional>
#include <gtest/gtest.h>

#include "platform/text_convert.h"

namespace {

using Chooser = std::function<std::wstring(const ProductConfig&, const ServerRuntimeConfig&)>;

struct RuleCase {
    const char* name;
    std::function<void(ProductConfig&, ServerRuntimeConfig&)> setUp;
    Chooser choose;
    std::wstring expected;
};

// Each server-else-local rule: server value present, server value empty.
std::vector<RuleCase> SimpleRules() {
    struct Rule {
        const char* name;
        std::wstring ServerRuntimeConfig::*server;
        std::wstring ProductConfig::*local;
        Chooser choose;
    };
    const std::vector<Rule> rules = {
        {"banner", &ServerRuntimeConfig::banner_url, &ProductConfig::BannerImg, ChooseBanner},
        {"licence", &ServerRuntimeConfig::oiap_url, &ProductConfig::Url_License, ChooseLicensePage},
        {"languages", &ServerRuntimeConfig::languages, &ProductConfig::Languages, ChooseLanguages},
        {"jump pages", &ServerRuntimeConfig::Url_Jump, &ProductConfig::Url_Jump, ChooseJumpPages},
        {"failure page", &ServerRuntimeConfig::install_error_url, &ProductConfig::InstallErrorUrl,
         ChooseInstallErrorPage},
        {"user agreement", &ServerRuntimeConfig::user_agreement_url, &ProductConfig::UserAgreementUrl,
         ChooseUserAgreement},
        {"privacy agreement", &ServerRuntimeConfig::privacy_agreement_url, &ProductConfig::PrivacyAgreementUrl,
         ChoosePrivacyAgreement},
        {"install base", &ServerRuntimeConfig::custom_install_path, &ProductConfig::CustomInstallPath,
         ChooseCustomInstallPath},
        {"32-bit refusal", &ServerRuntimeConfig::not_support_win32, &ProductConfig::NotSupportWin32,
         ChooseNotSupport32Bit},
        {"protected paths", &ServerRuntimeConfig::is_allow_install_admin_path, &ProductConfig::IsAllowInstallAdminPath,
         ChooseAllowAdminInstallPath},
        {"display name", &ServerRuntimeConfig::name, &ProductConfig::ProductName, ChooseDisplayName},
    };
    std::vector<RuleCase> cases;
    for (const Rule& rule : rules) {
        cases.push_back({rule.name,
                         [rule](ProductConfig& l, ServerRuntimeConfig& s) {
                             l.*rule.local = L"local";
                             s.*rule.server = L"server";
                         },
                         rule.choose, L"server"});
        cases.push_back({rule.name,
                         [rule](ProductConfig& l, ServerRuntimeConfig& s) {
                             l.*rule.local = L"local";
                             s.*rule.server = L"";
                         },
                         rule.choose, L"local"});
    }
    return cases;
}

TEST(ServerRuntimeConfigTest, WhichValueWins) {
    std::vector<RuleCase> cases = SimpleRules();
    const Chooser thanks = ChooseThankYouPage;
    const Chooser dotnet = [](const ProductConfig& l, const ServerRuntimeConfig& s) {
        const DotNetRequirement r = ChooseDotNetRequirement(l, s);
        return r.required() ? r.minVersion + L"|" + r.url : L"none";
    };
    const auto setThanks = [](const wchar_t* flag, const wchar_t* server) {
        return [=](ProductConfig& l, ServerRuntimeConfig& s) {
            l.Installurl_OnlyUseLocalUrl = flag;
            l.Url_Install = L"http://l/thanks";
            s.install_url = server;
        };
    };
    const std::vector<RuleCase> more = {
        {"thank-you: flag 0 takes the server page", setThanks(L"0", L"http://s/t?back_url=z"), thanks,
         L"http://s/t?back_url=z"},
        {"thank-you: flag 1 with back_url", setThanks(L"1", L"http://s/t?a=1&back_url=zzz"), thanks,
         L"http://s/t?a=1&back_url=http://l/thanks"},
        {"thank-you: empty flag with back_url", setThanks(L"", L"http://s/t?back_url="), thanks,
         L"http://s/t?back_url=http://l/thanks"},
        {"thank-you: flag 1 without back_url", setThanks(L"1", L"http://s/t"), thanks, L"http://l/thanks"},
        {"thank-you: no server page", setThanks(L"0", L""), thanks, L"http://l/thanks"},
        {"dotnet: server pair",
         [](ProductConfig& l, ServerRuntimeConfig& s) {
             s.netfx_minver = L"4.8";
             s.netfxlite_url = L"http://s/nf";
             l.Dotnetminver = L"4.0";
             l.Dotneturl = L"http://l/nf";
         },
         dotnet, L"4.8|http://s/nf"},
        {"dotnet: half a server pair gives the local pair",
         [](ProductConfig& l, ServerRuntimeConfig& s) {
             s.netfx_minver = L"4.8";
             l.Dotnetminver = L"4.0";
             l.Dotneturl = L"http://l/nf";
         },
         dotnet, L"4.0|http://l/nf"},
        {"dotnet: half pairs on both sides give none",
         [](ProductConfig& l, ServerRuntimeConfig& s) {
             s.netfxlite_url = L"http://s/nf";
             l.Dotnetminver = L"4.0";
         },
         dotnet, L"none"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const RuleCase& c : cases) {
        ProductConfig local;
        ServerRuntimeConfig server;
        c.setUp(local, server);
        EXPECT_EQ(WideToUtf8(c.choose(local, server)), WideToUtf8(c.expected)) << c.name;
    }
}

TEST(ServerRuntimeConfigTest, ProductPackagePerFamily) {
    struct Case {
        const char* name;
        PackageBits bits;
        std::function<void(ProductConfig&, ServerRuntimeConfig&)> setUp;
        std::wstring url;
        std::wstring md5List;
        std::wstring historyMd5;
    };
    const auto full = [](ProductConfig& l, ServerRuntimeConfig& s) {
        l.Downurl.Url_Down = L"http://l/x86";
        l.Downurl_x64.Url_Down = L"http://l/x64";
        l.Downurl_arm64.Url_Down = L"http://l/arm";
        s.download_url = L"http://s/x86";
        s.download_url_x64 = L"http://s/x64";
        s.download_url_arm64 = L"http://s/arm";
        s.md5 = L"m32";
        s.history_md5_32 = L"h32";
        s.md5_64 = L"m64";
        s.history_md5_64 = L"h64";
        s.md5_arm64 = L"ma";
        s.history_md5_arm64 = L"ha";
    };
    const std::vector<Case> cases = {
        {"x86 server", PackageBits::X86, full, L"http://s/x86", L"m32", L"h32"},
        {"x64 server", PackageBits::X64, full, L"http://s/x64", L"m64", L"h64"},
        {"arm64 server", PackageBits::Arm64, full, L"http://s/arm", L"ma", L"ha"},
        {"x86 local only", PackageBits::X86,
         [&](ProductConfig& l, ServerRuntimeConfig& s) {
             full(l, s);
             l.Downurl.OnlyUseLocalUrl = L"1";
         },
         L"http://l/x86", L"m32", L"h32"},
        {"arm64 server empty", PackageBits::Arm64,
         [&](ProductConfig& l, ServerRuntimeConfig& s) {
             full(l, s);
             s.download_url_arm64.clear();
         },
         L"http://l/arm", L"ma", L"ha"},
        {"x64 local only but no local x64: server x86 with x86 digests", PackageBits::X64,
         [&](ProductConfig& l, ServerRuntimeConfig& s) {
             full(l, s);
             l.Downurl_x64 = {L"1", L""};
         },
         L"http://s/x86", L"m32,h32", L"h64"},
        {"x64 nothing but the local x86 address", PackageBits::X64,
         [&](ProductConfig& l, ServerRuntimeConfig&) { l.Downurl.Url_Down = L"http://l/x86"; }, L"http://l/x86", L"",
         L""},
    };
    for (const Case& c : cases) {
        ProductConfig local;
        ServerRuntimeConfig server;
        c.setUp(local, server);
        const ProductPackageChoice choice = ChooseProductPackage(local, server, c.bits);
        EXPECT_EQ(WideToUtf8(choice.url), WideToUtf8(c.url)) << c.name;
        EXPECT_EQ(WideToUtf8(choice.md5List), WideToUtf8(c.md5List)) << c.name;
        EXPECT_EQ(WideToUtf8(choice.historyMd5), WideToUtf8(c.historyMd5)) << c.name;
    }
}

TEST(ServerRuntimeConfigTest, DigestListsSkipEmptyValuesInTheirOrder) {
    ServerRuntimeConfig server;
    EXPECT_EQ(ServerDigestList(server), L"");
    server.history_md5_32 = L"b";
    server.md5_arm64 = L"e";
    EXPECT_EQ(ServerDigestList(server), L"b,e");
    DependentItem item;
    item.md5 = L"a";
    item.md5_64 = L"c";
    item.history_md5_64 = L"d";
    EXPECT_EQ(BindItemDigestList(item), L"a,d,c");
}

TEST(ServerRuntimeConfigTest, ServerDependentReplacesFirstSameIdAndMovesLast) {
    ProductConfig local;
    for (const wchar_t* id : {L"1", L"2", L"1"}) {
        DependentItem item;
        item.ProductID = id;
        item.ProductName = L"local";
        local.Dependents.push_back(item);
    }
    DependentItem server;
    server.ProductID = L"1";
    server.ProductName = L"server";
    MergeServerDependent(local, server);
    ASSERT_EQ(local.Dependents.size(), 3u);
    EXPECT_EQ(local.Dependents[0].ProductID, L"2");
    EXPECT_EQ(local.Dependents[1].ProductName, L"local"); // the second local "1" stays
    EXPECT_EQ(local.Dependents[2].ProductName, L"server");
    server.ProductID = L"3";
    MergeServerDependent(local, server);
    EXPECT_EQ(local.Dependents.size(), 4u);
    EXPECT_EQ(local.Dependents.back().ProductID, L"3");
}

TEST(ServerRuntimeConfigTest, DownloadShareIsClamped) {
    const std::vector<std::pair<std::wstring, int>> cases = {
        {L"", 40}, {L"55", 55}, {L"5", 10}, {L"95", 80}, {L"abc", 40}, {L"-20", 40}, {L"99999999999999", 40},
    };
    for (const auto& [text, share] : cases) {
        ServerRuntimeConfig server;
        server.download_process_config = text;
        EXPECT_EQ(GetDownloadProcessShare(server), share) << WideToUtf8(text);
    }
}

} // namespace
