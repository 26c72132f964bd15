// The install manager: preparation of the tasks, their hand-over to the engine,
// the engine's events, retries, the fork instance and the queries of the view.
#include "install/zel_mgr.h"

#include <chrono>
#include <thread>

#include "analytics/track/track_report.h"
#include "api/retention_client.h"
#include "common/dotnet_probes.h"
#include "common/folder_probes.h"
#include "common/framework_checker.h"
#include "common/installed_products.h"
#include "common/process_probes.h"
#include "common/simple_log.h"
#include "common/version_text.h"
#include "config/local_product_xml.h"
#include "config/server_xml_loader.h"
#include "download/cache_file.h"
#include "download/host_table.h"
#include "install/preparation_checks.h"
#include "install/save_folder_choice.h"
#include "install/task_event_reports.h"
#include "install/task_report_fields.h"
#include "platform/file_system.h"
#include "platform/local_clock.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"

ZelMgr* g_zelMgr = nullptr;

namespace {

// UTF-8 text for the log and for calls that take narrow strings.
std::string Narrow(const std::wstring& text) {
    return WideToUtf8(text);
}

// The installer's own version in three parts ("1.2.3"); empty when unknown.
std::wstring OwnThreePartVersion() {
    const std::wstring full = GetOwnVersionText();
    if (full.empty()) {
        return {};
    }
    const std::vector<int> parts = ParseVersion(full);
    return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]);
}

// A byte count from the engine or the network; negative values mean unknown.
std::int64_t NonNegative(std::int64_t value) {
    // A failed probe that returns -1 becomes a size of 0.
    return value < 0 ? 0 : value;
}

} // namespace

MachineFlags CurrentMachineFlags() {
    // is64Bit is taken from IsWow64 and isArm64 from IsArm64Machine.
    return MachineFlags{IsWow64(), IsArm64Machine()};
}

// The install base set here follows the machine's bitness. BuildProductAndDepentTask sets it again
// from the chosen package family and from any custom path.
ZelMgr::ZelMgr(std::unique_ptr<ns_ZOR::IDownloaderManager> engine, ZelMgrOptions options)
    : options_(std::move(options)), engine_(std::move(engine)),
      errors_(
          [this] {
              // The lambda reads product_ and server_ each time it is called, so an error report
              // made after PrepareDown carries the loaded id and version.
              return ErrorReportSubject{product_.ProductID, server_.version, InstallerLogPath()};
          },
          options_.errorSender) {
    std::wstring dir32;
    std::wstring dirNative;
    GetProgramFilesDirs(dir32, dirNative);
    product_.InstallBase = options_.machine.is64Bit ? dirNative : dir32;
    // Without an engine no callback is registered, and every method that uses the engine checks
    // engine_ first.
    if (engine_) {
        engine_->SetCallback(this);
    }
}

ZelMgr::~ZelMgr() {
    // Every listed task is removed while the engine still exists; the engine is released only
    // after the handler has been cleared.
    CancelAllTasks();
    // The removed tasks' end events still arrive while the engine stops; the
    // view may already be gone, so they are only recorded.
    events_.SetHandler(nullptr);
    engine_.reset();
}

// ---- Run configuration ----

void ZelMgr::ReadRunConfig() {
    // The leading :: calls the global reader of the same name rather than this method. The run
    // configuration is read under configLock_.
    std::lock_guard<std::mutex> guard(configLock_);
    ::ReadRunConfig(run_, product_.RunConfigPath);
}

void ZelMgr::WriteRunConfig() {
    std::lock_guard<std::mutex> guard(configLock_);
    ::WriteRunConfig(run_, product_.RunConfigPath, forkRun_);
}

void ZelMgr::DeleteRunConfig() {
    std::lock_guard<std::mutex> guard(configLock_);
    ::DeleteRunConfig(run_, product_.RunConfigPath, forkRun_);
}

RunConfig ZelMgr::GetRunConfig() const {
    std::lock_guard<std::mutex> guard(configLock_);
    // A copy is returned, so callers read it without holding the lock.
    return run_;
}

void ZelMgr::UpdateRunConfig(const std::function<void(RunConfig&)>& change) {
    std::lock_guard<std::mutex> guard(configLock_);
    // change runs under configLock_, and std::mutex is not recursive: a change that called
    // GetRunConfig or DownloadFolder would deadlock.
    change(run_);
}

bool ZelMgr::IsResumedRun() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return run_.resumed;
}

std::wstring ZelMgr::DownloadFolder() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return product_.DownloadFolder;
}

void ZelMgr::SetDownloadFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> guard(configLock_);
    product_.DownloadFolder = folder;
}

// ---- Preparation ----

void ZelMgr::PrepareDown() {
    Log(3, "[INFO] PrepareDown");
    // The list is rebuilt whole: a repeated preparation must not list a task twice.
    tasks_.Clear();
    // BuildDependentTasks can only set the flag, so it is cleared here before the list is built
    // again.
    forkPending_.store(false);
    const std::wstring ownVersion = OwnThreePartVersion();
    constexpr int kServerXmlTries = 2;
    // Two loads with a 500 ms pause between them. After a second failure preparation goes on with
    // whatever product_ and server_ hold.
    for (int attempt = 1; attempt <= kServerXmlTries; ++attempt) {
        if (LoadServerXml(product_, server_, ownVersion)) {
            break;
        }
        if (attempt < kServerXmlTries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    QueryRedeem(retention_, product_.ProductID, product_.ProductBrand, server_.version, ownVersion);

    const DotNetRequirement dotNet = ChooseDotNetRequirement(product_, server_);
    {
        // The requirement is stored before AddDotNetTask, which reads it back through
        // DotNetMinVersion and DotNetUrl.
        std::lock_guard<std::mutex> guard(configLock_);
        dotNetMinVersion_ = dotNet.required() ? dotNet.minVersion : std::wstring();
        dotNetUrl_ = dotNet.required() ? dotNet.url : std::wstring();
    }
    // The framework task is listed first, ahead of the product. BuildProductAndDepentTask later
    // moves its saveFolder to the chosen folder.
    AddDotNetTask();
    BuildProductAndDepentTask();

    {
        std::lock_guard<std::mutex> guard(configLock_);
        thankYouPage_ = ChooseThankYouPage(product_, server_);
        bannerPage_ = ChooseBanner(product_, server_);
        licensePage_ = ChooseLicensePage(product_, server_);
        languageList_ = ChooseLanguages(product_, server_);
        // "300" gives 300 seconds; an empty or out-of-range text gives 240.
        installTime_ = CTaskPlanner::ParseInstallTime(product_.InstallTime);
    }

    const std::int32_t productId = CTaskPlanner::ParseId(product_.ProductID);
    // The brand and id are looked up first, then the uninstall entry by ProductID text. A version
    // found by either marks the run as not a first install.
    std::wstring installed = GetInstalledVersion(product_.ProductBrand, productId);
    if (installed.empty()) {
        installed = GetUninstallVersion(product_.ProductID);
    }
    if (!installed.empty()) {
        Log(3, "[INFO] pid=[%d] already install version=[%s].", productId, Narrow(installed).c_str());
        SetFirstInstall(false);
    }
}

bool ZelMgr::IsDotNetReady() {
    const std::wstring minVersion = DotNetMinVersion();
    // No minimum version means the server asks for no framework.
    if (minVersion.empty()) {
        return true;
    }
    bool ready = IsNetVersionInstalled(minVersion);
    // Only version 2.0 runs the embedded checker. When the checker cannot run (nullopt), the
    // registry answer stands.
    if (minVersion == L"2.0") {
        // The checker proves that the libraries load; without its resources the
        // registry answer stands.
        if (const std::optional<bool> checked = RunEmbeddedFrameworkChecker(Narrow(DownloadFolder()))) {
            ready = *checked;
        }
    }
    return ready;
}

void ZelMgr::AddDotNetTask() {
    if (IsDotNetReady()) {
        return;
    }
    tasks_.Append(CTaskPlanner::BuildFrameworkTask(DotNetUrl(), DownloadFolder()));
    // "dotnetver" is set only when a framework task was added.
    SetReportField("dotnetver", DotNetMinVersion());
}

void ZelMgr::BuildProductAndDepentTask() {
    // Built on the stack, the planner keeps references to product_ and server_ only for this call.
    const CTaskPlanner planner(product_, server_, options_.machine);
    const bool use64 = planner.Use64BitPackages();
    Log(3, "[INFO] BuildProductAndDepentTask, bit=[%s] package.", use64 ? "64" : "32");

    std::wstring dir32;
    std::wstring dirNative;
    GetProgramFilesDirs(dir32, dirNative);
    // A custom base returned by GetInstallBasePath overrides the one chosen from the package bits.
    product_.InstallBase = use64 ? dirNative : dir32;
    SetReportField("downpackagebits", use64 ? "64" : "32");
    const std::wstring customBase = GetInstallBasePath(product_, server_.custom_install_path);
    if (!customBase.empty()) {
        product_.InstallBase = customBase;
    }

    // A missing or non-numeric startup product becomes the product itself: an empty StartupProduct
    // takes the ProductID text.
    if (CTaskPlanner::ParseId(product_.StartupProduct) == 0) {
        product_.StartupProduct = product_.ProductID;
    }
    const std::int32_t startupId = CTaskPlanner::ParseId(product_.StartupProduct);
    SetReportField("startupproduct", startupId);

    DownloadTask product = planner.BuildProductTask(startupId);

    // The probed size drives the folder choice here and the later space checks.
    const std::int64_t probed = ns_ZOR::HostTable::Instance().ProbeContentLength(Narrow(product.url), "");
    packageSize_.store(static_cast<std::uint64_t>(NonNegative(probed)));
    Log(3, "[INFO] query package size=[%llu] by domain_url.", static_cast<unsigned long long>(packageSize_.load()));

    // The folder is chosen before the product is listed. UpdateAll then moves every task already
    // listed, such as the framework task, to that folder.
    SetDownloadFolder(CSaveFolderChoice::ForProduct(DownloadFolder(), packageSize_.load(), product_.ProductBrand,
                                                    GetRunConfig(), product_.RunConfigPath));
    const std::wstring folder = DownloadFolder();
    tasks_.UpdateAll([&folder](DownloadTask& task) { task.saveFolder = folder; });

    product.saveFolder = DownloadFolder();
    // A fork run does not list the product; it lists only the fork-install dependents.
    if (!forkRun_) {
        tasks_.Append(product);
    }
    const DependentPlan dependents =
        planner.BuildDependentTasks(startupId, forkRun_, DownloadFolder(), [] { return IsAtelierInstalled(); });
    if (dependents.forkPending) {
        forkPending_.store(true);
    }
    for (const DownloadTask& task : dependents.tasks) {
        tasks_.Append(task);
    }
}

void ZelMgr::UpdateSaveFolder() {
    // Only the records change; the task's url and digests stay as they were.
    SetDownloadFolder(CSaveFolderChoice::WithRoom(DownloadFolder(), packageSize_.load(), product_.ProductBrand));
    const std::wstring folder = DownloadFolder();
    tasks_.UpdateAll([&folder](DownloadTask& task) { task.saveFolder = folder; });
}

void ZelMgr::StartDownTask(std::int32_t kind) {
    // Without an engine nothing is handed over and Status stays unchanged.
    if (!engine_) {
        Log(1, "[ERROR] function interface is null.");
        return;
    }
    // The engine is called from a copy, so the list's lock is not held during engine calls.
    for (const DownloadTask& task : tasks_.Snapshot()) {
        if (task.kind != kind) {
            continue;
        }
        HandToEngine(task);
    }
    // Status is set to "1" once the loop is done, even when no task has this kind.
    UpdateRunConfig([](RunConfig& run) { run.Status = L"1"; });
}

void ZelMgr::HandToEngine(const DownloadTask& task) {
    Log(3, "[INFO] ZelMgr StartDownTask: %d, %s, %s, %s", task.id, Narrow(task.saveFolder).c_str(),
        Narrow(task.serverVersion).c_str(), Narrow(task.md5List).c_str());
    // The task id is the key that every later engine event carries back, and md5List is the digest
    // list the engine checks the file against.
    engine_->AddTask(task.url, task.saveFolder, L"0", task.id, task.serverVersion, task.md5List, 0);
    // The address is also added to the track report's CDN list.
    AddCdnUrl(Narrow(task.url));
}

// ---- Preparation checks ----

bool ZelMgr::CheckInstallSpace(const std::wstring& folder, bool forInstallation) {
    // The probed package size of the product is used as the room needed.
    return CPreparationChecks::HasInstallSpace(folder, forInstallation, packageSize_.load(), DownloadFolder());
}

bool ZelMgr::IsRunning(const std::wstring& pathText, std::int32_t& processId) {
    return CPreparationChecks::IsRunning(pathText, processId);
}

bool ZelMgr::IsNotSupportX86() {
    return CPreparationChecks::IsNotSupportX86(product_, server_);
}

// ---- Retries, cancel, report, fork, queries ----

void ZelMgr::RetryTask(std::int32_t taskId) {
    if (!engine_) {
        return;
    }
    const std::optional<DownloadTask> found = tasks_.Find(taskId);
    if (!found) {
        return;
    }
    // A package already verified whose file still exists is installed again, without a new
    // download, by resetting only its install state.
    if (IsVerified(taskId) && !found->packagePath.empty() && PathExists(Narrow(found->packagePath))) {
        tasks_.Update(taskId, [](DownloadTask& task) { task.installState = kStateNone; });
        return;
    }
    // Otherwise the verification is forgotten before the new download, so an earlier match does
    // not count for the new file.
    events_.ForgetVerified(taskId);
    // The reset runs under the list's lock, and the engine gets the reset copy. An unknown id
    // resets nothing and hands nothing over.
    if (const std::optional<DownloadTask> reset = tasks_.Update(taskId, CTaskPlanner::ResetForDownload)) {
        HandToEngine(*reset);
    }
}

void ZelMgr::CancelAllTasks() {
    if (!engine_) {
        return;
    }
    // The tasks are removed from the engine only; the list keeps its records for reporting.
    for (const DownloadTask& task : tasks_.Snapshot()) {
        engine_->RemoveTask(task.id);
    }
}

bool ZelMgr::FillReportFields() {
    const std::vector<DownloadTask> tasks = tasks_.Snapshot();
    FillTaskReportFields(tasks, forkRun_, UnixTimeNow());
    // The return value is false when no task was listed; the fields are filled either way.
    return !tasks.empty();
}

bool ZelMgr::ForkInstallDependent() {
    // The fork starts only in a normal run, when some dependent was left to a fork run and the
    // user agreed to extra installs. An empty AgreeExtInstall returns false.
    if (!forkPending_.load() || forkRun_ || GetRunConfig().AgreeExtInstall.empty()) {
        return false;
    }
    // One fork instance per run, however many downloads end at the same moment.
    if (forkStarted_.exchange(true)) {
        return false;
    }
    std::wstring hostVersion;
    // The host version comes from the first product record in list order.
    for (const DownloadTask& task : tasks_.Snapshot()) {
        if (task.kind == PT_PRODUCT) {
            hostVersion = task.packageVersion;
            break;
        }
    }
    // options_.ownExecutable, when set, replaces the module path in the command line.
    const std::wstring executable = options_.ownExecutable.empty() ? GetModulePath() : options_.ownExecutable;
    const std::wstring commandLine = CForkStarter::BuildCommandLine(executable, GetRunConfig().SelectLang, hostVersion,
                                                                    static_cast<std::int64_t>(mainWindow_));
    Log(3, "[INFO] Fork install dependent: \n %s", Narrow(commandLine).c_str());
    // The own program runs from the file this process runs, not from a path that
    // may have been changed since; its module path stays the first argument.
    if (!fork_.Start(commandLine, options_.ownExecutable.empty() ? GetRunningProgramExecPath() : std::string())) {
        // The flag is cleared on failure so that a later success event can try to start the fork
        // again.
        forkStarted_.store(false);
        return false;
    }
    return true;
}

bool ZelMgr::IsForkPending() const {
    // A fork run never reports a pending fork, even though its plan flags the items it lists.
    return forkPending_.load() && !forkRun_;
}

bool ZelMgr::IsCompanionForkDependent() const {
    // This reads the configuration, not the task list, so the answer is true even when the
    // installed companion was skipped.
    for (const DependentItem& item : product_.Dependents) {
        if (CTaskPlanner::ParseId(item.ProductID) == kCompanionProductId && item.ForkInstall == L"1") {
            return true;
        }
    }
    return false;
}

bool ZelMgr::CanInstall() const {
    // installHold_ applies only when PrivacyPost is exactly "1"; otherwise installing is always
    // allowed.
    return product_.PrivacyPost == L"1" ? !installHold_.load() : true;
}

std::wstring ZelMgr::GetDisplayName() const {
    return ChooseDisplayName(product_, server_);
}

double ZelMgr::GetDownloadProcessShare() const {
    return ::GetDownloadProcessShare(server_);
}

void ZelMgr::CountRetry(std::int32_t taskId, bool afterInstallFailure) {
    tasks_.Update(taskId, [afterInstallFailure](DownloadTask& task) {
        // These counters survive ResetForDownload. FirstPreparation checks downAttempts, so a
        // counted retry sends no new begin events.
        ++task.downAttempts;
        if (afterInstallFailure) {
            ++task.installAttempts;
        }
    });
}

// ---- Values merged by PrepareDown ----

std::wstring ZelMgr::ThankYouPage() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return thankYouPage_;
}

std::wstring ZelMgr::BannerPage() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return bannerPage_;
}

std::wstring ZelMgr::LicensePage() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return licensePage_;
}

std::wstring ZelMgr::LanguageList() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return languageList_;
}

std::wstring ZelMgr::DotNetMinVersion() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return dotNetMinVersion_;
}

std::wstring ZelMgr::DotNetUrl() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return dotNetUrl_;
}

std::int32_t ZelMgr::StartupProductId() const {
    return CTaskPlanner::ParseId(product_.StartupProduct);
}

bool ZelMgr::IsVerified(std::int32_t taskId) const {
    return events_.IsVerified(taskId);
}

void ZelMgr::CountInstallError(std::int32_t taskId, std::int32_t code) {
    errors_.OnInstallFailed(taskId, code);
}

// ---- Engine events ----
// The records' side is the recorder's; the manager adds the run configuration,
// the report items and the fork start.

void ZelMgr::OnFileName(int taskId, const std::wstring& name) {
    // The recorder updates the record and returns a copy, or nothing for an unknown task.
    const std::optional<DownloadTask> task = events_.FileName(taskId, name);
    if (!task || task->kind != PT_PRODUCT) {
        return;
    }
    // Only the product's temp package path (package path plus the engine's temp suffix) goes into
    // the run configuration, which is written at once.
    UpdateRunConfig(
        [&task](RunConfig& run) { run.TmpPackagePath = task->packagePath + Utf8ToWide(ns_ZOR::kTempSuffix); });
    WriteRunConfig();
}

void ZelMgr::OnTotalSize(int taskId, std::int64_t size) {
    events_.TotalSize(taskId, size);
}

void ZelMgr::OnProgress(int taskId, std::int64_t downloaded, std::int64_t total, std::int32_t /*speed*/) {
    events_.Progress(taskId, downloaded, total);
}

void ZelMgr::OnSucceeded(int taskId, int result) {
    // The fork start is tried only when the recorder returns true; ForkInstallDependent still
    // checks its own conditions.
    if (events_.Succeeded(taskId, result)) {
        ForkInstallDependent();
    }
}

void ZelMgr::OnFailed(int taskId, int result) {
    events_.Failed(taskId, result);
}

void ZelMgr::OnRangeEvent(int /*taskId*/, int /*reserved*/, int /*kind*/, std::int64_t /*bytes*/) {}

void ZelMgr::OnStarted(int taskId) {
    events_.Started(taskId);
}

void ZelMgr::OnHostIp(int taskId, const std::string& address) {
    // Report items are written only for ids still in the list, so events of tasks no longer listed
    // leave nothing in the report.
    if (tasks_.Find(taskId)) {
        CTaskEventReports::HostIp(address);
    }
}

void ZelMgr::OnRetry(int taskId, int attempt) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::Retry(attempt);
    }
}

void ZelMgr::OnAttemptEnd(int /*taskId*/, int /*attempt*/, int /*result*/) {}

void ZelMgr::OnFileMd5(int taskId, const std::string& md5) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::FileMd5(taskId, md5);
    }
}

void ZelMgr::OnMd5Matched(int taskId) {
    // The remark depends on the recorder's answer rather than on the list, so it is written only
    // when Verified returns true.
    if (events_.Verified(taskId)) {
        CTaskEventReports::Md5Matched(taskId);
    }
}

void ZelMgr::OnFileError(int taskId, int kind, int code) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::FileError(taskId, kind, code);
    }
}

void ZelMgr::OnPackageInfoFailed(int taskId, int reason) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::PackageInfoFailed(taskId, reason);
    }
}

void ZelMgr::OnDnsCacheCleared(int taskId, int code) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::DnsCacheCleared(taskId, code);
    }
}

void ZelMgr::OnDnsQueried(int taskId, const std::string& domain, const std::string& addresses) {
    if (tasks_.Find(taskId)) {
        CTaskEventReports::DnsQueried(domain, addresses);
    }
}

void ZelMgr::OnPrepare(int taskId) {
    if (const std::optional<DownloadTask> task = tasks_.Find(taskId)) {
        Log(3, "[INFO] prepare download, task_id=[%d].", taskId);
        // FirstPreparation works from the copy found here, so changes made after the Find are not
        // seen. The log line is written for every listed task, whether or not the events are sent.
        CTaskEventReports::FirstPreparation(*task, IsResumedRun());
    }
}

void ZelMgr::OnSizing(int taskId, int connections, int bufferBytes) {
    // The sizes are logged only when the recorder returns true.
    if (events_.Sizing(taskId, connections, bufferBytes)) {
        Log(3, "[INFO] download, task_id=[%d], thread=[%d], buffer=[%d].", taskId, connections, bufferBytes);
    }
}
