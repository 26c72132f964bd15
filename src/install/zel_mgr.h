// The install manager: owns the configurations, the task list and the
// download engine; prepares the tasks, hands them to the engine, keeps their
// progress from the engine's events, runs the installers and starts the product.
// It has no thread of its own: the view's workers, the UI thread and the
// engine's threads call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/auto_error_report.h"
#include "api/retention_client.h"
#include "config/product_config.h"
#include "config/run_config.h"
#include "config/server_runtime_config.h"
#include "download/download_types.h"
#include "download/downloader_manager.h"
#include "install/download_task.h"
#include "install/fork_starter.h"
#include "install/installer_runner.h"
#include "install/product_launcher.h"
#include "install/task_event_recorder.h"
#include "install/task_list.h"
#include "install/task_planner.h"
#include "install/zel_notify_handler.h"
#include "platform/message_types.h"

// This machine's flags (MachineFlags is declared with the task rules).
MachineFlags CurrentMachineFlags();

// What a test replaces; the defaults are the real ones.
struct ZelMgrOptions {
    MachineFlags machine = CurrentMachineFlags();
    // The program a fork instance runs; empty: this executable.
    std::wstring ownExecutable;
    // Sends an automatic error report.
    CAutoErrorReporter::Sender errorSender = AutoReportErrorLog;
};

class ZelMgr : public ns_ZOR::IDownloaderManagerCallBack {
public:
    // engine may be null: nothing is then downloaded, and the operations that
    // need it log and return.
    explicit ZelMgr(std::unique_ptr<ns_ZOR::IDownloaderManager> engine, ZelMgrOptions options = {});
    // Removes every listed task from the engine, then ends the engine.
    ~ZelMgr();
    ZelMgr(const ZelMgr&) = delete;
    ZelMgr& operator=(const ZelMgr&) = delete;

    // ---- Set-up (start-up, before PrepareDown) ----
    ProductConfig& MutableProduct() { return product_; }
    const ProductConfig& Product() const { return product_; }
    const ServerRuntimeConfig& Server() const { return server_; }
    void SetNotifyHandler(ZelNotifyHandler* handler) { events_.SetHandler(handler); }
    ZelNotifyHandler* NotifyHandler() const { return events_.Handler(); }
    void SetMainWindow(HWND window) { mainWindow_ = window; }
    HWND MainWindow() const { return mainWindow_; }
    void SetForkRun(bool fork) { forkRun_ = fork; }
    bool IsForkRun() const { return forkRun_; }
    void SetHostVersion(const std::wstring& version) { hostVersion_ = version; }
    const std::wstring& HostVersion() const { return hostVersion_; }
    void SetHostWindow(HWND window) { hostWindow_ = window; }
    HWND HostWindow() const { return hostWindow_; }
    const MachineFlags& Machine() const { return options_.machine; }
    ns_ZOR::IDownloaderManager* Engine() const { return engine_.get(); }

    // ---- Run configuration (guarded: the engine's threads write it too) ----
    void ReadRunConfig();
    void WriteRunConfig();
    void DeleteRunConfig();
    RunConfig GetRunConfig() const;
    void UpdateRunConfig(const std::function<void(RunConfig&)>& change);
    bool IsResumedRun() const;

    // ---- Preparation ----
    void PrepareDown();
    bool IsDotNetReady();
    void AddDotNetTask();
    void BuildProductAndDepentTask();
    void UpdateSaveFolder();
    void StartDownTask(std::int32_t kind);
    std::wstring DownloadFolder() const;
    void SetDownloadFolder(const std::wstring& folder);

    // ---- Installers ----
    void BuildInstallPara(const std::wstring& languageCode) { installer_.BuildInstallPara(languageCode); }
    std::pair<bool, std::int32_t> InstallTask(std::int32_t kind) { return installer_.InstallTask(kind); }
    void DeleteInstalledPackages() { installer_.DeleteInstalledPackages(); }
    std::wstring InstallerLogPath() const { return installer_.InstallerLogPath(); }

    // ---- Product launch and pages ----
    bool StartupProduct() { return launcher_.StartupProduct(); }
    std::wstring GetStartupProductName() { return launcher_.GetStartupProductName(); }
    std::wstring GetPrivacyModeParams() { return launcher_.GetPrivacyModeParams(); }
    bool OpenFollowUpPages() { return launcher_.OpenFollowUpPages(); }
    bool OpenPackagePage() { return launcher_.OpenPackagePage(); }
    bool OpenInstallErrorPage() { return launcher_.OpenInstallErrorPage(); }
    void StartCompanionProduct() { launcher_.StartCompanionProduct(); }
    std::wstring GetUserAgreementUrl() { return launcher_.GetUserAgreementUrl(); }
    std::wstring GetPrivacyAgreementUrl() { return launcher_.GetPrivacyAgreementUrl(); }
    bool OpenUrlInBrowser(const std::wstring& address, bool thankYou) {
        return launcher_.OpenUrlInBrowser(address, thankYou);
    }

    // ---- Preparation checks ----
    bool CheckInstallSpace(const std::wstring& folder, bool forInstallation);
    bool IsRunning(const std::wstring& pathText, std::int32_t& processId);
    bool IsNotSupportX86();

    // ---- Retries, cancel, report, fork, queries ----
    void RetryTask(std::int32_t taskId);
    void CancelAllTasks();
    bool FillReportFields();
    bool ForkInstallDependent();
    // Waits up to timeoutMs (negative: no limit) for the fork instances started
    // so far and reaps them: the last ended one's exit code.
    std::optional<int> WaitForkInstance(int timeoutMs) { return fork_.Wait(timeoutMs); }
    std::size_t ForkStartCount() const { return fork_.StartedCount(); }
    bool IsForkPending() const;
    bool IsCompanionForkDependent() const;
    bool CanInstall() const;
    std::wstring GetDisplayName() const;
    double GetDownloadProcessShare() const;
    void SetInstallHold(bool hold) { installHold_ = hold; }
    bool InstallHold() const { return installHold_; }
    // The view scheduled a retry of the task: downAttempts (and installAttempts
    // after a failed install) grow by one.
    void CountRetry(std::int32_t taskId, bool afterInstallFailure);

    // The retention offer client QueryRedeem filled; the window's offer flow uses it.
    RetentionClient& Retention() { return retention_; }
    // The e-mail address (UTF-8) the user gave for the retention offer;
    // ApplyRetention sends it.
    void SetRedeemEmail(const std::string& email) {
        std::lock_guard<std::mutex> guard(configLock_);
        redeemEmail_ = email;
    }
    std::string RedeemEmail() const {
        std::lock_guard<std::mutex> guard(configLock_);
        return redeemEmail_;
    }

    // ---- Values merged by PrepareDown ----
    CTaskList& Tasks() { return tasks_; }
    const CTaskList& Tasks() const { return tasks_; }
    std::uint64_t PackageSize() const { return packageSize_; }
    std::uint32_t InstallTime() const { return installTime_; }
    std::wstring ThankYouPage() const;
    std::wstring BannerPage() const;
    std::wstring LicensePage() const;
    std::wstring LanguageList() const;
    std::wstring DotNetMinVersion() const;
    std::wstring DotNetUrl() const;
    std::int32_t StartupProductId() const;
    bool IsVerified(std::int32_t taskId) const;
    // Counts a failed install under its code; the first of each code sends the
    // automatic error report with the installer log.
    void CountInstallError(std::int32_t taskId, std::int32_t code);

    // ---- Engine events (engine threads) ----
    void OnFileName(int taskId, const std::wstring& name) override;
    void OnTotalSize(int taskId, std::int64_t size) override;
    void OnProgress(int taskId, std::int64_t downloaded, std::int64_t total, std::int32_t speed) override;
    void OnSucceeded(int taskId, int result) override;
    void OnFailed(int taskId, int result) override;
    void OnRangeEvent(int taskId, int reserved, int kind, std::int64_t bytes) override;
    void OnStarted(int taskId) override;
    void OnHostIp(int taskId, const std::string& address) override;
    void OnRetry(int taskId, int attempt) override;
    void OnAttemptEnd(int taskId, int attempt, int result) override;
    void OnFileMd5(int taskId, const std::string& md5) override;
    void OnMd5Matched(int taskId) override;
    void OnFileError(int taskId, int kind, int code) override;
    void OnPackageInfoFailed(int taskId, int reason) override;
    void OnDnsCacheCleared(int taskId, int code) override;
    void OnDnsQueried(int taskId, const std::string& domain, const std::string& addresses) override;
    void OnPrepare(int taskId) override;
    void OnSizing(int taskId, int connections, int bufferBytes) override;

private:
    // AddTask for the record, and its url counted for the report.
    void HandToEngine(const DownloadTask& task);

    ZelMgrOptions options_;
    std::unique_ptr<ns_ZOR::IDownloaderManager> engine_;
    ProductConfig product_;
    ServerRuntimeConfig server_;
    mutable std::mutex configLock_; // run configuration, download folder, merged texts
    RunConfig run_;
    CTaskList tasks_;
    HWND mainWindow_ = 0;
    bool forkRun_ = false;
    std::atomic<bool> forkPending_{false};
    std::atomic<bool> forkStarted_{false};
    std::wstring hostVersion_;
    HWND hostWindow_ = 0;
    std::atomic<std::uint64_t> packageSize_{0};
    std::wstring thankYouPage_;
    std::wstring bannerPage_;
    std::wstring licensePage_;
    std::wstring languageList_;
    std::wstring dotNetMinVersion_;
    std::wstring dotNetUrl_;
    std::atomic<std::uint32_t> installTime_{240};
    CAutoErrorReporter errors_;
    CTaskEventRecorder events_{tasks_, errors_};
    RetentionClient retention_;
    std::string redeemEmail_;
    CForkStarter fork_;
    std::atomic<bool> installHold_{false};
    CInstallerRunner installer_{*this};
    CProductLauncher launcher_{*this};
};

// The process's install manager; set by start-up for the length of the run.
extern ZelMgr* g_zelMgr;
