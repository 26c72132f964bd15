// The window's reactions with a screenless window: the close decisions on each
// page with the retention offers (from a maker server on 127.0.0.1), the
// checks of a click on "install" and their boxes, the folder choice, the
// links, the language list and the contact field.
#include "ui/main_window/main_window_actions.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

#include "analytics/track/track_report.h"
#include "api/retention_client.h"
#include "platform/message_loop.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "tests/support/log_tail.h"
#include "tests/support/maker_journal.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/main_window/scripted_view.h"
#include "tools/maker-server/maker_server.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/list_label.h"
#include "ui/toolkit/notify.h"

namespace {

// Offer query and apply paths on the maker server. Their answers and journals are used as a pair
// below.
const char kRecovery[] = "/v1/product/downloader/recovery";
const char kApply[] = "/v1/product/downloader/recovery/apply";
// Registered as installed once per close test. Cases with installed set use it; the rest use 4711,
// which is not registered here.
constexpr int kInstalledProductId = 4800;

std::string Root() {
    // All folders and copied programs of these tests live under ZEL_ROOT.
    return std::getenv("ZEL_ROOT");
}

// A folder root may install into: root's own, not writable by others.
std::wstring MakeInstallFolder(const std::string& name) {
    const std::string folder = Root() + "/" + name + "/";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    return Utf8ToWide(folder);
}

// Writes the product's values under the 64-bit machine view. A failed write ends the helper at
// that ASSERT, so later values are not written.
void RegisterInstalledProduct(int productId, const std::wstring& version, const std::wstring& installName = L"") {
    // The product id forms the key's last part, e.g. 4902 gives "...\Product4902".
    const std::wstring key = L"Software\\Quillmark\\Product" + std::to_wstring(productId);
    const auto root = RegistryRoot::LocalMachine;
    const auto view = RegistryView::Native64;
    ASSERT_TRUE(CRegistry::WriteDword(root, key, L"PID", static_cast<std::uint32_t>(productId), view));
    ASSERT_TRUE(CRegistry::WriteString(root, key, L"InstallInfo", L"1", view));
    ASSERT_TRUE(CRegistry::WriteString(root, key, L"Version", version, view));
    if (!installName.empty()) {
        ASSERT_TRUE(CRegistry::WriteString(root, key, L"InstallName", installName, view));
    }
}

// A program that runs while the test lives: a copy of sleep under its own name.
class CRunningProgram {
public:
    explicit CRunningProgram(const std::string& name) : path_(Root() + "/running/" + name) {
        std::filesystem::create_directories(Root() + "/running");
        // The sleep copy runs under the test's own file name, so a check that looks for the
        // installed program finds it among running processes.
        std::filesystem::copy_file("/bin/sleep", path_, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        char* const argv[] = {const_cast<char*>(path_.c_str()), const_cast<char*>("60"), nullptr};
        char* const envp[] = {nullptr};
        // Runs with argument "60" and an empty environment, so it outlives each test that uses it.
        EXPECT_EQ(::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, envp), 0);
    }
    // SIGKILL, then waitpid, reaps the child so no zombie outlives the test.
    ~CRunningProgram() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    pid_t pid_ = 0;
};

bool Posted(const CScriptedView& view, UINT message) {
    return std::find(view.posted.begin(), view.posted.end(), message) != view.posted.end();
}

// One maker server for the offers and the apply requests of the whole program.
class MainWindowActionsTest : public ::testing::Test {
protected:
    // One server serves the whole suite. ZEL_API_BASES lists its base twice, so both configured
    // bases reach it.
    static void SetUpTestSuite() {
        server_ = new CMakerServer();
        ASSERT_TRUE(server_->Start()) << server_->LastError();
        bases_ = new CScopedEnv("ZEL_API_BASES", (server_->BaseUrl() + " " + server_->BaseUrl()).c_str());
    }
    // Restores the environment before stopping and freeing the server that the variable pointed
    // at.
    static void TearDownTestSuite() {
        delete bases_;
        server_->Stop();
        delete server_;
    }
    // closetype is reset to "-" so each test's check sees only the value set during that test.
    void SetUp() override { SetReportField("closetype", "-"); }

    // Takes the offer the server answers now, as the preparation does.
    static void QueryOffer(CScriptedView& view, const char* answer) {
        // A null answer skips the query, which leaves the view with no offer.
        if (answer == nullptr) {
            return;
        }
        server_->SetAnswer(kRecovery, MakerAnswer::Success(answer));
        // Queried for product 4711 with the answer just set on the recovery path.
        ASSERT_TRUE(view.Manager().Retention().QueryRetention(4711, "", "{RS}", "1.0.0"));
    }

    static CMakerServer* server_;
    static CScopedEnv* bases_;
    CLogTail log_;
};

CMakerServer* MainWindowActionsTest::server_ = nullptr;
CScopedEnv* MainWindowActionsTest::bases_ = nullptr;

const char kValueOffer[] = R"({"code":0,"data":{"id":12,"type":1,"tips":{"title":"Wait","content":"A reason"}}})";
const char kValueOfferNoTitle[] = R"({"code":0,"data":{"id":12,"type":1,"tips":{"title":"","content":"A reason"}}})";
const char kBenefitsOffer[] = R"({"code":0,"data":{"id":8589934593,"type":2,"tips":{"title":"","content":"A gift"}}})";
// Type 5 is handled like having no offer: the plain close question appears (case "unknown offer
// type").
const char kUnknownOffer[] = R"({"code":0,"data":{"id":14,"type":5,"tips":{"title":"T","content":"C"}}})";

TEST_F(MainWindowActionsTest, CloseDecisionsOnEveryPage) {
    struct Case {
        const char* what;
        MainPage page;
        const char* offer;
        bool installed;
        bool agreed;
        std::deque<int> boxAnswers;
        int privacyAnswer;
        int redeemAnswer;
        // expected
        bool exits;
        const char* closeType;
        std::vector<std::wstring> boxes;
        bool installStarts;
        bool privacyAsked;
    };
    const int ok = kBoxResultOk;
    const int cancel = kBoxResultCancel;
    const int closed = kBoxResultClose;
    const int outside = kBoxResultOutside;
    // From Before the close type is "3", from Finished "4" and from Failed "9"; Download exits but
    // keeps "-". Cancelling a value offer exits, while cancelling the plain question keeps the
    // window.
    const Case cases[] = {
        {"no offer, cancel keeps the window",
         MainPage::Before,
         nullptr,
         false,
         false,
         {cancel},
         cancel,
         cancel,
         false,
         "-",
         {L"tipmsg_close"},
         false,
         false},
        {"no offer, the box's close button keeps it",
         MainPage::Before,
         nullptr,
         false,
         false,
         {closed},
         cancel,
         cancel,
         false,
         "-",
         {L"tipmsg_close"},
         false,
         false},
        {"no offer, confirmed",
         MainPage::Before,
         nullptr,
         false,
         false,
         {ok},
         cancel,
         cancel,
         true,
         "3",
         {L"tipmsg_close"},
         false,
         false},
        {"no offer, box closed from outside",
         MainPage::Before,
         nullptr,
         false,
         false,
         {outside},
         cancel,
         cancel,
         false,
         "-",
         {L"tipmsg_close"},
         false,
         false},
        {"installed product: no question",
         MainPage::Before,
         nullptr,
         true,
         false,
         {},
         cancel,
         cancel,
         true,
         "3",
         {},
         false,
         false},
        {"value offer without a title falls back",
         MainPage::Before,
         kValueOfferNoTitle,
         false,
         false,
         {ok},
         cancel,
         cancel,
         true,
         "3",
         {L"tipmsg_close"},
         false,
         false},
        {"value offer given up",
         MainPage::Before,
         kValueOffer,
         false,
         false,
         {cancel},
         cancel,
         cancel,
         true,
         "3",
         {L"A reason"},
         false,
         false},
        {"value offer closed from outside",
         MainPage::Before,
         kValueOffer,
         false,
         false,
         {outside},
         cancel,
         cancel,
         true,
         "3",
         {L"A reason"},
         false,
         false},
        {"value offer continued, privacy declined",
         MainPage::Before,
         kValueOffer,
         false,
         false,
         {ok},
         cancel,
         cancel,
         true,
         "3",
         {L"A reason"},
         false,
         true},
        {"value offer continued with consent",
         MainPage::Before,
         kValueOffer,
         false,
         true,
         {ok},
         cancel,
         cancel,
         false,
         "-",
         {L"A reason"},
         true,
         false},
        {"value offer continued, privacy agreed",
         MainPage::Before,
         kValueOffer,
         false,
         false,
         {ok},
         ok,
         cancel,
         false,
         "-",
         {L"A reason"},
         true,
         true},
        {"benefits offer closed",
         MainPage::Before,
         kBenefitsOffer,
         false,
         false,
         {},
         cancel,
         closed,
         true,
         "3",
         {},
         false,
         false},
        {"benefits offer continued",
         MainPage::Before,
         kBenefitsOffer,
         false,
         true,
         {},
         cancel,
         ok,
         false,
         "-",
         {},
         true,
         false},
        {"unknown offer type",
         MainPage::Before,
         kUnknownOffer,
         false,
         false,
         {ok},
         cancel,
         cancel,
         true,
         "3",
         {L"tipmsg_close"},
         false,
         false},
        {"finished page",
         MainPage::Finished,
         kValueOffer,
         false,
         false,
         {},
         cancel,
         cancel,
         true,
         "4",
         {},
         false,
         false},
        {"failed page", MainPage::Failed, kValueOffer, false, false, {}, cancel, cancel, true, "9", {}, false, false},
        {"download page",
         MainPage::Download,
         kValueOffer,
         false,
         false,
         {},
         cancel,
         cancel,
         true,
         "-",
         {},
         false,
         false},
    };
    RegisterInstalledProduct(kInstalledProductId, L"2.0");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetReportField("closetype", "-");
        MainWindowActionsOptions options;
        // The apply step is replaced by a stub returning 0, so these cases send no apply request
        // to the server.
        options.applyRetention = [](const std::string&) { return 0; };
        // Each case gets its own install folder from a running index, so no case sees another's
        // files.
        CScriptedView view(MakeInstallFolder("close-" + std::to_string(index++)), options,
                           c.installed ? kInstalledProductId : 4711);
        QueryOffer(view, c.offer);
        view.page = c.page;
        // SetAgreed sets the consent state. Without it, continuing an offer opens the privacy box,
        // and privacyAnswer decides whether the install starts.
        view.SetAgreed(c.agreed);
        view.boxAnswers = c.boxAnswers;
        view.privacyAnswer = c.privacyAnswer;
        view.redeemAnswer = c.redeemAnswer;

        view.Actions().OnClick(L"btn_close");

        // Exit and hiding always happen together: a case either leaves fully or keeps the window.
        EXPECT_EQ(view.Called(L"PostExit"), c.exits);
        EXPECT_EQ(view.Called(L"HideWindow"), c.exits);
        EXPECT_EQ(GetReportField("closetype"), c.closeType);
        EXPECT_EQ(view.BoxContents(), c.boxes);
        EXPECT_EQ(Posted(view, WM_DOWNLOAD_START), c.installStarts);
        EXPECT_EQ(view.Called(L"privacy"), c.privacyAsked);
        // The redeem box is shown with the offer's content "A gift", and only for the benefits
        // offer on the Before page.
        EXPECT_EQ(view.Called(L"redeem:A gift"), c.offer == kBenefitsOffer && c.page == MainPage::Before);
    }
}

TEST_F(MainWindowActionsTest, ValueOfferBoxAndTheCloseQuestion) {
    CScriptedView view(MakeInstallFolder("offer-box"));
    QueryOffer(view, kValueOffer);
    view.boxAnswers = {kBoxResultCancel};
    view.Actions().OnClick(L"btn_close");
    ASSERT_EQ(view.boxes.size(), 1u);
    const RecordedBox& offer = view.boxes[0];
    // A value offer shows a plain box titled by the offer, with continue and give-up texts, and
    // keeps the mask.
    EXPECT_EQ(offer.type, kBoxPlain);
    EXPECT_EQ(offer.title, L"Wait");
    EXPECT_EQ(offer.okText, L"continue_to_install");
    EXPECT_EQ(offer.cancelText, L"give_up");
    EXPECT_TRUE(offer.keepMask);

    CScriptedView plain(MakeInstallFolder("close-box"));
    // An answer with null data yields no offer, so closing asks the warning question with ok and
    // cancel.
    QueryOffer(plain, R"({"code":0,"data":null})");
    plain.boxAnswers = {kBoxResultCancel};
    plain.Actions().OnClick(L"btn_close");
    ASSERT_EQ(plain.boxes.size(), 1u);
    EXPECT_EQ(plain.boxes[0].type, kBoxWarning);
    EXPECT_EQ(plain.boxes[0].title, L"");
    EXPECT_EQ(plain.boxes[0].okText, L"ok");
    EXPECT_EQ(plain.boxes[0].cancelText, L"cancel");
    EXPECT_TRUE(plain.boxes[0].keepMask);
    // The cancel answer to that question is logged exactly once.
    EXPECT_EQ(log_.Count("[INFO] OnClick close, tipmsg1 btn cancel."), 1);
}

TEST_F(MainWindowActionsTest, BenefitsOfferAppliesWithTheAddressAndTellsTheWindow) {
    const std::size_t before = ReadMakerJournal(*server_, kApply).size();
    // A real message loop and window handle let the apply's end arrive as WM_APPLY_FINISH.
    CMessageLoop loop;
    struct Recorder : IWindowHandler {
        int applyFinished = 0;
        LRESULT HandleMessage(HWND, UINT message, WPARAM, LPARAM) override {
            applyFinished += message == WM_APPLY_FINISH ? 1 : 0;
            return 0;
        }
    } recorder;
    const HWND window = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Redeem Test", &recorder);
    ASSERT_NE(window, 0u);
    {
        CScriptedView view(MakeInstallFolder("benefits"));
        // Points the view at the recorder's window so the finish message is posted there.
        view.handle = window;
        view.SetAgreed(true);
        view.redeemAnswer = kBoxResultOk;
        QueryOffer(view, kBenefitsOffer);
        // The server refuses the apply with 366001, and ApplyResult must report that same code.
        server_->SetAnswer(kApply, MakerAnswer::ErrorCode(366001));
        view.Actions().OnClick(L"btn_close");
        EXPECT_TRUE(Posted(view, WM_DOWNLOAD_START));
        EXPECT_FALSE(view.Called(L"PostExit"));
        // Pumps messages until the recorder has seen the finish message; false means the loop gave
        // up first.
        ASSERT_TRUE(loop.RunModal([&] { return recorder.applyFinished > 0; }));
        EXPECT_EQ(view.Manager().Retention().ApplyResult(), 366001);
    } // the window's objects go while nothing runs on their behalf
    // Clears the refusal so later tests get the server's default answers.
    server_->ClearAnswers();
    CWindowManager::Instance().DestroyWindowHandle(window);
    const std::vector<MakerJournalEntry> applies = ReadMakerJournal(*server_, kApply);
    ASSERT_EQ(applies.size(), before + 1);
    // The apply body carries the address and the path carries the full id 8589934593, proving the
    // redeem choice reached the request.
    EXPECT_NE(applies.back().body.find("reader@example.org"), std::string::npos) << applies.back().body;
    EXPECT_NE(applies.back().path.find("8589934593"), std::string::npos) << applies.back().path;
}

TEST_F(MainWindowActionsTest, WindowClosingWhileTheApplyRuns) {
    // The request is still under way when the window's objects go: they wait
    // for it rather than leave a worker using a manager that is gone.
    server_->SetAnswer(kApply, MakerAnswer::Slow(300));
    {
        CScriptedView view(MakeInstallFolder("benefits-slow"));
        view.SetAgreed(true);
        view.redeemAnswer = kBoxResultOk;
        QueryOffer(view, kBenefitsOffer);
        // Leaving the scope destroys the view while the 300 ms apply is still in flight.
        view.Actions().OnClick(L"btn_close");
    }
    // The apply's end is logged once, with ret=[0], by the time the view's destruction has
    // finished.
    EXPECT_EQ(log_.Count("[INFO] redeem apply, ret=[0]."), 1);
    server_->ClearAnswers();
}

TEST_F(MainWindowActionsTest, InstallClickRefusalsAndTheirBoxes) {
    const CRunningProgram running("flow-writer-4902");
    RegisterInstalledProduct(4901, L"2.0");
    // 4901 is registered at version 2.0 with no install name; 4902 at 1.0 with its install name
    // pointing at the running copy.
    RegisterInstalledProduct(4902, L"1.0", Utf8ToWide(running.Path()));
    struct Case {
        const char* what;
        int productId;
        std::wstring allowRunning;
        std::deque<int> answers;
        // expected
        std::vector<std::wstring> boxes;
        bool starts;
    };
    // Any installed version brings the tipmsg_installed box first. For 4902 with
    // AllowRunTimeInstall "0", agreeing adds the running box and blocks the start; "1" skips that
    // check.
    const Case cases[] = {
        {"same version installed, cancel", 4901, L"0", {kBoxResultCancel}, {L"tipmsg_installed"}, false},
        {"same version installed, box closed", 4901, L"0", {kBoxResultClose}, {L"tipmsg_installed"}, false},
        {"same version installed, install over it", 4901, L"0", {kBoxResultOk}, {L"tipmsg_installed"}, true},
        {"product running", 4902, L"0", {kBoxResultOk}, {L"tipmsg_installed", L"product_is_running_tip"}, false},
        {"product running, allowed to run", 4902, L"1", {kBoxResultOk}, {L"tipmsg_installed"}, true},
        {"nothing installed", 4711, L"0", {}, {}, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedView view(MakeInstallFolder("install-" + std::to_string(index++)), {}, c.productId);
        view.Manager().MutableProduct().AllowRunTimeInstall = c.allowRunning;
        view.SetAgreed(true);
        view.boxAnswers = c.answers;
        view.Actions().OnClick(L"btn_install");
        EXPECT_EQ(view.BoxContents(), c.boxes);
        EXPECT_EQ(Posted(view, WM_DOWNLOAD_START), c.starts);
        // The blink timer is stopped on every install click, including refused ones.
        EXPECT_TRUE(view.Called(L"KillBlinkTimer"));
        EXPECT_FALSE(view.Called(L"PostExit"));
    }
}

TEST_F(MainWindowActionsTest, InstallClickWithoutConsentAsksForItFirst) {
    // Without consent, each click asks for privacy first. Only Ok starts the install; Cancel and
    // Close do not.
    for (const int privacy : {kBoxResultCancel, kBoxResultClose, kBoxResultOk}) {
        CScriptedView view(MakeInstallFolder("consent"));
        view.privacyAnswer = privacy;
        view.Actions().OnClick(L"btn_install");
        EXPECT_TRUE(view.Called(L"privacy"));
        EXPECT_EQ(Posted(view, WM_DOWNLOAD_START), privacy == kBoxResultOk);
    }
    // Over the three clicks, the refusal line is logged twice.
    EXPECT_EQ(log_.Count("[INFO] OnClick install. user not agree privacy and eula"), 2);
}

TEST_F(MainWindowActionsTest, RunningProductBoxNamesTheProgram) {
    const CRunningProgram program("flow-writer-4903");
    RegisterInstalledProduct(4903, L"0.1", Utf8ToWide(program.Path()));
    CScriptedView view(MakeInstallFolder("running"), {}, 4903);
    view.Manager().MutableProduct().AllowRunTimeInstall = L"0";
    view.texts[L"product_is_running_tip"] = L"%s is running. Please close it.";
    // Installing over the older version, then the running program.
    view.boxAnswers = {kBoxResultOk, kBoxResultOk};
    view.Actions().StartInstall();
    ASSERT_EQ(view.boxes.size(), 2u);
    const RecordedBox& running = view.boxes[1];
    EXPECT_EQ(running.content, L"flow-writer-4903 is running. Please close it.");
    EXPECT_EQ(running.type, kBoxWarning);
    EXPECT_EQ(running.title, L"");
    EXPECT_EQ(running.okText, L"ok");
    EXPECT_EQ(running.cancelText, L"");
    EXPECT_TRUE(running.keepMask);
    EXPECT_FALSE(Posted(view, WM_DOWNLOAD_START));
}

TEST_F(MainWindowActionsTest, UnwritableFolderOffersAnotherAndTheWindowShowsIt) {
    const std::string file = Root() + "/a-file";
    std::ofstream(file) << "x";
    // A folder below a regular file can never be created, so this install path is unwritable.
    const std::wstring bad = Utf8ToWide(file + "/below/");
    struct Case {
        const char* what;
        std::deque<int> answers;
        bool chooseGood;
        bool starts;
    };
    const Case cases[] = {
        {"change location to a good folder", {kBoxResultOk}, true, true},
        {"box closed from outside", {kBoxResultOutside}, false, false},
        {"change location, chooser cancelled, then closed", {kBoxResultOk, kBoxResultOutside}, false, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring good = MakeInstallFolder("chosen-" + std::to_string(index++));
        CScriptedView view(MakeInstallFolder("unwritable-base"));
        view.Manager().UpdateRunConfig([&](RunConfig& run) { run.InstallPath = bad; });
        view.chosenFolder = c.chooseGood ? good.substr(0, good.size() - 1) : L""; // without its slash
        view.boxAnswers = c.answers;
        view.Actions().StartInstall();
        ASSERT_FALSE(view.boxes.empty());
        EXPECT_EQ(view.boxes[0].content, L"unavailable_dir_tip");
        EXPECT_EQ(view.boxes[0].title, L"install_error");
        EXPECT_EQ(view.boxes[0].okText, L"change_install_location");
        EXPECT_FALSE(view.boxes[0].keepMask);
        EXPECT_EQ(Posted(view, WM_DOWNLOAD_START), c.starts);
        if (c.chooseGood) {
            // The folder chooser is opened with the SelectFolderTip prompt.
            EXPECT_TRUE(view.Called(L"ChooseFolder:SelectFolderTip"));
            EXPECT_EQ(view.Manager().GetRunConfig().InstallPath, good);
            EXPECT_EQ(view.Find(L"edit_install_dir")->GetText(), good);
        } else {
            EXPECT_EQ(view.Manager().GetRunConfig().InstallPath, bad);
        }
    }
}

TEST_F(MainWindowActionsTest, FolderChoiceUnderASystemFolderFollowsTheRule) {
    const std::string system = Root() + "/usr/local/apps";
    std::filesystem::create_directories(system);
    struct Case {
        const wchar_t* rule;
        bool accepted;
    };
    // The system-folder rule: "0" refuses, while "1" and an empty value both accept.
    const Case cases[] = {{L"0", false}, {L"1", true}, {L"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.rule));
        const std::wstring before = MakeInstallFolder("rule-base");
        CScriptedView view(before);
        view.Manager().MutableProduct().IsAllowInstallAdminPath = c.rule;
        view.chosenFolder = Utf8ToWide(system);
        view.boxAnswers = {kBoxResultOk};
        view.Actions().OnClick(L"btn_select_dir");
        const std::wstring now = view.Manager().GetRunConfig().InstallPath;
        if (c.accepted) {
            // An accepted folder is stored, and shown in the field, with a trailing slash added.
            EXPECT_EQ(now, Utf8ToWide(system + "/"));
            EXPECT_EQ(view.Find(L"edit_install_dir")->GetText(), Utf8ToWide(system + "/"));
            EXPECT_TRUE(view.boxes.empty());
        } else {
            EXPECT_EQ(now, before);
            ASSERT_EQ(view.boxes.size(), 1u);
            // A refused folder brings the tipmsg_adminpath box and keeps the previous path.
            EXPECT_EQ(view.boxes[0].content, L"tipmsg_adminpath");
            EXPECT_EQ(view.boxes[0].cancelText, L"cancel");
        }
    }
    // Cancelling the chooser changes nothing.
    const std::wstring before = MakeInstallFolder("rule-base");
    CScriptedView view(before);
    // With no chosenFolder set, the chooser returns empty, as a cancelled chooser does.
    view.Actions().SelectInstallFolder();
    EXPECT_EQ(view.Manager().GetRunConfig().InstallPath, before);
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(MainWindowActionsTest, SendButtonFollowsTheContactText) {
    struct Case {
        const wchar_t* text;
        bool enabled;
    };
    // Whitespace alone, including tab and newline, keeps the send button disabled. Any other
    // character enables it, with or without spaces around it.
    const Case cases[] = {
        {L"", false},      {L"   ", false}, {L"\t \n", false}, {L"a", true}, {L"  me@example.org ", true},
        {L"\u3000x", true}};
    CScriptedView view(MakeInstallFolder("contact"));
    CControl* contact = view.Find(L"edit_contact");
    CControl* send = view.Find(L"btn_send_report");
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        contact->SetText(c.text);
        TNotify notify;
        notify.type = kNotifyTextChanged;
        notify.sender = contact;
        // OnNotify reports the text change as handled.
        EXPECT_TRUE(view.Actions().OnNotify(notify));
        EXPECT_EQ(send->IsEnabled(), c.enabled);
    }
}

TEST_F(MainWindowActionsTest, ChosenLanguageIsStoredAndUsedWhenTheDownloadStarts) {
    CScriptedView view(MakeInstallFolder("language"));
    auto* combo = static_cast<CCombo*>(view.Find(L"cmb_language"));
    const LanguagePair& chosen = view.Languages().Languages().back();
    // The last table language must differ from the current one, or the selection would change
    // nothing.
    ASSERT_NE(chosen.name, view.Languages().GetCurrentLanguage());
    // Records the starting language before the selection, so the change is measured from it.
    view.Actions().SetInitialLanguage(view.Languages().GetCurrentLanguage());
    combo->SelectItem(combo->GetCount() - 1);
    TNotify notify;
    notify.type = kNotifyItemSelect;
    notify.sender = combo;
    EXPECT_TRUE(view.Actions().OnNotify(notify));
    EXPECT_EQ(view.Manager().GetRunConfig().SelectLang, chosen.name);
    EXPECT_EQ(view.Languages().GetCurrentLanguage(), chosen.name);
    EXPECT_TRUE(view.Called(L"OnLanguageChanged"));
    // The flow's language code follows the selection at once, and the code must not be empty.
    EXPECT_EQ(view.Flow().LanguageCode(), view.Languages().GetLangCode(chosen.name));
    EXPECT_NE(view.Flow().LanguageCode(), L"");

    // Starting the download shows its page and keeps the chosen language's code.
    view.Actions().OnDownloadStart();
    EXPECT_TRUE(view.Called(L"ShowDownloadPage"));
    EXPECT_TRUE(view.Called(L"StartProgressTimer"));
    EXPECT_EQ(view.Flow().LanguageCode(), view.Languages().GetLangCode(chosen.name));
}

TEST_F(MainWindowActionsTest, LinksWithoutAnAddressToggleTheLicencePanel) {
    struct Step {
        const wchar_t* button;
        int expectedKind; // ShowExtendAera's argument
    };
    // Without addresses (no configuration), the links toggle the panel.
    const Step steps[] = {{L"btn_eula", 2}, {L"btn_eula", 0},    {L"btn_privacy", 3},
                          {L"btn_eula", 2}, {L"btn_privacy", 3}, {L"btn_privacy", 0}};
    CScriptedView view(MakeInstallFolder("links"));
    for (const Step& step : steps) {
        view.Actions().OnClick(step.button);
        ASSERT_FALSE(view.extendCalls.empty());
        EXPECT_EQ(view.extendCalls.back(), step.expectedKind) << WideToUtf8(step.button);
    }
}

TEST_F(MainWindowActionsTest, SettingsButtonsExpandAndCollapse) {
    for (const bool offer : {false, true}) {
        CScriptedView view(MakeInstallFolder("settings"));
        view.companionText = offer ? L"Companion" : L"";
        view.Actions().OnClick(L"btn_settings");
        // The expanded height depends on whether a companion offer text is present.
        EXPECT_EQ(view.height, offer ? kHeightSettingsWithOffer : kHeightSettings);
        view.Actions().OnClick(L"btn_upIcon");
        EXPECT_EQ(view.height, kHeightCollapsed);
        view.Actions().OnClick(L"btn_downIcon");
        // Settings opens (1), up closes (0), and down opens again (1).
        EXPECT_EQ(view.extendCalls, (std::vector<int>{1, 0, 1}));
    }
}

TEST_F(MainWindowActionsTest, FailedPageButtons) {
    CScriptedView view(MakeInstallFolder("failed"));
    view.page = MainPage::Failed;
    view.Actions().OnClick(L"btn_download_pkg");
    // Downloading the package sets close type "8" but leaves the window open.
    EXPECT_EQ(GetReportField("closetype"), "8");
    EXPECT_FALSE(view.Called(L"PostExit")); // the window stays on the failed page
    view.Actions().OnClick(L"btn_help");
    EXPECT_EQ(log_.Count("[INFO] on help"), 1);
    view.Actions().OnClick(L"btn_minimal");
    EXPECT_TRUE(view.Called(L"HideToTray"));
}

TEST_F(MainWindowActionsTest, InstalledRunEndsOnTheFinishedPageWithoutStartingTheProductAgain) {
    CScriptedView view(MakeInstallFolder("installed"));
    view.Actions().OnInstallSuccess();
    // Both the finish path and the exit path remove the tray icon, so it is removed twice, before
    // the window hides and the program exits.
    EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"ShowFinishPage", L"RemoveTrayIcon", L"KillBlinkTimer",
                                                     L"HideWindow", L"RemoveTrayIcon", L"PostExit"}));
    EXPECT_EQ(view.taskbarValue, 100);
    EXPECT_FALSE(view.Find(L"btn_run")->IsEnabled());
    EXPECT_EQ(GetReportField("closetype"), "0");
    EXPECT_EQ(log_.Count("[INFO] OnClick run, open product page."), 0);
}

} // namespace
