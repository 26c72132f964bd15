// The unattended run's view: its progress and outcome lines, the safe answers
// and the exit code of every outcome.
#include "app/unattended_observer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Each row is kind, code and expected exit code. Stopped gives 2 whatever its code, and
// Interrupted and None both give 3. DownloadFailed adds 100 to the code (27 gives 127), and
// Cancelled does too (13 gives 113). InstallFailed adds 200 up to 255, so 54 gives 254 and 55
// gives 255, while -1 and 1603 also give 255.
TEST(UnattendedObserver, ExitCodes) {
    struct Case {
        InstallOutcomeKind kind;
        int code;
        int exitCode;
    };
    const Case cases[] = {
        {InstallOutcomeKind::Installed, 0, 0},        {InstallOutcomeKind::Stopped, 4, 2},
        {InstallOutcomeKind::Interrupted, 0, 3},      {InstallOutcomeKind::None, 0, 3},
        {InstallOutcomeKind::DownloadFailed, 2, 102}, {InstallOutcomeKind::DownloadFailed, 27, 127},
        {InstallOutcomeKind::Cancelled, 13, 113},     {InstallOutcomeKind::InstallFailed, 1, 201},
        {InstallOutcomeKind::InstallFailed, 54, 254}, {InstallOutcomeKind::InstallFailed, 55, 255},
        {InstallOutcomeKind::InstallFailed, -1, 255}, {InstallOutcomeKind::InstallFailed, 1603, 255},
    };
    for (const Case& c : cases) {
        InstallOutcome outcome;
        outcome.kind = c.kind;
        outcome.code = c.code;
        // The kind as a number and the code are streamed after a failure, so a failing row can be
        // found in the table.
        EXPECT_EQ(CUnattendedObserver::ExitCode(outcome), c.exitCode) << static_cast<int>(c.kind) << "/" << c.code;
    }
}

// The questions about an unsupported system or a refused administrator path answer Close.
// AlreadyInstalled answers Ok. Every folder, space or running-product question answers Stop.
TEST(UnattendedObserver, SafeAnswers) {
    struct Case {
        Question question;
        Answer answer;
    };
    const Case cases[] = {
        {Question::NotSupported32Bit, Answer::Close},     {Question::AdminPathRefused, Answer::Close},
        {Question::FolderNotWritable, Answer::Stop},      {Question::NotEnoughSpace, Answer::Stop},
        {Question::DiskFullDuringDownload, Answer::Stop}, {Question::ProductRunning, Answer::Stop},
        {Question::AlreadyInstalled, Answer::Ok},         {Question::InstallFolderMissing, Answer::Stop},
    };
    std::vector<std::string> lines;
    // The empty second argument leaves no end callback, which this test never needs because it
    // gives no outcome.
    CUnattendedObserver observer([&](const std::string& line) { lines.push_back(line); }, {});
    for (const Case& c : cases) {
        QuestionInfo info;
        info.question = c.question;
        EXPECT_EQ(observer.Ask(info), c.answer) << QuestionName(c.question);
    }
    // A question with a path is logged as its snake_case name, the path in parentheses, an arrow
    // and the answer it got.
    QuestionInfo info;
    info.question = Question::NotEnoughSpace;
    info.path = L"/opt/";
    observer.Ask(info);
    EXPECT_EQ(lines.back(), "question: not_enough_space (/opt/) -> stop");
}

// Phase and percent fill one 17-character field, as in "downloading" plus "   42%". Speed uses
// decimal units: 3100000 gives "3.1 MB/s" and 512000 gives "512 kB/s". A speed of zero is left
// out, and Preparing prints no time left even when one is given.
TEST(UnattendedObserver, ProgressLines) {
    struct Case {
        InstallPhase phase;
        int percent;
        std::int64_t speed;
        const char* remaining;
        const char* line;
    };
    const Case cases[] = {
        {InstallPhase::Preparing, 0, 0, "00:05:00", "preparing      0%"},
        {InstallPhase::Downloading, 42, 3100000, "00:01:20", "downloading   42%  3.1 MB/s  about 00:01:20 left"},
        {InstallPhase::Downloading, 7, 512000, "00:04:39", "downloading    7%  512 kB/s  about 00:04:39 left"},
        {InstallPhase::Installing, 95, 0, "00:00:15", "installing    95%  about 00:00:15 left"},
    };
    for (const Case& c : cases) {
        ProgressView view;
        view.phase = c.phase;
        view.percent = c.percent;
        view.bytesPerSecond = c.speed;
        view.remainingText = c.remaining;
        EXPECT_EQ(CUnattendedObserver::FormatProgressLine(view), c.line);
    }
}

// OnOutcome prints the outcome line and calls the end callback. PrintFinalLine after it adds
// nothing, so the line appears exactly once. A failure reads as "failed:", the reason, then "code"
// and the number.
TEST(UnattendedObserver, TheOutcomeLineIsPrintedOnceAndEndsTheLoop) {
    std::vector<std::string> lines;
    int ended = 0;
    // The second lambda counts calls of the end callback, so the test can check the loop is ended
    // once only.
    CUnattendedObserver observer([&](const std::string& line) { lines.push_back(line); }, [&] { ++ended; });
    ProgressView finished;
    finished.phase = InstallPhase::Finished;
    observer.OnProgressView(finished); // no progress line once the run has ended
    InstallOutcome outcome;
    outcome.kind = InstallOutcomeKind::InstallFailed;
    outcome.code = 7;
    outcome.reason = "installer of Quillmark Demo Writer failed: disk error";
    observer.OnOutcome(outcome);
    observer.PrintFinalLine(outcome);
    EXPECT_EQ(lines, std::vector<std::string>{"failed: installer of Quillmark Demo Writer failed: disk error code 7"});
    EXPECT_EQ(ended, 1);

    // An interrupted run has no OnOutcome: its line comes at the end.
    std::vector<std::string> interrupted;
    CUnattendedObserver second([&](const std::string& line) { interrupted.push_back(line); }, {});
    InstallOutcome none;
    none.kind = InstallOutcomeKind::Interrupted;
    // With no earlier OnOutcome, PrintFinalLine writes the line itself.
    second.PrintFinalLine(none);
    EXPECT_EQ(interrupted, std::vector<std::string>{"interrupted"});
    InstallOutcome installed;
    installed.kind = InstallOutcomeKind::Installed;
    installed.installDir = L"/opt/Quillmark/Quillmark Demo Writer/";
    // An Installed outcome names its install folder exactly as given, trailing slash included.
    EXPECT_EQ(CUnattendedObserver::FormatOutcomeLine(installed),
              "installed into /opt/Quillmark/Quillmark Demo Writer/");
}

} // namespace
