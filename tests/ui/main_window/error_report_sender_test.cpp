// The failure page's error report against a maker server on 127.0.0.1: the
// ticket's title, text, contact and product as the server receives them, the
// confirmation only for a ticket sent within ten seconds (a clock the test
// turns), and the end of the program whether or not the ticket was accepted.
#include "ui/main_window/error_report_sender.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "analytics/track/track_report.h"
#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/maker_journal.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/main_window/scripted_view.h"
#include "tools/maker-server/maker_server.h"

namespace {

const char kTickets[] = "/v1/support/tickets";

std::wstring Folder() {
    const std::string folder = std::string(std::getenv("ZEL_ROOT")) + "/report/";
    std::filesystem::create_directories(folder);
    return Utf8ToWide(folder);
}

// A JSON string's text as the ticket's body carries it.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

TEST(ErrorReportSender, TicketReachesTheMakerAndEndsTheRun) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    // The fallback host is a closed port: each ticket reaches this server once.
    CScopedEnv bases("ZEL_API_BASES", (server.BaseUrl() + " http://127.0.0.1:9").c_str());
    struct Case {
        const char* what;
        std::int64_t elapsedMs; // what the clock moves while the ticket is sent
        bool accepted;
        bool confirmed;
    };
    const Case cases[] = {
        {"quick ticket", 3000, true, true},
        {"ten seconds still confirmed", 10999, true, true},
        {"eleven seconds", 11000, true, false},
        {"refused ticket", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogTail log;
        if (c.accepted) {
            server.ClearAnswers();
        } else {
            server.SetAnswer(kTickets, MakerAnswer::ErrorCode(5001));
        }
        std::int64_t now = 1000000;
        int clockReads = 0;
        MainWindowActionsOptions options;
        options.clockMs = [&] {
            // The second reading is after the ticket was sent.
            return ++clockReads == 2 ? now + c.elapsedMs : now;
        };
        SetReportField("closetype", "-");
        SetReportField("installcode", "0");
        CScriptedView view(Folder(), options);
        view.page = MainPage::Failed;
        view.Find(L"edit_contact")->SetText(L"reader@example.org");
        view.Find(L"edit_remark")->SetText(L"It stopped at 40%");
        const std::size_t before = ReadMakerJournal(server, kTickets).size();

        view.Actions().OnClick(L"btn_send_report");

        const std::vector<MakerJournalEntry> tickets = ReadMakerJournal(server, kTickets);
        ASSERT_EQ(tickets.size(), before + 1);
        const std::string body = tickets.back().body;
        const std::string contents = "download error_code=[ " + GetReportField("downcode") +
                                     " ];install  error_code=[ " + GetReportField("installcode") +
                                     " ].\r\n\r\nIt stopped at 40%\r\n\r\n";
        EXPECT_NE(body.find("\"title\":\"ZEL Install Failed\""), std::string::npos) << body;
        EXPECT_NE(body.find("\"contents\":\"" + JsonEscaped(contents) + "\""), std::string::npos) << body;
        EXPECT_NE(body.find("reader@example.org"), std::string::npos) << body;
        // The window was hidden before the ticket went.
        ASSERT_FALSE(view.calls.empty());
        EXPECT_EQ(view.calls.front(), L"HideWindow");
        EXPECT_EQ(view.BoxContents(),
                  c.confirmed ? std::vector<std::wstring>{L"reported_tip"} : std::vector<std::wstring>{});
        if (c.confirmed) {
            EXPECT_EQ(view.boxes[0].type, kBoxInformation);
            EXPECT_EQ(view.boxes[0].okText, L"ok");
            EXPECT_EQ(view.boxes[0].cancelText, L"");
        }
        EXPECT_EQ(log.Count("[WARN] report error log, takes more than 10 seconds."),
                  c.accepted && !c.confirmed ? 1 : 0);
        EXPECT_EQ(log.Count("[ERROR] report error log failed!"), c.accepted ? 0 : 1);
        EXPECT_EQ(GetReportField("closetype"), "10");
        EXPECT_EQ(view.calls.back(), L"PostExit");
    }
    server.Stop();
}

} // namespace
