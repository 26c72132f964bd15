// The whole unattended installation against the maker server with the demo
// data: the runtime configuration merged, the framework, the product and its
// dependents downloaded and verified, the installers run in kind order with
// their exact argument vectors, a failing dependent tolerated and a failing
// installer retried, the fork instance, the product started as the desktop user,
// the follow-up pages, the track report and the analytics events; and a run
// whose product installer fails for good.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <thread>

#include "common/dotnet_probes.h"
#include "common/installed_products.h"
#include "common/json_doc.h"
#include "common/md5.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

const std::wstring kBrand = L"Quillmark";
constexpr int kProduct = 4711;
constexpr int kFonts = 4712;           // an ordinary dependent, not forced
constexpr int kClipart = 4713;         // a fork dependent
constexpr int kFrameworkInstaller = 1; // the framework package gets no /PID: the test installer's default id

std::string Field(const CJsonDoc& doc, const std::string& key) {
    std::string value;
    return doc.Get(key, value) ? value : std::string("(absent)");
}

// The track report of a product among the journal's reports (the fork sends its own).
bool FindTrackReport(const std::vector<MakerJournalEntry>& reports, const std::string& productId, CJsonDoc& report) {
    for (const MakerJournalEntry& entry : reports) {
        CJsonDoc body(entry.body);
        if (Field(body, "product_id") == productId) {
            report = std::move(body);
            return true;
        }
    }
    return false;
}

// "event" or "event:state:type" (download and install events) or "event:page"
// (pages), one per analytics record, in arrival order.
std::vector<std::string> EventTokens(const std::vector<AnalyticsRecord>& records) {
    std::vector<std::string> tokens;
    for (const AnalyticsRecord& record : records) {
        CJsonDoc properties(record.properties);
        std::string token = record.event;
        std::string state;
        std::string type;
        std::string pop;
        std::string page;
        if (properties.Get("state", state)) {
            token += ":" + state;
        }
        if (properties.Get("type", type)) {
            token += ":" + type;
        }
        if (properties.Get("pop_name", pop)) {
            token += ":" + pop;
        }
        if (properties.Get("page", page)) {
            token += ":" + page;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// True when wanted appear in tokens in this order (others may come between).
bool Subsequence(const std::vector<std::string>& tokens, const std::vector<std::string>& wanted, std::string& missing) {
    std::size_t at = 0;
    for (const std::string& want : wanted) {
        while (at < tokens.size() && tokens[at] != want) {
            ++at;
        }
        if (at == tokens.size()) {
            missing = want;
            return false;
        }
        ++at;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += item + "\n";
    }
    return text;
}

std::size_t FirstSeq(const std::vector<MakerJournalEntry>& entries) {
    std::size_t first = static_cast<std::size_t>(-1);
    for (const MakerJournalEntry& entry : entries) {
        int64_t seq = 0;
        entry.doc.Get("seq", seq);
        first = std::min(first, static_cast<std::size_t>(seq));
    }
    return first;
}

std::size_t LastSeq(const std::vector<MakerJournalEntry>& entries) {
    std::size_t last = 0;
    for (const MakerJournalEntry& entry : entries) {
        int64_t seq = 0;
        entry.doc.Get("seq", seq);
        last = std::max(last, static_cast<std::size_t>(seq));
    }
    return last;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string RegexEscaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// "seq method target status" per entry, for failure messages.
std::string JournalListing(const std::vector<MakerJournalEntry>& entries) {
    std::string text;
    for (const MakerJournalEntry& entry : entries) {
        int64_t seq = 0;
        entry.doc.Get("seq", seq);
        std::string target;
        entry.doc.Get("target", target);
        CJsonDoc file;
        text += std::to_string(seq) + " " + entry.method + " " + target + " " + std::to_string(entry.status) +
                (entry.doc.Get("file", file) ? " " + file.ToString() : std::string()) + "\n";
    }
    return text;
}

class UnattendedInstallTest : public E2eTest {
protected:
    std::string PackageMd5(const std::string& relative) const { return Md5OfFile(DataPath(relative)); }
    std::string TempFolder() const { return sandbox_.Path("tmp/zel-0/"); }
};

TEST_F(UnattendedInstallTest, InstallsTheProductItsDependentsAndTheFrameworkAndReportsTheRun) {
    // The dependent's installer always fails; the product's fails its first run.
    CZelRun& run = StartUnattended({{"ZEL_TEST_INSTALLER_EXIT", "4712:3,4711:4@1"}});
    ASSERT_EQ(run.Wait(kRunMs), 0) << Output(0) << MainLog();
    const std::string log = MainLog();
    const std::string output = Output(0);

    // The fork instance installs the fork dependent on its own.
    ASSERT_TRUE(WaitForForkLog("[INFO] ZelMgr InstallTask res: 0")) << ForkLog();
    const auto forkDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
    while (!IsProductInstalled(kBrand, kClipart) && std::chrono::steady_clock::now() < forkDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const std::string writerMd5 = PackageMd5("packages/2.3.0.1/demo-writer-setup-x64.bin");
    const std::string fontsMd5 = PackageMd5("packages/1.2.0.0/demo-fonts-setup.bin");
    const std::string clipartMd5 = PackageMd5("packages/1.0.3.0/demo-clipart-setup.bin");
    std::string clientSign; // the machine's client sign, as the runtime query carried it

    {
        SCOPED_TRACE("the runtime configuration: queried on ServerHost, its values used");
        const std::vector<MakerJournalEntry> queries = Journal("/rest/v2/downloader/runtime");
        ASSERT_FALSE(queries.empty());
        CJsonDoc query;
        ASSERT_TRUE(queries[0].doc.Get("query", query));
        EXPECT_EQ(Field(query, "product_id"), "4711");
        EXPECT_EQ(Field(query, "platform"), "linux_x64");
        EXPECT_EQ(Field(query, "scene_code"), "demo");
        EXPECT_TRUE(std::regex_match(Field(query, "zel"), std::regex(R"(\d+\.\d+\.\d+)"))) << Field(query, "zel");
        clientSign = Field(query, "client_sign");
        EXPECT_TRUE(std::regex_match(clientSign, std::regex(R"(\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}G\})")))
            << clientSign;
        // The server's package addresses, not the product document's; the bind
        // item replaced the document's dependent.
        EXPECT_FALSE(Journal("/packages/2.3.0.1/demo-writer-setup-x64.bin").empty());
        EXPECT_TRUE(Journal("/packages/demo-writer-setup-x64.bin").empty());
        EXPECT_FALSE(Journal("/packages/1.2.0.0/demo-fonts-setup.bin").empty());
        EXPECT_TRUE(Journal("/packages/demo-fonts-setup.bin").empty());
        EXPECT_NE(log.find("[INFO] LoadServerXml bind.item pid=[4712]."), std::string::npos);
    }

    {
        SCOPED_TRACE("the framework: needed, downloaded and installed with the silent switches only");
        EXPECT_FALSE(Journal("/packages/framework/demo-framework-setup.bin").empty());
        EXPECT_EQ(CountOf(log, "[INFO] ZelMgr InstallTask pid: 9876\n"), 1u);
        EXPECT_EQ(InstallerArguments(kFrameworkInstaller, 1), (std::vector<std::string>{"/VERYSILENT", "/NOPAGE"}));
        // The fork instance prepares before this run has installed the framework
        // and lists it too, but finds it installed once it may run its installer.
        EXPECT_TRUE(InstallerArguments(kFrameworkInstaller, 2).empty());
        EXPECT_TRUE(IsProductInstalled(kBrand, kFrameworkInstaller));
        EXPECT_TRUE(IsNetVersionInstalled(L"4.8"));
    }

    // The product's folder, as the installer recorded it.
    const std::string productFolder = WideToUtf8(GetInstallPath(kBrand, kProduct));
    {
        SCOPED_TRACE("the installers: kind order, exact argument vectors, the retry");
        std::string missing;
        EXPECT_TRUE(InOrder(log,
                            {"[INFO] ZelMgr InstallTask pid: 9876", "[INFO] ZelMgr InstallTask pid: 4712",
                             "[INFO] ZelMgr InstallTask pid: 4711", "[INFO] ZelMgr InstallTask pid: 4711"},
                            missing))
            << missing;
        ASSERT_TRUE(IsProductInstalled(kBrand, kProduct));
        EXPECT_EQ(GetInstalledVersion(kBrand, kProduct), L"2.3.0.1");
        EXPECT_EQ(productFolder, sandbox_.Path("opt/Quillmark/Quillmark Demo Writer/"));

        const std::vector<std::string> product = InstallerArguments(kProduct, 1);
        ASSERT_EQ(product.size(), 9u) << Joined(product);
        const std::string window = product[6];
        EXPECT_TRUE(std::regex_match(window, std::regex("/ZELWIN=[0-9A-F]+"))) << window;
        EXPECT_EQ(product,
                  (std::vector<std::string>{"/VERYSILENT", "/NOPAGE", "/LANG=ENG",
                                            "/LOG=" + TempFolder() + "ZEL-4711.log", "/installpath:" + productFolder,
                                            "/DIR=" + productFolder, window, "/PID=4711", "/SCENE_CODE=demo"}));
        // The retry runs the same command line; there is no third run.
        EXPECT_EQ(InstallerArguments(kProduct, 2), product);
        EXPECT_TRUE(InstallerArguments(kProduct, 3).empty());
        // The dependent is not the startup product: no folder switches, its token.
        EXPECT_EQ(
            InstallerArguments(kFonts, 1),
            (std::vector<std::string>{"/VERYSILENT", "/NOPAGE", "/LANG=ENG", "/LOG=" + TempFolder() + "ZEL-4712.log",
                                      window, "/PID=4712", "/TOKEN_PRODUCTINSTALL_ARG=fonts-token"}));
        // Installer progress reached the run's window.
        EXPECT_NE(log.find("[INFO] receive install progress = 100."), std::string::npos);
        EXPECT_NE(log.find("[INFO] receive install progress = 50."), std::string::npos);
    }

    {
        SCOPED_TRACE("the failing dependent is tolerated: not installed, and the product is");
        EXPECT_FALSE(IsProductInstalled(kBrand, kFonts));
        EXPECT_NE(log.find("[INFO] ZelMgr InstallTask res: 3"), std::string::npos);
        EXPECT_NE(log.find("[INFO] ZelMgr InstallTask res: 4"), std::string::npos);
    }

    {
        SCOPED_TRACE("the packages' bytes: the installed program is the package that was verified");
        EXPECT_EQ(Md5OfFile(productFolder + "zel-test-product"), writerMd5);
        const std::string clipartFolder = WideToUtf8(GetInstallPath(kBrand, kClipart));
        ASSERT_FALSE(clipartFolder.empty()) << ForkLog();
        EXPECT_EQ(Md5OfFile(WithSlash(clipartFolder) + "zel-test-product"), clipartMd5);
        EXPECT_NE(log.find(writerMd5), std::string::npos);
        EXPECT_NE(log.find(fontsMd5), std::string::npos);
    }

    {
        SCOPED_TRACE("the fork instance: started once every download of the run was done");
        std::string missing;
        EXPECT_TRUE(InOrder(log,
                            {"[INFO] Fork install dependent:", "OnlyForkInstallDependent=1",
                             "HostLang=", "HostVersion=2.3.0.1", "HostHwnd="},
                            missing))
            << missing;
        // The fork instance's first request is its runtime query, the second one;
        // every download of this run came before it, the fork dependent's after.
        const std::vector<MakerJournalEntry> queries = Journal("/rest/v2/downloader/runtime");
        ASSERT_EQ(queries.size(), 2u);
        std::int64_t forkStart = 0;
        ASSERT_TRUE(queries[1].doc.Get("seq", forkStart));
        // (The fork instance asks for the product package's size too: HEAD, not a download.)
        std::vector<MakerJournalEntry> parent;
        for (const char* path :
             {"/packages/2.3.0.1/demo-writer-setup-x64.bin", "/packages/1.2.0.0/demo-fonts-setup.bin"}) {
            for (MakerJournalEntry& entry : Journal(path)) {
                if (entry.method == "GET") {
                    parent.push_back(std::move(entry));
                }
            }
        }
        EXPECT_LT(LastSeq(parent), static_cast<std::size_t>(forkStart)) << JournalListing(Journal());
        EXPECT_LT(FirstSeq(Journal("/packages/framework/demo-framework-setup.bin")),
                  static_cast<std::size_t>(forkStart));
        const std::vector<MakerJournalEntry> clipart = Journal("/packages/1.0.3.0/demo-clipart-setup.bin");
        ASSERT_FALSE(clipart.empty());
        EXPECT_GT(FirstSeq(clipart), static_cast<std::size_t>(forkStart));
        EXPECT_NE(ForkLog().find("[INFO] ZelMgr InstallTask pid: 4713"), std::string::npos) << ForkLog();
        EXPECT_TRUE(IsProductInstalled(kBrand, kClipart));
        const std::vector<std::string> fork = InstallerArguments(kClipart, 1);
        ASSERT_FALSE(fork.empty());
        EXPECT_EQ(fork.back(), "/PID=4713");
        // The installers of both instances ran one after the other.
        for (const auto& entry : std::filesystem::directory_iterator(InstallerState())) {
            EXPECT_NE(entry.path().filename().string().rfind("overlap-", 0), 0u) << entry.path();
        }
    }

    {
        SCOPED_TRACE("the product is started as the desktop user, never as root");
        ASSERT_TRUE(WaitForText(sandbox_.Path("user/product.started"), "end\n"));
        const std::string record = ProductRecord();
        EXPECT_EQ(record.rfind("start\nuid=" + std::to_string(kDesktopUid) + "\n", 0), 0u) << record;
        EXPECT_EQ(CountOf(record, "start\n"), 1u) << record;
        EXPECT_EQ(record.find("arg="), std::string::npos) << record; // the product has no start arguments
        EXPECT_NE(record.find("env USER=nobody\n"), std::string::npos) << record;
        EXPECT_EQ(record.find("env PKEXEC_UID="), std::string::npos) << record;
        EXPECT_EQ(record.find("env DISPLAY="), std::string::npos) << record;
    }

    {
        SCOPED_TRACE("the follow-up pages, with their query, as the desktop user");
        // Each page is opened by a recorder process of its own: wait for all three.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
        while (CountOf(OpenedRecord(), "end\n") < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::vector<std::string> lines = SplitLines(OpenedRecord());
        std::vector<std::string> pages;
        for (const std::string& line : lines) {
            if (line.rfind("arg=", 0) == 0) {
                pages.push_back(line.substr(4));
            } else if (line.rfind("call ", 0) == 0) {
                EXPECT_EQ(line, "call uid=" + std::to_string(kDesktopUid));
            }
        }
        ASSERT_EQ(pages.size(), 3u) << OpenedRecord();
        const std::regex query("client_sign=" + RegexEscaped(clientSign) +
                               "&m_nProductID=4711&installtime=\\d+&product_version=2\\.3\\.0\\.1&"
                               "zel_version=\\d+\\.\\d+\\.\\d+\\.\\d+&scene_code=demo");
        const struct {
            std::string page;
            std::string joiner;
        } expected[] = {
            {Base() + "/pages/welcome.html", "?"},
            {Base() + "/pages/tour.html?from=zel", "&"},
            {Base() + "/pages/thanks-server.html?back_url=" + Base() + "/pages/thanks.html", "&"},
        };
        // The jump pages open at once, each by a process of its own, so they may
        // be recorded in either order; the thank-you page comes after a pause.
        for (const auto& page : expected) {
            const std::string prefix = page.page + page.joiner;
            const auto found = std::find_if(pages.begin(), pages.end(), [&prefix](const std::string& opened) {
                return opened.rfind(prefix, 0) == 0;
            });
            ASSERT_NE(found, pages.end()) << prefix << " in\n" << OpenedRecord();
            EXPECT_TRUE(std::regex_match(found->substr(prefix.size()), query)) << *found;
        }
        EXPECT_NE(log.find("[WARN] jump url=[not-an-address] is invalid."), std::string::npos);
    }

    {
        SCOPED_TRACE("the track report with the task fields");
        CJsonDoc report;
        ASSERT_TRUE(FindTrackReport(Journal("/rest/v2/downloader/track"), "4711", report));
        const std::map<std::string, std::string> fields = {
            {"packagesize",
             std::to_string(std::filesystem::file_size(DataPath("packages/2.3.0.1/demo-writer-setup-x64.bin")))},
            {"downstatus", "3"},
            {"downcode", "0"},
            {"installstatus", "3"},
            {"installcode", "0"},
            {"prodcutver", "2.3.0.1"},
            {"xmlprodcutver", "2.3.0.1"},
            {"downstate", "1000"},
            {"installstate", "2000"},
            {"dotnetdownstate", "3"},
            {"dotnetinstallstate", "3"},
            {"dotnetver", "4.8"},
            {"downpackagebits", "64"},
            {"startupproduct", "4711"},
        };
        for (const auto& [key, value] : fields) {
            EXPECT_EQ(Field(report, key), value) << key;
        }
        EXPECT_EQ(Field(report, "serverxmlmd5").rfind(writerMd5 + ",", 0), 0u) << Field(report, "serverxmlmd5");
        // The digest of the package verified last, whichever task it was.
        const std::string lastDigest = Field(report, "downpackagemd5");
        EXPECT_TRUE(lastDigest == Upper(writerMd5) || lastDigest == Upper(fontsMd5) ||
                    lastDigest == Upper(PackageMd5("packages/framework/demo-framework-setup.bin")))
            << lastDigest;
        const std::string remarks = Field(report, "remark1");
        for (const std::string& remark :
             {std::string("{\"matchmd5_4711\":1}"), "{\"filemd5_4711\":\"" + Upper(writerMd5) + "\"}",
              std::string("{\"install_err_4711\":4}"), std::string("{\"install_err_4712\":3}")}) {
            EXPECT_NE(remarks.find(remark), std::string::npos) << remark << " in " << remarks;
        }
        EXPECT_NE(Field(report, "bindtasks").find("4712,"), std::string::npos) << Field(report, "bindtasks");
    }

    {
        SCOPED_TRACE("the analytics events of the run, in their order");
        const std::vector<std::string> tokens = EventTokens(SentRecords(Server().JournalLines()));
        std::string missing;
        EXPECT_TRUE(Subsequence(tokens,
                                {"downloader_config", "downloader_download:begin:product",
                                 "downloader_download:running:product", "downloader_download:finish:product",
                                 "downloader_install:begin:product", "downloader_pop:installing",
                                 "downloader_install:finish:product", "start_product", "downloader_web:thank_you_page"},
                                missing))
            << missing << " in\n"
            << Joined(tokens);
        EXPECT_TRUE(Subsequence(tokens,
                                {"downloader_download:begin:donet", "downloader_download:running:donet",
                                 "downloader_download:finish:donet", "downloader_install:begin:donet",
                                 "downloader_install:finish:donet", "downloader_install:begin:depend",
                                 "downloader_install:begin:product"},
                                missing))
            << missing << " in\n"
            << Joined(tokens);
        // The retried install sends its begin once.
        EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "downloader_install:begin:product"), 1) << Joined(tokens);
    }

    {
        SCOPED_TRACE("the run's output: progress lines and where the product went");
        EXPECT_NE(output.find(productFolder), std::string::npos) << output;
        EXPECT_NE(output.find("%"), std::string::npos) << output;
    }
}

TEST_F(UnattendedInstallTest, AnInstallerFailingForGoodEndsTheRunWithItsCodeAndIsReported) {
    // The framework is there already (the 32-bit view holds its entry): no framework task this time.
    const std::wstring ndp = L"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
    const RegistryView view = RegistryView::Wow32;
    ASSERT_TRUE(CRegistry::CreateKey(RegistryRoot::LocalMachine, ndp, view));
    ASSERT_TRUE(CRegistry::WriteDword(RegistryRoot::LocalMachine, ndp, L"Install", 1, view));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, ndp, L"Version", L"4.8.09032", view));

    CZelRun& run = StartUnattended({{"ZEL_TEST_INSTALLER_EXIT", "4711:6"}});
    ASSERT_EQ(run.Wait(kRunMs), 206) << Output(0) << MainLog();
    const std::string log = MainLog();

    EXPECT_TRUE(Journal("/packages/framework/demo-framework-setup.bin").empty());
    EXPECT_EQ(log.find("[INFO] ZelMgr InstallTask pid: 9876"), std::string::npos);
    EXPECT_TRUE(InstallerArguments(kFrameworkInstaller, 1).empty());
    EXPECT_FALSE(IsProductInstalled(kBrand, kProduct));
    EXPECT_FALSE(InstallerArguments(kProduct, 2).empty()); // retried before giving up
    EXPECT_TRUE(ProductRecord().empty());

    // The failure went out through the log report, with the installer's log.
    const std::vector<MakerJournalEntry> reports = Journal("/v1/product/logs/report");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].body.find("pid=4711, install err=6"), std::string::npos) << reports[0].body;
    bool installerLog = false;
    for (const MakerJournalEntry& upload : Journal("/v1/product/downloader/upload-log-file")) {
        installerLog = installerLog || upload.text.find("ZEL-4711.log") != std::string::npos;
    }
    EXPECT_TRUE(installerLog);

    CJsonDoc report;
    ASSERT_TRUE(FindTrackReport(Journal("/rest/v2/downloader/track"), "4711", report));
    EXPECT_EQ(Field(report, "downstatus"), "3");
    EXPECT_EQ(Field(report, "installstatus"), "2");
    EXPECT_EQ(Field(report, "installcode"), "6");
    EXPECT_EQ(Field(report, "installstate"), "2003");
    EXPECT_EQ(Field(report, "dotnetdownstate"), "(absent)");
}

} // namespace
