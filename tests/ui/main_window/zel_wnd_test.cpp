// The main window in a real window: its state after InitWindow, pages and
// heights, the language list and switch, hit testing, the system close, the
// installer's messages, the notification area and the end of the run.
#include "ui/main_window/zel_wnd.h"

#include <chrono>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>

#include "analytics/track/track_report.h"
#include "common/folder_probes.h"
#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "tests/support/sandbox.h"
#include "tests/ui/dialogs/dialog_test_support.h"
#include "tests/ui/main_window/fake_tray_shell.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/window_desktop.h"
#include "ui/toolkit/window_frame.h"

namespace {

constexpr wchar_t kProductName[] = L"Quillmark Demo Writer";

// Packs a point into an LPARAM, as the hit test below sends it: x goes in the low 16 bits and y in
// the high 16. Each coordinate is masked to 16 bits, so {10, 20} gives 10 | (20 << 16) =
// 0x0014000A, and a negative coordinate keeps only its low 16 bits.
LPARAM PackPoint(UiPoint p) {
    return static_cast<LPARAM>((p.x & 0xFFFF) | ((p.y & 0xFFFF) << 16));
}

// Each test builds its own sandbox, message loop, language table and manager. Open then creates
// the window with a fake tray shell that shares tray_, so tests can read what the window asked of
// the notification area.
class ZelWndTest : public ::testing::Test {
protected:
    // A test is skipped when no display can be opened; GTEST_SKIP returns from SetUp, so the skin,
    // the sandbox and the manager are then never made and the test body does not run.
    void SetUp() override {
        InitLogFile(L"qmZEL.log");
        if (!InitUiToolkit()) {
            GTEST_SKIP() << "no display: the window tests run under xvfb-run";
        }
        // Made current before Open creates any window; the ASSERT stops SetUp if the resource
        // cannot be set.
        ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 133)));
        sandbox_ = std::make_unique<CSandbox>();
        loop_ = std::make_unique<CMessageLoop>();
        // The texts the tests expect, such as "Install Now" and "Language:", are the English
        // entries of this lang.xml, read from the source tree through ZEL_SOURCE_DIR.
        ASSERT_TRUE(languages_.LoadLangText(ReadFileText(std::string(ZEL_SOURCE_DIR) + "/resources/lang/lang.xml"),
                                            L"Quillmark"));
        languages_.SetCurrentLanguage(L"English");
        // Tests change the product through MutableProduct before calling Open, because the
        // window's start state (height, language list) follows these values when the window is
        // made.
        manager_ = std::make_unique<ZelMgr>(nullptr);
        ProductConfig& product = manager_->MutableProduct();
        product.ProductName = kProductName;
        product.ProductBrand = L"Quillmark";
        product.ProductID = L"4711";
        product.PrivacyPost = L"0";
        // With "1" the window opens collapsed unless a test sets another value first.
        product.FoldBottom = L"1";
        // The install base lies in the sandbox. The first test checks that the run's install path
        // equals it and that the folder shown starts with it plus "Quillmark/".
        product.InstallBase = Utf8ToWide(sandbox_->Path("opt/"));
        // Cleared so each test can tell whether its close path wrote a close type. Empty means
        // none was written; the tests expect "0" after install success, "1" after a tray exit and
        // "2" after a system close.
        SetReportField("closetype", "");
        // Shared with the fake shell that each Open makes, so the record outlives the window and
        // tests can read shown, notifications and menus, or set accept.
        tray_ = std::make_shared<FakeTrayRecord>();
        // As on a desktop with a compositing manager, where the mask lies over
        // the download page; the test of a plain screen says so itself.
        CWindowFrame::AssumeComposited(true);
    }

    // The window, built from *manager_ and languages_, is destroyed before the manager. The
    // compositing override goes back to nullopt so no test leaves its setting behind.
    void TearDown() override {
        CWindowFrame::AssumeComposited(std::nullopt);
        window_.reset();
        manager_.reset();
        CWindowBase::FlushPendingDrawing();
        loop_.reset();
        sandbox_.reset();
    }

    // Creates the main window titled with the product name. Unless show is false, it shows the
    // window and flushes pending drawing so that layout and sizes are settled before the checks.
    ZelWnd& Open(bool show = true) {
        ZelWndOptions options;
        options.trayShell = std::make_unique<CFakeTrayShell>(tray_);
        window_ = std::make_unique<ZelWnd>(*manager_, languages_, std::move(options));
        hwnd_ = window_->CreateMain(kProductName);
        // EXPECT rather than ASSERT: a failed creation is reported, but the window is still
        // returned.
        EXPECT_NE(hwnd_, 0u);
        if (show) {
            window_->ShowWindow(true, true);
            CWindowBase::FlushPendingDrawing();
        }
        return *window_;
    }

    // Runs what is queued now (posted messages), without waiting for timers.
    static void Drain() {
        // Runs only sources that are ready, without blocking, and stops when none is left or after
        // 10000 turns, so a source that keeps requeueing itself cannot hang a test.
        for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    // Sleeps 1 ms on each idle turn, so 2000 turns allow about two seconds of idle time plus the
    // work done. Returns whether a quit was requested.
    bool PumpUntilQuit() {
        for (int i = 0; i < 2000 && !loop_->QuitRequested(); ++i) {
            if (!g_main_context_iteration(nullptr, FALSE)) {
                g_usleep(1000);
            }
        }
        return loop_->QuitRequested();
    }

    // Calls the handler directly and synchronously with hwnd_, bypassing the queue; anything the
    // handler posts still needs Drain or PumpUntilQuit.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return window_->HandleMessage(hwnd_, message, wParam, lParam);
    }

    // A missing control counts as a failure that names it, and the function then returns false.
    bool Visible(const wchar_t* name) {
        const CControl* control = window_->Find(name);
        EXPECT_NE(control, nullptr) << WideToUtf8(name);
        return control != nullptr && control->IsVisible();
    }

    std::string Desktop(const std::string& file = {}) const { return sandbox_->Path("home/Desktop/" + file); }
    // The .desktop file named after the module's file title, in the sandboxed Desktop folder.
    std::string Launcher() const { return Desktop(WideToUtf8(GetModuleFileTitle()) + ".desktop"); }

    std::unique_ptr<CSandbox> sandbox_;
    std::unique_ptr<CMessageLoop> loop_;
    LanguageTable languages_;
    std::unique_ptr<ZelMgr> manager_;
    std::shared_ptr<FakeTrayRecord> tray_;
    std::unique_ptr<ZelWnd> window_;
    HWND hwnd_ = 0;
};

TEST_F(ZelWndTest, InitWindowFindsTheControlsAppliesTheTextsAndOpensOnTheBeforePage) {
    ZelWnd& window = Open();
    // Every control of the skin is found; the ones the skin lacks are null.
    for (const auto& [name, control] : window.Controls()) {
        const bool absent =
            name == L"lbl_tail2" || name == L"ExtLayout" || name == L"web_banner" || name == L"web_license";
        EXPECT_EQ(control == nullptr, absent) << WideToUtf8(name);
    }
    // The map has 48 entries, and only the four names checked above are null.
    EXPECT_EQ(window.Controls().size(), 48u);
    EXPECT_TRUE(window.Find(L"btn_install")->IsEnabled());
    EXPECT_EQ(window.Find(L"btn_install")->GetText(), L"Install Now");
    EXPECT_EQ(window.Find(L"lbl_language")->GetText(), L"Language:");
    EXPECT_EQ(window.Find(L"btn_settings")->GetText(), L"Customize");
    EXPECT_EQ(window.Find(L"lbl_progress_value")->GetText(), L"");
    EXPECT_EQ(window.Find(L"cbx_agree")->GetText(), L"");
    // rfind(prefix, 0) below is a starts-with check, because it searches only at position 0.
    EXPECT_EQ(window.Find(L"edit_install_dir")->GetFixedPos(), (UiRect{174, 404, 442, 428}));
    EXPECT_TRUE(static_cast<CCheckBox*>(window.Find(L"cbx_ext_install"))->IsSelected())
        << "AgreeExtInstall starts as \"1\"";
    EXPECT_TRUE(window.IsPageVisible(MainPage::Before));
    EXPECT_FALSE(window.IsPageVisible(MainPage::Download));
    // Collapsed because SetUp set FoldBottom to "1"; the paint manager's client is then 600 by
    // 400.
    EXPECT_EQ(window.ClientHeight(), kHeightCollapsed);
    EXPECT_EQ(window.PaintManager().GetClientSize(), (UiSize{600, 400}));
    // The install folder: the product's base, shown with brand and product below it.
    const RunConfig run = manager_->GetRunConfig();
    EXPECT_EQ(run.InstallPath, manager_->Product().InstallBase);
    EXPECT_EQ(window.Find(L"edit_install_dir")->GetText().rfind(run.InstallPath + L"Quillmark/", 0), 0u);
    // The selected language is stored and offered.
    EXPECT_EQ(run.SelectLang, L"English");
    auto* combo = static_cast<CCombo*>(window.Find(L"cmb_language"));
    // With an empty Languages list all 21 languages are offered, and the drop box is sized for
    // every row: 21 × 32 + 2 = 674.
    EXPECT_EQ(combo->GetCount(), 21);
    EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetText(), L"English");
    EXPECT_EQ(combo->GetDropBoxSize().cy, 21 * 32 + 2);
    EXPECT_EQ(combo->GetSelectedItemBkColour(), 0xFF1398F0u);
    EXPECT_FALSE(window.RightToLeft());
    // Opening the window alone writes no close type.
    EXPECT_EQ(GetReportField("closetype"), "");
}

TEST_F(ZelWndTest, TheLowerAreaTakesItsHeightAndShowsItsControls) {
    ZelWnd& window = Open();
    struct Step {
        int kind;
        int height;
        bool path;
        bool licence;
        bool upArrow;
    };
    // Kind 1 shows the folder row and the up arrow; kinds 2 and 3 both show the licence; kind 0
    // folds the area. Kind 7 is none of these, so it folds the area as well, and ExtendKind then
    // reads 0.
    const Step steps[] = {
        {1, kHeightSettings, true, false, true},    {2, kHeightLicence, false, true, false},
        {3, kHeightLicence, false, true, false},    {1, kHeightSettings, true, false, true},
        {0, kHeightCollapsed, false, false, false}, {7, kHeightCollapsed, false, false, false},
    };
    for (const Step& step : steps) {
        window.ShowExtendAera(step.kind);
        const std::string at = "kind " + std::to_string(step.kind);
        EXPECT_EQ(window.ClientHeight(), step.height) << at;
        // The paint manager's client height matches the window's height for every kind.
        EXPECT_EQ(window.PaintManager().GetClientSize().cy, step.height) << at;
        EXPECT_EQ(Visible(L"edit_install_dir"), step.path) << at;
        EXPECT_EQ(Visible(L"btn_select_dir"), step.path) << at;
        EXPECT_EQ(Visible(L"lay_license"), step.licence) << at;
        EXPECT_EQ(Visible(L"btn_upIcon"), step.upArrow) << at;
        // Exactly one arrow shows, and the up arrow shows only with the settings area.
        EXPECT_EQ(Visible(L"btn_downIcon"), !step.upArrow) << at;
        // The language choice stays reachable whatever the area shows.
        EXPECT_TRUE(Visible(L"cmb_language")) << at;
        EXPECT_TRUE(Visible(L"lbl_language")) << at;
    }
    EXPECT_EQ(window.ExtendKind(), 0);
}

TEST_F(ZelWndTest, FoldBottomZeroOpensTheSettingsAtStart) {
    for (const auto& [fold, height] :
         {std::pair{L"0", kHeightSettings}, {L"1", kHeightCollapsed}, {L"", kHeightCollapsed}}) {
        manager_->MutableProduct().FoldBottom = fold;
        // The window is not shown, yet the height is already set when it is created.
        ZelWnd& window = Open(false);
        EXPECT_EQ(window.ClientHeight(), height) << WideToUtf8(fold);
        EXPECT_EQ(Visible(L"edit_install_dir"), height == kHeightSettings) << WideToUtf8(fold);
        // Reset before the next case, so each value is read by a freshly built window.
        window_.reset();
    }
}

TEST_F(ZelWndTest, TheCompanionOfferShowsOnceThePreparationEnds) {
    // A companion installed by a second instance: the settings area grows to
    // take the offer once the preparation knows of it.
    DependentItem companion;
    companion.ProductID = L"10819";
    companion.ProductName = L"Companion";
    companion.ForkInstall = L"1";
    manager_->MutableProduct().Dependents.push_back(companion);
    manager_->MutableProduct().FoldBottom = L"0";
    ZelWnd& window = Open();
    EXPECT_EQ(window.ClientHeight(), kHeightSettings);
    // Empty at first, because the offer text arrives only once the preparation has run on the
    // loop.
    EXPECT_EQ(window.CompanionText(), L"");
    // Pumps the loop for up to 30 s, sleeping 1 ms when idle, until the offer text appears. If it
    // never appears, the checks below fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window.CompanionText().empty() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(1000);
        }
    }
    EXPECT_EQ(window.CompanionText(), languages_.GetText(L"Lbl_Install_Atl"));
    EXPECT_EQ(window.Find(L"cbx_ext_install")->GetText(), window.CompanionText());
    // The area grows from kHeightSettings to kHeightSettingsWithOffer, and the checkbox carries
    // the Lbl_Install_Atl text.
    EXPECT_EQ(window.ClientHeight(), kHeightSettingsWithOffer);
    EXPECT_TRUE(Visible(L"cbx_ext_install"));
    // The settings button folds and opens the taller area.
    window.Actions().OnClick(L"btn_settings");
    EXPECT_EQ(window.ClientHeight(), kHeightCollapsed);
    // The second click reopens the area at the taller height, because the offer is still known.
    window.Actions().OnClick(L"btn_settings");
    EXPECT_EQ(window.ClientHeight(), kHeightSettingsWithOffer);
}

TEST_F(ZelWndTest, EachPageShowsItsContainersAndTakesItsHeight) {
    ZelWnd& window = Open();
    struct Case {
        const char* name;
        std::function<void()> show;
        bool before, caption, download, after, failed;
        int height;
    };
    const Case cases[] = {
        {"download", [&] { window.ShowDownloadPage(); }, false, false, true, false, false, kHeightCollapsed},
        {"before", [&] { window.ShowBeforePage(); }, true, true, false, false, false, kHeightCollapsed},
        {"finished", [&] { window.ShowFinishPage(); }, false, true, false, true, false, kHeightCollapsed},
        // The failed page keeps the height it finds.
        {"failed", [&] { window.ShowFailedPage(); }, false, true, false, false, true, kHeightLicence},
    };
    for (const Case& c : cases) {
        // Opening the licence area (kHeightLicence) first means the height after each page switch
        // shows whether that page folded it. Download, before and finished fold it; failed keeps
        // it.
        window.ShowExtendAera(2);
        c.show();
        EXPECT_EQ(Visible(L"lay_before"), c.before) << c.name;
        EXPECT_EQ(Visible(L"lay_caption"), c.caption) << c.name;
        EXPECT_EQ(Visible(L"lay_download"), c.download) << c.name;
        EXPECT_EQ(Visible(L"lay_after"), c.after) << c.name;
        EXPECT_EQ(Visible(L"lay_failed"), c.failed) << c.name;
        EXPECT_EQ(window.ClientHeight(), c.height) << c.name;
        // The licence layout is checked hidden only when the page folded the area.
        if (c.height == kHeightCollapsed) {
            EXPECT_FALSE(Visible(L"lay_license")) << c.name << ": the lower area folds with the page";
        }
    }
    // The failed page is the last one shown, so these checks run on it: title, package path field
    // and close button.
    EXPECT_EQ(window.Find(L"lbl_title")->GetText(), manager_->GetDisplayName());
    EXPECT_TRUE(Visible(L"edit_package"));
    EXPECT_TRUE(Visible(L"btn_close"));
    EXPECT_EQ(window.Find(L"edit_package")->GetText().rfind(L"The full installer has been saved to: ", 0), 0u);
}

TEST_F(ZelWndTest, TheLanguageListFollowsTheProductsLanguages) {
    struct Case {
        const char* name;
        std::wstring list;
        std::wstring current;
        int count;
        std::wstring chosen;
    };
    const Case cases[] = {
        {"current excluded: the list's first", L"Deutsch,English", L"Español", 2, L"Deutsch"},
        {"empty list", L"", L"Español", 21, L"Español"},
        {"current offered", L"Français,Español", L"Español", 2, L"Español"},
    };
    for (const Case& c : cases) {
        manager_->MutableProduct().Languages = c.list;
        // The stored run language plays the current choice; the table is reset to English so the
        // checks after Open show what the window itself chose.
        manager_->UpdateRunConfig([&](RunConfig& run) { run.SelectLang = c.current; });
        languages_.SetCurrentLanguage(L"English");
        ZelWnd& window = Open(false);
        auto* combo = static_cast<CCombo*>(window.Find(L"cmb_language"));
        EXPECT_EQ(combo->GetCount(), c.count) << c.name;
        ASSERT_GE(combo->GetCurSel(), 0) << c.name;
        EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetText(), c.chosen) << c.name;
        // The chosen language is written back to the table, to the run config and to
        // InitialLanguage.
        EXPECT_EQ(languages_.GetCurrentLanguage(), c.chosen) << c.name;
        EXPECT_EQ(manager_->GetRunConfig().SelectLang, c.chosen) << c.name;
        EXPECT_EQ(window.InitialLanguage(), c.chosen) << c.name;
        window_.reset();
    }
}

TEST_F(ZelWndTest, ChoosingALanguageAppliesEveryTextAndItsDirection) {
    ZelWnd& window = Open();
    auto* combo = static_cast<CCombo*>(window.Find(L"cmb_language"));
    int arabic = -1;
    int english = -1;
    for (int i = 0; i < combo->GetCount(); ++i) {
        const std::wstring name = combo->GetItemAt(i)->GetText();
        // Finds both entries in one pass; a later match overwrites an earlier one, so the last
        // matching index is kept.
        arabic = languages_.GetLangCode(name) == L"ARA" ? i : arabic;
        english = name == L"English" ? i : english;
    }
    ASSERT_GE(arabic, 0);
    // Overwritten so the check after the switch shows that the texts were applied again, not left
    // over from before.
    window.Find(L"btn_install")->SetText(L"stale");
    // Handled as a user choice: the run config, the language table and the right-to-left layout
    // follow it, while InitialLanguage keeps the language the window opened with.
    combo->OnUserSelected(arabic);
    const std::wstring arabicName = combo->GetItemAt(arabic)->GetText();
    EXPECT_EQ(manager_->GetRunConfig().SelectLang, arabicName);
    EXPECT_EQ(languages_.GetCurrentLanguage(), arabicName);
    EXPECT_EQ(window.Find(L"btn_install")->GetText(), L"Install Now") << "every text again";
    EXPECT_TRUE(window.RightToLeft());
    EXPECT_TRUE(CWindowDesktop::IsRightToLeft(window));
    EXPECT_EQ(window.InitialLanguage(), L"English") << "the language the window started with";

    // Switching back to English returns left-to-right layout on both the window and the desktop
    // helper.
    combo->OnUserSelected(english);
    EXPECT_EQ(manager_->GetRunConfig().SelectLang, L"English");
    EXPECT_FALSE(window.RightToLeft());
    EXPECT_FALSE(CWindowDesktop::IsRightToLeft(window));
}

TEST_F(ZelWndTest, ThePageBackgroundsDragTheWindowAndTheControlsDoNot) {
    ZelWnd& window = Open();
    const UiPoint origin = window.GetClientOrigin();
    // Offsets are client coordinates, turned into screen points by adding the client origin before
    // they are packed.
    const auto hit = [&](int x, int y) { return Send(WM_NCHITTEST, 0, PackPoint({origin.x + x, origin.y + y})); };
    // Page backgrounds answer HTCAPTION, so a press there drags the window; controls on them
    // answer HTCLIENT and keep their clicks.
    EXPECT_EQ(hit(40, 300), HTCAPTION) << "lay_before";
    EXPECT_EQ(hit(300, 20), HTCAPTION) << "lay_caption";
    EXPECT_EQ(hit(300, 276), HTCLIENT) << "btn_install";
    EXPECT_EQ(hit(582, 18), HTCLIENT) << "btn_close";
    // Each page is checked after it is shown, because the page shown decides which background lies
    // under a point.
    window.ShowDownloadPage();
    EXPECT_EQ(hit(100, 200), HTCAPTION) << "lay_download";
    EXPECT_EQ(hit(300, 382), HTCLIENT) << "progress_download";
    window.ShowFailedPage();
    EXPECT_EQ(hit(590, 300), HTCAPTION) << "lay_failed";
    EXPECT_EQ(hit(300, 260), HTCLIENT) << "edit_contact";
}

TEST_F(ZelWndTest, SystemCloseHidesTheDownloadPageAndEndsTheOthers) {
    ZelWnd& window = Open();
    window.ShowDownloadPage();
    // On the download page the close only hides the window: the run goes on and no close type is
    // written.
    Send(WM_SYSCOMMAND, SC_CLOSE);
    Drain();
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(window.ExitRequested());
    EXPECT_FALSE(loop_->QuitRequested()) << "the run goes on hidden";

    window.ShowBeforePage();
    window.ShowWindow(true, true);
    // From the before page with the window shown again, the same close ends the run and writes
    // close type "2".
    Send(WM_SYSCOMMAND, SC_CLOSE);
    ASSERT_TRUE(PumpUntilQuit());
    EXPECT_TRUE(window.ExitRequested());
    EXPECT_EQ(GetReportField("closetype"), "2");
}

TEST_F(ZelWndTest, InstallerProgressAbove100IsIgnored) {
    ZelWnd& window = Open(false);
    EXPECT_EQ(Send(WM_INSTALL_PROGRESS, 55), 1);
    EXPECT_EQ(window.LastInstallerPercent(), 55);
    // The message returns 1 in every case; 101 leaves the last value at 55, while 100 is accepted.
    EXPECT_EQ(Send(WM_INSTALL_PROGRESS, 101), 1);
    EXPECT_EQ(window.LastInstallerPercent(), 55);
    EXPECT_EQ(Send(WM_INSTALL_PROGRESS, 100), 1);
    EXPECT_EQ(window.LastInstallerPercent(), 100);
}

// Without a compositing manager a translucent mask would be a black block over
// the banner: the caption band stays instead, with the hide button only.
TEST_F(ZelWndTest, OnAScreenWithoutCompositingTheCaptionStandsInForTheMask) {
    // Set after SetUp's true and before Open, so the window is built as on a plain screen.
    CWindowFrame::AssumeComposited(false);
    ZelWnd& window = Open();
    window.ShowDownloadPage();
    EXPECT_TRUE(Visible(L"lay_download"));
    EXPECT_TRUE(Visible(L"lay_caption"));
    EXPECT_TRUE(Visible(L"btn_minimal"));
    EXPECT_FALSE(Visible(L"btn_close")) << "closing is not offered while downloading";
    EXPECT_EQ(window.Mask(), nullptr) << "no mask window is made";
    window.ShowFailedPage();
    // The close button comes back once the failed page replaces the download page.
    EXPECT_TRUE(Visible(L"btn_close"));
}

TEST_F(ZelWndTest, TheRedeemResultTipDependsOnTheCode) {
    ZelWnd& window = Open();
    window.ShowDownloadPage(); // the tip shows over the download page
    struct Case {
        int code;
        const wchar_t* key; // null: no tip
    };
    const Case cases[] = {
        {0, nullptr}, {366001, L"redeem_tip_not_again"}, {-1, L"redeem_tip_fail"}, {366002, L"redeem_tip_fail"}};
    for (const Case& c : cases) {
        // The result is set on the manager before WM_APPLY_FINISH so that the handler can read it.
        manager_->Retention().SetApplyResult(c.code);
        Send(WM_APPLY_FINISH);
        EXPECT_EQ(window.LastRedeemTip(), c.key ? languages_.GetText(c.key) : L"") << c.code;
        // On the composited download page a mask exists even when no tip shows.
        ASSERT_NE(window.Mask(), nullptr);
        EXPECT_EQ(window.Mask()->IsTipShown(), c.key != nullptr) << c.code;
    }
    // The two keys must give different texts, or the cases above could not tell the tips apart.
    EXPECT_NE(languages_.GetText(L"redeem_tip_fail"), languages_.GetText(L"redeem_tip_not_again"));
}

TEST_F(ZelWndTest, HidingToTheNotificationAreaAndBack) {
    ZelWnd& window = Open();
    window.HideToTray();
    EXPECT_FALSE(window.IsWindowVisible());
    ASSERT_TRUE(tray_->shown);
    EXPECT_GT(tray_->iconBytes, 0u) << "the icon of resource 101";
    ASSERT_EQ(tray_->notifications.size(), 1u);
    EXPECT_EQ(tray_->notifications[0], std::wstring(kProductName) + L"|" + kProductName + L" is ready to install.");

    Send(WM_TRAY_NOTIFY, 101, 0x0205); // right button up: the menu
    ASSERT_EQ(tray_->menus.size(), 1u);
    EXPECT_EQ(tray_->menus[0], L"Exit");
    // Events are matched on the icon id in wParam, so id 102 leaves the window hidden.
    Send(WM_TRAY_NOTIFY, 102, 0x0202);
    EXPECT_FALSE(window.IsWindowVisible()) << "another icon's event";
    Send(WM_TRAY_NOTIFY, 101, 0x0202); // left button up: back
    EXPECT_TRUE(window.IsWindowVisible());
    // Restoring shows the window and removes the icon.
    EXPECT_FALSE(tray_->shown);

    // No notification area: the window stays.
    tray_->accept = false;
    window.HideToTray();
    // When the shell refuses the icon, HideToTray keeps the window shown.
    EXPECT_TRUE(window.IsWindowVisible());
}

TEST_F(ZelWndTest, TrayExitWhileDownloadingHidesAndTheRunGoesOn) {
    ZelWnd& window = Open();
    window.ShowDownloadPage();
    window.HideToTray();
    ASSERT_TRUE(tray_->shown);
    // The tray menu's exit command, sent straight to the handler. On the download page it hides
    // the window, removes the icon and sets TrayExitRequested, but it neither quits nor writes a
    // close type.
    Send(WM_COMMAND, CTrayPresence::kExitCommand);
    Drain();
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(tray_->shown);
    EXPECT_TRUE(window.TrayExitRequested());
    EXPECT_FALSE(loop_->QuitRequested());
    EXPECT_EQ(GetReportField("closetype"), "");
}

TEST_F(ZelWndTest, TrayExitOnTheBeforePageAsksWhileTheProductIsNotInstalled) {
    ZelWnd& window = Open();
    std::wstring asked;
    {
        // The box is answered during the Send call: its text is read and cancel is pressed, and
        // Ran is checked right after. The braces end this watcher before the next one is made.
        CWhenShown cancel(L"zel_messagebox", L"messagebox", [&](CWindowBase& box) {
            asked = box.PaintManager().FindControl(L"edit_content")->GetText();
            ClickControl(box, L"btn_cancel");
        });
        Send(WM_COMMAND, CTrayPresence::kExitCommand);
        ASSERT_TRUE(cancel.Ran());
    }
    EXPECT_EQ(asked, languages_.GetText(L"tipmsg_close"));
    Drain();
    EXPECT_FALSE(loop_->QuitRequested()) << "cancel keeps the window";
    EXPECT_FALSE(window.TrayExitRequested());
    EXPECT_EQ(GetReportField("closetype"), "");

    // Pressing OK ends the run with close type "1", the same type a tray exit from the finished
    // page writes.
    CWhenShown ok(L"zel_messagebox", L"messagebox", [](CWindowBase& box) { ClickControl(box, L"btn_ok"); });
    Send(WM_COMMAND, CTrayPresence::kExitCommand);
    ASSERT_TRUE(ok.Ran());
    ASSERT_TRUE(PumpUntilQuit());
    EXPECT_EQ(GetReportField("closetype"), "1");
}

TEST_F(ZelWndTest, TrayExitOnTheFinishedPageEndsTheRun) {
    ZelWnd& window = Open();
    window.ShowFinishPage();
    // On the finished page no question is asked, and the exit ends the run directly.
    Send(WM_COMMAND, CTrayPresence::kExitCommand);
    ASSERT_TRUE(PumpUntilQuit());
    EXPECT_TRUE(window.ExitRequested());
    EXPECT_EQ(GetReportField("closetype"), "1");
}

TEST_F(ZelWndTest, TheEndOfTheRunLeavesALauncherUnlessTheProductWasInstalled) {
    // The Desktop folder is made first so that the launcher can be written into it.
    std::filesystem::create_directories(Desktop());
    {
        ZelWnd& window = Open();
        // The language chosen last is the one the end-of-run report names.
        auto* combo = static_cast<CCombo*>(window.Find(L"cmb_language"));
        for (int i = 0; i < combo->GetCount(); ++i) {
            if (combo->GetItemAt(i)->GetText() == L"Deutsch") {
                combo->OnUserSelected(i);
            }
        }
        // Posted rather than sent, so the exit runs from the loop that PumpUntilQuit drives.
        window_->PostToWindow(WM_EXIT_INSTALLER);
        ASSERT_TRUE(PumpUntilQuit());
        EXPECT_TRUE(std::filesystem::exists(Launcher())) << "before page: the installer can be started again";
        // Finish writes the end-of-run report, whose selectlang holds the code of the language
        // chosen last: DEU for Deutsch.
        window_->Finish();
        EXPECT_EQ(GetReportField("selectlang"), "DEU");
        window_.reset();
    }
    // A fresh loop is needed, because the first one still holds its quit request and PumpUntilQuit
    // would return at once.
    loop_ = std::make_unique<CMessageLoop>();
    {
        ZelWnd& window = Open();
        window.ShowFinishPage();
        window_->PostToWindow(WM_EXIT_INSTALLER);
        ASSERT_TRUE(PumpUntilQuit());
        EXPECT_FALSE(std::filesystem::exists(Launcher())) << "finished page: the launcher goes";
    }
}

TEST_F(ZelWndTest, InstallSuccessShowsTheFinishedPageHidesAndEnds) {
    ZelWnd& window = Open();
    window.ShowDownloadPage();
    // Posted while downloading: the run ends with the finished page shown, the window hidden,
    // btn_run disabled and close type "0".
    window.PostToWindow(WM_INSTALL_SUCCESS);
    ASSERT_TRUE(PumpUntilQuit());
    EXPECT_TRUE(window.IsPageVisible(MainPage::Finished));
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_FALSE(window.Find(L"btn_run")->IsEnabled());
    EXPECT_EQ(GetReportField("closetype"), "0");
}

} // namespace
