// The install run as the window shows it: each question's box and how its
// result answers, questions from workers carried to the window's thread (and
// answered "close" when the window is going away), each outcome's page, and a
// resumed run whose folder is refused going back to the before page and
// installing after a later click.
#include "ui/main_window/window_observer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "analytics/track/track_report.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "tests/support/log_tail.h"
#include "tests/ui/main_window/scripted_view.h"

namespace {

// Makes a folder under the path in ZEL_ROOT and sets its mode to owner rwx and group and others
// r-x, whatever mode it had before. Returns the path with a trailing slash.
std::wstring Folder(const std::string& name) {
    const std::string folder = std::string(std::getenv("ZEL_ROOT")) + "/" + name + "/";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    return Utf8ToWide(folder);
}

// Brackets make each expected field show which key it read; an empty field means no key was read.
std::wstring Bracketed(const std::wstring& key) {
    return L"[" + key + L"]";
}

TEST(WindowObserver, EachQuestionHasItsBox) {
    struct Case {
        Question question;
        int type;
        const wchar_t* title;
        const wchar_t* content;
        const wchar_t* ok;
        const wchar_t* cancel;
        bool keepMask;
    };
    const Case cases[] = {
        {Question::NotSupported32Bit, kBoxWarning, L"[install_error]", L"[not_support_x86]", L"", L"", true},
        {Question::AdminPathRefused, kBoxWarning, L"", L"[tipmsg_adminpath]", L"[ok]", L"[cancel]", true},
        {Question::FolderNotWritable, kBoxWarning, L"[install_error]", L"[unavailable_dir_tip]",
         L"[change_install_location]", L"", false},
        {Question::NotEnoughSpace, kBoxWarning, L"[install_error]",
         L"[not_enough_disk_space] [change_dir_or_clean_disk]", L"[change_install_location]", L"[clean_disk]", false},
        {Question::DiskFullDuringDownload, kBoxWarning, L"[install_error]", L"[not_enough_disk_space]", L"[clean_disk]",
         L"", true},
        {Question::ProductRunning, kBoxWarning, L"", L"[product_is_running_tip]", L"[ok]", L"", true},
        {Question::AlreadyInstalled, kBoxWarning, L"", L"[tipmsg_installed]", L"[ok]", L"[cancel]", true},
        {Question::InstallFolderMissing, kBoxError, L"", L"[errmsg_pathnoexist]", L"[ok]", L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QuestionName(c.question));
        QuestionInfo info;
        info.question = c.question;
        // The last argument false leaves privacy-postpone mode off, which the last check below
        // turns on.
        const MessageBoxRequest box = CWindowObserver::BoxFor(info, &Bracketed, false);
        EXPECT_EQ(box.type, c.type);
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.content, c.content);
        EXPECT_EQ(box.okText, c.ok);
        EXPECT_EQ(box.cancelText, c.cancel);
        EXPECT_EQ(box.keepMask, c.keepMask);
    }
    // The running product's name, and a text that would overflow.
    QuestionInfo running;
    running.question = Question::ProductRunning;
    running.path = L"/opt/Quillmark/Writer/writer-bin";
    // Only the running-tip key becomes a "%s" template; every other key is returned as it is.
    const auto format = [](const std::wstring& key) {
        return key == L"product_is_running_tip" ? std::wstring(L"%s is running.") : key;
    };
    // Only the last path component is filled in: ".../writer-bin" becomes "writer-bin is
    // running.".
    EXPECT_EQ(CWindowObserver::BoxFor(running, format, false).content, L"writer-bin is running.");
    running.path = L"/opt/" + std::wstring(400, L'w');
    // A 400-character program name is cut, so the whole content is exactly kRunningTipMax long.
    EXPECT_EQ(CWindowObserver::BoxFor(running, format, false).content.size(), CWindowObserver::kRunningTipMax);
    // In privacy-postpone mode the installed-version box hides the mask.
    QuestionInfo installed;
    installed.question = Question::AlreadyInstalled;
    EXPECT_FALSE(CWindowObserver::BoxFor(installed, &Bracketed, true).keepMask);
}

TEST(WindowObserver, BoxResultsAnswerTheQuestions) {
    // Each answers[i] column below belongs to results[i] in this order.
    const int results[] = {kBoxResultOutside, kBoxResultOk, kBoxResultCancel, kBoxResultClose};
    struct Case {
        Question question;
        Answer answers[4]; // for the results above
    };
    // Short local names keep the answer table readable.
    const Answer ok = Answer::Ok, close = Answer::Close, cancel = Answer::Cancel;
    const Answer change = Answer::ChangeLocation, clean = Answer::CleanDisk, stop = Answer::Stop;
    // A box closed from outside (the window is going away) stops the run: a
    // closed free-space box would otherwise go on and create the install folder.
    const Case cases[] = {
        {Question::NotSupported32Bit, {stop, close, close, close}},
        {Question::AdminPathRefused, {stop, close, close, close}},
        {Question::FolderNotWritable, {stop, change, close, close}},
        {Question::NotEnoughSpace, {stop, change, clean, close}},
        {Question::DiskFullDuringDownload, {stop, clean, close, close}},
        {Question::ProductRunning, {stop, ok, close, close}},
        {Question::AlreadyInstalled, {stop, ok, cancel, cancel}},
        {Question::InstallFolderMissing, {stop, close, close, close}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(CWindowObserver::AnswerFor(c.question, results[i]), c.answers[i])
                << QuestionName(c.question) << " result " << results[i];
            if (results[i] != kBoxResultOutside) {
                // A user's answer is never "stop": only a closing window and the unattended run stop.
                EXPECT_NE(CWindowObserver::AnswerFor(c.question, results[i]), Answer::Stop);
            }
        }
    }
}

// The scripted view with a real window handle on this thread's loop.
class ObserverLoopTest : public ::testing::Test, public IWindowHandler {
protected:
    // The view is built before the window handle, so HandleMessage never sees an empty view_.
    void SetUp() override {
        view_ = std::make_unique<CScriptedView>(Folder("observer"));
        hwnd_ = CWindowManager::Instance().CreateWindowHandle(L"ZEL_TEST", L"Observer", this);
        ASSERT_NE(hwnd_, 0u);
        view_->Ui().SetWindow(hwnd_);
    }
    // The view goes first, stopping its flow while the handle its ui caller targets still exists;
    // the handle is destroyed after.
    void TearDown() override {
        view_.reset();
        CWindowManager::Instance().DestroyWindowHandle(hwnd_);
    }
    LRESULT HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam) override {
        LRESULT result = 0;
        view_->Ui().HandleMessage(message, lParam, result);
        return result;
    }
    // Runs the loop until done (the loop wakes for every message); fails with
    // the log when that does not come within a minute.
    void RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::atomic<bool> stop{false};
        // The alarm thread wakes the loop every 20 ms, so the done check and the deadline are
        // looked at again even when no message arrives.
        std::thread alarm([&] {
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                loop_.Wake();
            }
        });
        // The wait ends on done or on the deadline; the ASSERT below tells the two apart and
        // prints the log on a timeout.
        loop_.RunModal([&] { return done() || std::chrono::steady_clock::now() >= deadline; });
        stop = true;
        alarm.join();
        ASSERT_TRUE(done()) << log_.Text();
    }

    CMessageLoop loop_;
    CLogTail log_;
    std::unique_ptr<CScriptedView> view_;
    HWND hwnd_ = 0;
};

TEST_F(ObserverLoopTest, WorkerQuestionsAreAskedOnTheWindowThread) {
    // The not-enough-space box gets Cancel (clean disk) and the disk-full box gets OK (also clean
    // disk), so both answers come out as CleanDisk.
    view_->boxAnswers = {kBoxResultCancel, kBoxResultOk};
    std::atomic<int> answered{0};
    Answer first = Answer::Stop;
    Answer second = Answer::Stop;
    std::thread worker([&] {
        QuestionInfo question;
        question.question = Question::NotEnoughSpace;
        first = view_->Observer().Ask(question);
        question.question = Question::DiskFullDuringDownload;
        second = view_->Observer().Ask(question);
        answered = 2;
        loop_.Wake();
    });
    RunUntil([&] { return answered.load() == 2; });
    worker.join();
    EXPECT_EQ(first, Answer::CleanDisk);
    EXPECT_EQ(second, Answer::CleanDisk);
    // texts is empty, so Text returns bare keys and the two-key content is those keys joined by a
    // space.
    EXPECT_EQ(view_->BoxContents(),
              (std::vector<std::wstring>{L"not_enough_disk_space change_dir_or_clean_disk", L"not_enough_disk_space"}));
}

TEST_F(ObserverLoopTest, QuestionsWhileTheWindowClosesStopTheRun) {
    // With the loop already quitting, the worker's calls are refused: Ask gives Stop and
    // ChooseInstallFolder gives an empty folder, and no box is shown.
    loop_.Quit(0);
    Answer answer = Answer::Ok;
    std::wstring folder = L"unchanged";
    std::thread worker([&] {
        QuestionInfo question;
        question.question = Question::AlreadyInstalled;
        answer = view_->Observer().Ask(question);
        folder = view_->Observer().ChooseInstallFolder(L"/somewhere/");
    });
    worker.join();
    // This run consumes the pending quit.
    loop_.Run();
    EXPECT_EQ(answer, Answer::Stop); // nothing goes on while the window goes away
    EXPECT_EQ(folder, L"");
    EXPECT_TRUE(view_->boxes.empty());
}

TEST_F(ObserverLoopTest, OutcomesFromWorkersEndOnTheirPages) {
    struct Case {
        const char* what;
        InstallOutcomeKind kind;
        bool trayExit;
        std::vector<std::wstring> calls;
        const char* closeType;
        bool taskbarError;
    };
    const Case cases[] = {
        {"download failed",
         InstallOutcomeKind::DownloadFailed,
         false,
         {L"RemoveTrayIcon", L"ShowAndCentre", L"ShowFailedPage"},
         "-",
         true},
        {"install failed",
         InstallOutcomeKind::InstallFailed,
         false,
         {L"RemoveTrayIcon", L"ShowAndCentre", L"ShowFailedPage"},
         "-",
         true},
        {"failed after a tray exit", InstallOutcomeKind::InstallFailed, true, {L"PostExit"}, "1", false},
        {"cancelled", InstallOutcomeKind::Cancelled, false, {L"PostExit"}, "-", false},
        {"stopped", InstallOutcomeKind::Stopped, false, {L"PostExit"}, "-", false},
        {"interrupted", InstallOutcomeKind::Interrupted, false, {}, "-", false},
        {"installed", InstallOutcomeKind::Installed, false, {}, "-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The report field and the records are reset for each case, so nothing carries over from
        // the previous outcome.
        SetReportField("closetype", "-");
        view_->calls.clear();
        view_->posted.clear();
        view_->taskbarNormal = true;
        view_->trayExitRequested = c.trayExit;
        InstallOutcome outcome;
        outcome.kind = c.kind;
        // OnOutcome is called on another thread and joined; an empty call list afterwards shows
        // that the work was only queued, not done on that thread.
        std::thread engine([&] { view_->Observer().OnOutcome(outcome); });
        engine.join();
        EXPECT_TRUE(view_->calls.empty()); // nothing happens on the engine's thread
        // The outcome's call is queued: one pass of the loop runs it.
        std::atomic<bool> marker{false};
        // Posted calls run in order, so once this marker runs, the outcome's queued call has
        // already run.
        view_->Ui().Post([&] { marker = true; });
        RunUntil([&] { return marker.load(); });
        EXPECT_EQ(view_->calls, c.calls);
        EXPECT_EQ(GetReportField("closetype"), c.closeType);
        // Only the two failure cases that show the failed page set the taskbar to the error state.
        EXPECT_EQ(!view_->taskbarNormal, c.taskbarError);
        // An installed run goes the window's install-success way.
        EXPECT_EQ(view_->posted, c.kind == InstallOutcomeKind::Installed ? std::vector<UINT>{WM_INSTALL_SUCCESS}
                                                                         : std::vector<UINT>{});
    }
}

TEST_F(ObserverLoopTest, RefusedResumeGoesBackAndALaterClickInstalls) {
    // A regular file stands in the path, so the install path below it cannot be created.
    const std::string file = std::string(std::getenv("ZEL_ROOT")) + "/resume-file";
    std::ofstream(file) << "x";
    const std::wstring unwritable = Utf8ToWide(file + "/below/");
    const std::string runConfig = std::string(std::getenv("ZEL_ROOT")) + "/resume-run.xml";
    ZelMgr& manager = view_->Manager();
    manager.MutableProduct().RunConfigPath = Utf8ToWide(runConfig);
    // Marks the run as resumed with the unwritable path as its install folder.
    manager.UpdateRunConfig([&](RunConfig& run) {
        run.Status = L"1";
        run.resumed = true;
        run.InstallPath = unwritable;
    });
    // The config is written to disk so the test can check later that the refusal deletes it.
    manager.WriteRunConfig();
    ASSERT_TRUE(std::filesystem::exists(runConfig));
    ASSERT_TRUE(manager.IsResumedRun());

    // The window starts a resumed run at once; the folder box is closed.
    view_->page = MainPage::Download;
    // The folder box is answered from outside.
    view_->boxAnswers = {kBoxResultOutside};
    CInstallFlow& flow = view_->Flow();
    flow.StartPreparation();
    view_->Actions().OnDownloadStart();
    // After the refusal the window goes back to the before page. The run has not ended, the resume
    // mark and its config file are gone, the flow is still preparing and no exit is posted.
    RunUntil([&] { return view_->Called(L"ShowBeforePage"); });
    EXPECT_EQ(view_->BoxContents(), (std::vector<std::wstring>{L"unavailable_dir_tip"}));
    EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::None); // not the end of the run
    EXPECT_EQ(view_->page, MainPage::Before);
    EXPECT_TRUE(view_->Called(L"KillProgressTimer"));
    EXPECT_FALSE(view_->Called(L"PostExit"));
    EXPECT_FALSE(manager.IsResumedRun());
    EXPECT_FALSE(std::filesystem::exists(runConfig));
    EXPECT_EQ(log_.Count("[WARN] ZelWnd Download, stop resume."), 1);
    EXPECT_EQ(flow.Phase(), InstallPhase::Preparing);

    // The user picks a folder that works and clicks install: the download runs.
    const std::wstring good = Folder("resume-good");
    view_->chosenFolder = good;
    view_->Actions().OnClick(L"btn_select_dir");
    // The select-folder click writes the chosen folder into the edit control.
    EXPECT_EQ(view_->Find(L"edit_install_dir")->GetText(), good);
    // The install click needs the agreement box ticked.
    view_->SetAgreed(true);
    view_->Actions().OnClick(L"btn_install");
    // The install click only posts WM_DOWNLOAD_START; the view records posts without dispatching
    // them, so the test calls OnDownloadStart itself.
    ASSERT_EQ(view_->posted, (std::vector<UINT>{WM_DOWNLOAD_START}));
    view_->Actions().OnDownloadStart();
    RunUntil([&] { return flow.Phase() == InstallPhase::Downloading; });
    ASSERT_TRUE(log_.WaitFor("[INFO] ZelWnd Download, create install thread.", 20000));
    // The manager is called once per OnDownloadStart call (2), while the stop-resume warning is
    // still logged only once, so the second start is not handled as a resume.
    EXPECT_EQ(log_.Count("[INFO] ZelWnd Download, call zel mgr."), 2);
    EXPECT_EQ(log_.Count("[WARN] ZelWnd Download, stop resume."), 1);
    EXPECT_EQ(flow.Outcome().kind, InstallOutcomeKind::None);
    EXPECT_EQ(manager.GetRunConfig().InstallPath, good);
    // The new download writes its own run config, which a later start can resume.
    EXPECT_TRUE(std::filesystem::exists(runConfig)); // this download can be resumed in turn
}

} // namespace
