// The install flow: its retry rules driven through the manager's notifications
// with task records, the waits an exit request cuts short, the pre-install
// questions, and whole runs with the real manager and download engine against
// a test server on 127.0.0.1 (a product installed from a script package while
// an optional dependent fails, a download that fails after every retry).
#include "install/install_flow.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "analytics/track/track_report.h"
#include "config/local_product_xml.h"
#include "download/downloader_manager.h"
#include "install/success_sequence.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "tests/support/log_tail.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_http_server.h"
#include "tools/maker-server/maker_server.h"

namespace {

// Both ids match the ProductID and dependent ProductID in ProductXml below, so the rule tests and
// the whole runs talk about the same two tasks; the retry log line counted in
// DownloadFailingEveryRetryEndsTheRun spells out 4711.
constexpr int kProductId = 4711;
constexpr int kDependentId = 4712;

// Records what the flow reports and answers its questions from a script.
class CRecordingObserver : public IInstallObserver {
public:
    // Every report is stored under lock_ so a test can read a copy through Outcomes, Phases or
    // Questions while the flow reports from a worker thread.
    void OnPhase(InstallPhase phase) override {
        std::lock_guard<std::mutex> guard(lock_);
        phases.push_back(phase);
    }
    void OnProgressView(const ProgressView& view) override {
        std::lock_guard<std::mutex> guard(lock_);
        views.push_back(view);
    }
    // Setting ended_ here is what WaitForOutcome polls for, so a run counts as ended at its first
    // outcome.
    void OnOutcome(const InstallOutcome& outcome) override {
        std::lock_guard<std::mutex> guard(lock_);
        outcomes.push_back(outcome);
        ended_ = true;
    }
    // Every question gets the same scripted answer, Answer::Stop unless the test set another
    // before starting the flow.
    Answer Ask(const QuestionInfo& question) override {
        std::lock_guard<std::mutex> guard(lock_);
        questions.push_back(question.question);
        return answer;
    }
    // The suggested folder is ignored; the flow gets chosenFolder, which stays empty unless a test
    // fills it.
    std::wstring ChooseInstallFolder(const std::wstring&) override { return chosenFolder; }
    // Incremented without lock_, which is why resumeRefusals is atomic: the resume test polls it
    // from its own thread.
    void OnResumeRefused() override { ++resumeRefusals; }

    // Polls every 10 ms and releases lock_ before sleeping so a reporting thread is never held up;
    // returns false once the deadline passes with no outcome, e.g. a 60000 ms limit allows about
    // 6000 polls.
    bool WaitForOutcome(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (ended_) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<InstallOutcome> Outcomes() {
        std::lock_guard<std::mutex> guard(lock_);
        return outcomes;
    }
    std::vector<InstallPhase> Phases() {
        std::lock_guard<std::mutex> guard(lock_);
        return phases;
    }
    std::vector<Question> Questions() {
        std::lock_guard<std::mutex> guard(lock_);
        return questions;
    }

    // Written by tests before the flow starts and read in Ask under lock_.
    Answer answer = Answer::Stop;
    std::wstring chosenFolder;
    std::atomic<int> resumeRefusals{0};

private:
    std::mutex lock_;
    bool ended_ = false;
    std::vector<InstallPhase> phases;
    std::vector<ProgressView> views;
    std::vector<InstallOutcome> outcomes;
    std::vector<Question> questions;
};

// Only gives CreateWindowHandle a handler, answering every message with 0, so the host window test
// can make real windows.
class CSelfHandler : public IWindowHandler {
public:
    LRESULT HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};

// Name and url are derived from the id alone, e.g. id 4711 gives "task 4711"; kind and force
// decide how the flow treats the task's failures.
DownloadTask MakeTask(std::int32_t id, std::int32_t kind, bool force) {
    DownloadTask task;
    task.id = id;
    task.kind = kind;
    task.force = force;
    task.name = L"task " + std::to_wstring(id);
    task.url = L"http://127.0.0.1:9/package-" + std::to_wstring(id);
    return task;
}

// A manager without an engine holding a product task and an optional dependent.
class FlowRulesTest : public ::testing::Test {
protected:
    // The product is forced and the dependent is not; the tests below rely on that split, since
    // only a forced task ends the run at its last install failure. PrivacyPost is set as in the
    // product document of the whole runs.
    void SetUp() override {
        manager_.Tasks().Append(MakeTask(kProductId, PT_PRODUCT, true));
        manager_.Tasks().Append(MakeTask(kDependentId, PT_DEPENDENT, false));
        manager_.MutableProduct().PrivacyPost = L"0";
    }
    // Each call takes a fresh copy from the manager's task list, so the attempt counters read
    // later show what the flow stored; valid only for the two ids appended in SetUp.
    DownloadTask Task(std::int32_t id) { return *manager_.Tasks().Find(id); }

    // Declaration order matters: log_ is built first so it sees everything, and flow_ comes last
    // because it holds references to manager_ and observer_, which must be built before it and
    // destroyed after it.
    CLogTail log_;
    ZelMgr manager_{nullptr};
    CRecordingObserver observer_;
    CInstallFlow flow_{manager_, observer_};
};

// The flow registers itself as the manager's notify handler on construction and clears the
// registration when destroyed, as the inner block checks on a second manager.
TEST_F(FlowRulesTest, TheFlowIsTheManagersHandlerWhileItLives) {
    EXPECT_EQ(manager_.NotifyHandler(), &flow_);
    {
        ZelMgr other(nullptr);
        CRecordingObserver observer;
        { CInstallFlow flow(other, observer); }
        EXPECT_EQ(other.NotifyHandler(), nullptr);
    }
}

// Each step is one failure; download and install failures of both tasks raise a single shared
// counter, so after step n the count is n.
TEST_F(FlowRulesTest, EightFailuresOfAnyKindAreRetriedAndTheNinthEndsTheRun) {
    struct Step {
        bool install; // an installer failure, else a download failure
        std::int32_t taskId;
        int code;
    };
    // Downloads and installs share one counter.
    const Step steps[] = {{false, kProductId, 3}, {true, kProductId, 5},    {false, kProductId, 22},
                          {true, kProductId, 7},  {false, kDependentId, 2}, {true, kDependentId, 9},
                          {false, kProductId, 3}, {true, kProductId, 5}};
    int expected = 0;
    for (const Step& step : steps) {
        ++expected;
        if (step.install) {
            flow_.OnInstall(Task(step.taskId), step.code);
        } else {
            flow_.OnFinished(Task(step.taskId), step.code);
        }
        EXPECT_EQ(flow_.Retries().Count(), expected);
        EXPECT_TRUE(observer_.Outcomes().empty()) << "retry " << expected;
    }
    // The field still holds 7 because the install failure at step 8 does not write it.
    EXPECT_EQ(GetReportField("retry"), "7"); // the count at the last download failure
    // Every failure adds a download attempt, install failures included: the product had three
    // download and three install failures, giving 6 and 3; the dependent had one of each, giving 2
    // and 1.
    EXPECT_EQ(Task(kProductId).downAttempts, 6);
    EXPECT_EQ(Task(kProductId).installAttempts, 3);
    EXPECT_EQ(Task(kDependentId).downAttempts, 2);
    EXPECT_EQ(Task(kDependentId).installAttempts, 1);
    // One task id was scheduled per failure, eight in all; TakeAll drains them.
    const std::vector<std::int32_t> scheduled = const_cast<CRetryScheduler&>(flow_.Retries()).TakeAll();
    EXPECT_EQ(scheduled.size(), 8u);
    EXPECT_EQ(flow_.Retries().WaitMs(), 2600);

    // A success changes nothing; the ninth failure ends the run.
    flow_.OnFinished(Task(kProductId), 0);
    flow_.OnInstall(Task(kProductId), 0);
    EXPECT_TRUE(observer_.Outcomes().empty());
    // With eight retries used, this failure is reported once as DownloadFailed with its code and
    // task, the phase becomes Failed and the counter is not raised.
    flow_.OnFinished(Task(kProductId), 22);
    ASSERT_EQ(observer_.Outcomes().size(), 1u);
    const InstallOutcome outcome = observer_.Outcomes()[0];
    EXPECT_EQ(outcome.kind, InstallOutcomeKind::DownloadFailed);
    EXPECT_EQ(outcome.code, 22);
    EXPECT_EQ(outcome.taskId, kProductId);
    EXPECT_EQ(flow_.Phase(), InstallPhase::Failed);
    EXPECT_EQ(flow_.Retries().Count(), 8);
    EXPECT_EQ(log_.Count("[WARN] ZelWnd OnFinished, last retry failed!"), 1);
    // Later failures neither retry nor report again.
    flow_.OnInstall(Task(kProductId), 4);
    EXPECT_EQ(observer_.Outcomes().size(), 1u);
}

// The loop fills the retry counter with product install failures, so the next failure of either
// task is its last.
TEST_F(FlowRulesTest, LastInstallFailureEndsOnlyForARequiredTask) {
    for (int i = 0; i < CRetryScheduler::kRetryLimit; ++i) {
        flow_.OnInstall(Task(kProductId), 1);
    }
    // An optional dependent failing after the retries is recorded and tolerated.
    flow_.OnInstall(Task(kDependentId), 41);
    EXPECT_TRUE(observer_.Outcomes().empty());
    EXPECT_EQ(GetTrackReport().BindTasks()[kDependentId].installFailCode, 41);
    // The same last failure on the forced product ends the run as InstallFailed.
    flow_.OnInstall(Task(kProductId), 41);
    ASSERT_EQ(observer_.Outcomes().size(), 1u);
    EXPECT_EQ(observer_.Outcomes()[0].kind, InstallOutcomeKind::InstallFailed);
    EXPECT_EQ(observer_.Outcomes()[0].code, 41);
    EXPECT_EQ(log_.Count("[WARN] ZelWnd OnInstall, last retry failed!"), 1);
}

// Code 13 is the cancel code (see the exit test below): on the dependent it neither ends the run
// nor counts as a retry; on the product it ends the run as Cancelled and sets closetype.
TEST_F(FlowRulesTest, CancelEndsTheRunOnlyForTheMainProduct) {
    flow_.OnFinished(Task(kDependentId), 13);
    EXPECT_TRUE(observer_.Outcomes().empty());
    EXPECT_EQ(flow_.Retries().Count(), 0);
    flow_.OnFinished(Task(kProductId), 13);
    ASSERT_EQ(observer_.Outcomes().size(), 1u);
    EXPECT_EQ(observer_.Outcomes()[0].kind, InstallOutcomeKind::Cancelled);
    EXPECT_EQ(GetReportField("closetype"), "11");
    EXPECT_NE(log_.Text().find("[INFO] user cancel download, close."), std::string::npos);
}

// After RequestExit the run's own cancels and any other failures are dropped: nothing is retried,
// and the outcome becomes Interrupted without being sent to the observer.
TEST_F(FlowRulesTest, AfterAnExitRequestFailuresAreNeitherRetriedNorReported) {
    flow_.RequestExit();
    flow_.OnFinished(Task(kProductId), 13); // the run's own cancel of its downloads
    flow_.OnFinished(Task(kProductId), 3);
    flow_.OnInstall(Task(kProductId), 3);
    EXPECT_EQ(flow_.Retries().Count(), 0);
    EXPECT_TRUE(observer_.Outcomes().empty());
    EXPECT_EQ(flow_.Outcome().kind, InstallOutcomeKind::Interrupted);
}

// OnFinished with code 1 blocks in a 5 s wait, so it runs on its own thread; RequestExit must cut
// that wait short, which the log shows as a cancel with no "Resume wait finished" and no retry
// counted.
TEST_F(FlowRulesTest, AlreadyDownloadedWaitEndsAtTheExitRequest) {
    std::thread engine([&] { flow_.OnFinished(Task(kProductId), 1); });
    ASSERT_TRUE(log_.WaitFor("[INFO] File already downloaded, wait 5s.", 10000));
    flow_.RequestExit();
    engine.join();
    EXPECT_NE(log_.Text().find("[WARN] User cancelled during resume wait."), std::string::npos);
    EXPECT_EQ(log_.Text().find("Resume wait finished"), std::string::npos);
    EXPECT_EQ(flow_.Retries().Count(), 0);
}

// The window probe passed to CSuccessSequence::Run decides the case: only when the parent window
// is reported gone does the companion start, one "startup atl ret=" line. The count is taken as a
// difference because the log keeps both passes.
TEST_F(FlowRulesTest, ForkRunStartsTheCompanionOnlyWhenItsParentsWindowIsGone) {
    manager_.SetForkRun(true);
    DependentItem companion;
    companion.ProductID = std::to_wstring(kCompanionProductId);
    companion.ForkInstall = L"1";
    manager_.MutableProduct().Dependents.push_back(companion);
    for (const bool parentOpen : {true, false}) {
        const int before = log_.Count("[INFO] startup atl ret=");
        const InstallOutcome outcome = CSuccessSequence::Run(manager_, true, [parentOpen](HWND) { return parentOpen; });
        EXPECT_EQ(outcome.kind, InstallOutcomeKind::Installed);
        EXPECT_EQ(log_.Count("[INFO] startup atl ret=") - before, parentOpen ? 0 : 1) << parentOpen;
        EXPECT_EQ(GetReportField("closetype"), "0");
    }
}

// Both windows share a title, so only the class decides: a live window of class "ZEL" counts,
// while another class, handle 0 or a destroyed handle do not.
TEST(InstallFlowHostWindow, OnlyALiveInstallerWindowCounts) {
    CMessageLoop loop;
    CSelfHandler handler;
    const HWND installer = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Flow Parent", &handler);
    const HWND other = CWindowManager::Instance().CreateWindowHandle(L"OTHER", L"Flow Parent", &handler);
    ASSERT_NE(installer, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_TRUE(CInstallFlow::IsHostWindowAlive(installer));
    EXPECT_FALSE(CInstallFlow::IsHostWindowAlive(other));
    EXPECT_FALSE(CInstallFlow::IsHostWindowAlive(0));
    CWindowManager::Instance().DestroyWindowHandle(installer);
    CWindowManager::Instance().DestroyWindowHandle(other);
    EXPECT_FALSE(CInstallFlow::IsHostWindowAlive(installer));
}

// ---- The flow as the installer window drives it ----

TEST(InstallFlowPreparation, WaitEndsWithThePreparationOrItsTimeOut) {
    // The retention query of the preparation hangs until the server stops.
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    // The recovery answer is held back for 120000 ms, so the preparation is still running during
    // the 50 ms wait.
    server.SetAnswer("/v1/product/downloader/recovery", MakerAnswer::Slow(120000));
    CScopedEnv bases("ZEL_API_BASES", (server.BaseUrl() + " " + server.BaseUrl()).c_str());
    ZelMgr manager(nullptr);
    CRecordingObserver observer;
    CInstallFlow flow(manager, observer);
    // Before StartPreparation the wait returns false at once, whatever the time limit.
    EXPECT_FALSE(flow.WaitForPreparation(600000)); // never started: no wait at all
    flow.StartPreparation();
    EXPECT_FALSE(flow.WaitForPreparation(50)); // still running: the wait gives up
    // Stopping the server makes the hung query fail, which ends the preparation.
    server.Stop();                             // the query fails, the preparation ends
    EXPECT_TRUE(flow.WaitForPreparation(600000));
    // Once ended, even a zero time limit reports true.
    EXPECT_TRUE(flow.WaitForPreparation(0)); // and stays ended
}

// A resumed run whose install folder cannot be written, the folder question
// closed: an unattended run ends; a window's run goes back to its before page
// and installs after a later start, in the language chosen meanwhile.
// A window checks the folder when "install" is clicked; what reaches the
// download must still be a folder only root can change, whatever replaced the
// checked one since (a folder chooser answering late, for one).
TEST(InstallFlowFolder, AWindowsRunStopsBeforeDownloadingIntoAFolderAnotherUserOwns) {
    // Handing a folder to another uid with chown needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user needs root to make";
    }
    const std::string root = std::getenv("ZEL_ROOT");
    const std::string theirs = root + "/user-owned-folder/";
    std::filesystem::create_directories(theirs);
    // The folder now belongs to another user, so the check before the download must refuse it even
    // though the flow itself skips the start checks.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    CLogTail log;
    ZelMgr manager(nullptr);
    manager.MutableProduct().RunConfigPath = Utf8ToWide(root + "/unsafe-folder-run-config.xml");
    manager.MutableProduct().PrivacyPost = L"0";
    manager.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = Utf8ToWide(theirs); });
    CRecordingObserver observer;
    // These options are what a window uses: its own checks ran on the click, it reports no pages,
    // and a refused resume does not end its run.
    InstallFlowOptions options;
    options.startInstallChecks = false; // a window: its own checks ran on the click
    options.reportPages = false;
    options.resumeRefusalEndsRun = false;
    CInstallFlow flow(manager, observer, options);
    // Like a window's click, the download is started without Start; the run must still end as
    // Stopped with FolderNotWritable.
    flow.StartPreparation();
    flow.StartDownload();
    ASSERT_TRUE(observer.WaitForOutcome(60000)) << log.Text();
    EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::Stopped);
    EXPECT_EQ(flow.Outcome().code, static_cast<int>(Question::FolderNotWritable));
    // No StartDownTask line proves the refusal came before any download was handed to the manager.
    EXPECT_EQ(log.Count("ZelMgr StartDownTask"), 0) << log.Text();
    EXPECT_NE(flow.Phase(), InstallPhase::Downloading);
    flow.Stop();
}

TEST(InstallFlowResume, RefusedFolderEndsAnUnattendedRunAndReopensAWindowsRun) {
    const std::string root = std::getenv("ZEL_ROOT");
    // A regular file, so any path below it can never be created or written.
    WriteFileText(root + "/resume-not-a-folder", "x");
    const std::wstring unwritable = Utf8ToWide(root + "/resume-not-a-folder/below/");
    const std::string good = root + "/resume-good/";
    std::filesystem::create_directories(good);
    // Only the owner may write here; the shared-folder case in UnwritableInstallFolderAsksAndStops
    // shows that a folder others can write is refused.
    std::filesystem::permissions(good, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    const std::string runConfig = root + "/resume-run-config.xml";
    for (const bool endsRun : {true, false}) {
        SCOPED_TRACE(endsRun ? "unattended" : "window");
        CLogTail log;
        ZelMgr manager(nullptr);
        manager.MutableProduct().RunConfigPath = Utf8ToWide(runConfig);
        manager.MutableProduct().PrivacyPost = L"0";
        // Marks the run as resumed into the unwritable folder and writes it to disk, so the flow
        // finds a resumable run when it starts.
        manager.UpdateRunConfig([&](RunConfig& run) {
            run.Status = L"1";
            run.resumed = true;
            run.InstallPath = unwritable;
        });
        manager.WriteRunConfig();
        ASSERT_TRUE(std::filesystem::exists(runConfig));
        CRecordingObserver observer;
        observer.answer = Answer::Close;
        InstallFlowOptions options;
        options.resumeRefusalEndsRun = endsRun;
        options.startInstallChecks = endsRun;
        options.reportPages = endsRun;
        // The first pass behaves as an unattended run, the second as a window, with all three
        // options switched together.
        CInstallFlow flow(manager, observer, options);
        flow.Start();
        if (endsRun) {
            ASSERT_TRUE(observer.WaitForOutcome(60000));
            EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::Stopped);
            EXPECT_EQ(flow.Outcome().code, static_cast<int>(Question::FolderNotWritable));
            EXPECT_EQ(observer.resumeRefusals.load(), 0);
        } else {
            // A window's flow logs the stopped resume, then calls OnResumeRefused once; the loop
            // waits for it up to 6000 × 10 ms. No outcome is sent and the phase falls back to
            // Preparing.
            ASSERT_TRUE(log.WaitFor("[WARN] ZelWnd Download, stop resume.", 60000));
            for (int i = 0; i < 6000 && observer.resumeRefusals.load() == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(observer.resumeRefusals.load(), 1);
            EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::None);
            EXPECT_TRUE(observer.Outcomes().empty());
            EXPECT_EQ(flow.Phase(), InstallPhase::Preparing);
        }
        // Both modes ask the folder question exactly once, drop the resume state, delete the run
        // config file and start no download.
        EXPECT_EQ(observer.Questions(), std::vector<Question>{Question::FolderNotWritable});
        EXPECT_FALSE(manager.IsResumedRun()) << log.Text();
        EXPECT_FALSE(std::filesystem::exists(runConfig));
        EXPECT_EQ(log.Count("ZelMgr StartDownTask"), 0);
        if (endsRun) {
            continue;
        }
        // The user chose a folder that works and the language, and clicked install.
        manager.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = Utf8ToWide(good); });
        flow.SetLanguageCode(L"DEU");
        flow.StartDownload();
        ASSERT_TRUE(log.WaitFor("[INFO] ZelWnd Download, create install thread.", 60000)) << log.Text();
        EXPECT_EQ(log.Count("[INFO] lang_code=[DEU]"), 1);
        EXPECT_EQ(flow.Phase(), InstallPhase::Downloading);
        EXPECT_TRUE(std::filesystem::exists(runConfig)); // this download may be resumed in turn
        // Once the downloads have started, another start changes nothing.
        flow.StartDownload();
        flow.Stop();
        EXPECT_EQ(log.Count("[INFO] ZelWnd Download, call zel mgr."), 2);
        EXPECT_EQ(observer.Questions().size(), 1u);
        flow.Close();
        // The chosen language reaches the report once the flow is closed.
        EXPECT_EQ(GetReportField("selectlang"), "DEU");
        // Removes the rewritten run config so no later test finds a resumable run.
        std::filesystem::remove(runConfig);
    }
}

// ---- Whole runs with the real manager and engine ----

std::string ProductXml(const std::string& productUrl, const std::string& dependentUrl) {
    // Product 4711 with optional dependent 4712 (ForceInstall false); both the plain and the x64
    // download entries get the same url, so the architecture chosen does not change what is
    // fetched.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Product>
  <ProductBrand>Quillmark</ProductBrand>
  <ProductName>Flow Writer</ProductName>
  <ProductExe>flow-writer</ProductExe>
  <PrivacyPost>0</PrivacyPost>
  <ServerHost>http://127.0.0.1:9/</ServerHost>
  <ProductID>4711</ProductID>
  <Channel>local</Channel>
  <Downurl><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Down><![CDATA[)" +
           productUrl + R"(]]></Url_Down></Downurl>
  <Downurl_x64><OnlyUseLocalUrl>1</OnlyUseLocalUrl><Url_Down><![CDATA[)" +
           productUrl + R"(]]></Url_Down></Downurl_x64>
  <InstallTime>240</InstallTime>
  <StartupProduct>4711</StartupProduct>
  <NotSupportWin32>0</NotSupportWin32>
  <AllowRunTimeInstall>0</AllowRunTimeInstall>
  <Dependent>
    <item>
      <ProductID>4712</ProductID>
      <ProductName>Flow Fonts</ProductName>
      <ProductExe>flow-fonts</ProductExe>
      <Url_Down><![CDATA[)" +
           dependentUrl + R"(]]></Url_Down>
      <Url_Downx64><![CDATA[)" +
           dependentUrl + R"(]]></Url_Downx64>
      <ForceInstall>false</ForceInstall>
    </item>
  </Dependent>
</Product>)";
}

class FlowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whole runs execute the downloaded installer, which this suite only does as root.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "installers run as root";
        }
    }

    // A manager with the real engine and the product document.
    std::unique_ptr<ZelMgr> MakeManager(const std::string& productUrl, const std::string& dependentUrl) {
        ZelMgrOptions options;
        options.machine.is64Bit = true;
        options.errorSender = [](const ErrorReportSubject&, bool, const std::wstring&) { return true; };
        auto manager = std::make_unique<ZelMgr>(std::make_unique<ns_ZOR::DownloaderManager>(), options);
        EXPECT_TRUE(LoadLocalXmlText(ProductXml(productUrl, dependentUrl), manager->MutableProduct()));
        // Each run starts fresh, not as the resumption of an earlier test's run.
        std::filesystem::remove(WideToUtf8(manager->Product().RunConfigPath));
        manager->ReadRunConfig();
        return manager;
    }

    // The environment overrides are members, so they are set before any test body builds a
    // manager.
    CLogTail log_;
    CScopedEnv arch_{"ZEL_ARCH", "x64"};
    CScopedEnv timeScale_{"ZEL_TIME_SCALE", "0.01"};
    CTestHttpServer server_;
};

// The product package is a shell script that writes its arguments to a marker, named with the pid;
// the dependent's url answers 404, so the optional dependent's download must fail.
TEST_F(FlowRunTest, ProductInstallsWhileAnOptionalDependentFails) {
    const std::string marker =
        std::filesystem::temp_directory_path().string() + "/flow-installer-ran-" + std::to_string(::getpid());
    std::filesystem::remove(marker);
    TestRoute package;
    package.body = "#!/bin/sh\necho \"$@\" > " + marker + "\nexit 0\n";
    server_.SetRoute("/writer.bin", package);
    TestRoute missing;
    missing.status = 404;
    missing.body = "not here";
    server_.SetRoute("/fonts.bin", missing);

    auto manager = MakeManager(server_.Url("/writer.bin"), server_.Url("/fonts.bin"));
    // The sandbox has no program folder; the run makes it (and nothing else above the product).
    std::filesystem::remove_all(WideToUtf8(manager->Product().InstallBase));
    CRecordingObserver observer;
    observer.answer = Answer::Ok;
    {
        CInstallFlow flow(*manager, observer);
        flow.Start();
        ASSERT_TRUE(observer.WaitForOutcome(120000));
        flow.Stop();
        const InstallOutcome outcome = flow.Outcome();
        EXPECT_EQ(outcome.kind, InstallOutcomeKind::Installed) << outcome.reason << "\n" << log_.Text();
        EXPECT_EQ(outcome.taskId, kProductId);
        EXPECT_NE(WideToUtf8(outcome.installDir).find("Quillmark/Flow Writer/"), std::string::npos)
            << WideToUtf8(outcome.installDir);
        EXPECT_EQ(flow.Phase(), InstallPhase::Finished);
        EXPECT_EQ(flow.Tick().percent, 100);
        flow.Close();
    }
    const std::vector<InstallPhase> phases = observer.Phases();
    // Only two phases are reported, with no Failed in between despite the dependent's failure.
    EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Downloading, InstallPhase::Finished}));
    // The installer ran with its switches, from the downloaded script.
    const std::string args = ReadFileText(marker);
    // The marker holds the arguments the installer script received, which must include the /DIR=
    // switch.
    EXPECT_NE(args.find("/DIR="), std::string::npos) << args;
    std::filesystem::remove(marker);
    const std::optional<DownloadTask> fonts = manager->Tasks().Find(kDependentId);
    ASSERT_TRUE(fonts);
    // The dependent's download ended as failed while the run still ended Installed with closetype
    // 0.
    EXPECT_EQ(fonts->downState, kStateFailed);
    EXPECT_EQ(GetReportField("closetype"), "0");
    EXPECT_NE(log_.Text().find("[INFO] ZelWnd Install success."), std::string::npos);
    EXPECT_NE(log_.Text().find("[INFO] Install success: deleting installed packages for all modes."),
              std::string::npos);
    // The run configuration is gone after a success.
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(manager->Product().RunConfigPath)));
}

// Every url answers 404, so the product's download fails until kRetryLimit attempts are used,
// logging one retry per attempt and the last failure once.
TEST_F(FlowRunTest, DownloadFailingEveryRetryEndsTheRun) {
    TestRoute missing;
    missing.status = 404;
    missing.body = "not here";
    server_.SetRoute("/writer.bin", missing);
    server_.SetRoute("/fonts.bin", missing);
    auto manager = MakeManager(server_.Url("/writer.bin"), server_.Url("/fonts.bin"));
    CRecordingObserver observer;
    observer.answer = Answer::Ok;
    CInstallFlow flow(*manager, observer);
    flow.Start();
    ASSERT_TRUE(observer.WaitForOutcome(180000));
    flow.Stop();
    const InstallOutcome outcome = flow.Outcome();
    EXPECT_EQ(outcome.kind, InstallOutcomeKind::DownloadFailed) << outcome.reason;
    EXPECT_EQ(outcome.taskId, kProductId);
    EXPECT_NE(outcome.code, 0);
    const std::optional<DownloadTask> product = manager->Tasks().Find(kProductId);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->downAttempts, CRetryScheduler::kRetryLimit);
    EXPECT_EQ(log_.Count("[WARN] ZelWnd Install, retry down task, task_id=[4711]"), CRetryScheduler::kRetryLimit);
    EXPECT_EQ(log_.Count("[WARN] ZelWnd OnFinished, last retry failed!"), 1);
}

// Each body stalls for 60 s after its first 1024 bytes, so downloads hang; Stop must return anyway
// with Interrupted and nothing sent to the observer, and the engine is shut down at the end.
TEST_F(FlowRunTest, ExitRequestEndsEveryWorkerWhileADownloadStalls) {
    TestRoute slow;
    slow.body = std::string(4 * 1024 * 1024, 'x');
    slow.fault.stallAfterBytes = 1024;
    slow.fault.stallMs = 60000;
    server_.SetRoute("/writer.bin", slow);
    server_.SetRoute("/fonts.bin", slow);
    auto manager = MakeManager(server_.Url("/writer.bin"), server_.Url("/fonts.bin"));
    CRecordingObserver observer;
    observer.answer = Answer::Ok;
    CInstallFlow flow(*manager, observer);
    flow.Start();
    ASSERT_TRUE(log_.WaitFor("[INFO] ZelWnd Download, create install thread.", 60000));
    flow.Stop(); // returns: no worker is left waiting
    EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::Interrupted);
    EXPECT_TRUE(observer.Outcomes().empty());
    flow.Close();
    manager->Engine()->Shutdown();
}

TEST_F(FlowRunTest, UnwritableInstallFolderAsksAndStops) {
    struct Case {
        Answer answer;
        bool chooseGoodFolder;
        InstallOutcomeKind outcome;
        bool sharedFolder; // writable, but by other users too
    };
    // Answering Stop or Close both end the run as Stopped; the third case uses a folder every user
    // can write, which is refused as well.
    const Case cases[] = {
        {Answer::Stop, false, InstallOutcomeKind::Stopped, false},
        {Answer::Close, false, InstallOutcomeKind::Stopped, false},
        {Answer::Stop, false, InstallOutcomeKind::Stopped, true},
    };
    for (const Case& c : cases) {
        TestRoute missing;
        missing.status = 404;
        server_.SetRoute("/writer.bin", missing);
        // Each case gets a new manager, while log_ spans all cases, so the final StartDownTask
        // count covers every case so far.
        auto manager = MakeManager(server_.Url("/writer.bin"), server_.Url("/fonts.bin"));
        std::string folder;
        if (c.sharedFolder) {
            // Root must not install where another user can plant links.
            folder = std::string(std::getenv("ZEL_ROOT")) + "/shared-apps/";
            std::filesystem::create_directories(folder);
            // perms::all lets any user write the folder.
            std::filesystem::permissions(folder, std::filesystem::perms::all);
        } else {
            // A folder path below a regular file can never be written.
            const std::string file = std::string(std::getenv("ZEL_ROOT")) + "/not-a-folder";
            WriteFileText(file, "x");
            folder = file + "/below/";
        }
        manager->UpdateRunConfig([&](RunConfig& run) { run.InstallPath = Utf8ToWide(folder); });
        CRecordingObserver observer;
        observer.answer = c.answer;
        CInstallFlow flow(*manager, observer);
        flow.Start();
        ASSERT_TRUE(observer.WaitForOutcome(60000));
        flow.Stop();
        EXPECT_EQ(flow.Outcome().kind, c.outcome);
        EXPECT_EQ(flow.Outcome().code, static_cast<int>(Question::FolderNotWritable));
        const std::vector<Question> questions = observer.Questions();
        // The folder question is asked exactly once per run, whatever the answer.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], Question::FolderNotWritable);
        // No download was started.
        EXPECT_EQ(log_.Count("ZelMgr StartDownTask"), 0);
    }
}

} // namespace
