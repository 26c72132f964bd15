// What the install flow tells its view (the installer window, or the unattended
// run) and the questions it asks it. No widget appears here: a view shows the
// reports as it likes and answers the questions with a box, or with a default.
#pragma once

#include <cstdint>
#include <string>

#include "install/download_task.h"

// The phases of a run, in their order; a run only moves forward through them.
enum class InstallPhase {
    Preparing,   // the runtime configuration and the task list are being built (the first phase)
    Downloading, // packages are downloading
    Installing,  // the installing threshold has been reached
    Finished,    // every task is installed; the product has been started
    Failed,      // the run ended without installing
};

// How a run ended.
enum class InstallOutcomeKind {
    None,           // still running
    Installed,      // every required task installed
    DownloadFailed, // a required download failed after the retries (code: download result)
    InstallFailed,  // a required installer failed after the retries (code: installer exit code)
    Stopped,        // a question was answered with "stop" (code: the question)
    Cancelled,      // the main product's download was cancelled (code 13)
    Interrupted,    // an exit was requested (signal, window close)
};

struct InstallOutcome {
    InstallOutcomeKind kind = InstallOutcomeKind::None;
    std::int32_t code = 0;   // see InstallOutcomeKind
    std::int32_t taskId = 0; // the failing task, when one failed
    std::wstring installDir; // Installed: the startup product's install folder
    std::string reason;      // a short English text for logs and the unattended output
};

// One progress tick: what a view shows.
struct ProgressView {
    InstallPhase phase = InstallPhase::Preparing;
    int percent = 0;       // what the bar and the percentage label show
    int shown = 0;         // the never-decreasing progress
    int displayed = 0;     // download share + install ramp
    int downloadShare = 0; // 0..70, or 0..90 in privacy-postpone mode
    int installerPercent = 0;
    bool installing = false;
    std::int64_t totalBytes = 0;
    std::int64_t downloadedBytes = 0;
    std::int64_t bytesPerSecond = 0;
    int remainingSeconds = 0;
    const char* remainingTextKey = ""; // "new_install_time_tip" or "new_download_time_tip"
    std::string remainingText;         // "00:MM:SS"
};

// The questions, each with the answers it takes. Stop ends the run at once;
// Close dismisses the question as a box's close button does (what follows is
// given per question). An unattended run answers with the first one listed.
enum class Question {
    NotSupported32Bit,      // the product does not run on a 32-bit system: any answer ends the run
    AdminPathRefused,       // the install folder lies in a system folder: any answer refuses the folder
    FolderNotWritable,      // the install folder cannot be written: Stop/Close, or ChangeLocation
    NotEnoughSpace,         // no room for package and product: Stop, ChangeLocation, CleanDisk, or
                            // Close (goes on when the package alone fits)
    DiskFullDuringDownload, // the disk ran full while downloading: Stop, or CleanDisk/Close (the task
                            // is retried while retries remain)
    ProductRunning,         // the product is running: any answer stops the installation
    AlreadyInstalled,       // the same or a newer version is installed: Ok installs over it, else stop
    InstallFolderMissing,   // the product's install folder cannot be created: any answer stops
};

enum class Answer {
    Ok,
    Cancel,
    Close,
    Stop,
    ChangeLocation,
    CleanDisk,
};

// What a question carries besides its kind.
struct QuestionInfo {
    Question question = Question::NotSupported32Bit;
    std::wstring path;    // the folder (path questions, disk full) or the program (product running)
    std::wstring version; // AlreadyInstalled: the installed version
};

class IInstallObserver {
public:
    virtual ~IInstallObserver() = default;

    virtual void OnPhase(InstallPhase phase) = 0;
    // Each progress tick, on the thread that called CInstallFlow::Tick (the
    // view's timer), with what to show.
    virtual void OnProgressView(const ProgressView& view) = 0;
    // The run has ended; called once, from a worker or an engine thread. The
    // view ends its loop (the flow's Close path follows on the view's thread).
    virtual void OnOutcome(const InstallOutcome& outcome) = 0;
    // A resumed run's install folder was refused and the view keeps the run
    // open (InstallFlowOptions::resumeRefusalEndsRun false): nothing was
    // downloaded, the run configuration is gone, and StartDownload may be called
    // again. From the download worker.
    virtual void OnResumeRefused() {}

    // A question; called on a worker or an engine thread and may block until the
    // user answers. The flow cancels nothing meanwhile.
    virtual Answer Ask(const QuestionInfo& question) = 0;
    // ChangeLocation: the new install base folder, or empty when the user chose none.
    virtual std::wstring ChooseInstallFolder(const std::wstring& current) = 0;
};

// Texts for logs and the unattended output.
const char* InstallPhaseName(InstallPhase phase);
const char* QuestionName(Question question);
const char* AnswerName(Answer answer);
