// The pieces of the error reports that need no server: the once-per-code rule of
// the automatic report and the failure page's ticket text.
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "analytics/track/track_report.h"
#include "api/auto_error_report.h"
#include "api/support_ticket.h"

namespace {

// One call of the send callback, kept so the test can check what each report carried.
struct SentReport {
    ErrorReportSubject subject;
    bool include;
    std::wstring remark;
};

TEST(AutoErrorReporterTest, OneReportPerDistinctCodeOfEachKind) {
    // The lock guards sent, because the threaded part below calls the sender from several threads.
    std::mutex lock;
    std::vector<SentReport> sent;
    CAutoErrorReporter reporter(
        [] {
            return ErrorReportSubject{L"3021", L"5.1.0.7", L"/tmp/zel-0/ZEL-3021.log"};
        },
        [&](const ErrorReportSubject& subject, bool include, const std::wstring& remark) {
            std::lock_guard<std::mutex> guard(lock);
            sent.push_back({subject, include, remark});
            return true;
        });
    // The first argument is the product id and the second is the error code. True means a report
    // was sent for this call.
    EXPECT_TRUE(reporter.OnDownloadFailed(3021, 7));
    EXPECT_FALSE(reporter.OnDownloadFailed(4000, 7)); // same code, another task: counted only
    EXPECT_TRUE(reporter.OnDownloadFailed(3021, 12));
    EXPECT_TRUE(reporter.OnInstallFailed(3021, 7)); // an install failure is another kind
    EXPECT_FALSE(reporter.OnInstallFailed(3021, 7));
    // Download and install codes are counted apart. The install -1007 is a new code of its kind,
    // so it is reported.
    EXPECT_TRUE(reporter.OnInstallFailed(3021, -1007)); // would share a key with download 7 if the kinds were mixed
    EXPECT_EQ(reporter.DownloadErrorCount(7), 2);
    EXPECT_EQ(reporter.DownloadErrorCount(12), 1);
    // Code 7 failed twice as an install (the calls above), though only the first was reported.
    EXPECT_EQ(reporter.InstallErrorCount(7), 2);
    EXPECT_EQ(reporter.DownloadErrorCount(99), 0);

    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].remark, L"pid=3021, download err=7");
    // Download reports are sent with the flag off, and install reports with it on.
    EXPECT_FALSE(sent[0].include);
    EXPECT_EQ(sent[1].remark, L"pid=3021, download err=12");
    EXPECT_EQ(sent[2].remark, L"pid=3021, install err=7");
    EXPECT_TRUE(sent[2].include);
    EXPECT_EQ(sent[3].remark, L"pid=3021, install err=-1007");
    EXPECT_EQ(sent[0].subject.productId, L"3021");
    EXPECT_EQ(sent[0].subject.serverVersion, L"5.1.0.7");

    // Engine threads and the install thread at once: still one report per code.
    std::vector<std::thread> threads;
    // Eight threads report code 55 at once. The count must reach 8, but exactly one more report
    // may go out, for 5 in all.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&reporter] { reporter.OnDownloadFailed(1, 55); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(reporter.DownloadErrorCount(55), 8);
    EXPECT_EQ(sent.size(), 5u);
}

class SupportTicketTest : public ::testing::Test {
protected:
    // The process-wide report is cleared so no later test sees fields set here.
    void TearDown() override { GetTrackReport().Reset(); }
};

// The ticket version is the product version, else the XML version, else empty. The installer log
// goes in only when the install code is neither empty nor "0".
TEST_F(SupportTicketTest, TitleContentsAndInstallerLogFromTheReportFields) {
    struct Case {
        const char* productVersion;
        const char* xmlVersion;
        const char* downCode;
        const char* installCode;
        const char* expectVersion;
        bool withInstallerLog;
        const wchar_t* contents;
    };
    const Case cases[] = {
        {"2.0.1", "1.9", "0", "1603", "2.0.1", true,
         L"download error_code=[ 0 ];install  error_code=[ 1603 ].\r\n\r\nIt stopped at 80%.\r\n\r\n"},
        {"", "1.9", "22", "", "1.9", false, // no install code: no installer log
         L"download error_code=[ 22 ];install  error_code=[  ].\r\n\r\nIt stopped at 80%.\r\n\r\n"},
        {"", "", "0", "0", "", false, // install code "0": the own log only
         L"download error_code=[ 0 ];install  error_code=[ 0 ].\r\n\r\nIt stopped at 80%.\r\n\r\n"},
    };
    TrackReport report;
    report.SetInstallerLogPath(L"/tmp/zel-0/ZEL-3021.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installCode);
        // All five fields are set in every round, so nothing left by an earlier case carries over.
        report.SetField("product_id", "3021");
        report.SetField("prodcutver", c.productVersion);
        report.SetField("xmlprodcutver", c.xmlVersion);
        report.SetField("downcode", c.downCode);
        report.SetField("installcode", c.installCode);
        const SupportTicket ticket = ComposeSupportTicket(report, L"It stopped at 80%.");
        EXPECT_EQ(ticket.title, L"ZEL Install Failed");
        EXPECT_EQ(ticket.contents, c.contents);
        EXPECT_EQ(ticket.productId, "3021");
        EXPECT_EQ(ticket.productVersion, c.expectVersion);
        EXPECT_EQ(ticket.installerLog, c.withInstallerLog ? L"/tmp/zel-0/ZEL-3021.log" : L"");
    }
}

} // namespace
