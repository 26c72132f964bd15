// Progress lines, safe answers and exit codes of a run without a window.
#include "app/unattended_observer.h"

#include <cstdio>

#include "common/simple_log.h"
#include "platform/text_convert.h"

// Flushing after every line lets a process that reads standard output through a pipe see each
// progress line as soon as it is written, not when the buffer fills.
void PrintToStandardOutput(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

CUnattendedObserver::CUnattendedObserver(Printer printer, std::function<void()> onOutcome)
    : printer_(std::move(printer)), onOutcome_(std::move(onOutcome)) {}

// The lock keeps lines printed from the window, worker and engine threads from interleaving;
// without a printer the line is dropped.
void CUnattendedObserver::Print(const std::string& line) {
    if (printer_) {
        std::lock_guard<std::mutex> guard(lock_);
        printer_(line);
    }
}

void CUnattendedObserver::OnPhase(InstallPhase) {}

void CUnattendedObserver::OnProgressView(const ProgressView& view) {
    // Finished and Failed ticks are not printed, so the outcome line from OnOutcome or
    // PrintFinalLine stays the last line of the run.
    if (view.phase == InstallPhase::Finished || view.phase == InstallPhase::Failed) {
        return;
    }
    Print(FormatProgressLine(view));
}

void CUnattendedObserver::OnOutcome(const InstallOutcome& outcome) {
    {
        // Setting the flag under the same lock that PrintFinalLine checks makes the outcome line
        // appear once, whichever of the two runs first.
        std::lock_guard<std::mutex> guard(lock_);
        outcomePrinted_ = true;
        if (printer_) {
            printer_(FormatOutcomeLine(outcome));
        }
    }
    // The callback runs after the lock is released, so a callback that leads back into this
    // observer cannot block on the non-recursive mutex.
    if (onOutcome_) {
        onOutcome_();
    }
}

void CUnattendedObserver::PrintFinalLine(const InstallOutcome& outcome) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!outcomePrinted_) {
        outcomePrinted_ = true;
        if (printer_) {
            printer_(FormatOutcomeLine(outcome));
        }
    }
}

Answer CUnattendedObserver::SafeAnswer(Question question) {
    switch (question) {
    case Question::AlreadyInstalled:
        return Answer::Ok;
    case Question::NotSupported32Bit:
    case Question::AdminPathRefused:
        return Answer::Close;
    case Question::FolderNotWritable:
    case Question::NotEnoughSpace:
    case Question::DiskFullDuringDownload:
    case Question::ProductRunning:
    case Question::InstallFolderMissing:
        return Answer::Stop;
    }
    // Reached only for a value outside the listed questions, which also gets Stop.
    return Answer::Stop;
}

Answer CUnattendedObserver::Ask(const QuestionInfo& question) {
    const Answer answer = SafeAnswer(question.question);
    // Builds "question: <name> (<path>) (installed <version>) -> <answer>"; each bracketed part
    // appears only when its field is non-empty, and the line is both logged and printed.
    std::string line = std::string("question: ") + QuestionName(question.question);
    if (!question.path.empty()) {
        line += " (" + WideToUtf8(question.path) + ")";
    }
    if (!question.version.empty()) {
        line += " (installed " + WideToUtf8(question.version) + ")";
    }
    line += std::string(" -> ") + AnswerName(answer);
    Log(3, "[INFO] unattended, %s", line.c_str());
    Print(line);
    return answer;
}

std::string CUnattendedObserver::FormatProgressLine(const ProgressView& view) {
    char text[160];
    // The phase name is left-aligned in 12 columns and the percent right-aligned in 3, so 42
    // percent prints as the padded name followed by " 42%".
    int used = std::snprintf(text, sizeof(text), "%-12s %3d%%", InstallPhaseName(view.phase), view.percent);
    if (view.phase == InstallPhase::Downloading) {
        const double megabytes = static_cast<double>(view.bytesPerSecond) / 1e6;
        // For example, 3,100,000 bytes per second gives 3.1 and prints "3.1 MB/s", while 850,000
        // gives 0.85, below 1, and prints "850 kB/s".
        if (megabytes >= 1) {
            used += std::snprintf(text + used, sizeof(text) - used, "  %.1f MB/s", megabytes);
        } else {
            used += std::snprintf(text + used, sizeof(text) - used, "  %.0f kB/s",
                                  static_cast<double>(view.bytesPerSecond) / 1e3);
        }
    }
    if (view.phase == InstallPhase::Downloading || view.phase == InstallPhase::Installing) {
        std::snprintf(text + used, sizeof(text) - used, "  about %s left", view.remainingText.c_str());
    }
    return text;
}

std::string CUnattendedObserver::FormatOutcomeLine(const InstallOutcome& outcome) {
    switch (outcome.kind) {
    case InstallOutcomeKind::Installed:
        return "installed into " + WideToUtf8(outcome.installDir);
    case InstallOutcomeKind::DownloadFailed:
    case InstallOutcomeKind::InstallFailed:
    case InstallOutcomeKind::Cancelled:
        return "failed: " + outcome.reason + " code " + std::to_string(outcome.code);
    case InstallOutcomeKind::Stopped:
        // A stopped run prints its reason text as it is, with no prefix.
        return outcome.reason;
    case InstallOutcomeKind::Interrupted:
    case InstallOutcomeKind::None:
        return "interrupted";
    }
    return "interrupted";
}

int CUnattendedObserver::ExitCode(const InstallOutcome& outcome) {
    switch (outcome.kind) {
    case InstallOutcomeKind::Installed:
        return 0;
    case InstallOutcomeKind::Stopped:
        return 2;
    case InstallOutcomeKind::Interrupted:
    case InstallOutcomeKind::None:
        return 3;
    case InstallOutcomeKind::DownloadFailed:
    case InstallOutcomeKind::Cancelled:
        // Codes fold into fixed bands: download result 7 gives 107, while 120 or -1 gives 199;
        // installer code 54 gives 254, and 55 or a negative code gives 255, so every result stays
        // within 0 to 255.
        return outcome.code >= 0 && outcome.code <= 99 ? 100 + outcome.code : 199;
    case InstallOutcomeKind::InstallFailed:
        return outcome.code >= 0 && outcome.code <= 54 ? 200 + outcome.code : 255;
    }
    return 3;
}
