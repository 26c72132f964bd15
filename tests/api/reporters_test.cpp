// The report senders against two maker servers: token, one upload per existing
// file of the log family, then the report, with its body member for member.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analytics/track/track_report.h"
#include "api/auto_error_report.h"
#include "api/log_reporter.h"
#include "api/support_reporter.h"
#include "api/support_ticket.h"
#include "common/version_text.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"

namespace {

// Paths the scripted servers answer on; log reports use the token, log upload, whitelist and
// report paths, and support tickets use the ticket upload and tickets paths.
const char kSign[] = "{REPORT-SIGN}";
const char kToken[] = "/v3/user/client/token";
const char kLogUpload[] = "/v1/product/downloader/upload-log-file";
const char kTicketUpload[] = "/v1/crm/ticket/file/upload";
const char kWhitelist[] = "/v1/product/logs/whitelist";
const char kReport[] = "/v1/product/logs/report";
const char kTickets[] = "/v1/support/tickets";

// The program's own version in UTF-8, the value expected wherever no other product version is set.
std::string OwnVersion() {
    return WideToUtf8(GetOwnVersionText());
}

// The "data" objects of the upload answers, as the report must list them.
std::string DataOf(const MakerJournalEntry& upload) {
    const std::string answer = AnswerBody(upload);
    const std::size_t start = answer.find("\"data\":");
    return start == std::string::npos ? std::string() : answer.substr(start + 7, answer.size() - start - 8);
}

// File names of every uploaded part in upload order, from journal entry from onward; from lets a
// loop look only at uploads made since an earlier count.
std::vector<std::string> FileNames(const std::vector<MakerJournalEntry>& uploads, std::size_t from = 0) {
    std::vector<std::string> names;
    for (std::size_t i = from; i < uploads.size(); ++i) {
        for (const UploadedFile& file : UploadedFiles(uploads[i])) {
            names.push_back(file.fileName);
        }
    }
    return names;
}

// Every test starts with the sign stored, no report logs but a one-line own log, and its own
// server pair; TearDown removes the logs and resets the track report so later tests see neither.
class ReportersTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreClientSign(L"Quillmark", L"{REPORT-SIGN}");
        RemoveReportLogs();
        WriteOwnLog("own log line\n");
    }
    void TearDown() override {
        RemoveReportLogs();
        GetTrackReport().Reset();
    }

    // A member of the fixture, so every test gets fresh primary and fallback journals.
    CMakerPair pair_;
};

TEST_F(ReportersTest, LogReportWithTheOwnLogOnly) {
    CLogReporter reporter;
    reporter.SetRemark("pid=3021, download err=7");
    EXPECT_TRUE(reporter.SendLogs(L""));

    const auto journal = pair_.PrimaryLog();
    // With every host answering, one send makes four requests on the primary in a fixed order:
    // token, one upload for the only file, whitelist, report.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].path, kToken);
    EXPECT_EQ(journal[1].path, kLogUpload);
    EXPECT_EQ(journal[2].path, kWhitelist);
    EXPECT_EQ(journal[3].path, kReport);
    EXPECT_TRUE(pair_.FallbackLog().empty());
    EXPECT_EQ(MakerHeader(journal[0], "X-Prod-Ver"), OwnVersion());
    EXPECT_EQ(MakerHeader(journal[1], "X-Prod-Ver"), OwnVersion()); // the report product version, not replaced

    const auto files = UploadedFiles(journal[1]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileName, "qmZEL.log");
    // The uploaded file must begin with the line written in SetUp; only that prefix is compared.
    EXPECT_EQ(files[0].content.rfind("own log line\n", 0), 0u);

    // Whitelist and report bodies share their first three members; the report adds type 2, the
    // remark and a files array built from each upload answer's data object.
    const std::string sign = std::string("\"") + kSign + "\"";
    EXPECT_EQ(journal[2].body, "{\"client_sign\":" + sign + ",\"pid\":14424,\"version\":\"" + OwnVersion() + "\"}");
    EXPECT_EQ(journal[3].body, "{\"client_sign\":" + sign + ",\"pid\":14424,\"version\":\"" + OwnVersion() +
                                   "\",\"type\":2,\"remark\":\"pid=3021, download err=7\",\"files\":[" +
                                   DataOf(journal[1]) + "]}");
    // The files entry carries the uploaded file's name, taken from the default upload answer.
    EXPECT_NE(DataOf(journal[1]).find("\"file_name\":\"qmZEL.log\""), std::string::npos);
}

TEST_F(ReportersTest, EmptyRemarkIsLeftOutAndAnUploadAnswerWithoutDataAddsNothing) {
    // An upload answer without data still counts as a sent file, so the report goes out with an
    // empty files array, and with no remark set no remark member appears.
    pair_.Primary().SetAnswer(kLogUpload, MakerAnswer::Success(R"({"code":0,"msg":"stored"})"));
    CLogReporter reporter;
    EXPECT_TRUE(reporter.SendLogs(L""));
    const auto report = pair_.PrimaryLog(kReport);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].body, std::string("{\"client_sign\":\"") + kSign + "\",\"pid\":14424,\"version\":\"" +
                                  OwnVersion() + "\",\"type\":2,\"files\":[]}");
}

TEST_F(ReportersTest, NoTokenNothingUploaded) {
    pair_.Primary().SetAnswer(kToken, MakerAnswer::ErrorCode(10001));
    pair_.Fallback().SetAnswer(kToken, MakerAnswer::Success(R"({"code":0,"data":{}})")); // accepted, but no token in it
    CLogTail log;
    CLogReporter reporter;
    // Without a token the reporter stops before any upload: across both hosts only the two token
    // requests appear.
    EXPECT_FALSE(reporter.SendLogs(L""));
    EXPECT_EQ(log.Count("[ERROR] send file failed! not init."), 1);
    EXPECT_EQ(pair_.PrimaryLog(kToken).size(), 1u);
    EXPECT_EQ(pair_.FallbackLog(kToken).size(), 1u);
    EXPECT_EQ(pair_.PrimaryLog().size() + pair_.FallbackLog().size(), 2u);
}

TEST_F(ReportersTest, NoFileUploadedNoReport) {
    // Both hosts refuse the upload, so no file counts as sent: neither whitelist nor report is
    // posted, and the log quotes the fallback's answer.
    pair_.Primary().SetAnswer(kLogUpload, MakerAnswer::ErrorCode(500));
    pair_.Fallback().SetAnswer(kLogUpload, MakerAnswer::ErrorCode(501));
    CLogTail log;
    CLogReporter reporter;
    EXPECT_FALSE(reporter.SendLogs(L""));
    EXPECT_EQ(log.Count(R"([ERROR] upload log, result=[{"code":501,"msg":"scripted error"}])"), 1);
    EXPECT_TRUE(pair_.PrimaryLog(kWhitelist).empty());
    EXPECT_TRUE(pair_.PrimaryLog(kReport).empty());
    EXPECT_TRUE(pair_.FallbackLog(kReport).empty());

    // No file at all: the same.
    RemoveReportLogs();
    CLogReporter empty;
    EXPECT_FALSE(empty.SendLogs(L""));
    EXPECT_TRUE(pair_.PrimaryLog(kReport).empty());
}

TEST_F(ReportersTest, RefusedReportAndRefusedWhitelist) {
    // Both hosts refuse the whitelist and the report; the whitelist refusal does not stop the
    // report, which is tried on both hosts, and each failure is logged once.
    pair_.Primary().SetAnswer(kWhitelist, MakerAnswer::ErrorCode(403));
    pair_.Fallback().SetAnswer(kWhitelist, MakerAnswer::ErrorCode(403));
    pair_.Primary().SetAnswer(kReport, MakerAnswer::ErrorCode(500));
    pair_.Fallback().SetAnswer(kReport, MakerAnswer::ErrorCode(500));
    CLogTail log;
    CLogReporter reporter;
    EXPECT_FALSE(reporter.SendLogs(L""));
    EXPECT_EQ(log.Count("[ERROR] add white list failed! code=[403]."), 1);
    EXPECT_EQ(log.Count(R"([ERROR] log_reports failed! result=[{"code":500,"msg":"scripted error"}])"), 1);
    EXPECT_EQ(pair_.FallbackLog(kReport).size(), 1u);
}

TEST_F(ReportersTest, InstallerLogAndItsCompanionsInOrder) {
    WriteFileText(TempPath("ZEL-3021.log"), "installer\n");
    WriteFileText(TempPath("ZEL-3021.SubPack1.log"), "sub one\n");
    WriteFileText(TempPath("ZEL-3021.SubPack3.log"), "sub three\n"); // no SubPack2
    // The log of another installer id sits in the same folder and must not be picked up.
    WriteFileText(TempPath("ZEL-9999.log"), "another installer's log\n");
    CLogReporter reporter;
    EXPECT_TRUE(reporter.SendLogs(Utf8ToWide(TempPath("ZEL-3021.log"))));
    const auto uploads = pair_.PrimaryLog(kLogUpload);
    // The own log first, then the installer log, then its companions in number order; the missing
    // SubPack2 is skipped without stopping the rest.
    EXPECT_EQ(FileNames(uploads), (std::vector<std::string>{"qmZEL.log", "ZEL-3021.log", "ZEL-3021.SubPack1.log",
                                                            "ZEL-3021.SubPack3.log"}));
    // One upload request per file, so each journal entry carries exactly one part.
    ASSERT_EQ(uploads.size(), 4u);
    EXPECT_EQ(UploadedFiles(uploads[3])[0].content, "sub three\n");
    const auto report = pair_.PrimaryLog(kReport);
    ASSERT_EQ(report.size(), 1u);
    // The report lists the data objects in upload order, separated by commas.
    EXPECT_NE(report[0].body.find("\"files\":[" + DataOf(uploads[0]) + "," + DataOf(uploads[1]) + "," +
                                  DataOf(uploads[2]) + "," + DataOf(uploads[3]) + "]}"),
              std::string::npos);
}

// Whatever path a caller passes, only the log family in the private temporary
// folder leaves the machine: links, FIFOs, files of others and paths elsewhere
// are refused (and a FIFO never blocks the send).
TEST_F(ReportersTest, HostileInstallerLogsAreNeverUploaded) {
    // A file holding the SECRET marker outside the temporary folder; the links and paths below
    // lead to it or to other secret files.
    const std::string secretPath = CPlatformPaths::SystemPath("/etc/shadow-like");
    WriteFileText(secretPath, "SECRET\n");
    // ZEL-11 is a symbolic link and ZEL-12 a FIFO; both carry valid installer names, so only the
    // checks on the file itself can refuse them.
    std::filesystem::create_symlink(secretPath, TempPath("ZEL-11.log"));
    ASSERT_EQ(::mkfifo(TempPath("ZEL-12.log").c_str(), 0600), 0);
    // ZEL-13 is a real installer log whose three companions are a link, a FIFO and a hard link to
    // the secret; only ZEL-13 itself may be uploaded.
    WriteFileText(TempPath("ZEL-13.log"), "installer 13\n");
    std::filesystem::create_symlink(secretPath, TempPath("ZEL-13.SubPack1.log"));
    ASSERT_EQ(::mkfifo(TempPath("ZEL-13.SubPack2.log").c_str(), 0600), 0);
    std::filesystem::create_hard_link(secretPath, TempPath("ZEL-13.SubPack3.log"));
    const std::string homeLog = CPlatformPaths::SystemPath("/home/user/ZEL-14.log");
    WriteFileText(homeLog, "SECRET in a home\n");
    WriteFileText(TempPath("ZEL-15.log"), "SECRET of another user\n");
    // As root the test gives ZEL-15 another owner, so it is refused; otherwise the file stays the
    // test's own and is uploaded.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(TempPath("ZEL-15.log").c_str(), 65534, 65534), 0);
    }

    const std::string paths[] = {
        TempPath("ZEL-11.log"),
        TempPath("ZEL-12.log"),
        TempPath("ZEL-13.log"),
        homeLog,
        secretPath,
        TempPath("../../etc/shadow-like"),
        TempPath("ZEL-15.log"),
    };
    CLogTail log;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CLogReporter reporter;
        EXPECT_TRUE(reporter.SendLogs(Utf8ToWide(path))); // the own log still goes
    }
    // Each send uploads the own log; only ZEL-13, and ZEL-15 when not running as root, add an
    // installer log after it.
    std::vector<std::string> expected;
    for (const std::string& path : paths) {
        expected.push_back("qmZEL.log");
        if (path == TempPath("ZEL-13.log") || (!root && path == TempPath("ZEL-15.log"))) {
            expected.push_back(std::filesystem::path(path).filename().string());
        }
    }
    const auto uploads = pair_.PrimaryLog(kLogUpload);
    EXPECT_EQ(FileNames(uploads), expected);
    for (const MakerJournalEntry& upload : uploads) {
        // The full text of every upload request must be free of the secret marker.
        EXPECT_EQ(upload.text.find("SECRET"), std::string::npos);
    }
    // The home log is refused by its path, while the link and the FIFO are refused as files, each
    // with its errno.
    EXPECT_EQ(log.Count("[ERROR] report log, refused installer log=[" + homeLog + "]."), 1);
    EXPECT_EQ(log.Count("[ERROR] report log, refused file=[" + TempPath("ZEL-11.log") + "] errno=[40]."), 1);
    EXPECT_EQ(log.Count("[ERROR] report log, refused file=[" + TempPath("ZEL-12.log") + "] errno=[22]."), 1);
}

TEST_F(ReportersTest, SupportTicketWithItsContactType) {
    struct Case {
        const wchar_t* contact;
        const char* type;
        const char* contactText;
    };
    // The form of the contact decides contact_type, and the contact is stored under a member named
    // like that type.
    const Case cases[] = {
        {L"user@example.org", "email", "user@example.org"},
        {L"13800138000", "mobile", "13800138000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::size_t before = pair_.PrimaryLog(kTickets).size();
        CSupportReporter reporter;
        // The product id and version set here appear in the ticket body instead of any other
        // identity.
        reporter.SetReportProductId("3021");
        reporter.SetReportProductVersion("2.0.1");
        // The quotes and CRLF in the contents come out escaped as JSON in the ticket body.
        EXPECT_TRUE(reporter.SetTicket(L"ZEL Install Failed", L"text \"quoted\"\r\n", c.contact));
        EXPECT_TRUE(reporter.SendLogs(L""));
        const auto uploads = pair_.PrimaryLog(kTicketUpload);
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(MakerHeader(uploads.back(), "X-Prod-Id"), ""); // no identity headers on ticket uploads
        const auto tickets = pair_.PrimaryLog(kTickets);
        ASSERT_EQ(tickets.size(), before + 1);
        // The body ends with a fixed ticket_form_id and an attachment array holding the data of
        // the latest ticket upload.
        EXPECT_EQ(tickets.back().body, std::string("{\"title\":\"ZEL Install Failed\",\"contents\":\"text "
                                                   "\\\"quoted\\\"\\r\\n\",\"contact_type\":\"") +
                                           c.type + "\",\"" + c.type + "\":\"" + c.contactText +
                                           "\",\"product_id\":3021,\"product_version\":\"2.0.1\","
                                           "\"ticket_form_id\":10310875932697,\"attachment\":[" +
                                           DataOf(uploads.back()) + "]}");
    }
    // Tickets use their own endpoints, so no log report or whitelist is posted.
    EXPECT_TRUE(pair_.PrimaryLog(kReport).empty());
    EXPECT_TRUE(pair_.PrimaryLog(kWhitelist).empty());
}

TEST_F(ReportersTest, SupportTicketFromTheTrackReport) {
    WriteFileText(TempPath("ZEL-3021.log"), "installer\n");
    // The track report supplies the installer log path and the fields the ticket is built from.
    GetTrackReport().SetInstallerLogPath(Utf8ToWide(TempPath("ZEL-3021.log")));
    SetReportField("product_id", "3021");
    SetReportField("xmlprodcutver", "1.9.0");
    SetReportField("downcode", "0");
    // Install code 0 attaches only the own log; a non-zero install code adds the installer log.
    for (const char* installCode : {"0", "1603"}) {
        SCOPED_TRACE(installCode);
        SetReportField("installcode", installCode);
        const std::size_t before = pair_.PrimaryLog(kTicketUpload).size();
        EXPECT_TRUE(SendSupportTicket(L"me@example.org", L"Help"));
        const auto uploads = pair_.PrimaryLog(kTicketUpload);
        const std::vector<std::string> expected = std::string(installCode) == "0"
                                                      ? std::vector<std::string>{"qmZEL.log"}
                                                      : std::vector<std::string>{"qmZEL.log", "ZEL-3021.log"};
        EXPECT_EQ(FileNames(uploads, before), expected);
        const auto tickets = pair_.PrimaryLog(kTickets);
        ASSERT_FALSE(tickets.empty());
        // The contents start with the download and install codes, then the user's text, each
        // followed by blank lines written as CRLF.
        EXPECT_NE(tickets.back().body.find(std::string("\"contents\":\"download error_code=[ 0 ];install  "
                                                       "error_code=[ ") +
                                           installCode + " ].\\r\\n\\r\\nHelp\\r\\n\\r\\n\""),
                  std::string::npos);
        // The product version in the ticket comes from the xmlprodcutver field.
        EXPECT_NE(tickets.back().body.find("\"product_id\":3021,\"product_version\":\"1.9.0\""), std::string::npos);
    }
}

TEST_F(ReportersTest, AutomaticReportCarriesTheInstallerLogOnlyForInstallFailures) {
    WriteFileText(TempPath("ZEL-3021.log"), "installer\n");
    const ErrorReportSubject subject{L"3021", L"5.1.0.7", Utf8ToWide(TempPath("ZEL-3021.log"))};
    CLogTail log;
    // A download failure sends only the own log; an install failure adds the installer log from
    // the subject.
    EXPECT_TRUE(AutoReportErrorLog(subject, false, L"pid=3021, download err=7"));
    EXPECT_TRUE(AutoReportErrorLog(subject, true, L"pid=3021, install err=1603"));
    EXPECT_EQ(log.Count("[INFO] auto report error log, remark=[pid=3021, download err=7]."), 1);
    EXPECT_EQ(log.Count("[INFO] auto report error log, result=[1]."), 2);
    const auto uploads = pair_.PrimaryLog(kLogUpload);
    EXPECT_EQ(FileNames(uploads), (std::vector<std::string>{"qmZEL.log", "qmZEL.log", "ZEL-3021.log"}));
    // Every upload carries the subject's version but the fixed id header, not the subject's
    // product id.
    for (const MakerJournalEntry& upload : uploads) {
        EXPECT_EQ(MakerHeader(upload, "X-Prod-Ver"), "5.1.0.7");
        EXPECT_EQ(MakerHeader(upload, "X-Prod-Id"), "14424");
    }
    const auto reports = pair_.PrimaryLog(kReport);
    ASSERT_EQ(reports.size(), 2u);
    // The second report carries the install remark passed with the install failure.
    EXPECT_NE(reports[1].body.find("\"remark\":\"pid=3021, install err=1603\""), std::string::npos);

    // Without a server version the installer's own version stays.
    const std::size_t before = uploads.size();
    // An empty version and an empty installer path: the single upload is the own log, sent with
    // the own version.
    EXPECT_TRUE(AutoReportErrorLog({L"3021", L"", L""}, true, L"r"));
    const auto later = pair_.PrimaryLog(kLogUpload);
    ASSERT_EQ(later.size(), before + 1);
    EXPECT_EQ(MakerHeader(later.back(), "X-Prod-Ver"), OwnVersion());
}

} // namespace
