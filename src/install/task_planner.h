// The rules that turn the product configuration and the server runtime
// configuration into download task records: which package family the machine
// gets, the product's address and digests, the dependents of a normal or a fork
// run, and the framework task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/product_config.h"
#include "config/server_runtime_config.h"
#include "install/download_task.h"

// The processor-architecture flags, fixed when the manager is made.
struct MachineFlags {
    bool is64Bit = false; // a 64-bit system
    bool isArm64 = false; // an ARM64 machine
};

// The dependents a run lists, and whether some dependent is left to a fork run.
struct DependentPlan {
    std::vector<DownloadTask> tasks;
    bool forkPending = false;
};

class CTaskPlanner {
public:
    CTaskPlanner(const ProductConfig& product, const ServerRuntimeConfig& server, MachineFlags machine);

    // 64-bit packages only on a 64-bit system whose product has a package of its
    // family (x64, or on ARM64 x64 or ARM64) and whose every dependent has an x64
    // address; 32-bit packages otherwise.
    bool Use64BitPackages() const;
    // The family the product package is taken from.
    PackageBits ProductBits() const;

    // The product task: address and digests of ProductBits, the product's
    // names and arguments; saveFolder is left to the caller.
    DownloadTask BuildProductTask(std::int32_t startupId) const;
    // The dependents in list order. An installed companion product is skipped
    // (atelierInstalled is asked only for it); a fork-install dependent is listed
    // in a fork run only, any other in a normal run only.
    DependentPlan BuildDependentTasks(std::int32_t startupId, bool forkRun, const std::wstring& saveFolder,
                                      const std::function<bool()>& atelierInstalled) const;

    // The framework runtime task for the address.
    static DownloadTask BuildFrameworkTask(const std::wstring& url, const std::wstring& saveFolder);
    // Clears what a download and an install left in the record, for a new
    // download: times, states, codes, sizes, connections. force becomes true and
    // the digests are dropped, so the retried package is accepted as the server
    // sends it. The attempt counters stay: they count over the whole run.
    static void ResetForDownload(DownloadTask& task);
    // InstallTime as seconds: 120 to 600, anything else (or no number) 240.
    static std::uint32_t ParseInstallTime(const std::wstring& text);
    // The leading decimal number of text (an optional sign, then digits); 0 when
    // there is none or it does not fit 32 bits.
    static std::int32_t ParseId(const std::wstring& text);

private:
    bool X64Available() const;
    bool Arm64Available() const;

    const ProductConfig& product_;
    const ServerRuntimeConfig& server_;
    MachineFlags machine_;
};
