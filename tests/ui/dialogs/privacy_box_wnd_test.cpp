// The consent box in a real window: its texts and measured layout, agree and
// disagree, and the links opening the agreement pages for the desktop user.
#include "ui/dialogs/privacy_box_wnd.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/install/install_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/dialogs/dialog_test_support.h"
#include "ui/dialogs/box_presenter.h"
#include "ui/dialogs/privacy_box_layout.h"

namespace {

// Window class name of the consent box. Each test pairs it with the "privacybox" title, so
// CWhenShown acts on that window only and not on the owner or another dialog.
constexpr const wchar_t* kPrivacyBox = L"zel_privacybox";

// Fixture that opens the test owner's window before each test, so ShowPrivacyBox has a parent to
// show the modal box over.
class PrivacyBoxTest : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        // Stops here when the base fixture skipped the test or failed fatally. OpenOwner must not
        // run without the window setup it relies on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenOwner(owner_);
    }

    // The presenter below is built from this owner. Because members are built in declaration
    // order, owner_ must stay above presenter_.
    CTestBoxOwner owner_;
    CBoxPresenter presenter_{owner_};
};

// Each button gets its own showing of the box. ShowPrivacyBox returns only after the click has
// closed it, so its result is checked against that button's code.
TEST_F(PrivacyBoxTest, AgreeAndDisagree) {
    for (const auto& [button, code] :
         {std::pair{L"btn_agree_install", kBoxResultOk}, std::pair{L"btn_not_agree", kBoxResultCancel}}) {
        SCOPED_TRACE(WideToUtf8(button));
        // The callback runs once the matching window is shown. Ran() then proves the click
        // happened and that the code did not come from a box that never appeared.
        CWhenShown click(kPrivacyBox, L"privacybox", [&](CWindowBase& box) { ClickControl(box, button); });
        EXPECT_EQ(presenter_.ShowPrivacyBox(), code);
        EXPECT_TRUE(click.Ran());
    }
}

// Checks that the shown window places its parts exactly where CPrivacyBoxLayout::Compute puts them
// for the widths measured in that same window, not at fixed pixels.
TEST_F(PrivacyBoxTest, TextsArePlacedByTheirMeasuredWidths) {
    struct Case {
        const char* name;
        std::wstring eula; // the licence link's text
        std::wstring tail; // empty: the key is absent
        int linkLines;
    };
    const Case cases[] = {
        {"links on one line, no tail", L"License", L"", 1},
        {"a long licence link: two lines, with a tail", L"End User License Agreement of the product", L"today.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the licence link's text and, when set, the tail are given to the language loader;
        // the other texts keep their loaded values.
        std::string xml = "<Lang><item name=\"privacy_wnd_eula\">" + WideToUtf8(c.eula) + "</item>";
        if (!c.tail.empty()) {
            xml += "<item name=\"privacy_wnd_tip_tail\">" + WideToUtf8(c.tail) + "</item>";
        }
        ASSERT_TRUE(owner_.languages.LoadLangText(xml + "</Lang>", L""));
        PrivacyBoxPlacement expected;
        PrivacyBoxPlacement seen;
        bool tailVisible = false;
        std::wstring title;
        CWhenShown look(kPrivacyBox, L"privacybox", [&](CWindowBase& box) {
            CPaintManager& pm = box.PaintManager();
            // Empty text gives width 0 instead of a measurement. With no tail item, the tail adds
            // nothing to the layout input.
            const auto width = [&pm](const wchar_t* name) {
                const CControl* control = pm.FindControl(name);
                return control->GetText().empty() ? 0 : pm.MeasureText(control->GetText(), control->Look().fontId).cx;
            };
            PrivacyBoxWidths widths{width(L"lbl_title"),   width(L"lbl_content"),  width(L"box_btn_privacy"),
                                    width(L"box_lbl_and"), width(L"box_btn_eula"), width(L"box_lbl_tail")};
            // The expected placement comes from the measured widths. So "License" should give one
            // link line, and the long licence name should wrap into two.
            expected = CPrivacyBoxLayout::Compute(widths, UiSize{200, 36}, UiSize{200, 36});
            seen.privacy = pm.FindControl(L"box_btn_privacy")->GetPos();
            seen.conjunction = pm.FindControl(L"box_lbl_and")->GetPos();
            seen.eula = pm.FindControl(L"box_btn_eula")->GetPos();
            seen.agree = pm.FindControl(L"btn_agree_install")->GetPos();
            seen.size = pm.GetClientSize();
            tailVisible = pm.FindControl(L"box_lbl_tail")->IsVisible();
            title = pm.FindControl(L"lbl_title")->GetText();
            // Closing with disagree makes ShowPrivacyBox return Cancel, which the next line
            // expects.
            ClickControl(box, L"btn_not_agree");
        });
        EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultCancel);
        EXPECT_EQ(WideToUtf8(title), "Before you install");
        // Proves each case really reaches its intended branch, one or two link lines, before the
        // positions are compared.
        EXPECT_EQ(expected.linkLines, c.linkLines);
        EXPECT_EQ(seen.privacy, expected.privacy);
        EXPECT_EQ(seen.conjunction, expected.conjunction);
        EXPECT_EQ(seen.eula, expected.eula);
        EXPECT_EQ(seen.agree, expected.agree);
        EXPECT_EQ(seen.size, expected.size);
        // The tail label's visibility follows only whether the language text supplies a tail.
        EXPECT_EQ(tailVisible, !c.tail.empty()) << "the skin's sample tail never shows";
    }
}

TEST_F(PrivacyBoxTest, ShowingAndEveryClickAreReported) {
    // Mark() and Since() limit the checked records to events raised during this test, whatever
    // earlier tests reported.
    CAnalyticsCapture& analytics = CAnalyticsCapture::Instance();
    const std::size_t mark = analytics.Mark();
    CWhenShown click(kPrivacyBox, L"privacybox", [&](CWindowBase& box) {
        ClickControl(box, L"box_btn_privacy"); // no address configured: nothing opens
        ClickControl(box, L"box_btn_eula");
        ClickControl(box, L"btn_not_agree");
    });
    // First showing: one view event, then three click events. The second showing below adds one
    // view and one agree click, six records in all.
    EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultCancel);
    CWhenShown agree(kPrivacyBox, L"privacybox", [&](CWindowBase& box) { ClickControl(box, L"btn_agree_install"); });
    EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultOk);

    const std::vector<AnalyticsRecord> records = analytics.Since(mark);
    // Each showing's view event comes before its clicks, in click order.
    ASSERT_EQ(EventsOf(records), (std::vector<std::string>{"pop_view", "downloader_click", "downloader_click",
                                                           "downloader_click", "pop_view", "downloader_click"}));
    EXPECT_NE(records[0].properties.find("\"page\":\"Privacy_Policy\""), std::string::npos) << records[0].properties;
    const char* buttons[] = {"privacy_policy", "eula", "disagree"};
    // Records 1 to 3 are the three clicks of the first showing, matched to the buttons in the
    // order they were clicked.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(records[i + 1].properties.find("\"pop_name\":\"privacy_policy\""), std::string::npos);
        EXPECT_NE(records[i + 1].properties.find(std::string("\"button\":\"") + buttons[i] + "\""), std::string::npos)
            << records[i + 1].properties;
    }
    // Record 5 is the agree click of the second showing; record 4 is that showing's view event.
    EXPECT_NE(records[5].properties.find("\"button\":\"agree\""), std::string::npos) << records[5].properties;
}

// The links open the configured pages through the desktop user's opener
// (ZEL_OPEN_COMMAND records the start); the box stays open.
TEST_F(PrivacyBoxTest, LinksOpenTheAgreementPagesAndTheBoxStays) {
    // The opener is started as another user (65534), which this process can do only as root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting the opener as the desktop user needs root";
    }
    // Only a folder for the records: the program's roots stay where its
    // windows' handles were made (a new root would hand out the same handles again).
    CSandbox sandbox(false);
    std::filesystem::create_directories(sandbox.Path("records"));
    // The records folder belongs to uid 65534, the same id as PKEXEC_UID below, so the opener
    // running as that user can append to the file.
    ASSERT_EQ(::chown(sandbox.Path("records").c_str(), 65534, 65534), 0);
    const std::string record = sandbox.Path("records/pages.txt");
    const std::string opener = sandbox.Path("bin/opener");
    // The script appends its user id, then one line per argument, so each start leaves a "uid="
    // line followed by the page address.
    WriteFileText(opener, "#!/bin/sh\n{ echo \"uid=$(id -u)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> \"" +
                              record + "\"\n");
    ::chmod(opener.c_str(), 0755);
    CScopedEnv openerEnv{"ZEL_OPEN_COMMAND", opener.c_str()};
    // PKEXEC_UID names the desktop user for this scope. SUDO_UID is unset by the nullptr, so the
    // checks below expect uid 65534.
    CScopedEnv pkexec{"PKEXEC_UID", "65534"};
    CScopedEnv sudo{"SUDO_UID", nullptr};
    owner_.manager->MutableProduct().PrivacyAgreementUrl = L"https://maker.example/privacy?lang=en";
    owner_.manager->MutableProduct().UserAgreementUrl = L"https://maker.example/eula";

    bool stayed = false;
    CWhenShown click(kPrivacyBox, L"privacybox", [&](CWindowBase& box) {
        ClickControl(box, L"box_btn_privacy");
        // The opener runs outside the box's loop, so the test waits up to 10000 ms for its line
        // instead of reading the file at once.
        ASSERT_TRUE(WaitForFileText(record, "arg=https://maker.example/privacy?lang=en\n", 10000));
        ClickControl(box, L"box_btn_eula");
        ASSERT_TRUE(WaitForFileText(record, "arg=https://maker.example/eula\n", 10000));
        // Pumps events for up to 2000 ms until the box is viewable; false means a link click
        // closed the box.
        stayed = PumpUntil([&] { return IsViewable(box); }, 2000);
        ClickControl(box, L"btn_agree_install");
    });
    EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultOk);
    EXPECT_TRUE(stayed) << "a link click closed the box";
    const std::string calls = ReadFileText(record);
    // The uid line directly before each address shows that the page was opened by uid 65534, not
    // by root.
    EXPECT_NE(calls.find("uid=65534\narg=https://maker.example/privacy?lang=en\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("uid=65534\narg=https://maker.example/eula\n"), std::string::npos) << calls;

    // Without an address nothing is started.
    owner_.manager->MutableProduct().UserAgreementUrl.clear();
    // Second showing after the licence address was cleared: clicking the link must leave the
    // record file exactly as it was.
    CWhenShown none(kPrivacyBox, L"privacybox", [&](CWindowBase& box) {
        ClickControl(box, L"box_btn_eula");
        ClickControl(box, L"btn_not_agree");
    });
    EXPECT_EQ(presenter_.ShowPrivacyBox(), kBoxResultCancel);
    EXPECT_EQ(ReadFileText(record), calls);
}

} // namespace
