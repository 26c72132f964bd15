// The checks made before an installation starts: a 32-bit system the product
// does not support, an installed version at least as new as the server's, the
// product still running, and the install folder (system folder, write access,
// free space). Each refusal asks the observer and reports what it was answered.
#pragma once

#include <functional>
#include <string>

#include "install/download_task.h"
#include "install/install_observer.h"

class ZelMgr;

class CInstallChecks {
public:
    // exitRequested ends the folder loops at once.
    CInstallChecks(ZelMgr& manager, IInstallObserver& observer, std::function<bool()> exitRequested);

    // True when the run must end: a 32-bit system and a product that does not support it.
    bool RefuseThirtyTwoBit();
    // False when the installed version is the server's or newer and the answer was not Ok.
    bool CheckInstalledVersion();
    // True when the product is running (the run stops).
    bool CheckProductRunning();
    // False when the folder lies in a system folder and such folders are not allowed.
    bool CheckAdminPath(const std::wstring& path);
    // The run configuration's install folder: allowed, writable and with room for
    // package and product; the observer may change it or free space meanwhile.
    bool CheckInstallPath();
    // What a click on "install" runs before downloading: the installed version,
    // the running product (unless the product may be installed while it runs),
    // the join flags, the install folder and its creation. The question that
    // refused, when one did, is left in lastRefusal.
    bool StartInstallChecks();

    // The disk ran full while the task downloaded: moves the task to the fixed
    // drive with the most free space, or asks. False when the answer stops the run.
    bool HandleDiskFull(const DownloadTask& task);

    // The observer's folder choice, checked (system folder) and stored as the
    // install folder; false when none was chosen or it was refused.
    bool SelectInstallFolder();

    // The question whose answer stopped the last check (NotSupported32Bit when none).
    Question LastRefusal() const { return lastRefusal_; }

    // The folder a product is installed into under base: base/brand/startup product/.
    std::wstring DisplayInstallPath(const std::wstring& base) const;

private:
    Answer Ask(Question question, const std::wstring& path = {}, const std::wstring& version = {});

    ZelMgr& manager_;
    IInstallObserver& observer_;
    std::function<bool()> exitRequested_;
    Question lastRefusal_ = Question::NotSupported32Bit;
};
