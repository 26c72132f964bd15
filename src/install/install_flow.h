// The install run without its view: the preparation worker (runtime
// configuration, task list, the 32-bit check), the download worker (checks,
// installer parameters, downloads), the install worker (kind order, retries,
// success sequence), the reactions to the manager's notifications and the
// progress tick. It reports to an observer and asks it what a user would be
// asked; the installer window and the unattended run are its views.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "install/install_checks.h"
#include "install/install_observer.h"
#include "install/progress_model.h"
#include "install/retry_scheduler.h"
#include "install/zel_notify_handler.h"
#include "platform/message_types.h"

class ZelMgr;

struct InstallFlowOptions {
    // The installer language code (BuildInstallPara, the "selectlang" field);
    // SetLanguageCode changes it until the downloads start.
    std::wstring languageCode = L"ENG";
    // Run the checks of a click on "install" before downloading (a view without
    // a before page: the unattended run). Fork and resumed runs skip them.
    bool startInstallChecks = true;
    // Report the pops of the pages a window shows on the way (downloading,
    // finished, failed); a window reports them itself when it shows them.
    bool reportPages = true;
    // A resumed run whose install folder is refused ends (Stopped). A view with
    // a before page keeps the run open instead: the observer hears
    // OnResumeRefused and the user may start the download again.
    bool resumeRefusalEndsRun = true;
    // Milliseconds of a steady clock, for the progress tick's speed.
    std::function<std::int64_t()> clock;
    // Whether a window handle names a live installer window of another process
    // (the fork run's host); the default asks the window directory.
    std::function<bool(HWND)> isHostWindowAlive;
};

class CInstallFlow : public ZelNotifyHandler {
public:
    // Registers itself as the manager's notify handler.
    CInstallFlow(ZelMgr& manager, IInstallObserver& observer, InstallFlowOptions options = {});
    // Stops and joins the workers, and unregisters.
    ~CInstallFlow() override;
    CInstallFlow(const CInstallFlow&) = delete;
    CInstallFlow& operator=(const CInstallFlow&) = delete;

    // The preparation worker; then the download worker, which waits for it.
    void StartPreparation();
    void StartDownload();
    // Both, as a run without a before page does.
    void Start();
    // Waits up to timeoutMs for the preparation worker to end; true when it has
    // ended. False at once when it was never started or exit was requested.
    bool WaitForPreparation(int timeoutMs);
    // The installer language code used when the downloads start (and in the
    // end-of-run report). Any thread.
    void SetLanguageCode(const std::wstring& code);
    std::wstring LanguageCode() const;

    // The view's one-second timer: advances the progress once downloads have
    // started, hands the view to the observer and returns it.
    // modalOpen: a message box is open, and the install ramp waits for it.
    ProgressView Tick(bool modalOpen = false);
    // WM_INSTALL_PROGRESS from the product installer.
    void SetInstallerPercent(int percent);

    // Every wait ends promptly and no new step starts; safe from any thread and
    // from a signal's loop callback. The outcome becomes Interrupted unless the
    // run had already ended.
    void RequestExit();
    // RequestExit, then joins the workers (an installer that is running is
    // waited for: it is not interrupted halfway).
    void Stop();
    // The end of a run: cancels the downloads, sets "selectlang" and sends the
    // track report with the task fields. Runs once; call after Stop.
    void Close();

    bool ExitRequested() const { return exitRequested_.load(); }
    bool IsInstalling() const { return progress_.IsInstalling(); }
    InstallOutcome Outcome() const;
    InstallPhase Phase() const { return phase_.load(); }
    const CProgressModel& Progress() const { return progress_; }
    const CRetryScheduler& Retries() const { return retries_; }
    CInstallChecks& Checks() { return checks_; }

    // Whether hwnd names an installer window ("ZEL") whose process still runs:
    // a fork run's parent is still open.
    static bool IsHostWindowAlive(HWND hwnd);

    // ZelNotifyHandler (engine threads; OnInstall on the install worker).
    void OnFinished(const DownloadTask& task, int result) override;
    void OnProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) override;
    void OnInstall(const DownloadTask& task, int code) override;

private:
    void PreparationWorker();
    void DownloadWorker();
    void InstallWorker();
    // Download steps 3-9 once the preparation has ended; false when the run stopped.
    bool StartDownloads();
    bool InstallAllKinds();
    void SucceedRun();
    void StopRun(Question question, int closeType);
    // A required task failed for the last time: the failed page's report, then the outcome.
    void EndFailedRun(const InstallOutcome& outcome);
    // The first call sets the outcome, the phase and tells the observer.
    bool Finish(InstallOutcome outcome);
    void SetPhase(InstallPhase phase);
    // Waits ms milliseconds or until exit is requested; false when exit was requested.
    bool WaitFor(int ms);
    bool WaitForPreparationEnd();
    // The resumed run's folder was refused: ends the run or reopens it.
    void RefuseResume();
    std::int64_t NowMs() const;
    bool IsPrivacyMode() const;

    ZelMgr& manager_;
    IInstallObserver& observer_;
    InstallFlowOptions options_;
    CProgressModel progress_;
    CRetryScheduler retries_;
    CInstallChecks checks_;

    std::atomic<bool> exitRequested_{false};
    std::atomic<bool> downloadStarted_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> closed_{false};
    std::atomic<InstallPhase> phase_{InstallPhase::Preparing};

    mutable std::mutex lock_; // outcome_, the flags below and the waits
    std::condition_variable wake_;
    InstallOutcome outcome_;
    bool preparationDone_ = false;
    bool preparationStarted_ = false;
    std::wstring languageCode_;
    std::atomic<bool> downloadRunning_{false};

    std::mutex threadLock_;
    std::thread preparation_;
    std::thread download_;
    std::thread install_;
};
