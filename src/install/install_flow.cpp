// The install run's workers and the reactions to the manager's notifications.
#include "install/install_flow.h"

#include <chrono>

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/folder_probes.h"
#include "common/installed_products.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "download/download_types.h"
#include "install/success_sequence.h"
#include "install/task_failure_report.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "platform/window_directory.h"

namespace ev = zel_events;

namespace {

// OnFinished holds an "already downloaded" result this long before returning; WaitFor ends the
// wait early when exit is requested.
constexpr int kAlreadyDownloadedWaitMs = 5000;
// WaitForPreparationEnd wakes at least this often to recheck preparationDone_ and exitRequested_,
// even when no notify arrives.
constexpr int kPreparationPollMs = 500;

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

// Text with no leading number yields 0 instead of throwing: "abc" gives 0, while "12a" gives 12
// because stoi reads the leading digits.
int ToInt(const std::wstring& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

// The system's program folder is where products go by default; a minimal
// system (or a sandbox) may lack it. Only that root-owned folder is made here:
// any other install folder is the user's choice and is checked as it is.
void EnsureProgramFolder(const std::wstring& base) {
    std::wstring dir32;
    std::wstring dirNative;
    // Both program folder variants are filled in; base must equal one of them exactly as a string.
    GetProgramFilesDirs(dir32, dirNative);
    // The folder is created only when base is one of the two program folders and is not empty. A
    // failure is only logged; the later folder checks decide whether the run can go on.
    if ((base == dirNative || base == dir32) && !base.empty() && !CreateDirPath(base)) {
        Log(2, "[WARN] program folder=[%s] cannot be created.", Utf8(base).c_str());
    }
}

} // namespace

// checks_ gets a callback that reads exitRequested_, so its folder loops stop as soon as
// RequestExit is called on any thread.
CInstallFlow::CInstallFlow(ZelMgr& manager, IInstallObserver& observer, InstallFlowOptions options)
    : manager_(manager), observer_(observer), options_(std::move(options)),
      checks_(manager, observer, [this] { return exitRequested_.load(); }) {
    // The default clock is steady_clock in milliseconds, so changes to the wall clock do not
    // distort the progress tick's speed.
    if (!options_.clock) {
        options_.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!options_.isHostWindowAlive) {
        options_.isHostWindowAlive = &CInstallFlow::IsHostWindowAlive;
    }
    // From here on the language is read and written only through languageCode_ under lock_.
    languageCode_ = options_.languageCode;
    // From this point the manager's notifications (OnFinished, OnProgress, OnInstall) arrive here.
    manager_.SetNotifyHandler(this);
}

CInstallFlow::~CInstallFlow() {
    Stop();
    // The handler is cleared only when it is still this flow, so a handler registered later is
    // left in place.
    if (manager_.NotifyHandler() == this) {
        manager_.SetNotifyHandler(nullptr);
    }
}

bool CInstallFlow::IsHostWindowAlive(HWND hwnd) {
    // A zero handle is refused without reading any window metadata.
    if (hwnd == 0) {
        return false;
    }
    const std::optional<WindowMeta> meta = CWindowDirectory::ReadMeta(hwnd);
    // All three must hold: the metadata is readable, the class is "ZEL", and the window directory
    // reports it alive.
    return meta && meta->className == L"ZEL" && CWindowDirectory::IsAlive(*meta);
}

std::int64_t CInstallFlow::NowMs() const {
    return options_.clock();
}

bool CInstallFlow::IsPrivacyMode() const {
    // Privacy-postpone mode is on only when PrivacyPost is exactly "1"; any other value, including
    // empty, leaves it off.
    return manager_.Product().PrivacyPost == L"1";
}

void CInstallFlow::StartPreparation() {
    std::lock_guard<std::mutex> guard(threadLock_);
    // A joinable thread means preparation already started. After Stop has swapped the thread out,
    // exitRequested_ blocks a restart.
    if (!preparation_.joinable() && !exitRequested_) {
        {
            std::lock_guard<std::mutex> state(lock_);
            // The flag is set before the thread exists, so a WaitForPreparation right after this
            // waits instead of returning false at once.
            preparationStarted_ = true;
        }
        preparation_ = std::thread(&CInstallFlow::PreparationWorker, this);
    }
}

void CInstallFlow::StartDownload() {
    std::lock_guard<std::mutex> guard(threadLock_);
    // downloadRunning_ is set under threadLock_ here, not by the worker, so two quick calls cannot
    // both create a worker.
    if (exitRequested_ || failed_ || downloadStarted_ || downloadRunning_) {
        return;
    }
    if (download_.joinable()) {
        // An earlier worker ended without downloading (a refused resume): it has
        // left its work, so the join is immediate.
        download_.join();
    }
    downloadRunning_ = true;
    download_ = std::thread(&CInstallFlow::DownloadWorker, this);
}

void CInstallFlow::Start() {
    // Fork runs count as both initialised and bind mode; resumed runs skip only the window's
    // initialisation.
    if (manager_.IsForkRun()) {
        // A fork run installs at once, hidden, as part of its parent's installation.
        SetWindowInitialised(true);
        SetBindMode(true);
        SetReportField("isjoinexp", "1");
    } else if (manager_.IsResumedRun()) {
        SetWindowInitialised(true);
        SetReportField("resumedown", "1");
    }
    // The download worker blocks in WaitForPreparationEnd, so starting both at once keeps
    // preparation first.
    StartPreparation();
    StartDownload();
}

bool CInstallFlow::WaitFor(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is checked before waiting, so a flow that is already exiting returns false at
    // once. True means the full time passed.
    return !wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return exitRequested_.load(); });
}

bool CInstallFlow::WaitForPreparation(int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!preparationStarted_) {
        // Preparation was never started: nothing to wait for, so this is false unless it already
        // ran.
        return preparationDone_;
    }
    // Ends early on completion or exit; only completion makes the result true.
    wake_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                   [this] { return preparationDone_ || exitRequested_.load(); });
    return preparationDone_;
}

void CInstallFlow::SetLanguageCode(const std::wstring& code) {
    std::lock_guard<std::mutex> guard(lock_);
    languageCode_ = code;
}

std::wstring CInstallFlow::LanguageCode() const {
    std::lock_guard<std::mutex> guard(lock_);
    return languageCode_;
}

bool CInstallFlow::WaitForPreparationEnd() {
    std::unique_lock<std::mutex> guard(lock_);
    // A timed loop rather than a predicate wait. Exit returns false even when preparation has also
    // finished.
    while (!preparationDone_) {
        if (exitRequested_) {
            return false;
        }
        wake_.wait_for(guard, std::chrono::milliseconds(kPreparationPollMs));
    }
    return !exitRequested_;
}

void CInstallFlow::SetPhase(InstallPhase phase) {
    // Phases only move forward: the timer's Installing never follows a worker's Finished.
    InstallPhase before = phase_.load();
    // When the exchange fails, before is reloaded and compared again. Example: the worker stores
    // Finished (3) while the timer tries Installing (2); 2 <= 3, so the timer returns. Only the
    // winning thread logs and tells the observer.
    do {
        if (static_cast<int>(phase) <= static_cast<int>(before)) {
            return;
        }
    } while (!phase_.compare_exchange_weak(before, phase));
    Log(3, "[INFO] install flow, phase=[%s].", InstallPhaseName(phase));
    observer_.OnPhase(phase);
}

bool CInstallFlow::Finish(InstallOutcome outcome) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only the first outcome counts, including an Interrupted one set by RequestExit. Later
        // calls return false and change neither the phase nor the observer.
        if (outcome_.kind != InstallOutcomeKind::None) {
            return false;
        }
        outcome_ = outcome;
    }
    wake_.notify_all();
    // failed_ is set for every outcome except Installed, so workers and notification handlers stop
    // at their next check.
    if (outcome.kind != InstallOutcomeKind::Installed) {
        failed_ = true;
    }
    Log(3, "[INFO] install flow, outcome=[%d], code=[%d], reason=[%s].", static_cast<int>(outcome.kind), outcome.code,
        outcome.reason.c_str());
    SetPhase(outcome.kind == InstallOutcomeKind::Installed ? InstallPhase::Finished : InstallPhase::Failed);
    observer_.OnOutcome(outcome);
    return true;
}

InstallOutcome CInstallFlow::Outcome() const {
    std::lock_guard<std::mutex> guard(lock_);
    return outcome_;
}

void CInstallFlow::StopRun(Question question, int closeType) {
    // closeType is the report's code; this file passes 3 for refused checks and 12 for the 32-bit
    // refusal.
    SetReportField("closetype", closeType);
    InstallOutcome outcome;
    outcome.kind = InstallOutcomeKind::Stopped;
    // The question's enum value becomes the code. For example, FolderNotWritable gives code 2 and
    // reason "stopped: folder_not_writable".
    outcome.code = static_cast<int>(question);
    outcome.reason = std::string("stopped: ") + QuestionName(question);
    Finish(outcome);
}

void CInstallFlow::RequestExit() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // exchange makes a repeated call a no-op. Setting the flag under lock_ means a waiter
        // checking its predicate cannot miss the notify.
        if (exitRequested_.exchange(true)) {
            return;
        }
        if (outcome_.kind == InstallOutcomeKind::None) {
            // The outcome becomes Interrupted only when none was set. The phase and the observer
            // are left untouched here.
            outcome_.kind = InstallOutcomeKind::Interrupted;
            outcome_.reason = "interrupted";
        }
    }
    Log(3, "[INFO] install flow, exit requested.");
    wake_.notify_all();
}

void CInstallFlow::Stop() {
    RequestExit();
    // The download worker may start the install worker: join it first.
    for (std::thread* worker : {&preparation_, &download_, &install_}) {
        std::thread joining;
        {
            std::lock_guard<std::mutex> guard(threadLock_);
            joining.swap(*worker);
        }
        if (joining.joinable()) {
            joining.join();
        }
    }
}

void CInstallFlow::Close() {
    // Only the first call proceeds; later calls return at once.
    if (closed_.exchange(true)) {
        return;
    }
    Log(3, "[INFO] ZelWnd CloseZEL, phase=[%s].", InstallPhaseName(phase_.load()));
    // Downloads cancelled here may come back as OnFinished results; they are ignored there because
    // exit or failure is already set.
    manager_.CancelAllTasks();
    SetReportField("selectlang", LanguageCode());
    // The track report is sent only when the manager manages to fill its fields.
    if (manager_.FillReportFields()) {
        SendTrackReport(IsPrivacyMode());
    }
}

// ---- Preparation ----

void CInstallFlow::PreparationWorker() {
    // PrepareDown runs even after an exit request; only the steps that follow are skipped.
    manager_.PrepareDown();
    if (!exitRequested_) {
        ProgressSettings settings;
        settings.privacyPostpone = IsPrivacyMode();
        settings.sharePoint = manager_.GetDownloadProcessShare();
        settings.packageSize = manager_.PackageSize();
        settings.installTime = manager_.InstallTime();
        progress_.Configure(settings);
        // An empty install folder defaults to the product's install base, which is then created if
        // it is a program folder.
        if (manager_.GetRunConfig().InstallPath.empty()) {
            const std::wstring base = manager_.Product().InstallBase;
            manager_.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = base; });
            EnsureProgramFolder(base);
        }
        if (manager_.IsForkPending()) {
            Log(3, "[INFO] show ext install.");
        }
        if (checks_.RefuseThirtyTwoBit()) {
            StopRun(Question::NotSupported32Bit, 12);
        } else if (IsPrivacyMode() && options_.startInstallChecks && !manager_.IsForkRun()) {
            // Privacy-postpone mode has no before page: its checks run here.
            if (checks_.CheckProductRunning() || !checks_.CheckInstallPath()) {
                StopRun(checks_.LastRefusal(), 3);
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set on every path (exit, stop, success), so WaitForPreparationEnd always ends.
        preparationDone_ = true;
    }
    wake_.notify_all();
}

// ---- Download ----

void CInstallFlow::DownloadWorker() {
    Log(3, "[INFO] ZelWnd Download");
    const ProductConfig& product = manager_.Product();
    // Recorded before waiting, so the field is set even when preparation stops the run.
    SetReportField("preinstalled", IsProductInstalled(product.ProductBrand, ToInt(product.ProductID)) ? "1" : "0");
    // failed_ catches a StopRun that came from the preparation worker.
    if (!WaitForPreparationEnd() || failed_) {
        Log(2, "[WARN] ZelWnd Download, stop.");
    } else {
        Log(3, "[INFO] ZelWnd Download, call zel mgr.");
        if (StartDownloads()) {
            // Taken under threadLock_ so Stop, which has not yet swapped install_, joins the
            // thread created here.
            std::lock_guard<std::mutex> guard(threadLock_);
            if (!install_.joinable() && !exitRequested_) {
                Log(3, "[INFO] ZelWnd Download, create install thread.");
                install_ = std::thread(&CInstallFlow::InstallWorker, this);
            }
        }
    }
    // Cleared last, so StartDownload can start a new worker after a refused resume; it joins this
    // finished thread first.
    downloadRunning_ = false;
}

void CInstallFlow::RefuseResume() {
    Log(2, "[WARN] ZelWnd Download, stop resume.");
    // Deleting the run configuration also clears the resumed flag: a later
    // start is a fresh download, with the checks of a click on "install".
    manager_.DeleteRunConfig();
    if (options_.resumeRefusalEndsRun) {
        StopRun(checks_.LastRefusal(), 3);
        return;
    }
    observer_.OnResumeRefused();
}

bool CInstallFlow::StartDownloads() {
    const bool fork = manager_.IsForkRun();
    const bool resumed = manager_.IsResumedRun();
    // A resumed run only checks the folder again, not the full install checks.
    if (resumed && !fork) {
        if (!checks_.CheckInstallPath()) {
            // When exit caused the refusal, the run is neither reset nor reported as refused.
            if (!exitRequested_) {
                RefuseResume();
            }
            return false;
        }
    } else if (!fork && !IsPrivacyMode() && options_.startInstallChecks) {
        if (!checks_.StartInstallChecks()) {
            StopRun(checks_.LastRefusal(), 3);
            return false;
        }
    }
    if (exitRequested_) {
        return false;
    }
    if (!fork && !options_.startInstallChecks && !IsPrivacyMode()) {
        // The view checked the folder when "install" was clicked; it is held to
        // the same rule again here, where it is used: the installers run as root
        // in it, so a folder another user can change must never get this far.
        const std::wstring folder = manager_.GetRunConfig().InstallPath;
        // An empty folder skips this check.
        if (!folder.empty() && !IsSafeInstallFolder(folder)) {
            Log(1, "[ERROR] install folder=[%s] is not safe to install into; stop.", Utf8(folder).c_str());
            StopRun(Question::FolderNotWritable, 3);
            return false;
        }
    }
    const std::wstring languageCode = LanguageCode();
    Log(3, "[INFO] lang_code=[%s]", Utf8(languageCode).c_str());
    const std::wstring installPath = manager_.GetRunConfig().InstallPath;
    const std::wstring base = manager_.Product().InstallBase;
    // The folder counts as unchanged only when it is exactly base or base plus "/". With base
    // "C:/P", "C:/P/" sends nothing, while "D:/P" sends the event.
    if (installPath != base && installPath != base + L"/") {
        Log(3, "[INFO] install folder changed 1.");
        GetEventReporter().ReportEvent(ev::kEventFolderChanged);
    }
    // The download page shows before the downloads start.
    if (options_.reportPages) {
        GetEventReporter().ReportPop(ev::kPopDownloading);
    }
    manager_.BuildInstallPara(languageCode);
    // Tasks start in framework, dependent, product order.
    for (const std::int32_t kind : {PT_FRAMEWORK, PT_DEPENDENT, PT_PRODUCT}) {
        manager_.StartDownTask(kind);
    }
    manager_.WriteRunConfig();
    // Tick advances the progress only once this is true.
    downloadStarted_ = true;
    SetPhase(InstallPhase::Downloading);
    return true;
}

// ---- Install ----

bool CInstallFlow::InstallAllKinds() {
    for (const std::int32_t kind : {PT_FRAMEWORK, PT_DEPENDENT, PT_PRODUCT}) {
        // The first kind whose InstallTask fails ends the pass; later kinds are not tried until
        // the next pass.
        if (exitRequested_ || failed_ || !manager_.InstallTask(kind).first) {
            return false;
        }
    }
    return true;
}

void CInstallFlow::InstallWorker() {
    while (!exitRequested_) {
        if (failed_) {
            break;
        }
        const bool canInstall = manager_.CanInstall();
        // Not yet installable but past 68 download share or 88 displayed: poll every 100 ms
        // without touching retries.
        if (!canInstall && (progress_.DownloadShare() >= 68 || progress_.Displayed() >= 88)) {
            WaitFor(100);
            continue;
        }
        if (canInstall && InstallAllKinds()) {
            if (!exitRequested_ && !failed_) {
                Log(3, "[INFO] ZelWnd Install success.");
                // The run configuration is deleted before the success sequence, so a later start
                // is not treated as a resume.
                manager_.DeleteRunConfig();
                SucceedRun();
            }
            break;
        }
        if (exitRequested_ || failed_) {
            break;
        }
        // Retries queued by OnFinished and OnInstall are restarted here on the install worker; it
        // then waits the scheduler's interval or until exit.
        for (const std::int32_t id : retries_.TakeAll()) {
            Log(2, "[WARN] ZelWnd Install, retry down task, task_id=[%d]", id);
            manager_.RetryTask(id);
        }
        WaitFor(retries_.WaitMs());
    }
}

void CInstallFlow::SucceedRun() {
    // The outcome goes through Finish, so it counts only when no outcome was set earlier.
    Finish(CSuccessSequence::Run(manager_, options_.reportPages, options_.isHostWindowAlive));
}

// ---- Notifications ----

void CInstallFlow::OnProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) {
    const int share = progress_.OnDownloadProgress(total, downloaded, taskCount, startedCount);
    // A negative share means the model has nothing new to report.
    if (share >= 0) {
        SetReportField("downgrogress", share);
    }
}

void CInstallFlow::OnFinished(const DownloadTask& task, int result) {
    Log(3, "[INFO] ZelWnd OnFinished, result=[%d].", result);
    if (result == ns_ZOR::kResultOk) {
        return;
    }
    if (result == ns_ZOR::kResultAlreadyDownloaded) {
        Log(3, "[INFO] File already downloaded, wait 5s.");
        // Both branches return with nothing scheduled, so the task counts as downloaded either
        // way.
        if (WaitFor(kAlreadyDownloadedWaitMs)) {
            Log(3, "[INFO] File already downloaded Resume wait finished, treat as download success.");
        } else {
            Log(2, "[WARN] User cancelled during resume wait.");
        }
        return;
    }
    if (exitRequested_ || failed_) {
        // The run is ending (its own cancel reaches here too): nothing to retry or report.
        return;
    }
    if (result == ns_ZOR::kResultUserCanceled) {
        // Only the product's cancelled download ends the run; framework and dependent cancels are
        // ignored.
        if (task.kind == PT_PRODUCT) {
            Log(3, "[INFO] user cancel download, close.");
            SetReportField("closetype", 11);
            InstallOutcome outcome;
            outcome.kind = InstallOutcomeKind::Cancelled;
            outcome.code = result;
            outcome.taskId = task.id;
            outcome.reason = "download cancelled";
            Finish(outcome);
        }
        return;
    }
    // HandleDiskFull may move the task or ask the user. When it returns true, the task falls
    // through to retry scheduling.
    if (result == ns_ZOR::kResultDiskFull && !checks_.HandleDiskFull(task)) {
        StopRun(Question::DiskFullDuringDownload, 3);
        return;
    }
    // A positive count means a retry was queued; the callback counts it with the manager as a
    // download retry (false).
    const int count = retries_.Schedule(task.id, [&](int) { manager_.CountRetry(task.id, false); });
    if (count > 0) {
        Log(3, "[INFO] ZelWnd OnFinished, retry=[%d].", count);
        SetReportField("retry", count);
        return;
    }
    Log(2, "[WARN] ZelWnd OnFinished, last retry failed!");
    // Retries are exhausted; the failure report builds the outcome.
    const InstallOutcome outcome = CTaskFailureReport::DownloadFailed(task, result, manager_.IsResumedRun());
    EndFailedRun(outcome);
}

void CInstallFlow::EndFailedRun(const InstallOutcome& outcome) {
    if (manager_.IsForkRun()) {
        // A fork run records close type 8 instead of reporting the failed page.
        SetReportField("closetype", 8);
    } else if (options_.reportPages) {
        GetEventReporter().ReportPop(ev::kPopErrorInstallation);
    }
    Finish(outcome);
}

void CInstallFlow::OnInstall(const DownloadTask& task, int code) {
    Log(3, "[INFO] ZelWnd OnInstall, code=[%d].", code);
    // Code 0 is success. Once the run is ending, failures are neither retried nor reported.
    if (code == 0 || exitRequested_ || failed_) {
        return;
    }
    const int count = retries_.Schedule(task.id, [&](int) { manager_.CountRetry(task.id, true); });
    if (count > 0) {
        Log(3, "[INFO] ZelWnd OnInstall, retry=[%d].", count);
        return;
    }
    // A task that is not forced records its last failure and the run goes on; only forced tasks
    // end the run.
    if (!task.force) {
        SetBindInstallFailCode(task.id, code);
        return;
    }
    Log(2, "[WARN] ZelWnd OnInstall, last retry failed!");
    EndFailedRun(CTaskFailureReport::InstallFailed(task, code));
}

// ---- Progress ----

void CInstallFlow::SetInstallerPercent(int percent) {
    progress_.SetInstallerPercent(percent);
}

ProgressView CInstallFlow::Tick(bool modalOpen) {
    ProgressView view;
    const InstallPhase phase = phase_.load();
    // Progress advances only between the start of the downloads and the end of the run.
    if (downloadStarted_ && phase != InstallPhase::Finished && phase != InstallPhase::Failed) {
        view = progress_.Tick(NowMs(), manager_.CanInstall(), modalOpen);
        if (view.displayed >= 90 && view.installerPercent > 0) {
            // Installer progress maps onto 90..100: 50% logs 95.
            Log(3, "[INFO] transfer install progress = %d", 90 + view.installerPercent / 10);
        }
        if (view.installing) {
            // SetPhase ignores this when the phase has already moved further.
            SetPhase(InstallPhase::Installing);
        }
    } else {
        view.shown = progress_.Shown();
        // A finished run shows 100; otherwise the never-decreasing shown value.
        view.percent = phase == InstallPhase::Finished ? 100 : view.shown;
    }
    // Read again, because SetPhase above may have moved the phase.
    view.phase = phase_.load();
    observer_.OnProgressView(view);
    return view;
}
