// Pre-install checks and the questions they ask.
#include "install/install_checks.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/folder_probes.h"
#include "common/installed_products.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "common/version_text.h"
#include "config/local_product_xml.h"
#include "install/zel_mgr.h"
#include "platform/text_convert.h"

namespace ev = zel_events;

namespace {

// A ProductID that is not a number, or is out of int range, becomes 0, and that 0 is then used for
// the installed-product lookups.
int ProductIdOf(const ProductConfig& product) {
    try {
        return std::stoi(product.ProductID);
    } catch (...) {
        return 0;
    }
}

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

} // namespace

CInstallChecks::CInstallChecks(ZelMgr& manager, IInstallObserver& observer, std::function<bool()> exitRequested)
    : manager_(manager), observer_(observer), exitRequested_(std::move(exitRequested)) {}

// Every question goes through the observer and is logged together with its answer.
Answer CInstallChecks::Ask(Question question, const std::wstring& path, const std::wstring& version) {
    QuestionInfo info;
    info.question = question;
    info.path = path;
    info.version = version;
    const Answer answer = observer_.Ask(info);
    Log(3, "[INFO] question=[%s], answer=[%s].", QuestionName(question), AnswerName(answer));
    return answer;
}

// A true result means refused. Only a 32-bit machine with x86 support switched off is stopped, and
// the answer is ignored because the question only informs.
bool CInstallChecks::RefuseThirtyTwoBit() {
    if (manager_.Machine().is64Bit || !manager_.IsNotSupportX86()) {
        return false;
    }
    GetEventReporter().ReportPop(ev::kPopError32BitIncompatible);
    Ask(Question::NotSupported32Bit);
    Log(3, "[INFO] not support x86, exit!");
    GetEventReporter().ReportClick(ev::kPopError32BitIncompatible, ev::kButtonClose);
    SetReportField("closetype", 12);
    lastRefusal_ = Question::NotSupported32Bit;
    return true;
}

bool CInstallChecks::CheckInstalledVersion() {
    const ProductConfig& product = manager_.Product();
    const std::wstring installed = GetInstalledVersion(product.ProductBrand, ProductIdOf(product));
    const std::wstring server = manager_.Server().version;
    // cmp is 1 when the installed version is older than the server's, -1 when it is newer, and 0
    // when the two are equal.
    const int cmp = VersionLess(installed, server) ? 1 : (VersionLess(server, installed) ? -1 : 0);
    Log(3, "[INFO] server_ver=[%s], installed_ver=[%s], cmp=[%d]", Utf8(server).c_str(), Utf8(installed).c_str(), cmp);
    // The check passes without asking when nothing is installed or the server offers a newer
    // version. Otherwise the user is asked whether to install again, and only Ok goes on.
    if (cmp >= 1 || installed.empty()) {
        return true;
    }
    Log(3, "[INFO] installed.");
    GetEventReporter().ReportPop(ev::kPopDownloaderCover);
    if (Ask(Question::AlreadyInstalled, {}, installed) == Answer::Ok) {
        Log(3, "[INFO] installed tipmsg btn_ok.");
        GetEventReporter().ReportCoverClick(installed, ev::kButtonCoverYes);
        return true;
    }
    Log(3, "[INFO] installed tipmsg btn_cancel.");
    GetEventReporter().ReportCoverClick(installed, ev::kButtonCoverNo);
    lastRefusal_ = Question::AlreadyInstalled;
    return false;
}

// A true result means a running product was found and the user was told; the install stops
// whatever the answer was. The result is false when no install path is known.
bool CInstallChecks::CheckProductRunning() {
    const ProductConfig& product = manager_.Product();
    // The install name is preferred, and the install path is used only when the name is empty.
    std::wstring path = GetInstallName(product.ProductBrand, ProductIdOf(product));
    if (path.empty()) {
        path = GetInstallPath(product.ProductBrand, ProductIdOf(product));
    }
    std::int32_t processId = 0;
    if (path.empty() || !manager_.IsRunning(path, processId)) {
        return false;
    }
    const std::wstring name = GetFileName(path);
    Log(3, "[INFO] show product running tip, product=[%s].", Utf8(name).c_str());
    GetEventReporter().ReportPop(ev::kPopProcessDetected);
    const Answer answer = Ask(Question::ProductRunning, path);
    Log(3, "[INFO] show product running tip, ret=[%d].", answer == Answer::Ok ? 1 : 0);
    GetEventReporter().ReportClick(ev::kPopProcessDetected, ev::kButtonClose);
    lastRefusal_ = Question::ProductRunning;
    return true;
}

// Only the rule "0" refuses a path under a system folder; any other rule value, including an empty
// one, lets the path through.
bool CInstallChecks::CheckAdminPath(const std::wstring& path) {
    const std::wstring rule = ChooseAllowAdminInstallPath(manager_.Product(), manager_.Server());
    if (rule == L"0" && IsUnderSystemFolder(path)) {
        Ask(Question::AdminPathRefused, path);
        lastRefusal_ = Question::AdminPathRefused;
        return false;
    }
    return true;
}

// An empty choice or a refused path returns false and leaves the configured folder unchanged. A
// chosen folder is stored with a trailing slash.
bool CInstallChecks::SelectInstallFolder() {
    const std::wstring current = manager_.GetRunConfig().InstallPath;
    std::wstring chosen = observer_.ChooseInstallFolder(current);
    if (chosen.empty() || !CheckAdminPath(chosen)) {
        return false;
    }
    chosen = WithSlash(chosen);
    manager_.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = chosen; });
    Log(3, "[INFO] install folder chosen=[%s].", Utf8(chosen).c_str());
    return true;
}

// The loop runs until a path passes every check, the user gives up, or an exit is requested, and
// an early exit request returns false. After each change of location or clean-up, the configured
// path is read again and checked from the admin rule onwards.
bool CInstallChecks::CheckInstallPath() {
    Log(3, "[INFO] check install path, begin.");
    bool result = false;
    while (!exitRequested_()) {
        const std::wstring path = manager_.GetRunConfig().InstallPath;
        if (!CheckAdminPath(path)) {
            break;
        }
        // A folder another user can change is refused like an unwritable one: the
        // installers run as root and would write wherever that user's links point.
        const bool writable = IsFolderWritable(path);
        if (!writable || !IsSafeInstallFolder(path)) {
            Log(2,
                writable ? "[WARN] check dir=[%s] other users can change it."
                         : "[WARN] check dir=[%s] no write access.",
                Utf8(path).c_str());
            GetEventReporter().ReportPop(ev::kPopErrorUnavailablePath);
            if (Ask(Question::FolderNotWritable, path) == Answer::ChangeLocation) {
                GetEventReporter().ReportClick(ev::kPopErrorUnavailablePath, ev::kButtonOk);
                Log(3, "[INFO] unavailable dir, call change location.");
                // Its result is ignored. When the user picks nothing, the next pass asks again
                // about the same folder.
                SelectInstallFolder();
                continue;
            }
            Log(3, "[INFO] unavailable dir, close.");
            GetEventReporter().ReportClick(ev::kPopErrorUnavailablePath, ev::kButtonClose);
            lastRefusal_ = Question::FolderNotWritable;
            break;
        }
        // Enough space is the only way out of the loop with success on the first check.
        if (manager_.CheckInstallSpace(path, true)) {
            result = true;
            break;
        }
        GetEventReporter().ReportPop(ev::kPopErrorFullDisk);
        Log(3, "[INFO] show not enough disk space tip.");
        const Answer answer = Ask(Question::NotEnoughSpace, path);
        if (answer == Answer::ChangeLocation) {
            Log(3, "[INFO] call change location.");
            GetEventReporter().ReportClick(ev::kPopErrorFullDisk, ev::kButtonDiskChanged);
            SelectInstallFolder();
            continue;
        }
        if (answer == Answer::CleanDisk) {
            // No disk clean-up program exists here: the user frees space by other
            // means while the question is open; look again.
            Log(3, "[INFO] call clean_mgr.");
            GetEventReporter().ReportClick(ev::kPopErrorFullDisk, ev::kButtonCleanDisk);
            // The save folder is refreshed before the same path is checked again.
            manager_.UpdateSaveFolder();
            continue;
        }
        Log(2, "[WARN] close not enough disk space tip.");
        GetEventReporter().ReportClick(ev::kPopErrorFullDisk, ev::kButtonInstallErrorClose);
        // The refusal is recorded even when the weaker check below lets the run go on.
        lastRefusal_ = Question::NotEnoughSpace;
        // Closing the box goes on when the package alone fits; Stop ends the run.
        if (answer != Answer::Stop && manager_.CheckInstallSpace(path, false)) {
            result = true;
        } else {
            Log(1, "[ERROR] disk space less then package size.");
        }
        break;
    }
    Log(3, "[INFO] check install path, end ret=[%d].", result ? 1 : 0);
    return result;
}

// For example, the base "/opt/apps" gives "/opt/apps/<brand>/<startup product>/". An empty base
// gives an empty result, and the caller then creates no folder.
std::wstring CInstallChecks::DisplayInstallPath(const std::wstring& base) const {
    if (base.empty()) {
        return {};
    }
    return WithSlash(base) + manager_.Product().ProductBrand + L"/" + manager_.GetStartupProductName() + L"/";
}

// The order matters. The version and running checks come first, so a refusal there leaves the
// window uninitialised and the join flag unset. The path checks may change InstallPath, which is
// why it is read again afterwards.
bool CInstallChecks::StartInstallChecks() {
    if (!CheckInstalledVersion()) {
        return false;
    }
    if (manager_.Product().AllowRunTimeInstall != L"1" && CheckProductRunning()) {
        return false;
    }
    SetWindowInitialised(true);
    SetReportField("isjoinexp", "1");
    manager_.UpdateRunConfig([](RunConfig& run) { run.JoinExp = L"1"; });
    if (!CheckInstallPath()) {
        return false;
    }
    std::wstring base = manager_.GetRunConfig().InstallPath;
    Log(3, "[INFO] install base path=[%s].", Utf8(base).c_str());
    // The configured folder can reach this point without a trailing slash. The slash is added here
    // and written back, so later readers of the run configuration see the same base.
    if (!base.empty() && base.back() != L'/') {
        base += L'/';
        manager_.UpdateRunConfig([&](RunConfig& run) { run.InstallPath = base; });
    }
    const std::wstring display = DisplayInstallPath(base);
    Log(3, "[INFO] install display path=[%s].", Utf8(display).c_str());
    if (exitRequested_()) {
        // The run is ending: no folder is made for an installation that will not happen.
        return false;
    }
    // A folder that cannot be created ends the checks with a question that only informs.
    if (!display.empty() && !CreateDirPath(display)) {
        Log(2, "[WARN] install path no exist.");
        lastRefusal_ = Question::InstallFolderMissing;
        Ask(Question::InstallFolderMissing, display);
        return false;
    }
    return true;
}

// A true result lets the download go on. A download folder that GetDownloadFolder returns is
// written into the task without asking, and a fork run goes on without a question. Otherwise only
// the Stop answer ends the download.
bool CInstallChecks::HandleDiskFull(const DownloadTask& task) {
    const std::wstring folder = GetDownloadFolder(manager_.Product().ProductBrand, false);
    if (!folder.empty()) {
        Log(3, "[INFO] downloading, change save folder=[%s].", Utf8(folder).c_str());
        manager_.Tasks().Update(task.id, [&](DownloadTask& record) { record.saveFolder = folder; });
        return true;
    }
    if (manager_.IsForkRun()) {
        return true;
    }
    Log(3, "[INFO] downing, show not enough disk space tip.");
    GetEventReporter().ReportPop(ev::kPopErrorFullDisk);
    // The question shows the folder the task was saving to, because the task record passed in is
    // not changed on this path.
    const Answer answer = Ask(Question::DiskFullDuringDownload, task.saveFolder);
    Log(3, "[INFO] downloading, show not enough disk space tip, ret=[%s].", AnswerName(answer));
    if (answer == Answer::CleanDisk) {
        // No clean-up program exists here; the retry finds what the user freed.
        Log(3, "[INFO] downloading, call clean_mgr.");
        GetEventReporter().ReportClick(ev::kPopErrorFullDisk, ev::kButtonCleanDisk);
    } else {
        Log(2, "[WARN] downloading, close not enough disk space tip.");
        GetEventReporter().ReportClick(ev::kPopErrorFullDisk, ev::kButtonInstallErrorClose);
    }
    if (answer == Answer::Stop) {
        lastRefusal_ = Question::DiskFullDuringDownload;
        return false;
    }
    return true;
}
