// The invisible window of a run without a visible one (an unattended run or a
// fork run): registered under class "ZEL" so that product installers reach it
// through /ZELWIN with their progress and events, it drives the install flow,
// ticks it once a second and ends the loop when the run has ended or an exit
// is requested.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/unattended_observer.h"
#include "install/install_flow.h"
#include "platform/message_types.h"

class ZelMgr;

class CUnattendedWindow : public IWindowHandler {
public:
    static constexpr UINT_PTR kProgressTimer = 1982;

    // printer: where the progress and outcome lines go (empty: nowhere).
    CUnattendedWindow(ZelMgr& manager, InstallFlowOptions options, CUnattendedObserver::Printer printer);
    ~CUnattendedWindow() override;

    // Registers the window on the calling thread's loop and starts the progress
    // timer; 0 on failure. The title is not the product name alone, so that a
    // second start never takes this window for one a user could bring forward.
    HWND Create(const std::wstring& title);
    HWND Handle() const { return hwnd_.load(); }
    // Starts the flow's workers.
    void Start();
    // After the loop: stops the workers, sends the end-of-run report and prints
    // the outcome; the run's exit code.
    int Finish();

    CInstallFlow& Flow() { return *flow_; }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close();

    CUnattendedObserver observer_;
    std::unique_ptr<CInstallFlow> flow_;
    std::atomic<HWND> hwnd_{0}; // read by the thread that ends the run
};
