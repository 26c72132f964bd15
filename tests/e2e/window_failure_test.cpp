// A product installer that fails every run: the window retries without a word,
// then shows the failed page; the user sends an error report with a contact
// address, or closes the page.
#include <gtest/gtest.h>

#include "common/installed_products.h"
#include "tests/e2e/window_e2e_fixture.h"

namespace {

constexpr char kContact[] = "someone@example.com";

class WindowFailureTest : public WindowE2eTest {
protected:
    // Starts a run whose product installer always exits with 6, installs, and
    // waits for the failed page.
    CZelRun& RunToTheFailedPage(XWindow& main) {
        MarkFrameworkInstalled();
        CZelRun& run = StartWindowed({{"ZEL_TEST_INSTALLER_EXIT", "4711:6"}});
        main = WaitForMainWindow(run);
        EXPECT_TRUE(WaitForBeforePage()) << MainLog();
        CheckConsent(main);
        ClickControl(main, "btn_install");
        EXPECT_TRUE(WaitForPop("error_installation", kRunMs)) << MainLog();
        return run;
    }

    // The installer ran once and was retried until the retries were used up.
    void ExpectRetriedUntilTheLimit() {
        int runs = 0;
        while (!InstallerArguments(kProduct, runs + 1).empty()) {
            ++runs;
        }
        EXPECT_EQ(runs, 9) << "one run and eight retries";
        EXPECT_FALSE(IsProductInstalled(L"Quillmark", kProduct));
        EXPECT_TRUE(ProductRecord().empty());
        EXPECT_EQ(TrackField("installcode"), "6");
    }
};

TEST_F(WindowFailureTest, TheFailedPageSendsTheErrorReportWithTheContactTheUserTyped) {
    XWindow main;
    CZelRun& run = RunToTheFailedPage(main);
    ASSERT_FALSE(HasFailure());
    ExpectRender("failed", main);

    // Without a contact the report cannot be sent.
    ClickControl(main, "btn_send_report");
    ClickControl(main, "edit_contact");
    ASSERT_TRUE(driver_->Type(kContact));
    ExpectRender("failed-contact", main);
    EXPECT_TRUE(Journal("/v1/support/tickets").empty()) << "a report went out before a contact was typed";

    ClickControl(main, "btn_send_report");
    const std::optional<XWindow> box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ExpectRender("box-reported", *box);
    ClickBoxButton(*box, true);
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    ExpectRetriedUntilTheLimit();
    const std::vector<MakerJournalEntry> tickets = Journal("/v1/support/tickets");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_NE(tickets[0].body.find(kContact), std::string::npos) << tickets[0].body;
    EXPECT_NE(tickets[0].body.find("install  error_code=[ 6 ]"), std::string::npos) << tickets[0].body;
    bool installerLog = false;
    for (const MakerJournalEntry& upload : Journal("/v1/crm/ticket/file/upload")) {
        installerLog = installerLog || upload.text.find("ZEL-4711.log") != std::string::npos;
    }
    EXPECT_TRUE(installerLog) << "the installer's log was not attached";
    EXPECT_TRUE(HasClick("error_installation", "send_error_report"));
    EXPECT_EQ(CountEvents("downloader_pop", "pop_name", "error_sent_log"), 1u);
    EXPECT_EQ(TrackField("closetype"), "10");
}

TEST_F(WindowFailureTest, ClosingTheFailedPageEndsTheRunWithoutAReport) {
    XWindow main;
    CZelRun& run = RunToTheFailedPage(main);
    ASSERT_FALSE(HasFailure());
    ClickControl(main, "btn_close");
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    ExpectRetriedUntilTheLimit();
    EXPECT_TRUE(Journal("/v1/support/tickets").empty());
    EXPECT_TRUE(HasClick("error_installation", "close_error_tips"));
    EXPECT_EQ(TrackField("closetype"), "9");
}

} // namespace
