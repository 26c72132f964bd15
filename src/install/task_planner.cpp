// Building the download task records from the configurations.
#include "install/task_planner.h"

#include <algorithm>

#include "common/simple_log.h"

namespace {

// Digest lists join with "," only when both parts are there.
std::wstring JoinDigests(const std::wstring& md5, const std::wstring& history) {
    // "a" with "" gives "a", "a" with "b" gives "a,b", and two empty parts give "".
    if (md5.empty() || history.empty()) {
        return md5 + history;
    }
    return md5 + L"," + history;
}

} // namespace

// The planner keeps references to both configurations, so they must outlive it. The machine flags
// are copied.
CTaskPlanner::CTaskPlanner(const ProductConfig& product, const ServerRuntimeConfig& server, MachineFlags machine)
    : product_(product), server_(server), machine_(machine) {}

bool CTaskPlanner::X64Available() const {
    // An address from either the product configuration or the server configuration makes the
    // family available.
    return !product_.Downurl_x64.Url_Down.empty() || !server_.download_url_x64.empty();
}

bool CTaskPlanner::Arm64Available() const {
    return !product_.Downurl_arm64.Url_Down.empty() || !server_.download_url_arm64.empty();
}

bool CTaskPlanner::Use64BitPackages() const {
    // A 32-bit system always gets 32-bit packages, whatever addresses exist.
    if (!machine_.is64Bit) {
        return false;
    }
    // all_of is true for an empty dependent list, so a product with no dependents passes this
    // check.
    const bool everyDependent64 = std::all_of(product_.Dependents.begin(), product_.Dependents.end(),
                                              [](const DependentItem& item) { return !item.Url_Downx64.empty(); });
    if (!everyDependent64) {
        return false;
    }
    // An ARM64 machine accepts a package of either 64-bit family; any other 64-bit machine needs
    // an x64 address.
    return machine_.isArm64 ? (X64Available() || Arm64Available()) : X64Available();
}

PackageBits CTaskPlanner::ProductBits() const {
    if (!Use64BitPackages()) {
        return PackageBits::X86;
    }
    // ARM64 is preferred on an ARM64 machine when it has an address. An ARM64 machine with only an
    // x64 address gets X64, and every other 64-bit case gets X64.
    return machine_.isArm64 && Arm64Available() ? PackageBits::Arm64 : PackageBits::X64;
}

DownloadTask CTaskPlanner::BuildProductTask(std::int32_t startupId) const {
    // ChooseProductPackage picks the address and digests for the family; this method only copies
    // its choice into the record.
    const ProductPackageChoice choice = ChooseProductPackage(product_, server_, ProductBits());
    DownloadTask task;
    task.id = ParseId(product_.ProductID);
    task.kind = PT_PRODUCT;
    task.url = choice.url;
    task.historyMd5 = choice.historyMd5;
    // The comma is always written: the engine ignores a digest text this short.
    task.md5List = choice.md5List + L"," + choice.historyMd5;
    // expectedMd5 keeps the joined list that was handed to the engine.
    task.expectedMd5 = task.md5List;
    task.serverVersion = server_.version;
    task.name = product_.ProductName;
    task.exe = product_.ProductExe;
    task.arg = product_.ProductArg;
    task.installArg = product_.ProductInstallArg;
    task.insCmple = product_.ProductInsCmple;
    task.sceneCode = product_.SceneCode;
    // The product task is always forced; a dependent is forced only by its own flag.
    task.force = true;
    // startupId comes from ZelMgr, which falls back to the product's own id, so the product is the
    // startup task unless another id is configured.
    task.isStartup = startupId == task.id;
    return task;
}

DependentPlan CTaskPlanner::BuildDependentTasks(std::int32_t startupId, bool forkRun, const std::wstring& saveFolder,
                                                const std::function<bool()>& atelierInstalled) const {
    DependentPlan plan;
    const bool use64 = Use64BitPackages();
    // Each dependent's record is built in configuration order before any filter runs, so the list
    // keeps that order.
    for (const DependentItem& item : product_.Dependents) {
        DownloadTask task;
        task.id = ParseId(item.ProductID);
        task.kind = PT_DEPENDENT;
        // A single family choice covers every dependent; Use64BitPackages has already required
        // each of them to have an x64 address.
        if (use64) {
            task.url = item.Url_Downx64;
            task.md5List = item.md5_64;
            task.historyMd5 = item.history_md5_64;
        } else {
            task.url = item.Url_Down;
            task.md5List = item.md5;
            task.historyMd5 = item.history_md5_32;
        }
        // The history digests follow the current ones in one comma list only when both exist (see
        // JoinDigests).
        task.md5List = JoinDigests(task.md5List, task.historyMd5);
        task.expectedMd5 = task.md5List;
        // Only the exact text "true" forces an install; "True" or "1" does not.
        task.force = item.ForceInstall == L"true";
        task.saveFolder = saveFolder;
        task.name = item.ProductName;
        task.exe = item.ProductExe;
        task.arg = item.ProductArg;
        task.installArg = item.ProductInstallArg;
        task.insCmple = item.ProductInsCmple;
        task.isStartup = startupId == task.id;
        // atelierInstalled is called only for the companion id and only when it is set. A skipped
        // companion never reaches the fork test below, so it cannot set forkPending.
        if (task.id == kCompanionProductId && atelierInstalled && atelierInstalled()) {
            Log(3, "[INFO] already install atl.");
            continue;
        }
        const bool forkItem = item.ForkInstall == L"1";
        // forkPending is set in either kind of run. In a normal run a fork item sets it but is not
        // listed; in a fork run it is both listed and flagged.
        if (forkItem) {
            plan.forkPending = true;
        }
        // A normal run (forkRun false) lists the items without "1", and a fork run lists only
        // those with "1".
        if (forkItem == forkRun) {
            plan.tasks.push_back(task);
        }
    }
    return plan;
}

// The framework task has the fixed framework id, no digests, and a fixed display name.
DownloadTask CTaskPlanner::BuildFrameworkTask(const std::wstring& url, const std::wstring& saveFolder) {
    DownloadTask task;
    task.id = kFrameworkTaskId;
    task.kind = PT_FRAMEWORK;
    task.force = true;
    task.isStartup = false;
    task.url = url;
    task.saveFolder = saveFolder;
    task.name = L".NET Framework";
    return task;
}

// id, kind, url, names, arguments, saveFolder and packagePath stay as they are, so the record can
// be handed to the engine again.
void CTaskPlanner::ResetForDownload(DownloadTask& task) {
    task.totalBytes = 0;
    task.downloadedBytes = 0;
    task.downStart = 0;
    task.downEnd = 0;
    task.downState = kStateNone;
    task.downCode = 0;
    task.installStart = 0;
    task.installEnd = 0;
    task.installState = kStateNone;
    task.installCode = 0;
    task.threads = 0;
    task.buffer = 0;
    task.force = true;
    task.md5List.clear();
    task.historyMd5.clear();
}

std::uint32_t CTaskPlanner::ParseInstallTime(const std::wstring& text) {
    constexpr std::uint32_t kDefault = 240;
    std::uint64_t value = 0;
    std::size_t at = 0;
    // Only leading digits are read. The loop stops once the value passes 600, so a long digit
    // string cannot overflow: "60000" stops after 6000.
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && value <= 600) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - L'0');
        ++at;
    }
    // at == 0 means the text did not start with a digit. "300s" gives 300, "90" gives 240, "6000"
    // gives 240, and " 300" gives 240 because spaces are not skipped.
    if (at == 0 || value < 120 || value > 600) {
        return kDefault;
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t CTaskPlanner::ParseId(const std::wstring& text) {
    std::size_t at = 0;
    // Leading spaces and tabs are skipped, unlike in ParseInstallTime.
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) {
        negative = text[at] == L'-';
        ++at;
    }
    std::int64_t value = 0;
    // Digits stop at the first other character: " 42abc" gives 42, "-7" gives -7, and "abc" or ""
    // gives 0.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        value = value * 10 + (text[at] - L'0');
        // The test runs after each digit, so the 64-bit value never passes INT32_MAX * 10 + 9.
        // "3000000000" returns 0.
        if (value > INT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
