// Crash handling in the order that keeps the dump safe: the dump first, with
// signal-safe calls only, then the network reports under a deadline, because the
// crashed thread may hold a lock of the allocator, the log or libcurl that any of
// them needs.
#include "app/crash/crash_handler.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "app/crash/find_crash_section.h"
#include "platform/crash_dump.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"

namespace {

// How long the reports may take after the dump is written; the process then
// ends with the crash's signal whatever they are doing.
constexpr unsigned kReportSeconds = 5;
// The part of it the crash event may wait for the sending thread.
constexpr int kEventWaitMs = 4000;
// The close type of a run that crashed.
constexpr int kCloseTypeCrash = 5;

std::atomic<std::function<std::size_t()>*> g_taskCounter{nullptr};

std::string AddressText(std::uintptr_t address) {
    // The full address: on a 64-bit process eight digits would cut off its high half.
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

} // namespace

bool InstallCrashHandler() {
    const std::string executable = GetExecutablePath();
    const bool dumpReady = !executable.empty() && CCrashDump::Prepare(executable + ".dmp");
    const bool signalsCaught = CCrashSignals::Install(&CrashHandler);
    return dumpReady && signalsCaught;
}

void SetCrashTaskCounter(std::function<std::size_t()> counter) {
    auto* next = counter ? new std::function<std::size_t()>(std::move(counter)) : nullptr;
    // The previous hook is kept: a crash on another thread may be calling it.
    g_taskCounter.exchange(next);
}

void CrashHandler(const CrashContext& crash) {
    CCrashDump::Write(crash);
    CCrashSignals::ArmDeadline(kReportSeconds);

    std::wstring modulePath;
    std::wstring sectionName;
    std::uint64_t offset = 0;
    FindCrashSection(crash.instructionAddress, modulePath, offset, sectionName);
    const std::uint32_t code = static_cast<std::uint32_t>(crash.signal);
    RecordCrash(code, crash.instructionAddress, offset, modulePath, sectionName);
    SetReportField("closetype", kCloseTypeCrash);

    // The event is queued first, so that the sending thread carries it while
    // this thread posts the track report.
    EventReporter& events = EventReporter::Instance();
    events.ReportCrash(AddressText(crash.instructionAddress), std::to_string(offset), modulePath, sectionName,
                       crash.signal);

    const std::function<std::size_t()>* counter = g_taskCounter.load();
    if (counter != nullptr && (*counter)() != 0) {
        SendTrackReport(false);
    }
    // Before initialisation events only wait; there is nothing to wait for.
    if (events.IsInitialised()) {
        events.WaitUntilSent(kEventWaitMs);
    }
}
