// The view of a run without a window (an unattended run, or a fork run): one
// progress line per tick and the outcome on standard output, every question
// answered with its safe default, and the process exit code of the outcome.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "install/install_observer.h"

class CUnattendedObserver : public IInstallObserver {
public:
    // Prints one line (without its line break); empty: the lines are dropped.
    using Printer = std::function<void(const std::string& line)>;

    // onOutcome is told once the run has ended (it ends the message loop).
    CUnattendedObserver(Printer printer, std::function<void()> onOutcome);

    void OnPhase(InstallPhase phase) override;
    void OnProgressView(const ProgressView& view) override;
    void OnOutcome(const InstallOutcome& outcome) override;
    Answer Ask(const QuestionInfo& question) override;
    // Nobody chooses a folder: the question stays unanswered.
    std::wstring ChooseInstallFolder(const std::wstring&) override { return {}; }

    // Stop whatever would need a person (a full disk, a protected or unwritable
    // folder, a running product); install over an installed version, as an
    // administrator running the installation again means to.
    static Answer SafeAnswer(Question question);
    // "downloading  42%  3.1 MB/s  about 00:01:20 left".
    static std::string FormatProgressLine(const ProgressView& view);
    // "installed into <folder>", "failed: <reason> code <n>", "stopped: <question>", "interrupted".
    static std::string FormatOutcomeLine(const InstallOutcome& outcome);
    // 0 installed, 2 stopped by a question, 3 interrupted, 100 + download result,
    // 200 + installer exit code (0..54; 255 for any other code).
    static int ExitCode(const InstallOutcome& outcome);

    // Prints the outcome line unless OnOutcome has printed it already (an
    // interrupted run ends without OnOutcome).
    void PrintFinalLine(const InstallOutcome& outcome);

private:
    void Print(const std::string& line);

    Printer printer_;
    std::function<void()> onOutcome_;
    std::mutex lock_;
    bool outcomePrinted_ = false;
};

// Writes the line and a line break to standard output and flushes it.
void PrintToStandardOutput(const std::string& line);
