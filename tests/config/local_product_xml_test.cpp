// The product document: each element missing in turn, defaults, architecture
// groups, dependents, failures, derived folders and the report identity.
#include "config/local_product_xml.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "common/folder_probes.h"
#include "common/simple_log.h"
#include "platform/package_storage.h"
#include "platform/registry.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"

namespace {

// Besides the usual fields, the document has an unknown element, a CDATA address holding '&', and
// one group per architecture. Of its four dependents, one has no address and one has no id, so
// only two of them are kept.
const char kFullDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Product>
  <ProductSkin>blue</ProductSkin>
  <ProductBrand>Quillmark</ProductBrand>
  <ProductName>Quillmark Writer</ProductName>
  <ProductExe>writer</ProductExe>
  <PrivacyPost>0</PrivacyPost>
  <ServerHost>http://127.0.0.1:8470</ServerHost>
  <ProductID>4711</ProductID>
  <AppID>app7</AppID>
  <Channel>web</Channel>
  <Unknown>ignored</Unknown>
  <Downurl><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Down><![CDATA[http://h/x86.bin?a=1&b=2]]></Url_Down></Downurl>
  <Downurl_x64><Url_Down>http://h/x64.bin</Url_Down></Downurl_x64>
  <Downurl_arm64><Url_Down>http://h/arm64.bin</Url_Down></Downurl_arm64>
  <Installurl><OnlyUseLocalUrl>0</OnlyUseLocalUrl><Url_Install>http://h/thanks</Url_Install></Installurl>
  <Url_License>http://h/license</Url_License>
  <SceneCode>s1</SceneCode>
  <Dependent>
    <item><ProductID>100</ProductID><Url_Down>http://h/dep.bin</Url_Down></item>
    <item><ProductID>101</ProductID><ProductName>no address</ProductName></item>
    <item><ProductID>102</ProductID><Url_Downx64>http://h/dep64.bin</Url_Downx64><ForceInstall>false</ForceInstall><ForkInstall>1</ForkInstall></item>
    <item><Url_Down>http://h/no-id.bin</Url_Down></item>
  </Dependent>
</Product>)";

// Cuts the first element with this exact start tag, from its start tag to its end tag. Because '>'
// is part of the search, "Downurl" does not match Downurl_x64. Top-level elements come before
// Dependent, so their occurrence is found first. The element has to be present in the text.
std::string Without(const std::string& text, const std::string& element) {
    const auto start = text.find("<" + element + ">");
    const std::string close = "</" + element + ">";
    const auto end = text.find(close, start);
    return text.substr(0, start) + text.substr(end + close.size());
}

// Replaces only the first occurrence, and the text must contain it.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

class LocalProductXmlTest : public ::testing::Test {
protected:
    // The log is opened once per process, so each test reads only what it wrote itself.
    std::string LogText() const { return log_.Text(); }
    CSandbox sandbox_;
    CLogTail log_;
};

TEST_F(LocalProductXmlTest, ReadsTheWholeDocument) {
    ::setenv("ZEL_ARCH", "x64", 1);
    ProductConfig config;
    ASSERT_TRUE(LoadLocalXmlText(kFullDocument, config));
    EXPECT_EQ(config.ProductName, L"Quillmark Writer");
    EXPECT_EQ(config.PrivacyPost, L"0");
    // FoldBottom is not in the document, so this is its default.
    EXPECT_EQ(config.FoldBottom, L"1");
    // A slash is added to the host when it lacks one.
    EXPECT_EQ(config.ServerHost, L"http://127.0.0.1:8470/");
    EXPECT_EQ(config.Downurl.Url_Down, L"http://h/x86.bin?a=1&b=2");
    EXPECT_EQ(config.Downurl.OnlyUseLocalUrl, L"1");
    EXPECT_EQ(config.Downurl_x64.Url_Down, L"http://h/x64.bin");
    EXPECT_EQ(config.Downurl_arm64.Url_Down, L""); // not an ARM64 machine
    EXPECT_EQ(config.Url_Install, L"http://h/thanks");
    EXPECT_EQ(config.Installurl_OnlyUseLocalUrl, L"0");
    EXPECT_EQ(config.DownloadFolder.back(), L'/');
    // The run configuration file is named after the product id and placed in the chosen download
    // folder. That folder is created, and its name ends in '/'.
    EXPECT_EQ(config.RunConfigPath, config.DownloadFolder + L"ZEL_DOWNTASK_4711.xml");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(config.DownloadFolder)));

    // Dependents: an item without an address or without an id is dropped; both are logged.
    ASSERT_EQ(config.Dependents.size(), 2u);
    EXPECT_EQ(config.Dependents[0].ProductID, L"100");
    EXPECT_EQ(config.Dependents[0].ForceInstall, L"true");
    EXPECT_EQ(config.Dependents[1].ForceInstall, L"false");
    EXPECT_EQ(config.Dependents[1].ForkInstall, L"1");
    const std::string log = LogText();
    EXPECT_NE(log.find("[INFO] LoadLocalXml, dependent.item pid=[101]."), std::string::npos);
    EXPECT_NE(log.find("[INFO] LoadLocalXml, dependent.item pid=[]."), std::string::npos);
    // Only kept dependents are bound. The dropped 101 is absent.
    const auto binds = GetTrackReport().BindTasks();
    EXPECT_EQ(binds.count(100), 1u);
    EXPECT_EQ(binds.count(101), 0u);

    // The report knows the product, and the channel is registered under the application id.
    EXPECT_EQ(GetReportField("product_id"), "4711");
    EXPECT_EQ(GetReportField("channel"), "web");
    EXPECT_EQ(GetReportField("scene_code"), "s1");
    // Only the length of client_sign is fixed, so that is all the test checks.
    EXPECT_EQ(GetReportField("client_sign").size(), 39u);
    EXPECT_EQ(GetReportField("defchannel"), "web");
    std::wstring channel;
    // The channel is written under the AppID as the value name, in the 32-bit view of the local
    // machine root.
    EXPECT_TRUE(
        CRegistry::ReadString(RegistryRoot::LocalMachine, L"Software\\ZumCX", L"app7", RegistryView::Wow32, channel));
    EXPECT_EQ(channel, L"web");
    EXPECT_EQ(GetTrackReport().GetServerHost(), L"http://127.0.0.1:8470/");
    ::unsetenv("ZEL_ARCH");
}

TEST_F(LocalProductXmlTest, MissingAndEmptyElementsGiveTheirDefaults) {
    struct Case {
        const char* name;
        std::string document;
        // The member each case checks. A null expected value means that only the length is
        // checked.
        std::wstring ProductConfig::*field;
        const wchar_t* expected;
    };
    const std::string full = kFullDocument;
    // A missing element gives the default, but an empty one is read as empty for PrivacyPost and
    // ServerHost, and no slash is added to an empty host. An empty licence address still takes the
    // default. A host that already ends in '/' gets no second one. Removing Downurl leaves the
    // other fields readable. A one-megabyte Url_Jump is read whole.
    const Case cases[] = {
        {"no PrivacyPost", Without(full, "PrivacyPost"), &ProductConfig::PrivacyPost, L"1"},
        {"empty PrivacyPost", Replace(full, "<PrivacyPost>0</PrivacyPost>", "<PrivacyPost/>"),
         &ProductConfig::PrivacyPost, L""},
        {"no ServerHost", Without(full, "ServerHost"), &ProductConfig::ServerHost, kDefaultServerHost},
        {"empty ServerHost",
         Replace(full, "<ServerHost>http://127.0.0.1:8470</ServerHost>", "<ServerHost></ServerHost>"),
         &ProductConfig::ServerHost, L""},
        {"ServerHost with slash", Replace(full, ":8470</ServerHost>", ":8470/</ServerHost>"),
         &ProductConfig::ServerHost, L"http://127.0.0.1:8470/"},
        {"empty licence", Replace(full, "<Url_License>http://h/license</Url_License>", "<Url_License/>"),
         &ProductConfig::Url_License, kDefaultLicenseUrl},
        {"no ProductName", Without(full, "ProductName"), &ProductConfig::ProductName, L""},
        {"no ProductID", Without(full, "ProductID"), &ProductConfig::ProductID, L""},
        {"no Downurl", Without(full, "Downurl"), &ProductConfig::ProductExe, L"writer"},
        {"huge Url_Jump",
         Replace(full, "<SceneCode>", "<Url_Jump>" + std::string(1 << 20, 'j') + "</Url_Jump><SceneCode>"),
         &ProductConfig::Url_Jump, nullptr},
    };
    for (const Case& c : cases) {
        ProductConfig config;
        ASSERT_TRUE(LoadLocalXmlText(c.document, config)) << c.name;
        if (c.expected) {
            EXPECT_EQ(config.*c.field, c.expected) << c.name;
        } else {
            EXPECT_EQ((config.*c.field).size(), 1u << 20) << c.name;
        }
    }
}

TEST_F(LocalProductXmlTest, ArchitectureDecidesWhichGroupsAreRead) {
    struct Case {
        const char* arch;
        bool x64;
        bool arm64;
    };
    // x86 reads neither extra group, x64 reads the x64 group, and arm64 reads both.
    const Case cases[] = {{"x86", false, false}, {"x64", true, false}, {"arm64", true, true}};
    for (const Case& c : cases) {
        ::setenv("ZEL_ARCH", c.arch, 1);
        ProductConfig config;
        ASSERT_TRUE(LoadLocalXmlText(kFullDocument, config));
        EXPECT_EQ(!config.Downurl_x64.Url_Down.empty(), c.x64) << c.arch;
        EXPECT_EQ(!config.Downurl_arm64.Url_Down.empty(), c.arm64) << c.arch;
    }
    ::unsetenv("ZEL_ARCH");
}

// The log is where a failure can be told apart, so each case looks for its own line.
TEST_F(LocalProductXmlTest, BrokenDocumentsFailWithTheirLine) {
    struct Case {
        const char* name;
        std::string document;
        const char* line;
    };
    // Empty input is refused before parsing, and input that does not parse logs err 3. A document
    // whose root is not Product fails after parsing.
    const Case cases[] = {
        {"empty", "", "[ERROR] LoadLocalXml, size error!"},
        {"not xml", "Product", "[ERROR] LoadLocalXml err 3"},
        {"unclosed", "<Product><ProductName>x</Product>", "[ERROR] LoadLocalXml err 3"},
        {"other root", "<Products><ProductName>x</ProductName></Products>", "[ERROR] LoadLocalXml, not find product."},
    };
    for (const Case& c : cases) {
        ProductConfig config;
        EXPECT_FALSE(LoadLocalXmlText(c.document, config)) << c.name;
        EXPECT_NE(LogText().find(c.line), std::string::npos) << c.name;
    }
}

TEST_F(LocalProductXmlTest, DownloadFolderPrefersAnExistingOneThenTheFreestDrive) {
    const std::string driveA = sandbox_.Path("driveA");
    const std::string driveB = sandbox_.Path("driveB");
    std::filesystem::create_directories(driveA);
    std::filesystem::create_directories(driveB + "/Quillmark/Download");
    ::setenv("ZEL_DRIVES", (driveA + ":" + driveB).c_str(), 1);
    // When asked to prefer an existing folder, the loader takes driveB, the drive that already
    // holds the brand's Download folder.
    const std::wstring existing = GetDownloadFolder(L"Quillmark", true);
    EXPECT_EQ(existing, std::filesystem::path(driveB + "/Quillmark/Download/").wstring());

    // Without searching, the freest drive wins; both share one file system, so the first
    // (the system drive) wins the tie and gives the public documents folder.
    const std::wstring fresh = GetDownloadFolder(L"Quillmark", false);
    EXPECT_NE(fresh.find(L"/var/cache/Quillmark/"), std::wstring::npos) << fresh.size();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(fresh)));

    // An unwritable choice falls back to the executable's folder or the temporary folder.
    std::filesystem::remove_all(driveB + "/Quillmark");
    std::filesystem::create_directories(driveB + "/Empty/Download");
    // With no permissions the folder cannot be written, so the choice must fall back away from
    // driveB. Root ignores the mode, which is why that check is skipped under root.
    std::filesystem::permissions(driveB + "/Empty/Download", std::filesystem::perms::none);
    if (::geteuid() != 0) { // root writes anywhere
        const std::wstring fallback = GetDownloadFolder(L"Empty", true);
        EXPECT_EQ(fallback.find(std::filesystem::path(driveB).wstring()), std::wstring::npos);
    }
    ::unsetenv("ZEL_DRIVES");
}

TEST_F(LocalProductXmlTest, AnExistingDownloadFolderAnotherUserCanChangeIsNotUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "folders of another owner need root";
    }
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> spoil;
    };
    const Case cases[] = {
        {"owned by another user",
         [](const std::string& folder) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }},
        {"its parent owned by another user",
         [](const std::string& folder) { ASSERT_EQ(::chown((folder + "/..").c_str(), 65534, 65534), 0); }},
        {"writable by all without the sticky bit",
         [](const std::string& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); }},
        {"a link to a root folder",
         [this](const std::string& folder) {
             const std::string target = sandbox_.Path("elsewhere");
             std::filesystem::create_directories(target);
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory_symlink(target, folder);
         }},
    };
    for (const Case& c : cases) {
        // Each case gets its own drive, named by its index in the table.
        const std::string drive = sandbox_.Path(std::string("drive") + std::to_string(&c - cases));
        const std::string folder = drive + "/Quillmark/Download";
        std::filesystem::create_directories(folder);
        ::chmod(drive.c_str(), 0755);
        c.spoil(folder);
        ::setenv("ZEL_DRIVES", drive.c_str(), 1);
        const std::wstring chosen = GetDownloadFolder(L"Quillmark", true);
        EXPECT_EQ(chosen.find(std::filesystem::path(drive).wstring()), std::wstring::npos)
            << c.name << ": " << std::filesystem::path(chosen).string();
        // The choice must come from somewhere other than the spoiled drive, must not be empty, and
        // must pass IsTrustedFolder.
        EXPECT_FALSE(chosen.empty()) << c.name;
        EXPECT_TRUE(IsTrustedFolder(std::filesystem::path(chosen).string())) << c.name;
    }
    // The fall-back on the system drive is another user's too: a later fall-back,
    // never a folder of theirs, is taken.
    const std::string drive = sandbox_.Path("system");
    std::filesystem::create_directories(drive);
    ::setenv("ZEL_DRIVES", drive.c_str(), 1);
    // Finds the cache folder the system drive gives, then hands it to another user.
    const std::string cache = std::filesystem::path(GetDownloadFolder(L"Quillmark", false)).string();
    ASSERT_FALSE(cache.empty());
    ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
    // So is the folder beside the program (as when it was started from a user's downloads).
    const std::string beside = std::filesystem::path(GetExeSubDir(L"Quillmark")).string();
    ASSERT_FALSE(beside.empty());
    ASSERT_EQ(::chown(beside.c_str(), 65534, 65534), 0);
    // Both the cache and the folder beside the program now belong to another user. The choice must
    // be neither of them, and it may be empty if no later fall-back qualifies.
    const std::wstring chosen = GetDownloadFolder(L"Quillmark", false);
    // Removed before the checks, so the folder owned by another user does not outlast the test
    // even when a check fails.
    std::filesystem::remove_all(beside);
    EXPECT_NE(std::filesystem::path(chosen).string(), cache);
    EXPECT_NE(std::filesystem::path(chosen).string(), beside);
    EXPECT_TRUE(chosen.empty() || IsTrustedFolder(std::filesystem::path(chosen).string()))
        << std::filesystem::path(chosen).string();
    ::unsetenv("ZEL_DRIVES");
}

TEST_F(LocalProductXmlTest, InstallBaseFromCustomPathOrTheInstalledProduct) {
    ProductConfig config;
    config.ProductBrand = L"Quillmark";
    config.ProductID = L"4711";
    // Without a custom path and without the registry entries, there is no base.
    EXPECT_EQ(GetInstallBasePath(config), L"");

    ASSERT_TRUE(CRegistry::WriteDword(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"PID", 4711,
                                      RegistryView::Native64));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"InstallInfo", L"1",
                                       RegistryView::Native64));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"InstallPath",
                                       L"/data/apps/Quillmark/Writer", RegistryView::Native64));
    // The product registered with a matching PID gives its base: the install path
    // "/data/apps/<brand>/Writer" yields "/data/apps/".
    EXPECT_EQ(GetInstallBasePath(config), L"/data/apps/");

    // A custom path is used only when it is absolute. Otherwise the registry answer stands.
    config.CustomInstallPath = L"relative/path"; // no drive: dropped, the registry answer stands
    EXPECT_EQ(GetInstallBasePath(config), L"/data/apps/");
    config.CustomInstallPath = std::filesystem::path(sandbox_.Path("custom")).wstring();
    EXPECT_EQ(GetInstallBasePath(config), config.CustomInstallPath);
    // The variable is expanded, here to a folder under the sandbox root.
    config.CustomInstallPath = L"%LocalAppData%";
    const std::wstring appData = GetInstallBasePath(config);
    EXPECT_NE(appData.find(std::filesystem::path(sandbox_.Root()).wstring()), std::wstring::npos);
    // A value passed as the second argument takes priority over both the custom path and the
    // registry.
    EXPECT_EQ(GetInstallBasePath(config, L"/srv"), L"/srv"); // the server's value comes first
}

} // namespace
