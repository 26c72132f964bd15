// Closing the installer window on each page: the question on the before page
// (cancel keeps the window), the maker's retention offers, a system close
// while downloading (the window hides and the installation goes on).
#include <gtest/gtest.h>
#include <ostream>

#include "common/installed_products.h"
#include "tests/e2e/window_e2e_fixture.h"

namespace {

class WindowCloseTest : public WindowE2eTest {};

// One run serves both halves: the first close is cancelled and must leave the process alive and
// the before page unchanged, then a second close is confirmed and the process must exit with 0.
TEST_F(WindowCloseTest, CloseOnTheBeforePageAsksCancelKeepsTheWindowAndOkEndsTheRun) {
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();

    ClickControl(main, "btn_close");
    std::optional<XWindow> box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ExpectRender("box-close", *box);
    ClickBoxButton(*box, false);
    ASSERT_TRUE(WaitNoBox(run, main));
    // Wait returns a value only once the process has ended, so an empty result after one second
    // shows that the cancelled close left the run going.
    EXPECT_FALSE(run.Wait(1000).has_value()) << "cancel ended the run";
    ExpectRender("before", main);

    ClickControl(main, "btn_close");
    box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ClickBoxButton(*box, true);
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    EXPECT_TRUE(HasClick("install_init", "close"));
    // Both presses of btn_close are counted, the cancelled one and the confirmed one, so the count
    // is exactly 2.
    EXPECT_EQ(CountEvents("downloader_click", "button", "close"), 2u);
    EXPECT_EQ(TrackField("closetype"), "3");
    // PackageDownloads counts only GET requests on the package route, so a HEAD request that asks
    // for the size is not taken for a download.
    EXPECT_EQ(PackageDownloads(), 0u) << "closing downloaded the product";
    EXPECT_FALSE(IsProductInstalled(L"Quillmark", kProduct));
}

// The retention offer the maker server answers with, its box, and giving it up.
struct OfferCase {
    // Used as the test instance name through the generator and PrintTo, so it must be unique
    // across the cases and hold only letters, digits and underscores.
    const char* name;
    // Spliced as a bare number into data.type of the recovery answer; the window picks which offer
    // to show from it.
    int type;
    // The file name under the renders folder that the offer's box is compared with.
    const char* render;
    // The pop name the window reports for this offer; the give-up click is expected under the same
    // name.
    const char* pop;
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const OfferCase& offer, std::ostream* out) {
    *out << offer.name;
}

class WindowOfferTest : public WindowE2eTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(WindowOfferTest, TheOfferIsShownOnCloseAndGivingItUpEndsTheRun) {
    const OfferCase& offer = GetParam();
    // The answer is set before the run starts, so the recovery request, which has been made by the
    // time the before page is up, already gets it.
    Server().SetAnswer("/v1/product/downloader/recovery",
                       MakerAnswer::Success("{\"code\":0,\"msg\":\"ok\",\"data\":{\"id\":5000000001,\"type\":" +
                                            std::to_string(offer.type) +
                                            ",\"tips\":{\"title\":\"Before you go\",\"content\":\"Finish the "
                                            "installation and get three months of extra templates.\"}}}"));
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    ASSERT_FALSE(Journal("/v1/product/downloader/recovery").empty()) << "the offer was never asked for";

    ClickControl(main, "btn_close");
    // Waiting for this offer's pop name first ties the box found next to the offer type under
    // test.
    ASSERT_TRUE(WaitForPop(offer.pop)) << MainLog();
    const std::optional<XWindow> box = WaitForBox(run, main);
    ASSERT_TRUE(box.has_value()) << MainLog();
    ExpectRender(offer.render, *box);
    // The secondary button gives the offer up, so the apply route must never be asked.
    ClickBoxButton(*box, false);
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    EXPECT_TRUE(HasClick(offer.pop, "give_up"));
    EXPECT_EQ(TrackField("closetype"), "3");
    EXPECT_TRUE(Journal("/v1/product/downloader/recovery/apply").empty());
    EXPECT_EQ(PackageDownloads(), 0u);
    EXPECT_FALSE(IsProductInstalled(L"Quillmark", kProduct));
}

// The generator returns param.name, so the instances are named
// Offers/WindowOfferTest.TheOfferIsShownOnCloseAndGivingItUpEndsTheRun/ValueMessage and
// .../FreeBenefits.
INSTANTIATE_TEST_SUITE_P(Offers, WindowOfferTest,
                         ::testing::Values(OfferCase{"ValueMessage", 1, "box-offer-value", "recover_value"},
                                           OfferCase{"FreeBenefits", 2, "box-offer-benefits", "recover_benifits"}),
                         [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

// With no framework task and the package held to 64 << 10 = 65536 bytes per second, the
// downloading page stays up long enough to be closed.
TEST_F(WindowCloseTest, ASystemCloseWhileDownloadingHidesTheWindowAndTheInstallationGoesOn) {
    MarkFrameworkInstalled();
    SlowPackage(64 << 10);
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    CheckConsent(main);
    ClickControl(main, "btn_install");
    ASSERT_TRUE(WaitForPop("downloading")) << MainLog();

    // What a window manager sends for Alt+F4.
    ASSERT_TRUE(driver_->RequestClose(main));
    // The window must leave the screen while the process keeps running.
    ASSERT_TRUE(driver_->WaitUnmapped(main, kPageMs)) << "the window stayed on the screen";
    EXPECT_FALSE(run.Wait(500).has_value()) << "the close ended the run";
    // Clearing the answers drops the throttle, so the package can finish within kRunMs.
    Server().ClearAnswers();
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();

    EXPECT_TRUE(IsProductInstalled(L"Quillmark", kProduct));
    EXPECT_TRUE(WaitForText(sandbox_.Path("user/product.started"), "end\n"));
    EXPECT_EQ(TrackField("closetype"), "0");
    // A close sent by the window manager is not a press of btn_close, so no close click may be
    // reported.
    EXPECT_EQ(CountEvents("downloader_click", "button", "close"), 0u);
}

} // namespace
