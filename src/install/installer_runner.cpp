// The installer runs of the install manager: command lines and folders, the runs
// of one kind with their events and report items, and the package clean-up.
#include "install/installer_runner.h"

#include <vector>

#include "analytics/events/download_event_info.h"
#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/events/host_info_file.h"
#include "analytics/track/track_report.h"
#include "common/registry_settings.h"
#include "common/simple_log.h"
#include "common/text_probes.h"
#include "download/download_types.h"
#include "install/installer_process.h"
#include "install/task_planner.h"
#include "install/zel_mgr.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/local_clock.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"

namespace {

std::wstring WithTrailingSlash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'/') {
        folder += L'/';
    }
    return folder;
}

std::wstring Quoted(const std::wstring& text) {
    return QuoteCommandLineValue(text);
}

// A folder name from the configurations (brand, product or task name) becomes
// one component of a folder root's installer writes into and is written into
// its command line: a name that could leave the install folder, end a quoted
// value or hold control characters is replaced by fallback.
std::wstring FolderName(const std::wstring& name, const std::wstring& fallback) {
    bool plain = name.find(L'/') == std::wstring::npos && name.find(L"..") == std::wstring::npos &&
                 name.find(L'"') == std::wstring::npos;
    for (wchar_t c : name) {
        plain = plain && c >= 0x20 && c != 0x7f;
    }
    if (plain) {
        return name;
    }
    Log(2, "[WARN] BuildInstallPara, folder name=[%s] refused, [%s] used instead.", WideToUtf8(name).c_str(),
        WideToUtf8(fallback).c_str());
    return fallback;
}

// The machine-wide lock held around every installer run.
constexpr wchar_t kInstallLockName[] = L"zel-install";

// Bytes per second over seconds, 0 when the time is not positive.
int SpeedOf(std::int64_t bytes, std::int64_t seconds) {
    return seconds > 0 ? static_cast<int>(bytes / seconds) : 0;
}

} // namespace

void CInstallerRunner::BuildInstallPara(const std::wstring& languageCode) {
    const ProductConfig& product = manager_.Product();
    const std::wstring base = WithTrailingSlash(manager_.GetRunConfig().InstallPath);
    const std::wstring productId = IntToWide(CTaskPlanner::ParseId(product.ProductID));
    const std::wstring brand = FolderName(product.ProductBrand, productId);
    const std::wstring productFolder = base + brand + L"/" + FolderName(product.ProductName, productId) + L"/";
    const std::vector<DownloadTask> tasks = manager_.Tasks().Snapshot();

    std::wstring startupDependentFolder;
    for (const DownloadTask& task : tasks) {
        if (task.isStartup && task.kind == PT_DEPENDENT) {
            startupDependentFolder = base + brand + L"/" + FolderName(task.name, IntToWide(task.id)) + L"/";
        }
    }
    // TempFolder ends with "/" and is empty only when it cannot be made (another
    // user holds its name): the logs then go to the download folder, which the
    // manager made for root. A root installer is never given a relative path.
    const std::wstring privateTemp = Utf8ToWide(CPlatformPaths::TempFolder());
    const std::wstring downloadFolder = manager_.DownloadFolder();
    std::wstring logFolder = privateTemp;
    if (logFolder.empty() && !downloadFolder.empty() && downloadFolder.front() == L'/') {
        logFolder = WithTrailingSlash(downloadFolder);
    }
    if (logFolder.empty()) {
        Log(1, "[ERROR] BuildInstallPara, no folder for the installer logs.");
    }
    const std::wstring windowText = HexToWide(manager_.MainWindow());
    const bool companionInFork = manager_.IsForkRun();

    for (const DownloadTask& task : tasks) {
        std::wstring installDir = task.installDir;
        std::wstring exePath = task.exePath;
        std::wstring params;
        const std::wstring id = IntToWide(task.id);
        const std::wstring logPath = logFolder.empty() ? std::wstring() : logFolder + L"ZEL-" + id + L".log";
        const std::wstring logSwitch = logPath.empty() ? std::wstring() : L" /LOG=" + Quoted(logPath);
        if (task.kind == PT_FRAMEWORK) {
            Log(3, "[INFO] BuildInstallPara, common.");
            params = L"/VERYSILENT /NOPAGE ";
            installDir.clear();
        } else if (task.kind == PT_DEPENDENT) {
            Log(3, "[INFO] BuildInstallPara dependent startup=[%d].", task.isStartup ? 1 : 0);
            params =
                L"/VERYSILENT /NOPAGE /LANG=" + languageCode + logSwitch + L" /ZELWIN=" + windowText + L" /PID=" + id;
            if (task.isStartup) {
                installDir = startupDependentFolder;
                exePath = installDir + task.exe;
                params += L" /installpath: " + Quoted(installDir) + L" /DIR=" + Quoted(installDir);
            }
            if (!task.installArg.empty()) {
                Log(3, "[INFO] BuildInstallPara dependent arg.");
                SetReportField("token", task.installArg);
                params += L" /TOKEN_PRODUCTINSTALL_ARG=" + QuoteCommandLineArgument(task.installArg);
            }
            if (companionInFork && task.id == kCompanionProductId) {
                params += L" /NOTRUN";
                // The file is written to the private temporary folder only.
                if (!privateTemp.empty()) {
                    const std::wstring hostInfo = WriteHostInfoFile(product.ProductID, manager_.HostVersion(),
                                                                    manager_.GetRunConfig().SelectLang);
                    params += L" /HOSTINFOPATH=" + Quoted(hostInfo);
                } else {
                    Log(1, "[ERROR] BuildInstallPara, no private folder for the host information.");
                }
            }
        } else {
            Log(3, "[INFO] BuildInstallPara, product startup=[%d].", task.isStartup ? 1 : 0);
            installDir = task.isStartup ? productFolder : startupDependentFolder;
            {
                std::lock_guard<std::mutex> guard(lock_);
                installerLogPath_ = logPath;
            }
            GetTrackReport().SetInstallerLogPath(logPath);
            exePath = installDir + task.exe;
            params = L"/VERYSILENT /NOPAGE /LANG=" + languageCode + logSwitch + L" /installpath:" + Quoted(installDir) +
                     L" /DIR=" + Quoted(installDir) + L" /ZELWIN=" + windowText + L" /PID=" + id;
            if (!task.sceneCode.empty()) {
                params += L" /SCENE_CODE=" + QuoteCommandLineArgument(task.sceneCode);
            }
            if (product.PrivacyPost == L"1") {
                params += L" /POP_PRIVACY";
            }
            if (!task.installArg.empty()) {
                Log(3, "[INFO] BuildInstallPara product arg.");
                SetReportField("token", task.installArg);
                params += L" /TOKEN_PRODUCTINSTALL_ARG=" + QuoteCommandLineArgument(task.installArg);
            }
            if (task.id == kCompanionProductId) {
                params += L" /NOTRUN";
            }
            // The clipboard text is the user's: it reaches the installer as one
            // argument, never as switches of its own.
            if (!product.ClipboardParam.empty()) {
                params += L" " + QuoteCommandLineArgument(product.ClipboardParam);
            }
        }
        manager_.Tasks().Update(task.id, [&](DownloadTask& record) {
            record.installDir = installDir;
            record.exePath = exePath;
            record.installParams = params;
        });
    }
}

std::pair<bool, std::int32_t> CInstallerRunner::InstallTask(std::int32_t kind) {
    std::int32_t count = 0;
    std::int32_t finished = 0;
    for (const DownloadTask& listed : manager_.Tasks().Snapshot()) {
        if (listed.kind != kind) {
            continue;
        }
        ++count;
        if (listed.downState != kStateDone || listed.installState != kStateNone) {
            finished += IsTaskFinished(listed) ? 1 : 0;
            continue;
        }
        const int handedOn = RunInstaller(listed);
        const DownloadTask task = manager_.Tasks().Find(listed.id).value_or(listed);
        finished += IsTaskFinished(task) ? 1 : 0;
        Log(3, "[INFO] ZelMgr InstallTask: %d, %d, %d, %d, %d", finished, task.kind, task.force ? 1 : 0, task.downState,
            task.installState);
        if (ZelNotifyHandler* handler = manager_.NotifyHandler()) {
            handler->OnInstall(task, handedOn);
        }
    }
    return {finished == count, count};
}

int CInstallerRunner::RunInstaller(const DownloadTask& listed) {
    const std::string type = DownloadTypeName(listed.kind);
    const bool firstInstall = GetTrackReport().IsFirstInstall();
    Log(3, "[INFO] ZelMgr InstallTask pid: %d", listed.id);
    if (listed.installAttempts == 0) {
        DownloadEventInfo info;
        info.type = type;
        info.state = zel_events::kStateFinish;
        info.times = listed.downAttempts + 1;
        info.resumedown = manager_.IsResumedRun() ? 1 : 0;
        info.domain = DomainOfUrl(WideToUtf8(listed.url));
        info.duration = static_cast<int>(listed.downEnd - listed.downStart);
        info.speed = SpeedOf(listed.totalBytes, listed.downEnd - listed.downStart);
        info.error_code = 0;
        info.error_msg = ns_ZOR::GetDownloadErrorText(0);
        info.thread = listed.threads;
        info.buffer = listed.buffer;
        GetEventReporter().ReportDownload(info);
        GetEventReporter().ReportInstall(type, zel_events::kStateBegin, 1, 0, 0, 0, firstInstall);
        GetEventReporter().ReportPop(zel_events::kPopInstalling);
    }
    const std::int64_t start = UnixTimeNow();
    manager_.Tasks().Update(listed.id, [start](DownloadTask& record) {
        record.installStart = start;
        record.installState = kStateRunning;
    });
    if (!listed.insCmple.empty()) {
        SetCompatibilityLayer(listed.insCmple, listed.packagePath);
    }
    bool digestMismatch = false;
    // A retried download is accepted without a digest, but its bytes still must
    // match the digests the task was built with before they run as root.
    const std::wstring& digests = listed.expectedMd5.empty() ? listed.md5List : listed.expectedMd5;
    int code = 0;
    {
        // Installers of this run and of the fork instance never run at the same
        // time; the framework may have been installed by the other meanwhile.
        CInstanceLock installLock;
        if (installLock.Wait(kInstallLockName) != CInstanceLock::Result::Acquired) {
            Log(2, "[WARN] ZelMgr InstallTask, no install lock; the installer runs without it.");
        }
        if (listed.kind == PT_FRAMEWORK && !manager_.DotNetMinVersion().empty() && manager_.IsDotNetReady()) {
            Log(3, "[INFO] framework already present, installer skipped.");
        } else {
            code = CInstallerProcess::Run(listed.packagePath, digests, listed.installParams, &digestMismatch);
        }
    }
    Log(3, "[INFO] ZelMgr InstallTask res: %d", code);
    const std::int64_t end = UnixTimeNow();

    int handedOn = code;
    std::int32_t state = kStateDone;
    if (code != 0) {
        AddRemark("install_err_" + std::to_string(listed.id), std::to_string(code), false);
        // The framework's own installer often reports failure although the
        // runtime is usable; after its second retry the install counts as done.
        if (listed.id == kFrameworkTaskId && listed.installAttempts > 1) {
            handedOn = 0;
        } else {
            state = kStateFailed;
        }
        // A package whose bytes differ from its digests is never kept: a retry
        // must download it again, even when its download was verified.
        const std::string package = WideToUtf8(listed.packagePath);
        if ((!manager_.IsVerified(listed.id) || digestMismatch) && !package.empty() && PathExists(package) &&
            !RemoveFile(package)) {
            Log(2, "[WARN] ZelMgr InstallTask, cannot delete package=[%s]", package.c_str());
        }
    }
    manager_.Tasks().Update(listed.id, [&](DownloadTask& record) {
        record.installCode = code;
        record.installEnd = end;
        record.installState = state;
    });
    if (state == kStateDone) {
        const std::int64_t duration = end - start;
        GetEventReporter().ReportInstall(type, zel_events::kStateFinish, listed.installAttempts + 1,
                                         SpeedOf(listed.totalBytes, duration), static_cast<int>(duration), handedOn,
                                         firstInstall);
    } else {
        manager_.CountInstallError(listed.id, code);
    }
    return handedOn;
}

void CInstallerRunner::DeleteInstalledPackages() {
    Log(3, "[INFO] DeleteInstalledPackages: cleanup installed packages for all modes.");
    for (const DownloadTask& task : manager_.Tasks().Snapshot()) {
        if (task.installState != kStateDone || task.packagePath.empty()) {
            continue;
        }
        const std::string path = WideToUtf8(task.packagePath);
        if (!PathExists(path)) {
            continue;
        }
        int error = 0;
        if (RemoveFile(path, error)) {
            Log(3, "[INFO] Deleted package successfully: pid=[%d], type=[%d], path=[%s]", task.id, task.kind,
                path.c_str());
        } else {
            Log(2, "[WARN] Failed to delete package: pid=[%d], type=[%d], path=[%s], error=[%d]", task.id, task.kind,
                path.c_str(), error);
        }
    }
    Log(3, "[INFO] DeleteInstalledPackages: cleanup completed.");
}

std::wstring CInstallerRunner::InstallerLogPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return installerLogPath_;
}
