// Runs the downloaded installers: their command lines and folders, one kind at
// a time, and the clean-up of packages once everything is installed.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "install/download_task.h"

class ZelMgr;

class CInstallerRunner {
public:
    explicit CInstallerRunner(ZelMgr& manager) : manager_(manager) {}

    // Sets installDir, installParams and exePath of every listed task for the
    // installer language code; may run again after a language or folder change.
    void BuildInstallPara(const std::wstring& languageCode);
    // Runs every downloaded, not yet installed task of kind in list order and
    // blocks until they end. (all tasks of the kind finished, tasks of the kind).
    std::pair<bool, std::int32_t> InstallTask(std::int32_t kind);
    // Deletes the packages of installed tasks.
    void DeleteInstalledPackages();
    // The product installer's log file (attached to error reports); empty until
    // BuildInstallPara has run.
    std::wstring InstallerLogPath() const;

private:
    // Runs one downloaded task's installer and records the outcome; the result
    // handed on to the view (0 for success).
    int RunInstaller(const DownloadTask& task);

    ZelMgr& manager_;
    mutable std::mutex lock_;
    std::wstring installerLogPath_;
};
